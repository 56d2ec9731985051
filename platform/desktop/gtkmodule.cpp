// The entry of the GTK 3 module: the desktop back end and the gdk-pixbuf picture decoder.
#include "platform/desktop/gtkplatform.h"
#include "platform/desktop/nativeimage.h"
#include "platform/modules/moduleidentity.h"
#include "platform/modules/moduleloader.h"

QV_MODULE_IDENTITY("gtk");

extern "C" const void *QvModuleEntry() {
    static const qv::gtkmoduleinfo entry = {&qv::DesktopPlatform, &qv::NativeImageDecoder};
    return &entry;
}

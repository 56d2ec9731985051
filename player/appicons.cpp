// The applet's declared icon file at start-up: its pictures fill the application icon table before the
// declared objects are made (the icon library builds the list from them afterwards).
#include "images/appicons.h"

#include <cstring>

#include "applet/declared.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "player/startupservices.h"

namespace qv {

int LoadDeclaredIcon(const clargsinfo *clargs, const appletinfo *applet) {
    for (const declaredobjectinfo *o = applet ? applet->objects : nullptr; o; o = o->next) {
        if (o->type != DECL_APPICON) continue;
        char file[1024];
        if (!MakeDeclaredObjectFileName(clargs, o, file, sizeof file)) return ERR_NAMETOOLONG;
        return LoadDeclaredIconFile(file, clargs->quiet);
    }
    return 0;
}

}  // namespace qv

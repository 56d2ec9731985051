// The switch of the whole runtime to ISO-8859-1 text, for applets made before UTF-8 and for the ENCODING
// option: every text stored so far in UTF-8 is converted where it lies.
#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/registry.h"
#include "kernel/vm/do.h"
#include "player/startup.h"
#include "system/streams/linkedfile.h"

namespace qv {

namespace {

// ISO-8859-1 is never longer than the UTF-8 it comes from, so the text is converted where it lies; text
// that is not valid UTF-8 stays as it was.
void ConvertInPlace(char *text) {
    if (!text || !ValidateUTF8(text, std::strlen(text), nullptr)) return;
    char *latin1 = ConvertToLatin1(text);
    if (!latin1) return;
    std::strcpy(text, latin1);
    FreeMemory(latin1);
}

void ConvertScriptName(vmstateinfo *vm, void *) {
    const char *script = GetRegistryString(vm, "script");
    if (!script || !ValidateUTF8(script, std::strlen(script), nullptr)) return;
    char *latin1 = ConvertToLatin1(script);
    if (!latin1) return;
    SetRegistryString(vm, "script", latin1);
    FreeMemory(latin1);
    SetRegistryNumber(vm, "beginline", 1);
}

}  // namespace

void SwitchToLatin1Mode(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    UTF8Mode = 0;
    if (vm) RunProtected(vm, ConvertScriptName, nullptr);
    ConvertInPlace(PlayerRun.tempdir);
    if (clargs) {
        ConvertInPlace(clargs->appletpath);
        ConvertInPlace(clargs->exepath);
        ConvertInPlace(clargs->fileargument);
    }
    if (applet) {
        ConvertInPlace(applet->dispmode.backfill.brushfile);
        for (linkedfileinfo *file = applet->linkedfiles; file; file = file->next) {
            ConvertInPlace(file->name);
            ConvertInPlace(file->path);
        }
        for (declaredobjectinfo *object = applet->objects; object; object = object->next)
            ConvertInPlace(object->hostpath);
    }
    ConvertInPlace(AppletRun.startdir);
    ConvertInPlace(AppletRun.containerpath);
    ConvertInPlace(AppletRun.plugindir);
    ConvertInPlace(PlayerRun.requiretags);
    for (appiconinfo &icon : ApplicationIconTable)
        ConvertInPlace(icon.file);
    RunHooks(vm, HOOK_TEXTMODE, nullptr, 0);
}

}  // namespace qv

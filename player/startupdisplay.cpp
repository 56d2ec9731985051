// The display library as the player starts it: with the chosen platform back end's table, and the opening
// of the displays the applet declares.
#include "applet/declared.h"
#include "display/displaylist.h"
#include "display/library/displays.h"
#include "kernel/vm/api.h"
#include "platform/posix/platform.h"
#include "player/startupplatform.h"
#include "player/startupservices.h"
#include "system/system/prefs.h"

namespace qv {

namespace {

// The stored placements of declared displays: a missing or unreadable preferences file is none.
int PushPreferences(vmstateinfo *vm) {
    if (ReadPrefsFile(vm, 0) != 0) PushNil(vm);
    return 0;
}

}  // namespace

int InitDisplayModule(vmstateinfo *vm) {
    if (int error = InitDisplayLibrary(vm)) return error;
    DeclaredServices.pushpreferences = PushPreferences;
    SetMainChunkRunner(RunMainChunk);
    return StartPlatform();
}

void FreeDisplayModule(vmstateinfo *vm) {
    FreeDisplayLibrary(vm);
    DeclaredServices.pushpreferences = nullptr;
    SetMainChunkRunner(nullptr);
}

int OpenInitialDisplays(vmstateinfo *vm) {
    return OpenInitialDisplaysReal(vm, nullptr);
}

}  // namespace qv

// The choice of the platform back end and the shell's services: QV_PLATFORM names a back end ("headless" or
// "gtk"); without it the desktop runs when it can connect to a display, else the headless back end.
#include "player/startupplatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "display/modes.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/playerrun.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/channels.h"
#include "media/audio/engine.h"
#include "media/sound/soundstream.h"
#include "media/video/videoengine.h"
#include "platform/headless/nullaudio.h"
#include "platform/headless/windows.h"
#include "platform/modules/backends.h"
#include "platform/modules/moduleloader.h"
#include "platform/posix/platform.h"
#include "platform/shell/input.h"
#include "platform/shell/pump.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

const platformbootstrapinfo *const Bootstraps[] = {&LoadableDesktopPlatform, &HeadlessPlatform};
const platformbootstrapinfo *Chosen = nullptr;

displayarrayinfo *FirstDisplay() {
    return DisplayList;
}

int32_t ReopenDisplay(vmstateinfo *vm, displayarrayinfo *d) {
    return OpenDisplayWindow(vm, d, OPENWIN_TOGGLE | OPENWIN_REOPEN);
}

int32_t ResizeToWindow(vmstateinfo *vm, displayarrayinfo *d, int32_t width, int32_t height, int32_t smooth) {
    return ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, width, height, smooth, 0, 0, 0);
}

void Redraw(vmstateinfo *vm, displayarrayinfo *d) {
    RedrawDisplay(vm, d, 2);
}

constexpr shellservicesinfo Services = {FirstDisplay, ReopenDisplay, ResizeToWindow, Redraw,
                                        DrawPendingVideoFrames};

// SDL2's device, or the null sink when no device opens (no SDL module, no sound server): sounds and
// videos then run silently in time rather than fail. The other operations go to whichever opened.
const audiosinkopsinfo *OpenedSink = &LoadableAudioSink;
bool NullSinkSaid = false;

int32_t DeviceOrNullOpen(int32_t rate, audiorenderfunc render, void *user, int32_t *obtained) {
    OpenedSink = &LoadableAudioSink;
    if (LoadableAudioSink.Open(rate, render, user, obtained) == 0) return 0;
    OpenedSink = &NullAudioSink;
    // A missing module was named by the module loader already.
    if (PlayerRun.debugdevice && !NullSinkSaid && LoadedModule(MODULE_SDL))
        PrintFormatted("No sound device: sound goes to the null sink\n");
    NullSinkSaid = true;
    return NullAudioSink.Open(rate, render, user, obtained);
}

constexpr audiosinkopsinfo DeviceOrNullSink = {
    "sdl",
    DeviceOrNullOpen,
    [] { OpenedSink->Close(); },
    [] { OpenedSink->Start(); },
    [] { OpenedSink->Stop(); },
    [] { OpenedSink->LockCycle(); },
    [] { OpenedSink->UnlockCycle(); },
    [] { return OpenedSink->DeviceFrames ? OpenedSink->DeviceFrames() : 0; },
};

// QV_AUDIOSINK=null picks the null sink (no device, nothing heard). SDL_AUDIODRIVER picks SDL's own driver
// (tests use "dummy" and "disk").
const audiosinkopsinfo *ChooseAudioSink() {
    const char *name = std::getenv("QV_AUDIOSINK");
    if (name && std::strcmp(name, NullAudioSink.name) == 0) return &NullAudioSink;
    NullSinkSaid = false;
    return &DeviceOrNullSink;
}

bool Opens(const platformbootstrapinfo *b) {
    return !b->Open || b->Open() == 0;
}

}  // namespace

const platformbootstrapinfo *ChoosePlatform(const char *name) {
    if (name && *name) {
        for (const platformbootstrapinfo *b : Bootstraps)
            if (std::strcmp(b->name, name) == 0) return Opens(b) ? b : nullptr;
        return nullptr;
    }
    for (const platformbootstrapinfo *b : Bootstraps)
        if (Opens(b)) return b;
    return nullptr;
}

int32_t StartPlatform() {
    const char *name = std::getenv("QV_PLATFORM");
    const platformbootstrapinfo *b = ChoosePlatform(name);
    // A named back end that cannot run here is no reason to refuse to run: headless always can.
    if (!b) b = &HeadlessPlatform;
    Chosen = b;
    // Nobody reads the headless refresh log in a player run, which may be long.
    RecordPresentedRects(b != &HeadlessPlatform);
    SetShellServices(&Services);
    SetAudioSink(ChooseAudioSink());
    SetNativeVideoDecoder(&LoadableVideoDecoder);
    SetAudioHousekeeping(RunAudioHousekeeping);
    // Both back ends read platform audio files; the driver holds nothing between files, so it stays
    // installed after StopPlatform for streams that close later.
    SetPlatformSoundOps(&LoadableSoundOps);
    SetLoadableAudioAdapterQuery([] { return AudioAdapter ? 1 : 0; });
    SetModeSwitchCheck(CanSwitchDisplayMode);
    SetShellPlatform(b->ops);
    SetPlatformOps(b->ops);
    // Reports from now on, up to the last one after the libraries are freed, go to a requester on a desktop.
    bool display = b != &HeadlessPlatform && b->ops->requesters;
    SetPlatformRequester(display ? b->ops->requesters->systemrequest : nullptr);
    return 0;
}

int AskForAppletFile(char *path, size_t size) {
    const platformbootstrapinfo *b = ChoosePlatform(std::getenv("QV_PLATFORM"));
    if (!b || b == &HeadlessPlatform || !b->ops->requesters) return 0;
    char folder[1024], names[1024];
    int count = 0;
    b->ops->requesters->filerequest(GetMessageText(MSG_SELECTAPPLET), "qva", 0, "", "", folder, sizeof folder,
                                    names, sizeof names, &count);
    if (count < 1) return -1;
    int written = std::snprintf(path, size, "%s/%s", std::strcmp(folder, "/") == 0 ? "" : folder, names);
    return written > 0 && size_t(written) < size ? 1 : -1;
}

void StopPlatform() {
    SetPlatformOps(nullptr);
    SetShellPlatform(nullptr);
    SetShellServices(nullptr);
    SetAudioSink(nullptr);
    SetAudioHousekeeping(nullptr);
    SetModeSwitchCheck(nullptr);
    if (Chosen && Chosen->Close) Chosen->Close();
    Chosen = nullptr;
    RecordPresentedRects(true);
}

}  // namespace qv

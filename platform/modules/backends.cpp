/*
 * Serves the desktop, image decoding, audio output, joysticks, video and sound through forwarding
 * functions that choose their back end when called. Each selector prefers an implementation linked
 * into the program and otherwise turns to the GTK, SDL or FFmpeg module. Calls that begin some
 * work may load a module, while those that continue or end it look only for one already loaded, so
 * shutting down does not pull in a library. When nothing can serve, the opening calls report an
 * error code or null.
 */
#include "platform/modules/backends.h"

#include <atomic>
#include <cstdlib>

#include "kernel/errorcodes.h"
#include "platform/modules/moduleloader.h"

namespace qv {

// The back ends' own tables, present only in a program that links them.
extern const platformbootstrapinfo DesktopPlatform __attribute__((weak));
// An undefined weak symbol gets a null address instead of failing the link, so the address must be
// tested before the table is read or the function called.
extern const nativedecoderfuncs NativeImageDecoder __attribute__((weak));
extern const audiosinkopsinfo SdlAudioSink __attribute__((weak));
int32_t SdlEnumerateJoysticks(int32_t *count) __attribute__((weak));
int32_t SdlReadJoystick(int32_t n, int32_t *direction, uint32_t *buttons) __attribute__((weak));
void SdlFreeJoysticks() __attribute__((weak));
extern const videoloaderfuncs FFmpegVideoDecoder __attribute__((weak));
extern const platformsoundopsinfo FFmpegSoundOps __attribute__((weak));
void SetAudioAdapterQuery(int (*installed)()) __attribute__((weak));

namespace {

// ---- GTK 3 ----
const gtkmoduleinfo *GtkModule(bool open) {
    // The cast is not checked at run time: the module constant and the struct type must change
    // together.
    return static_cast<const gtkmoduleinfo *>(open ? LoadModule(MODULE_GTK) : LoadedModule(MODULE_GTK));
}

// With open false this can return null even where a loading call would succeed, so callers test
// the result.
const platformbootstrapinfo *Desktop(bool open = true) {
    if (&DesktopPlatform) return &DesktopPlatform;
    const gtkmoduleinfo *gtk = GtkModule(open);
    return gtk ? gtk->desktop : nullptr;
}

const nativedecoderfuncs *Images(bool open = true) {
    if (&NativeImageDecoder) return &NativeImageDecoder;
    const gtkmoduleinfo *gtk = GtkModule(open);
    return gtk ? gtk->images : nullptr;
}

int32_t DesktopOpen() {
    // The desktop speaks X11 only (Wayland sessions through XWayland): without DISPLAY there is nothing
    // to connect to, and no reason to load GTK to learn so.
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return -1;
    const platformbootstrapinfo *real = Desktop();
    // Open is optional in a table; one without it counts as opened, and a nonzero result means
    // failure.
    if (!real || (real->Open && real->Open() != 0)) return -1;
    // The public table starts with null ops and receives the real ones only here, so its ops are
    // usable only after a successful open.
    LoadableDesktopPlatform.ops = real->ops;
    return 0;
}

void DesktopClose() {
    const platformbootstrapinfo *real = Desktop(false);
    if (real && real->Close) real->Close();
}

int DecodeImage(streaminfo *stream, int probe, void **image, uint32_t **palette, int32_t *transparency,
                int32_t *width, int32_t *height, int32_t *alpha, int64_t pixellimit) {
    const nativedecoderfuncs *images = Images();
    // Without a decoder the output parameters are left unwritten; only the error code tells the
    // caller.
    if (!images) return ERR_LOADPICTURE2;
    return images->decode(stream, probe, image, palette, transparency, width, height, alpha, pixellimit);
}

// A picture exists only after the module made it.
void FreeImage(void *image) {
    if (image) Images(false)->free(image);
}

// The image must come from a successful DecodeImage, since the decoder lookup is used without a
// test.
uint32_t *ImagePixels(void *image) {
    return Images(false)->pixels(image);
}

// ---- SDL2 ----
const sdlmoduleinfo *SdlModule(bool open) {
    return static_cast<const sdlmoduleinfo *>(open ? LoadModule(MODULE_SDL) : LoadedModule(MODULE_SDL));
}

const audiosinkopsinfo *Sink(bool open = true) {
    if (&SdlAudioSink) return &SdlAudioSink;
    const sdlmoduleinfo *sdl = SdlModule(open);
    return sdl ? sdl->sink : nullptr;
}

const sdlmoduleinfo *Joysticks(bool open = true) {
    // Wraps the linked functions in the module's own struct so that callers handle both cases
    // alike. Its sink entry is null because Sink() picks the audio table separately.
    static const sdlmoduleinfo linked = {nullptr, SdlEnumerateJoysticks, SdlReadJoystick, SdlFreeJoysticks};
    if (SdlEnumerateJoysticks) return &linked;
    return SdlModule(open);
}

// The sink's other operations run only after its Open succeeded.
int32_t SinkOpen(int32_t rate, audiorenderfunc render, void *user, int32_t *obtained) {
    const audiosinkopsinfo *sink = Sink();
    return sink ? sink->Open(rate, render, user, obtained) : -1;
}

void SinkClose() {
    // Closing is accepted even when no sink was ever found; it then does nothing.
    if (const audiosinkopsinfo *sink = Sink(false)) sink->Close();
}

void SinkStart() {
    Sink(false)->Start();
}

void SinkStop() {
    Sink(false)->Stop();
}

void SinkLock() {
    Sink(false)->LockCycle();
}

void SinkUnlock() {
    Sink(false)->UnlockCycle();
}

int32_t SinkDeviceFrames() {
    const audiosinkopsinfo *sink = Sink(false);
    // DeviceFrames is an optional entry; 0 stands for both a missing sink and a sink without it.
    return sink && sink->DeviceFrames ? sink->DeviceFrames() : 0;
}

// ---- FFmpeg ----
std::atomic<int (*)()> AdapterQuery{nullptr};

// The adapter question goes to whichever sound driver serves, once it is there.
const ffmpegmoduleinfo *FFmpegModule(bool open) {
    if (!open) return static_cast<const ffmpegmoduleinfo *>(LoadedModule(MODULE_FFMPEG));
    auto *ffmpeg = static_cast<const ffmpegmoduleinfo *>(LoadModule(MODULE_FFMPEG));
    // A query installed before the module was loaded reaches it here. The acquire load pairs with
    // the release store in SetLoadableAudioAdapterQuery.
    if (ffmpeg) ffmpeg->SetAudioAdapterQuery(AdapterQuery.load(std::memory_order_acquire));
    return ffmpeg;
}

const videoloaderfuncs *VideoTable(bool open = true) {
    if (&FFmpegVideoDecoder) return &FFmpegVideoDecoder;
    const ffmpegmoduleinfo *ffmpeg = FFmpegModule(open);
    return ffmpeg ? ffmpeg->video : nullptr;
}

const platformsoundopsinfo *SoundTable(bool open = true) {
    if (&FFmpegSoundOps) return &FFmpegSoundOps;
    const ffmpegmoduleinfo *ffmpeg = FFmpegModule(open);
    return ffmpeg ? ffmpeg->sound : nullptr;
}

// A handle exists only after the module opened its file.
const videoloaderfuncs &Video() {
    return *VideoTable(false);
}

// A stream of the driver's kind that never opened gets the driver of no file.
const sounddriverinfo &Sound() {
    // With this driver a read of 512 frames returns 0 and sets *end to 1, leaving the buffer
    // untouched, so a reading loop that checks either value stops at once.
    static const sounddriverinfo none = {
        [](soundstreaminfo *) { return "Unknown"; },
        [](soundstreaminfo *, int) {},
        [](soundstreaminfo *, void *, int, int *end) {
            *end = 1;
            return 0;
        },
        nullptr,
        [](soundstreaminfo *) {},
    };
    const platformsoundopsinfo *sound = SoundTable(false);
    return sound ? sound->driver : none;
}

void *OpenVideo(const char *name, videoopeninfo *info) {
    const videoloaderfuncs *video = VideoTable();
    return video ? video->OpenVideo(name, info) : nullptr;
}

int OpenSound(soundstreaminfo *s, const char *ospath, const char *adapters) {
    const platformsoundopsinfo *sound = SoundTable();
    return sound ? sound->Open(s, ospath, adapters) : ERR_OPENSOUND2;
}

}  // namespace

// Not const, unlike the tables below, because DesktopOpen fills in ops.
platformbootstrapinfo LoadableDesktopPlatform = {"gtk", nullptr, DesktopOpen, DesktopClose};

const nativedecoderfuncs LoadableImageDecoder = {DecodeImage, FreeImage, ImagePixels};

const audiosinkopsinfo LoadableAudioSink = {"sdl",    SinkOpen, SinkClose,  SinkStart,
                                            SinkStop, SinkLock, SinkUnlock, SinkDeviceFrames};

// Only OpenVideo may load the module; the other entries go through Video(), which relies on a
// handle or packet having come from an earlier open.
const videoloaderfuncs LoadableVideoDecoder = {
    OpenVideo,
    [](void *h) { Video().CloseVideo(h); },
    [](void *h, videopacketinfo *p) { return Video().NextPacket(h, p); },
    [](void *p) { Video().FreePacket(p); },
    [](void *h, void *p, videoframeinfo *f) { return Video().DecodeVideoFrame(h, p, f); },
    [](void *h, void *p, audioframeinfo *f) { Video().DecodeAudioFrame(h, p, f); },
    [](void *h, int64_t position, int32_t bybytes) { return Video().SeekVideo(h, position, bybytes); },
    [](void *h) { Video().FlushAudio(h); },
    [](void *h) { Video().FlushVideo(h); },
    [](void *h) { return Video().GetVideoFrames(h); },
    [](void *h) { return Video().GetVideoFormat(h); },
};

const platformsoundopsinfo LoadableSoundOps = {
    OpenSound,
    {
        [](soundstreaminfo *s) { return Sound().FormatName(s); },
        [](soundstreaminfo *s, int frame) { Sound().Seek(s, frame); },
        [](soundstreaminfo *s, void *buffer, int frames, int *end) { return Sound().Read(s, buffer, frames, end); },
        nullptr,
        [](soundstreaminfo *s) { Sound().Close(s); },
    },
    [](soundstreaminfo *s, soundpcmformat *format) {
        // With no sound table the stream's own bits, frame size, channels and flags are reported
        // as the converter's input.
        if (const platformsoundopsinfo *sound = SoundTable(false))
            sound->GetConverterInput(s, format);
        else
            *format = {s->bits, s->framesize, s->channels, s->flags};
    },
};

void SetLoadableAudioAdapterQuery(int (*installed)()) {
    // Stored before the lookups below, so that a module loaded later still gets the query from
    // FFmpegModule. A linked copy and an already loaded module are told directly.
    AdapterQuery.store(installed, std::memory_order_release);
    if (SetAudioAdapterQuery) SetAudioAdapterQuery(installed);
    if (const ffmpegmoduleinfo *ffmpeg = FFmpegModule(false)) ffmpeg->SetAudioAdapterQuery(installed);
}

int32_t LoadableEnumerateJoysticks(int32_t *count) {
    const sdlmoduleinfo *sdl = Joysticks();
    // Asking for joysticks may load SDL; if that fails, count is not written.
    return sdl ? sdl->EnumerateJoysticks(count) : ERR_JOYSTICK;
}

int32_t LoadableReadJoystick(int32_t n, int32_t *direction, uint32_t *buttons) {
    const sdlmoduleinfo *sdl = Joysticks();
    return sdl ? sdl->ReadJoystick(n, direction, buttons) : ERR_JOYSTICK;
}

void LoadableFreeJoysticks() {
    // Looks up without loading: if SDL never came in, there is nothing to free.
    if (const sdlmoduleinfo *sdl = Joysticks(false)) sdl->FreeJoysticks();
}

}  // namespace qv

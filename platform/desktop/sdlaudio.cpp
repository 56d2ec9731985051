#include "platform/desktop/sdlaudio.h"

#include <SDL.h>

#include <cstring>

namespace qv {

namespace {

constexpr int kCycleFrames = 1024;

struct sdlsinkinfo {
    SDL_AudioDeviceID device = 0;
    audiorenderfunc render = nullptr;
    void *user = nullptr;
    int32_t deviceframes = 0;
};
sdlsinkinfo Sdl;

void Callback(void *userdata, Uint8 *stream, int len) {
    auto *s = static_cast<sdlsinkinfo *>(userdata);
    s->render(s->user, reinterpret_cast<float *>(stream), len / static_cast<int>(2 * sizeof(float)));
}

int32_t SdlOpen(int32_t rate, audiorenderfunc render, void *user, int32_t *obtained) {
    if (Sdl.device) return -1;
    // SDL would take Ctrl+C and SIGTERM for its own quit event, which nothing here reads: the player's
    // own ending must stay.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return -1;
    Sdl.render = render;
    Sdl.user = user;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kCycleFrames;
    want.callback = Callback;
    want.userdata = &Sdl;
    // The format and channels are fixed; the device may choose its rate, the mixer follows it.
    Sdl.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!Sdl.device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return -1;
    }
    // SDL tells no latency: a sound card plays the buffer before while the callback fills the next one,
    // SDL's file and dummy drivers take each buffer as it is filled.
    const char *driver = SDL_GetCurrentAudioDriver();
    const bool direct = driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
    Sdl.deviceframes = direct ? 0 : have.samples;
    *obtained = have.freq;
    return 0;
}

void SdlClose() {
    if (!Sdl.device) return;
    SDL_CloseAudioDevice(Sdl.device);
    Sdl.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlStart() {
    if (Sdl.device) SDL_PauseAudioDevice(Sdl.device, 0);
}

void SdlStop() {
    if (Sdl.device) SDL_PauseAudioDevice(Sdl.device, 1);
}

void SdlLock() {
    if (Sdl.device) SDL_LockAudioDevice(Sdl.device);
}

void SdlUnlock() {
    if (Sdl.device) SDL_UnlockAudioDevice(Sdl.device);
}

int32_t SdlDeviceFrames() {
    return Sdl.deviceframes;
}

}  // namespace

const audiosinkopsinfo SdlAudioSink = {"sdl",   SdlOpen, SdlClose,  SdlStart,
                                       SdlStop, SdlLock, SdlUnlock, SdlDeviceFrames};

}  // namespace qv

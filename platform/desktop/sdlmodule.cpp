// The entry of the SDL2 module: the audio device and the joysticks.
#include "platform/desktop/sdlaudio.h"
#include "platform/desktop/sdljoystick.h"
#include "platform/modules/moduleidentity.h"
#include "platform/modules/moduleloader.h"

QV_MODULE_IDENTITY("sdl");

extern "C" const void *QvModuleEntry() {
    static const qv::sdlmoduleinfo entry = {&qv::SdlAudioSink, qv::SdlEnumerateJoysticks, qv::SdlReadJoystick,
                                            qv::SdlFreeJoysticks};
    return &entry;
}

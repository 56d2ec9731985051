// The loadable back ends as the start-up installs them: tables of the same kinds as the back ends' own,
// whose first use opens the module (platform/modules/moduleloader.h) and whose calls then go to the
// module's table. A program that links a back end itself (a test of the desktop code) uses its own copy and
// opens no module. A module that cannot be opened is that back end being unavailable: the desktop does not
// open, the audio device does not open, a video or a platform sound file is not this stage's file, a
// picture is one no native loader reads, and no joystick is found.
#pragma once
#include <cstdint>

#include "graphics/codecs/nativedecoder.h"
#include "platform/audiosink.h"
#include "platform/platformops.h"
#include "records/soundstream.h"
#include "records/video.h"

namespace qv {

// Chosen by the name "gtk"; its ops are the module's once Open has succeeded.
extern platformbootstrapinfo LoadableDesktopPlatform;
extern const nativedecoderfuncs LoadableImageDecoder;
extern const audiosinkopsinfo LoadableAudioSink;
extern const videoloaderfuncs LoadableVideoDecoder;
extern const platformsoundopsinfo LoadableSoundOps;
// The FFmpeg sound driver's adapter question, handed on when the module opens.
void SetLoadableAudioAdapterQuery(int (*installed)());

// The joystick operations of both platform tables.
int32_t LoadableEnumerateJoysticks(int32_t *count);
int32_t LoadableReadJoystick(int32_t n, int32_t *direction, uint32_t *buttons);
void LoadableFreeJoysticks();

}  // namespace qv

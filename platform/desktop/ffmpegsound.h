// The platform's audio-file driver on Linux: FFmpeg's demuxers and decoders behind the sound stream of
// kind 4. Files are read through the stream layer, so OS files, files linked into the applet and files a
// file adapter serves open alike. PCM of 8 or 16 bits is delivered as stored; everything else is decoded
// to signed 16-bit PCM at the file's own rate, more than two channels mixed down to stereo.
#pragma once

#include "records/soundstream.h"

namespace qv {

extern const platformsoundopsinfo FFmpegSoundOps;

// The driver refuses every file while an audio adapter is installed, which only the audio engine above
// knows: the start-up installs the question (1: one is). NULL, the default, answers no.
void SetAudioAdapterQuery(int (*installed)());

}  // namespace qv

// The platform video decoder: FFmpeg's demuxers and decoders behind the video engine's decoder records, so
// the portable engine's threads, clocks and frame output play these videos like any other.
#pragma once

#include "media/video/videorecords.h"

namespace qv {

// The eleven entry points. Pictures come as YUV 4:2:0 planes at the stream's natural size (other pixel
// formats and sizes converted), sound as signed 16-bit interleaved, at most stereo; seeks take
// milliseconds and land on the first frame at or after the position. Only the named local file is opened.
extern const videoloaderfuncs FFmpegVideoDecoder;

}  // namespace qv

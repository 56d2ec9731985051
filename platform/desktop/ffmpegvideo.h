// The platform video decoder: FFmpeg's demuxers and decoders behind the video engine's decoder records, so
// the portable engine's threads, clocks and frame output play these videos like any other.
#pragma once

#include "records/video.h"

namespace qv {

// The eleven entry points. Pictures come as YUV 4:2:0 planes at the stream's natural size (other pixel
// formats and sizes converted), sound as signed 16-bit interleaved, at most stereo; seeks take
// milliseconds and land on the first frame at or after the position (inside the last frame's time, on
// that frame). Only the named local file is opened.
extern const videoloaderfuncs FFmpegVideoDecoder;

// The picture of a video opened by FFmpegVideoDecoder at frame position (mode 0) or at position
// milliseconds (mode 1; any other mode: the start): the first frame at or after that time, at the natural
// size, as 0xAARRGGBB words with stride = width, in a buffer the handle keeps until its next grab or close.
// 0, ERR_MEM, or ERR_FRAMEGRABBER when no frame comes. The handle reads on from there: a player seeks and
// flushes before it plays on.
int32_t GrabFFmpegVideoFrame(void *handle, int32_t position, int32_t mode, uint32_t **pixels, int32_t *width,
                             int32_t *height, int32_t *stride);

}  // namespace qv

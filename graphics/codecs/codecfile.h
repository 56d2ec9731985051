// The codecs' link to the stream layer: a codecstream over an open streaminfo, and files opened by name.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct streaminfo;

// A codecstream over stream; closing it closes stream only when owns is set. NULL without memory (stream
// is then closed when owns is set, so a codec that takes over its stream never leaks it).
codecstream *WrapCodecStream(streaminfo *stream, int owns);

// Opens name with OpenFileStream (flags and adapter list as there) behind a codecstream; NULL when the file
// cannot be opened or memory runs out.
codecstream *OpenCodecFile(const char *name, uint32_t flags, const char *adapters);

// Closes a stream whose writing failed: a file being replaced whole keeps its old contents. Other
// streams are closed as CloseCodecStream does. 0, or that close's result.
int DiscardCodecStream(codecstream *s);

// For a writer of a format with 16-bit sizes: checks the size (CheckSavedPictureSize), then creates the
// file, to replace it whole (file adapters allowed). 0 with *stream, the size's error, or ERR_WRITEFILE with the file name as the
// error's argument.
int CreatePictureFile(const char *name, int32_t width, int32_t height, codecstream **stream);

}  // namespace qv

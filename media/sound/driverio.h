// File access shared by the built-in sound drivers. Sound files are outside input: chunk walks only move
// forward and never past the file's end, and sample reads report what they really read.
#pragma once
#include <cstdint>

#include "media/sound/soundstream.h"

namespace qv {

// Frequencies the built-in drivers accept; the engine sizes its buffers by them.
constexpr uint32_t MAXSOUNDFREQUENCY = 1000000;

// The stream's size, or -1 when it has none.
int64_t SoundFileSize(soundstreaminfo *s);
// Closes the file stream of a driver that gives up or closes.
void CloseSoundFile(soundstreaminfo *s);
// 1 when count bytes were read.
int ReadSoundBytes(soundstreaminfo *s, void *buffer, uint32_t count);
// Moves to offset, which must lie ahead of here and inside the file (when its size is known). 1 or 0.
int SeekSoundAhead(soundstreaminfo *s, int64_t here, int64_t offset, int64_t filesize);
// The part of a data chunk of size bytes at offset that the file holds and an int can count; -1 when the
// offset itself is beyond an int.
int ClampSoundData(int64_t offset, uint32_t size, int64_t filesize);
// Reads frames of bytes bytes each from offset (sought only when the stream can seek; otherwise the
// reads follow each other). The frames fully read; *end set when fewer than asked for came.
int ReadSoundBlock(soundstreaminfo *s, int64_t offset, void *buffer, int frames, int bytes, int *end);
// How many of n frames a read from the position may deliver: sets *end when n runs past the end.
int LimitSoundRead(soundstreaminfo *s, int n, int *end);
// Sets the packet fields of a PCM stream and whether it can seek.
void FinishSoundOpen(soundstreaminfo *s);
// Seeks a built-in stream: position = frame when 0 <= frame < frames.
void SeekBuiltinStream(soundstreaminfo *s, int frame);
// Adds a read's frames to the position and records the read.
int FinishSoundRead(soundstreaminfo *s, int frames);

}  // namespace qv

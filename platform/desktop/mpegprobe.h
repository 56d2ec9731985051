// The MPEG audio probe of the platform audio-file driver: the bit rate of the first frame header (behind
// an ID3v2 tag) and whether a "Xing" or "VBRI" header says the bit rate varies. Our own reading of the
// frame header, so that the bit rate does not depend on the decoder library behind the driver.
#pragma once
#include <cstdint>

namespace qv {

struct streaminfo;

struct mpegprobeinfo {
    int64_t taglength;   // bytes of the ID3v2 tag at the start, 0 when none
    int64_t audiobytes;  // stream size - tag length; -1 when the size is unknown
    int bitrate;         // kilobits per second of the first frame header; 0 when none was found
    int vbr;             // 1 when a "Xing" or "VBRI" header was seen
};

// The length of the ID3v2 tag that head (size bytes) starts with, header and footer included; 0 when
// head does not start with a valid tag header.
int64_t ID3v2TagLength(const uint8_t *head, uint32_t size);
// The bit rate (kilobits per second) of the MPEG-1 or MPEG-2 audio frame header at head; 0 when the four
// bytes are no such header or its bit-rate index is free or bad. MPEG-2.5 headers give 0.
int MpegHeaderBitRate(const uint8_t *head, uint32_t size);
// 1 when "Xing" or "VBRI" starts at any offset from 0 to size - 33.
int HasVbrHeader(const uint8_t *buffer, uint32_t size);

// Probes the open stream from its start; the stream is left at the position it had. size is the stream's
// size (-1: unknown). Streams of 1024 bytes or less are not probed. 0 or ERR_MEM.
int ProbeMpegStream(streaminfo *file, int64_t size, mpegprobeinfo *out);
// The same for the file opened through the stream layer for reading with the adapters of the list. 0,
// ERR_READFILE or ERR_MEM.
int ProbeMpegFile(const char *name, const char *adapters, int64_t size, mpegprobeinfo *out);

}  // namespace qv

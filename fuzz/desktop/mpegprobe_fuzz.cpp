// The MPEG probe reads the head of any file the platform driver is given: the ID3v2 length, the frame
// header behind it (read again from the tag's end when the tag is long) and the VBR search must stay
// inside what was read and end.
#include <cstdlib>

#include "platform/desktop/mpegprobe.h"
#include "system/streams/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::memfiledescinfo desc;
    qv::MakeMemoryFileName(&desc, data, size);
    qv::mpegprobeinfo probe;
    int64_t length = int64_t(size);
    if (qv::ProbeMpegFile(reinterpret_cast<const char *>(&desc), nullptr, length, &probe) != 0) abort();
    if (probe.bitrate < 0 || probe.bitrate > 448 || probe.taglength < 0) abort();
    if (probe.audiobytes != -1 && probe.audiobytes != length - probe.taglength) abort();
    return 0;
}

// RIFF WAVE files: every chunk walk and "data" read must stay inside the file and end.
#include "fuzz/media/soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::FuzzSoundFile(data, size, "RIFF", "WAVE");
    return 0;
}

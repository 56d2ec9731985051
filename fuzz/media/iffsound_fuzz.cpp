// IFF 8SVX and 16SV files: every chunk walk and BODY read must stay inside the file and end.
#include "fuzz/media/soundfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::FuzzSoundFile(data, size, "FORM", size > 8 && (data[8] & 1) ? "16SV" : "8SVX");
    return 0;
}

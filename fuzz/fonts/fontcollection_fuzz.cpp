// ".ttc" collections and ".dfont" resource files are outside input: face counts and record lengths must
// be bounded by the file, so that the walks end without seeking backwards or looping.
#include <cstdint>
#include <cstdlib>

#include "draw/fonts/fontdiscovery.h"
#include "fuzz/fonts/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    qv::memfiledescinfo desc;
    qv::streaminfo *s = OpenInputStream(data + 1, size - 1, &desc);
    if (!s) return 0;
    if (data[0] & 1)
        qv::ScanDfontFile(s, "fuzz.dfont", data[0] & 2);
    else
        qv::ScanCollectionFile(s, "fuzz.ttc", data[0] & 2);
    qv::CloseFileStream(s);
    qv::FreeAvailableFonts();
    return 0;
}

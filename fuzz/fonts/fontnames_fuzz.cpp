// The "name" tables of font files are outside input: the names must stay in their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "draw/fonts/fontdiscovery.h"
#include "fuzz/fonts/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::memfiledescinfo desc;
    qv::streaminfo *s = OpenInputStream(data, size, &desc);
    if (!s) return 0;
    char family[16], style[64];
    if (qv::ReadTrueTypeNames(s, family, sizeof family, style, sizeof style, 0) &&
        (strlen(family) >= sizeof family || strlen(style) >= sizeof style))
        abort();
    qv::CloseFileStream(s);
    return 0;
}

// Bitmap font contents files are outside input: the entry walk must end and every path stay in its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "draw/fonts/bitmapfont.h"
#include "fuzz/fonts/memorystream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    qv::memfiledescinfo desc;
    qv::streaminfo *s = OpenInputStream(data + 1, size - 1, &desc);
    if (!s) return 0;
    char entry[257];
    if (qv::ReadBitmapFontContents(s, data[0], entry) && strlen(entry) > 256) abort();
    qv::CloseFileStream(s);
    return 0;
}

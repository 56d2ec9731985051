// Icon files are outside input: whatever words follow the signature row, the reader answers with entries
// that lie inside the picture or with ERR_LOADICON, never reading outside it.
//
// Input: width (byte, 3-66) and height (byte, 1-64) of the picture, an alpha flag byte, then the pixels
// after the signature row, four bytes each (little-endian), missing ones 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "images/iconfile.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int64_t width = 3 + data[0] % 64, height = 1 + data[1] % 64;
    const int32_t hasalpha = data[2] & 1;
    data += 3, size -= 3;
    // Exactly the picture's size, so that a read past it is a heap overflow.
    std::vector<uint32_t> pixels(size_t(width * height), 0);
    std::memcpy(pixels.data(), qv::IconFileSignature, sizeof qv::IconFileSignature);
    for (size_t i = 0; i + 3 < size && size_t(width) + i / 4 < pixels.size(); i += 4)
        std::memcpy(&pixels[size_t(width) + i / 4], data + i, 4);
    qv::iconentryinfo *entries = nullptr;
    int32_t error = qv::ParseIconPixels(pixels.data(), width, height, width, hasalpha, &entries);
    if (error != 0 && (entries || (error != qv::ERR_LOADICON && error != qv::ERR_MEM))) std::abort();
    int64_t rows = 1, previous = 0;
    while (entries) {
        qv::iconentryinfo *e = entries;
        rows += 1 + e->height;
        if (e->width <= previous || e->height < 1 || rows > height ||
            (e->selected ? 2 : 1) * e->width > width)
            std::abort();
        previous = e->width;
        entries = e->next;
        qv::FreeMemory(e->pixels);
        qv::FreeMemory(e->selected);
        qv::FreeMemory(e);
    }
    return 0;
}

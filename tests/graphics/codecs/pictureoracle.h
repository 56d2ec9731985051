// Pillow as the oracle of the picture decoders' tests (pictureoracle.py through Debian's /usr/bin/python3),
// and the comparison of decoded words with what it reports.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/os/memory.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv {
namespace codectest {

// Pixels as 4 bytes each: words 0xAARRGGBB from RGBA, or C << 24 | M << 16 | Y << 8 | K for CMYK samples.
inline picture PillowDecode(const std::string &path, bool transpose = false, bool cmyk = false) {
    std::string out = path + ".oracle";
    picture p;
    std::string command = "/usr/bin/python3 '" + SourcePath("pictureoracle.py") + "' decode '" + path +
                          "' '" + out + "'" + (transpose ? " transpose" : "");
    if (Shell(command) != 0) return p;
    bytes b = ReadFile(out);
    size_t i = 0;
    p.width = int32_t(strtol(reinterpret_cast<const char *>(b.data()), nullptr, 10));
    while (i < b.size() && b[i] != ' ')
        i++;
    p.height = int32_t(strtol(reinterpret_cast<const char *>(b.data()) + i, nullptr, 10));
    while (i < b.size() && b[i] != '\n')
        i++;
    i++;
    size_t n = size_t(p.width) * size_t(p.height);
    if (b.size() < i + 4 * n) return {};
    for (size_t k = 0; k < n; k++) {
        const uint8_t *q = &b[i + 4 * k];
        p.pixels.push_back(cmyk ? uint32_t(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3]
                                : uint32_t(q[3]) << 24 | q[0] << 16 | q[1] << 8 | q[2]);
    }
    return p;
}

// A JPEG of a fixed busy picture from Pillow (see pictureoracle.py for the kinds); its path.
inline std::string PillowJPEG(const std::string &name, int32_t width, int32_t height, int orientation,
                              const std::string &kind) {
    std::string path = TempPath(name + ".jpg");
    EXPECT_EQ(Shell("/usr/bin/python3 '" + SourcePath("pictureoracle.py") + "' jpeg '" + path + "' " +
                    std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(orientation) +
                    " " + kind),
              0);
    return path;
}

// Decoded words owned by the test, or none; frees the decoder's buffer.
inline std::vector<uint32_t> TakePixels(uint32_t *pixels, int32_t width, int32_t height,
                                        uint32_t mask = 0xFFFFFFFF) {
    if (!pixels) return {};
    std::vector<uint32_t> v = Words(pixels, size_t(width) * size_t(height), mask);
    FreeMemory(pixels);
    return v;
}

// The index of the first difference, for messages; -1 when equal.
inline long FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return long(i);
    return -1;
}

}  // namespace codectest
}  // namespace qv

// Helpers of the codec tests: files in a private temporary folder, the Debian tools that make and read
// fixtures, netpbm pictures, and memory streams.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/codecs/codecstream.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace codectest {

using namespace testfiles;

inline std::string SourcePath(const std::string &name) {
    return std::string(QV_SOURCE_DIR) + "/tests/graphics/codecs/" + name;
}

inline codecstream *MemoryStream(const bytes &data) {
    return OpenMemoryCodecStream(data.data(), data.size(), data.size());
}

// A P6 or P5 picture as 0x00RRGGBB words (P5 as grey); no pixels when it cannot be read.
struct picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

inline picture ReadPNM(const std::string &path) {
    picture p;
    bytes b = ReadFile(path);
    size_t i = 0;
    auto token = [&]() {
        while (i < b.size() && (isspace(b[i]) || b[i] == '#')) {
            if (b[i] == '#')
                while (i < b.size() && b[i] != '\n')
                    i++;
            else
                i++;
        }
        std::string t;
        while (i < b.size() && !isspace(b[i]))
            t += char(b[i++]);
        return t;
    };
    std::string magic = token();
    if (magic != "P6" && magic != "P5") return p;
    p.width = atoi(token().c_str());
    p.height = atoi(token().c_str());
    if (atoi(token().c_str()) != 255) return {};
    i++;
    size_t n = size_t(p.width) * p.height, step = magic == "P6" ? 3 : 1;
    if (b.size() < i + n * step) return {};
    for (size_t k = 0; k < n; k++) {
        const uint8_t *q = &b[i + k * step];
        p.pixels.push_back(step == 3 ? uint32_t(q[0]) << 16 | q[1] << 8 | q[2] : uint32_t(q[0]) * 0x010101);
    }
    return p;
}

inline void WritePPM(const std::string &path, int32_t width, int32_t height,
                     const std::vector<uint32_t> &px) {
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes b(head.begin(), head.end());
    for (uint32_t c : px)
        b.insert(b.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    WriteFile(path, b);
}

// Raw RGB triplets (gif2rgb, ffmpeg's rawvideo) as 0x00RRGGBB words.
inline std::vector<uint32_t> RGBWords(const bytes &rgb, size_t offset, size_t count) {
    std::vector<uint32_t> out;
    for (size_t k = 0; k < count && offset + k * 3 + 2 < rgb.size(); k++) {
        const uint8_t *q = &rgb[offset + k * 3];
        out.push_back(uint32_t(q[0]) << 16 | q[1] << 8 | q[2]);
    }
    return out;
}

inline std::vector<uint32_t> Words(const uint32_t *pixels, size_t count, uint32_t mask = 0xFFFFFFFF) {
    std::vector<uint32_t> out(pixels, pixels + count);
    for (uint32_t &w : out)
        w &= mask;
    return out;
}

}  // namespace codectest
}  // namespace qv

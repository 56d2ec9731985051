// Crafted CDXL files for the tests: chunks of chosen header fields, palette and bit-plane bytes.
#pragma once
#include <cstdint>
#include <vector>

namespace qv {

// One chunk of a crafted file: header fields, palette words and zeroed (or filled) planes, padded to size.
struct craft {
    uint8_t type = 1, info = 0, planes = 1;
    uint32_t size = 200, sizefield = 0;  // sizefield 0: size
    uint16_t width = 16, height = 2, palettebytes = 4, soundbytes = 0;
    std::vector<uint16_t> palette{0x0F80, 0x0123};
    uint8_t fill = 0;  // every bit-plane byte
};

inline void Put(std::vector<uint8_t> &out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> Chunk(const craft &c) {
    std::vector<uint8_t> out;
    out.push_back(c.type);
    out.push_back(c.info);
    Put(out, c.sizefield ? c.sizefield : c.size, 4);
    Put(out, 0, 8);
    Put(out, c.width, 2);
    Put(out, c.height, 2);
    out.push_back(0);
    out.push_back(c.planes);
    Put(out, c.palettebytes, 2);
    Put(out, c.soundbytes, 2);
    Put(out, 0, 8);
    for (uint16_t w : c.palette)
        Put(out, w, 2);
    size_t planebytes = size_t((c.width + 15) / 16 * 2) * c.height * c.planes;
    out.insert(out.end(), planebytes, c.fill);
    if (out.size() < c.size) out.resize(c.size);
    return out;
}

inline std::vector<uint8_t> Chunks(const craft &c, int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> one = Chunk(c);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

}  // namespace qv

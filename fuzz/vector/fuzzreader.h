// Values taken from the front of a fuzz input; zeros once it runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct fuzzreader {
    const uint8_t *data;
    size_t size;
    template <typename T>
    T Take() {
        T v{};
        size_t n = size < sizeof v ? size : sizeof v;
        memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
};

// Random pixel words for the kernel tests: every bit, the fourth byte included, takes both values.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace qv::testpixels {

inline std::vector<uint32_t> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (uint32_t &p : v)
        p = rng();
    return v;
}

}  // namespace qv::testpixels

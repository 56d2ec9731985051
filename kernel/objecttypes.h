// Built-in object type numbers that libraries besides the object's own name.
#pragma once
#include <cstdint>

namespace qv {

inline constexpr int32_t ANIM = 4;
inline constexpr int32_t TEXTOBJECT = 8;

}  // namespace qv

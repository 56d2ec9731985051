// Where the anim tests find their files.
#pragma once
#include <string>

namespace qv {

inline std::string AnimDataPath(const char *name) {
    return std::string(QV_SOURCE_DIR) + "/tests/media/anim/data/" + name;
}

}  // namespace qv

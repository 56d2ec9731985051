// Where the video tests find their files.
#pragma once
#include <string>

namespace qv {

inline std::string VideoDataPath(const std::string &name) {
    return std::string(QV_SOURCE_DIR) + "/tests/media/video/data/" + name;
}

}  // namespace qv

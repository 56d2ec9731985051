// python3-opencv's polygon fill as the oracle of the shape tests.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/runcommand.h"

namespace qv {

// Each request is width, height, line type (8 or 16) and the points; each image comes back as hex rows of
// its bytes, one line per row. One run of the oracle serves all requests.
inline std::vector<std::string> FillPolyOracle(const std::vector<std::vector<int32_t>> &requests) {
    std::ostringstream command;
    command << "printf '%s\\n'";
    for (const auto &request : requests) {
        command << " '";
        for (int32_t v : request)
            command << v << ' ';
        command << "'";
    }
    command << " | /usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/shapes/fillpoly_oracle.py";
    std::istringstream in(RunCommand(command.str()));
    std::vector<std::string> images;
    std::string line, image;
    while (std::getline(in, line)) {
        if (line.empty()) {
            images.push_back(image);
            image.clear();
        } else {
            image += line + "\n";
        }
    }
    return images;
}

}  // namespace qv

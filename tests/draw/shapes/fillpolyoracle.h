// python3-opencv's polygon fill (and the reading of any hex-image oracle) for the shape tests.
#pragma once
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/runcommand.h"

namespace qv {

// The images an oracle command prints: hex rows, each image ended by a blank line.
inline std::vector<std::string> ReadHexImages(const std::string &command) {
    std::istringstream in(RunCommand(command));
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
    return ReadHexImages(command.str());
}

}  // namespace qv

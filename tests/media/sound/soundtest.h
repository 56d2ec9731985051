// Helpers of the sound tests: a private temporary folder, the Debian tools that make and read fixtures,
// and reading a whole file through the loader chain.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/soundstream.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace soundtest {

using namespace testfiles;

inline std::string SourcePath(const std::string &name) {
    return std::string(QV_SOURCE_DIR) + "/tests/media/sound/" + name;
}

// What Python's wave module reads of a file: its frames as stored, or nothing when it refuses it.
inline bytes PythonWaveFrames(const std::string &path) {
    std::string out = path + ".pyframes";
    std::string command =
        "/usr/bin/python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
        "sys.stdout.buffer.write(w.readframes(w.getnframes()))' '" +
        path + "' > '" + out + "'";
    if (Shell(command) != 0) return {};
    return ReadFile(out);
}

// A whole stream read in portions of step frames.
struct readresult {
    int error = -1;
    int kind = 0, frames = 0, channels = 0, bits = 0, flags = 0, frequency = 0, pcmcode = -1;
    bytes pcm;
};

inline readresult ReadAll(const std::string &path, const char *loaders = "inbuilt", int step = 1000) {
    readresult r;
    soundstreaminfo *s = nullptr;
    r.error = OpenSoundStream(path.c_str(), loaders, nullptr, 0, 1, &s, nullptr);
    if (r.error) return r;
    r.kind = s->kind;
    r.frames = s->frames;
    r.channels = s->channels;
    r.bits = s->bits;
    r.flags = s->flags;
    r.frequency = s->frequency;
    r.pcmcode = s->pcmcode;
    std::vector<uint8_t> buffer(size_t(step) * size_t(s->framesize));
    for (int end = 0; !end;) {
        int got = ReadSoundStreamFrames(s, buffer.data(), step, &end);
        r.pcm.insert(r.pcm.end(), buffer.begin(), buffer.begin() + got * s->framesize);
        if (!end && got == 0) break;
    }
    CloseSoundStream(s);
    return r;
}

}  // namespace soundtest
}  // namespace qv

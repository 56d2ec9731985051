// Tracker modules are outside input: whatever the header, the order table, the patterns and the sample
// headers say, building the state and rendering from it stay inside the state and the module's bytes, and
// the song position and row stay in range.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/modules/moduleplayer.h"

namespace {

// Renders seconds of output at rate, in uneven pieces, with a position change asked for half way.
void Play(std::vector<uint8_t> &data, uint8_t request, int rate, int seconds) {
    size_t size = qv::InitModulePlayer(nullptr, data.data(), data.size(), rate);
    if (size == 0) return;
    std::vector<uint64_t> memory(size / sizeof(uint64_t) + 1);
    auto *m = reinterpret_cast<qv::moduleplayerinfo *>(memory.data());
    if (qv::InitModulePlayer(m, data.data(), data.size(), rate) != 1) abort();
    std::vector<int16_t> buffer(2 * 4801);
    int frames = rate * seconds;
    for (int done = 0, piece = 1; done < frames; done += piece, piece = piece * 7 % 4801 + 1) {
        if (done >= frames / 2 && request != 0) {
            qv::RequestModulePosition(m, request);
            request = 0;
        }
        qv::RenderModuleFrames(m, buffer.data(), piece);
        if (qv::ModuleSongPosition(m) >= std::max<int>(m->songlength, 1) || qv::ModuleRow(m) >= 64) abort();
    }
}

// The real output rate for a moment, then a low rate whose ticks come 24 times as often per frame, so that
// each input plays through many rows of its patterns quickly.
void PlayBoth(std::vector<uint8_t> &data, uint8_t request) {
    Play(data, request, 48000, 1);
    Play(data, request, 2000, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    std::vector<uint8_t> data(bytes, bytes + size);
    uint8_t request = size > 951 ? bytes[951] : 0;
    PlayBoth(data, request);
    // Most inputs are too short for the patterns their order table names: play them again padded to
    // that length, so that the patterns and samples themselves get explored.
    if (size >= 1084) {
        int patterns = 1 + *std::max_element(bytes + 952, bytes + 1080);
        size_t needed = 1084 + size_t(patterns) * 1024;
        if (size < needed) {
            data.assign(bytes, bytes + size);
            data.resize(needed, 0);
            PlayBoth(data, request);
        }
    }
    return 0;
}

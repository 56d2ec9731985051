// Test helper: renders a module file with the module player.
//   modrender FILE SECONDS OUT.raw   writes SECONDS of 48000 Hz interleaved 16-bit stereo (host order)
//   modrender FILE --loop            prints the frames rendered until row 0 of position 0 is read again
//                                    after the song has wrapped (-1 when that does not happen in 20 minutes)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media/modules/moduleplayer.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    size_t size = qv::InitModulePlayer(nullptr, data.data(), data.size(), 48000);
    if (size == 0) {
        std::fprintf(stderr, "refused\n");
        return 1;
    }
    std::vector<uint64_t> memory(size / 8 + 1);
    auto *m = reinterpret_cast<qv::moduleplayerinfo *>(memory.data());
    qv::InitModulePlayer(m, data.data(), data.size(), 48000);

    if (std::strcmp(argv[2], "--loop") == 0) {
        bool wrapped = false;
        int previous = 0;
        int16_t frame[2];
        for (long f = 1; f <= 48000L * 1200; f++) {
            qv::RenderModuleFrames(m, frame, 1);
            int now = qv::ModuleSongPosition(m) << 8 | qv::ModuleRow(m);
            if (!wrapped && now == 0 && previous != 0) wrapped = true;
            if (wrapped && now != 0) {
                std::printf("%ld\n", f);
                return 0;
            }
            previous = now;
        }
        std::printf("-1\n");
        return 0;
    }
    if (argc < 4) return 2;
    int frames = std::atoi(argv[2]) * 48000;
    std::vector<int16_t> out(size_t(frames) * 2);
    qv::RenderModuleFrames(m, out.data(), frames);
    std::FILE *f = std::fopen(argv[3], "wb");
    if (f == nullptr || std::fwrite(out.data(), 2, out.size(), f) != out.size() || std::fclose(f) != 0)
        return 1;
    return 0;
}

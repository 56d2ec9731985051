// CDXL files are outside input: a crafted first header must be refused or give packets that stay inside
// their buffers; every packet is decoded, and a few seeks from the input's last bytes move the reader.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/codecs/picturelimit.h"
#include "media/video/cdxl.h"
#include "system/streams/stream.h"

namespace {

// Reads and decodes up to limit packets; -1 ends them.
void DrainPackets(const qv::videoloaderfuncs *f, void *handle, const qv::videoopeninfo &info, int limit) {
    std::vector<uint8_t> plane(size_t(info.width) * size_t(info.height) * 4);
    std::vector<uint8_t> sound(qv::VIDEO_DECODEBUFFER);
    uint8_t *planes[4] = {plane.data(), nullptr, nullptr, nullptr};
    int32_t lines[4] = {};
    for (int i = 0; i < limit; i++) {
        qv::videopacketinfo packet{};
        if (f->NextPacket(handle, &packet) < 0) return;
        if (packet.stream == 0) {
            qv::videoframeinfo frame{planes, lines, 0, 0, 0, 0};
            f->DecodeVideoFrame(handle, packet.packet, &frame);
        } else {
            qv::audioframeinfo frame{sound.data(), qv::VIDEO_DECODEBUFFER, 0, 0, 0};
            f->DecodeAudioFrame(handle, packet.packet, &frame);
            if (frame.produced > frame.capacity) abort();
        }
        f->FreePacket(packet.packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::SetPicturePixelLimit(1 << 16);
    const qv::videoloaderfuncs *f = qv::GetCDXLReader();
    qv::memfiledescinfo desc{};
    qv::MakeMemoryFileName(&desc, data, size);
    qv::videoopeninfo info{};
    info.filesize = -2;
    void *handle = f->OpenVideo(reinterpret_cast<const char *>(&desc), &info);
    if (!handle) return 0;
    if (info.width < 1 || info.height < 1 || f->GetVideoFrames(handle) < 1) abort();
    DrainPackets(f, handle, info, 64);
    for (size_t i = 0; i < 3 && i < size; i++) {
        f->SeekVideo(handle, int64_t(data[size - 1 - i]) * 40, 0);
        DrainPackets(f, handle, info, 4);
    }
    f->CloseVideo(handle);
    return 0;
}

// Packed files arrive from disk and inside applets: whatever the bytes, unpacking ends with a result code,
// stays inside its buffers, and never reports more than it was given or room for.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "system/dos/packedfile.h"
#include "system/streams/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::memfiledescinfo desc;
    qv::MakeMemoryFileName(&desc, data, size);
    const char *name = reinterpret_cast<const char *>(&desc);

    // The head into a small block, as the applet loader reads a container's first bytes.
    std::vector<uint8_t> block(2048);
    int64_t unpacked = -1, consumed = -1;
    int result = qv::DecompressPackedFile("QVPK", name, nullptr, 0, nullptr, block.data(), block.size(),
                                          &unpacked, &consumed);
    if (unpacked < 0 || unpacked > static_cast<int64_t>(block.size())) abort();
    if (result == 0 && consumed > static_cast<int64_t>(size)) abort();

    // The whole stream, dropped as it comes, from a stream that starts one byte in.
    if (size > 0) {
        qv::streaminfo *s = qv::OpenFileStream(name, qv::STREAM_READ, nullptr);
        if (!s) abort();
        qv::SeekFileStream(s, 1, 1);
        result = qv::DecompressPackedFile("QVPK", "fuzz", s, 0, nullptr, nullptr, 0, &unpacked, &consumed);
        if (result == 0 && consumed > static_cast<int64_t>(size) - 1) abort();
        qv::CloseFileStream(s);
    }
    return 0;
}

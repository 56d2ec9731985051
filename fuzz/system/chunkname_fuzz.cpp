// Chunk names come from scripts: any text either fails to parse or parses into pieces that build the same
// name back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/util.h"
#include "system/os/chunkname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string name(reinterpret_cast<const char *>(data), size);
    name = name.c_str();  // up to the first NUL, as a C string
    qv::GetDisplayFilePart(name.c_str());

    int64_t offset = -1, length = -1;
    char display[1024], host[1024], extension[64];
    if (!qv::ParseChunkFileName(name.c_str(), &offset, &length, display, sizeof display, host, sizeof host,
                                extension, sizeof extension, nullptr))
        return 0;
    if (offset < 0 || length < 0 || std::strchr(display, '?')) abort();
    if (std::strlen(extension) > std::strlen(display)) abort();

    char built[4096];
    if (!qv::MakeChunkFileName(display, built, sizeof built, offset, static_cast<uint64_t>(length), 0, host))
        abort();
    int64_t offset2, length2;
    char display2[1024], host2[1024];
    if (!qv::ParseChunkFileName(built, &offset2, &length2, display2, sizeof display2, host2, sizeof host2,
                                nullptr, 0, nullptr))
        abort();
    if (offset2 != offset || length2 != length || std::strcmp(display, display2) || std::strcmp(host, host2))
        abort();
    return 0;
}

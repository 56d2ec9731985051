// Path command streams come from plug-ins and path layers as well as from our writer: the reader must step
// through any bytes without reading past them, and always forward.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "draw/vector/pathstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A copy of exactly the input's size, so that ASan sees any read past it.
    auto *stream = static_cast<uint8_t *>(malloc(size ? size : 1));
    if (size) memcpy(stream, data, size);
    qv::pathcommandinfo c;
    size_t at = 0;
    while (qv::ReadPathCommand(stream, size, at, &c)) {
        if (c.size < 4 || c.size > size - at) abort();
        if (c.code == qv::PATHCMD_TEXT && (c.textlength + 17 > c.size || strlen(c.text) != c.textlength))
            abort();
        if (!qv::PathCommandName(c.code)) abort();
        at += c.size;
    }
    free(stream);
    return 0;
}

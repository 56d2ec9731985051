// Lines a hostile server may send a file transfer: every line goes through each reply parser, which must
// give a status or a size within range and never read past the line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/errorcodes.h"
#include "net/transferreplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    qv::httpheadersinfo headers{};
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        line = line.c_str();  // a line ends at its first zero byte, as the line reader leaves it
        int32_t code = -1, port = -1;
        int result = qv::ParseHTTPStatusLine(line.c_str(), &code);
        if ((result != 0 && result != qv::ERR_HTTPERROR) || code < 0 || code > 999) abort();
        result = qv::ParseHTTPHeaderLine(line.c_str(), &headers);
        if ((result != 0 && result != qv::ERR_HTTPTE) || headers.contentlength < 0 ||
            headers.location.size() > 32767)
            abort();
        int64_t chunk = -1;
        result = qv::ParseChunkSize(line.c_str(), &chunk);
        if ((result != 0 && result != qv::ERR_HTTPERROR) || chunk < 0) abort();
        result = qv::ParseFTPPassiveReply(line.c_str(), &port);
        if ((result != 0 && result != qv::ERR_FTPERROR) || port < 0 || port > 65535) abort();
        if (qv::ParseFTPSizeReply(line.c_str()) < 0 || qv::ParseFTPOpeningSize(line.c_str()) < 0) abort();
        start = end + 1;
    }
    return 0;
}

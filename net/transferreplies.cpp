/*
 * Turns single lines of server text into numbers and flags for a file transfer, keeping no parse
 * state of its own. For one HTTP response the status line comes first, then the header lines
 * gathered into one httpheadersinfo, then the chunk sizes when the body is chunked. Failures that
 * have an error number store it through SetErrorNumber before the error code is returned, while
 * unusable sizes in headers and FTP replies read as 0.
 */
#include "net/transferreplies.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

int HTTPError(int number) {
    SetErrorNumber(number);
    return ERR_HTTPERROR;
}

int FTPError(int number) {
    SetErrorNumber(number);
    return ERR_FTPERROR;
}

// A decimal size: a number that overflows or is negative counts as none (0).
int64_t DecimalSize(const char *text) {
    // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // turn a good size into 0.
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || value < 0) return 0;
    return value;
}

const char *SkipSpaces(const char *p) {
    while (*p == ' ')
        p++;
    return p;
}

}  // namespace

int ParseHTTPStatusLine(const char *line, int32_t *code) {
    *code = 0;
    if (std::strncmp(line, "HTTP/", 5) != 0) return HTTPError(1001);
    char *end = nullptr;
    // In "HTTP/1.1 200 OK" strtod stops at the space after 1.1, and strtol then reads 200 from
    // there.
    std::strtod(line + 5, &end);
    if (end == line + 5) return HTTPError(1002);
    if (*end != ' ') return HTTPError(1003);
    long value = std::strtol(end + 1, nullptr, 10);
    *code = value < 0 || value > 999 ? 0 : static_cast<int32_t>(value);
    return 0;
}

// Sets only the field its line names and resets nothing, so the caller must start each response
// with a cleared *h.
int ParseHTTPHeaderLine(const char *line, httpheadersinfo *h) {
    if (strncasecmp(line, "content-length: ", 16) == 0) {
        h->contentlength = DecimalSize(SkipSpaces(line + 16));
    } else if (strncasecmp(line, "transfer-encoding: ", 19) == 0) {
        const char *value = SkipSpaces(line + 19);
        if (strncasecmp(value, "chunked", 7) == 0)
            h->chunked = 1;
        else if (strncasecmp(value, "identity", 8) != 0)
            return ERR_HTTPTE;
    } else if (strncasecmp(line, "location: ", 10) == 0) {
        h->location.assign(SkipSpaces(line + 10));
        if (h->location.size() > 32767) h->location.resize(32767);
    }
    return 0;
}

int ParseChunkSize(const char *line, int64_t *size) {
    *size = 0;
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(line, &end, 16);
    if (end == line || errno == ERANGE || value < 0) return HTTPError(3000);
    *size = value;
    return 0;
}

int ParseFTPPassiveReply(const char *text, int32_t *port) {
    *port = 0;
    if (!*text) return FTPError(2);
    long numbers[6];
    int count = 0;
    for (const char *p = text; *p;) {
        if (*p < '0' || *p > '9') {
            p++;
            continue;
        }
        if (count == 6) return FTPError(2);
        errno = 0;
        long value = std::strtol(p, nullptr, 10);
        // Stored as a byte: the address and port numbers are bytes.
        numbers[count++] = errno == ERANGE ? 0 : (value & 0xFF);
        while (*p && *p != ',')
            p++;
    }
    // "10,0,0,1,4,5" gives port 4 * 256 + 5 = 1029.
    if (count != 6) return FTPError(2);
    *port = static_cast<int32_t>(numbers[4] * 256 + numbers[5]);
    return 0;
}

int64_t ParseFTPSizeReply(const char *text) {
    return DecimalSize(text);
}

// Scans backwards: in "150 Opening f2 (1234 bytes)" digitsend lands behind the 4 and p on the 1,
// giving 1234. The first four bytes are left out so that the reply code is not taken for a size.
int64_t ParseFTPOpeningSize(const char *text) {
    size_t n = std::strlen(text);
    if (n <= 4) return 0;
    const char *first = text + 4;
    const char *p = text + n;
    while (p > first && (p[-1] < '0' || p[-1] > '9'))
        p--;
    const char *digitsend = p;
    while (p > first && p[-1] >= '0' && p[-1] <= '9')
        p--;
    if (p == digitsend || strncasecmp(digitsend, " bytes", 6) != 0) return 0;
    return DecimalSize(p);
}

}  // namespace qv

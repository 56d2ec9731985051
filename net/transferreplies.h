// What servers answer file transfers, read line by line: HTTP status lines, headers and chunk sizes, and
// the FTP replies that carry a size or a passive-mode port. Server text is outside input: every number is
// range-checked and 64-bit where it is a size.
#pragma once
#include <cstdint>
#include <string>

namespace qv {

// "HTTP/<version> <code>": 0 with *code, or ERR_HTTPERROR with the error number 1001 (no "HTTP/"), 1002
// (no version number) or 1003 (no space after it).
int ParseHTTPStatusLine(const char *line, int32_t *code);

// What the headers of one response said.
struct httpheadersinfo {
    int64_t contentlength;  // 0 when absent or not a number
    int32_t chunked;
    std::string location;  // at most 32767 bytes
};
// One header line (names compared case-insensitively): 0, or ERR_HTTPTE for a transfer encoding other
// than chunked and identity.
int ParseHTTPHeaderLine(const char *line, httpheadersinfo *headers);

// A chunk-size line (hexadecimal, extensions ignored): 0 with *size, or ERR_HTTPERROR with the error
// number 3000 when it holds no usable size.
int ParseChunkSize(const char *line, int64_t *size);

// The text of a 227 reply from its fifth byte on: six numbers, of which the last two make *port. 0, or
// ERR_FTPERROR with the error number 2.
int ParseFTPPassiveReply(const char *text, int32_t *port);
// The size of a 213 reply's text (from its fifth byte), or 0.
int64_t ParseFTPSizeReply(const char *text);
// The size in a 150 reply's last line, "... (N bytes)", or 0.
int64_t ParseFTPOpeningSize(const char *text);

}  // namespace qv

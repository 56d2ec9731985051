// Server answers of file transfers, line by line, as tables of cases.
#include "net/transferreplies.h"

#include <gtest/gtest.h>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {
namespace {

TEST(TransferReplies, HTTPStatusLines) {
    struct row {
        const char *line;
        int result, number, code;
    };
    const row rows[] = {
        {"HTTP/1.1 200 OK", 0, 0, 200},
        {"HTTP/1.0 404", 0, 0, 404},
        {"http/1.1 200 OK", ERR_HTTPERROR, 1001, 0},
        {"HTTP/x 200", ERR_HTTPERROR, 1002, 0},
        {"HTTP/1.1\t200", ERR_HTTPERROR, 1003, 0},
        {"HTTP/1.1 99999999999", 0, 0, 0},
    };
    for (const row &r : rows) {
        SetErrorNumber(0);
        int32_t code = -1;
        EXPECT_EQ(ParseHTTPStatusLine(r.line, &code), r.result) << r.line;
        EXPECT_EQ(GetErrorNumber(), r.number) << r.line;
        EXPECT_EQ(code, r.code) << r.line;
    }
}

TEST(TransferReplies, HTTPHeaders) {
    httpheadersinfo h{};
    for (const char *line :
         {"Content-Length:   2199023255552", "TRANSFER-ENCODING: chunked", "Server: x", "location: /next"})
        ASSERT_EQ(ParseHTTPHeaderLine(line, &h), 0) << line;
    EXPECT_EQ(h.contentlength, int64_t(2) << 40);  // 2 TiB: no 32-bit wrap
    EXPECT_EQ(h.chunked, 1);
    EXPECT_EQ(h.location, "/next");
    EXPECT_EQ(ParseHTTPHeaderLine("Transfer-Encoding: gzip", &h), ERR_HTTPTE);
    EXPECT_EQ(ParseHTTPHeaderLine("Transfer-Encoding: identity", &h), 0);
    // Sizes that are no sizes count as absent.
    for (const char *line :
         {"Content-Length: abc", "Content-Length: -5", "Content-Length: 99999999999999999999"}) {
        h.contentlength = 7;
        ASSERT_EQ(ParseHTTPHeaderLine(line, &h), 0);
        EXPECT_EQ(h.contentlength, 0) << line;
    }
    std::string longlocation = "Location: " + std::string(40000, 'x');
    ASSERT_EQ(ParseHTTPHeaderLine(longlocation.c_str(), &h), 0);
    EXPECT_EQ(h.location.size(), 32767u);
}

TEST(TransferReplies, ChunkSizes) {
    struct row {
        const char *line;
        int result;
        int64_t size;
    };
    const row rows[] = {
        {"5", 0, 5},
        {"1a;name=value", 0, 26},
        {"0", 0, 0},
        {"20000000000", 0, int64_t(2) << 40},
        {"", ERR_HTTPERROR, 0},
        {"xyz", ERR_HTTPERROR, 0},
        {"-5", ERR_HTTPERROR, 0},
        {"ffffffffffffffffffff", ERR_HTTPERROR, 0},
    };
    for (const row &r : rows) {
        SetErrorNumber(0);
        int64_t size = -1;
        EXPECT_EQ(ParseChunkSize(r.line, &size), r.result) << r.line;
        EXPECT_EQ(size, r.size) << r.line;
        EXPECT_EQ(GetErrorNumber(), r.result ? 3000 : 0) << r.line;
    }
}

TEST(TransferReplies, FTPReplies) {
    struct row {
        const char *text;
        int result, port;
    };
    const row rows[] = {
        {"Entering Passive Mode (10,0,0,1,200,10).", 0, 200 * 256 + 10},
        {"=127,0,0,1,4,1", 0, 1025},
        {"(300,0,0,1,256,257)", 0, 1},  // numbers are bytes
        {"", ERR_FTPERROR, 0},
        {"(127,0,0,1,4)", ERR_FTPERROR, 0},
        {"(127,0,0,1,4,1,9)", ERR_FTPERROR, 0},
    };
    for (const row &r : rows) {
        SetErrorNumber(-1);
        int32_t port = -1;
        EXPECT_EQ(ParseFTPPassiveReply(r.text, &port), r.result) << r.text;
        EXPECT_EQ(port, r.port) << r.text;
        EXPECT_EQ(GetErrorNumber(), r.result ? 2 : -1) << r.text;
    }
    EXPECT_EQ(ParseFTPSizeReply("4096"), 4096);
    EXPECT_EQ(ParseFTPSizeReply("junk"), 0);
    EXPECT_EQ(ParseFTPOpeningSize("150 Opening BINARY connection for f (3000000000 bytes)."), 3000000000);
    EXPECT_EQ(ParseFTPOpeningSize("150 Opening data connection."), 0);
    EXPECT_EQ(ParseFTPOpeningSize("150 12 files"), 0);
    EXPECT_EQ(ParseFTPOpeningSize("150"), 0);
}

}  // namespace
}  // namespace qv

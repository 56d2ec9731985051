// DownloadFile over HTTP against a Python server on loopback that answers each path in its own way.
#include <dirent.h>
#include <netdb.h>

#include <cstring>
#include <set>
#include <string>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/vm/errorslots.h"
#include "net/networklib.h"
#include "platform/posix/socket.h"
#include "tests/net/network/netlibtest.h"
#include "tests/net/network/netpeer.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// Sends DownloadFile and UploadFile requests to a Python HTTP server that picks its answer by
// path: a body framed by length, by chunks or by closing, a redirect, an error status, a truncated
// body or silence. Some paths echo what the server received, so tests of headers, URLs and posted
// bodies can compare plain text. A successful call gives two results, the body and its length in
// bytes; with "silentfail" a failure gives its text and -1 instead. Tests that shorten the network
// time-out set it back to 10000 before they go on to other requests.
constexpr const char *ServerScript = R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True
    def do_POST(self):
        length = int(self.headers['Content-Length'])
        if self.headers['Content-Type'].startswith('multipart/form-data'):
            import email.parser
            body = self.rfile.read(length)
            message = email.parser.BytesParser().parsebytes(
                b'Content-Type: ' + self.headers['Content-Type'].encode() + b'\r\n\r\n' + body)
            summary = ';'.join('%s|%s|%s|%s' % (part.get_param('name', header='content-disposition'),
                                                part.get_filename(), part.get('Content-Type'),
                                                part.get_payload(decode=True).decode())
                               for part in message.get_payload())
            answer = (summary + ';end=' + str(body.endswith(b'--\r\n'))).encode()
        else:
            answer = self.rfile.read(length + 2)
        self.answer(200, answer, [('Content-Length', str(len(answer)))])
    def do_GET(self):
        p = self.path
        if p == '/hello':
            self.answer(200, b'hello', [('Content-Length', '5')])
        elif p == '/chunked':
            self.answer(200, b'5\r\nabcde\r\n0\r\n\r\n', [('Transfer-Encoding', 'chunked')])
        elif p == '/close':
            self.answer(200, b'until close', [('Connection', 'close')])
        elif p.startswith('/redirect'):
            n = int(p[9:] or '0')
            to = 'http://127.0.0.1:%d/redirect%d' % (self.server.server_address[1], n + 1)
            self.answer(302, b'moved %d' % n, [('Location', to), ('Content-Length', str(len(b'moved %d' % n)))])
        elif p in ('/away', '/near'):
            host = 'localhost' if p == '/away' else '127.0.0.1'
            to = 'http://%s:%d/seen' % (host, self.server.server_address[1])
            self.answer(302, b'', [('Location', to), ('Content-Length', '0')])
        elif p == '/seen':
            body = '|'.join(str(self.headers[name]) for name in
                            ('X-Token', 'Authorization', 'Cookie', 'Proxy-Authorization', 'X-Other')).encode()
            self.answer(200, body, [('Content-Length', str(len(body)))])
        elif p == '/rel/':
            self.answer(301, b'', [('Location', '/inner'), ('Content-Length', '0')])
        elif p == '/rel/inner':
            self.answer(200, b'relative', [('Content-Length', '8')])
        elif p == '/204':
            self.answer(204, b'')
        elif p == '/500':
            self.answer(500, b'error page', [('Content-Length', '10')])
        elif p == '/404':
            self.answer(404, b'nope', [('Content-Length', '4')])
        elif p == '/401':
            self.answer(401, b'', [('Content-Length', '0')])
        elif p == '/gzip':
            self.answer(200, b'', [('Transfer-Encoding', 'gzip')])
        elif p == '/early':
            self.answer(200, b'12345', [('Content-Length', '10')])
        elif p == '/silent':
            import time
            time.sleep(0.5)
            self.close_connection = True
        elif p == '/huge':
            self.answer(200, b'0123456789', [('Content-Length', str(2 << 40))])
        elif p.startswith('/big'):
            # Bodies of many receives, not a whole number of them: known length, until close, chunked.
            body = bytes((i * 7 + i // 251) % 256 for i in range(300001))
            if p == '/big':
                self.answer(200, body, [('Content-Length', str(len(body)))])
            elif p == '/bigclose':
                self.answer(200, body, [('Connection', 'close')])
            else:
                sizes, at, chunks = [20000, 8192, 1, 65536], 0, b''
                while at < len(body):
                    n = min(sizes[len(chunks) % 4], len(body) - at)
                    chunks += b'%x\r\n' % n + body[at:at + n] + b'\r\n'
                    at += n
                self.answer(200, chunks + b'0\r\n\r\n', [('Transfer-Encoding', 'chunked')])
        elif p == '/headers':
            body = (self.requestline + '|' + self.headers['Host'] + '|' + self.headers['User-Agent']).encode()
            self.answer(200, body, [('Content-Length', str(len(body)))])
        else:
            body = self.requestline.encode()
            self.answer(200, body, [('Content-Length', str(len(body)))])
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// One server process serves the whole suite. Its answers depend on the request alone, so the tests
// can share it in any order.
class TransferTest : public nettest::NetLibraryTest {
  protected:
    static void SetUpTestSuite() {
        Server = new nettest::Peer({"/usr/bin/python3", "-c", ServerScript});
        // The script prints the port after the socket is bound and listening, so this read also
        // waits until connections can be taken.
        Port = std::stoi(Server->Line());
    }
    static void TearDownTestSuite() {
        delete Server;
        Server = nullptr;
    }
    // The host is written as a number on purpose: the redirect tests rely on "localhost" being a
    // different host name for the same server.
    static std::string URL(const char *path) { return "http://127.0.0.1:" + std::to_string(Port) + path; }
    static inline nettest::Peer *Server = nullptr;
    static inline int Port = 0;
};

TEST_F(TransferTest, BodiesOfEveryKind) {
    struct row {
        const char *path;
        const char *data;
    };
    // The redirect row counts in the path: "/redirect" is number 0 and sends the client to
    // "/redirect1", and so on, until the fifth redirect leads to "/redirect5", whose own 302 body
    // "moved 5" is returned. For "/rel/" the location "/inner" is added to the URL without its
    // last slash, giving "/rel/inner".
    const row rows[] = {
        {"/hello", "hello"},       {"/chunked", "abcde"},
        {"/close", "until close"}, {"/500", "error page"},  // an error page is the body
        {"/redirect", "moved 5"},  // five redirects followed, the sixth answer returned
        {"/404", "nope"},          {"/rel/", "relative"},  // a location without "://" follows the URL, less
                                                           // its final '/'
    };
    for (const row &r : rows) {
        std::vector<value> results;
        ASSERT_EQ(Call("DownloadFile", {URL(r.path)}, &results), 0) << r.path << ": " << GetErrorString();
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0], value(r.data)) << r.path;
        // The second result is the body's length as a number, 5 for "hello", however the body was
        // framed.
        EXPECT_EQ(results[1], value(static_cast<double>(std::strlen(r.data)))) << r.path;
    }
    std::vector<value> results;
    ASSERT_EQ(Call("DownloadFile", {URL("/headers")}, &results), 0);
    // Pins the default request: the Host header carries no port, although the URL has one, and the
    // user agent is the one sent when no option names another.
    EXPECT_EQ(results[0], value("GET /headers HTTP/1.1|127.0.0.1|Quarvelle 8.0"));
}

TEST_F(TransferTest, FailingAnswers) {
    struct row {
        const char *path;
        std::vector<std::pair<value, value>> options;
        // The code is what the call returns; the number is what GetErrorNumber gives afterwards,
        // which only the 204 row expects to be set.
        int code, number;
    };
    // "/404" gave its page as a normal body in the test above; here "fail404" turns it into an
    // error. "/early" declares 10 bytes and closes after 5, and "/huge" closes after 10 bytes of
    // the 2199023255552 it declares, so both end as a connection closed too soon.
    const row rows[] = {
        {"/204", {}, ERR_HTTPERROR, 204},
        {"/401", {}, ERR_REQAUTH, 0},
        {"/404", {{"fail404", 1}}, ERR_FILENOTFOUND, 0},
        {"/gzip", {}, ERR_HTTPTE, 0},
        {"/huge", {}, ERR_RECVCLOSED, 0},  // a declared 2 TiB sizes no allocation
        {"/early", {}, ERR_RECVCLOSED, 0},
    };
    for (const row &r : rows) {
        value options;
        options.type = VT_TABLE;
        options.fields = r.options;
        // Cleared for each row, or the 204 left by the first one would show up in the next.
        SetErrorNumber(0);
        EXPECT_EQ(Call("DownloadFile", {URL(r.path), options}), r.code) << r.path;
        EXPECT_EQ(GetErrorNumber(), r.number) << r.path;
    }
    // A server that says nothing for longer than the time-out.
    ASSERT_EQ(Call("SetNetworkTimeout", {100}), 0);
    // The server sleeps for half a second here, well past the 100 ms allowed.
    EXPECT_EQ(Call("DownloadFile", {URL("/silent")}), ERR_RECVTIMEOUT);
    // The server handles one connection at a time and may still be asleep, so the next request
    // needs the long time-out to wait for its turn.
    ASSERT_EQ(Call("SetNetworkTimeout", {10000}), 0);
    // The texts the script reads of the two receive failures.
    struct textrow {
        const char *path, *text;
        int timeout;
    };
    // "/early" runs with the long time-out, so its text can only come from the closed connection
    // and not from a slow answer.
    for (const auto &[path, text, timeout] :
         {textrow{"/early", "Remote server has closed the connection!", 10000},
          textrow{"/silent", "Receive timeout reached!", 100}}) {
        ASSERT_EQ(Call("SetNetworkTimeout", {timeout}), 0);
        std::vector<value> results;
        ASSERT_EQ(Call("DownloadFile", {URL(path), value::Table({{"silentfail", 1}})}, &results), 0);
        // Restored before the results are compared, so the next row's request does not run under
        // 100 ms.
        ASSERT_EQ(Call("SetNetworkTimeout", {10000}), 0);
        EXPECT_EQ(results, (std::vector<value>{text, -1})) << path;
    }
    // Injection refused before anything is sent, and silentfail's text.
    EXPECT_EQ(Call("DownloadFile", {URL("/hello"), value::Table({{"useragent", "x\r\nEvil: 1"}})}),
              ERR_WRONGUSAGE);
    std::vector<value> results;
    // Success is the returned code even though the download failed: "silentfail" moves the failure
    // into the results.
    ASSERT_EQ(Call("DownloadFile", {URL("/204"), value::Table({{"silentfail", 1}})}, &results), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], value("HTTP error 204 occurred!"));
    EXPECT_EQ(results[1], value(-1));
    // The top-level name "invalid" is reserved and never resolves, so this fails in the name
    // lookup, before any connection.
    ASSERT_EQ(
        Call("DownloadFile", {"http://no-such-host.invalid/", value::Table({{"silentfail", 1}})}, &results),
        0);
    // The last part is the resolver's own text, taken from the function that the socket layer's
    // tests check.
    EXPECT_EQ(results[0], value(std::string("The following network error occurred:\n") +
                                GetResolverErrorText(EAI_NONAME)));
    EXPECT_EQ(results[1], value(-1));
    // Option errors end through the same exit: raised without "silentfail", its text and -1 with it.
    char usage[1024];
    // Fetched from the error table rather than written out, so the rows below follow the wording
    // in use.
    GetErrorText(ERR_WRONGUSAGE, usage, sizeof usage);
    struct optionrow {
        const char *command;
        std::vector<std::pair<value, value>> options;
    };
    // An empty body to post, an unknown transfer mode, an empty body to upload, and two sources
    // for one upload.
    const optionrow optionrows[] = {
        {"DownloadFile", {{"post", ""}}},
        {"DownloadFile", {{"transfermode", 5}}},
        {"UploadFile", {{"data", ""}}},
        {"UploadFile", {{"data", "x"}, {"file", "x.txt"}}},
    };
    for (const optionrow &r : optionrows) {
        value options = value::Table({});
        options.fields = r.options;
        EXPECT_EQ(Call(r.command, {URL("/hello"), options}), ERR_WRONGUSAGE) << r.command;
        // The same options run a second time with "silentfail" added, so the two ways of reporting
        // are compared for the same mistake.
        options.fields.push_back({"silentfail", 1});
        ASSERT_EQ(Call(r.command, {URL("/hello"), options}, &results), 0) << r.command;
        EXPECT_EQ(results, (std::vector<value>{usage, -1})) << r.command;
    }
}

// Into a file, with progress messages whose count reaches the body's length.
TEST_F(TransferTest, DownloadIntoAFileWithProgress) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/qvdownXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string file = std::string(folder) + "/got.txt";
    ASSERT_EQ(CallWithProgress("DownloadFile", {URL("/hello"), value::Table({{"file", file}})}), 0);
    // The string result is empty when the body goes into a file, but the length is still returned
    // as the second result.
    EXPECT_EQ(StringAt(1), "");
    EXPECT_EQ(GetNumberValue(vm, 2), 5);
    // How many calls there are depends on how the bytes arrive, so only the least number is fixed;
    // the last count and total are exact.
    EXPECT_GE(Progress.calls, 1);
    EXPECT_EQ(Progress.count, 5);
    EXPECT_EQ(Progress.total, 5);
    std::string written = nettest::ReadFile(file);
    EXPECT_EQ(written, "hello");
    unlink(file.c_str());
    rmdir(folder);
}

// Bodies of many receives, into the script's string and into a file, with progress counting every byte.
TEST_F(TransferTest, LargeBodiesOfEveryKind) {
    std::string body(300001, '\0');
    // The same formula as in the server's script; the two must change together. The i / 251 term
    // shifts the pattern as it goes on, so that a piece lost, repeated or misplaced shows up: byte
    // 251 is (1757 + 1) % 256 = 222, where i * 7 alone would give 221.
    for (size_t i = 0; i < body.size(); i++)
        body[i] = static_cast<char>((i * 7 + i / 251) % 256);
    char folder[] = "/tmp/qvdownXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string file = std::string(folder) + "/got.bin";
    for (const char *path : {"/big", "/bigclose", "/bigchunked"}) {
        ASSERT_EQ(CallWithProgress("DownloadFile", {URL(path), value::Table({})}), 0)
            << path << ": " << GetErrorString();
        // Built with its length because the body holds zero bytes, the first one included.
        // EXPECT_TRUE keeps a failure from printing 300001 bytes.
        EXPECT_TRUE(std::string(GetStringValue(vm, 1), GetStringLength(vm, 1)) == body) << path;
        EXPECT_EQ(GetNumberValue(vm, 2), static_cast<double>(body.size())) << path;
        EXPECT_EQ(Progress.count, static_cast<int>(body.size())) << path;
        std::vector<value> results;
        // The same body again, now into a file. From the second path on, the file already exists
        // and is replaced.
        ASSERT_EQ(Call("DownloadFile", {URL(path), value::Table({{"file", file}})}, &results), 0) << path;
        EXPECT_EQ(results, (std::vector<value>{"", static_cast<double>(body.size())})) << path;
        EXPECT_TRUE(nettest::ReadFile(file) == body) << path;
        // A file that takes nothing fails the download once the written bytes outgrow the buffers.
        EXPECT_EQ(Call("DownloadFile", {URL(path), value::Table({{"file", "/dev/full"}})}), ERR_WRITE)
            << path;
    }
    unlink(file.c_str());
    rmdir(folder);
}

// A download into a file goes to a temporary file beside it, renamed into place when the body is whole: one
// stopped by its callback or failed keeps the old file (none when there was none) and leaves no temporary.
TEST_F(TransferTest, StoppedOrFailedDownloadsKeepTheOldFile) {
    std::string folder = nettest::MakeTempFolder();
    // One target exists before the downloads and one does not, so both cases of a failure are
    // covered.
    std::string file = folder + "/got.bin", absent = folder + "/new.bin";
    // Every name in the folder, hidden ones included, sorted and joined by spaces.
    auto names = [&] {
        // The set sorts the names, since readdir returns them in no fixed order.
        std::set<std::string> seen;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    seen.insert(e->d_name);
            closedir(d);
        }
        std::string all;
        for (const std::string &n : seen)
            all += (all.empty() ? "" : " ") + n;
        return all;
    };
    FILE *f = std::fopen(file.c_str(), "wb");
    std::fputs("old contents", f);
    std::fclose(f);
    // The second field is the progress call at which the callback stops the download, 0 for never.
    struct row {
        const char *path;
        int stopat, code;
    };
    const row rows[] = {
        {"/big", 1, 0},         // stopped after its first piece: the command ends normally
        {"/bigchunked", 2, 0},  // likewise
        {"/early", 0, ERR_RECVCLOSED},
    };
    for (const row &r : rows) {
        // Each row runs against both targets; the old file has to survive the runs that were aimed
        // at the absent one too.
        for (const std::string &target : {file, absent}) {
            EXPECT_EQ(
                CallWithProgress("DownloadFile", {URL(r.path), value::Table({{"file", target}})}, r.stopat),
                r.code)
                << r.path << " " << target;
            // A single name rules out two things at once: a temporary file left behind, and a
            // new.bin created by a download that did not finish.
            EXPECT_EQ(names(), "got.bin") << r.path << " " << target;
        }
        EXPECT_TRUE(nettest::ReadFile(file) == "old contents") << r.path;
    }
    // After all those failures a whole download still replaces the old file, and its temporary
    // file is gone as well.
    ASSERT_EQ(CallWithProgress("DownloadFile", {URL("/hello"), value::Table({{"file", file}})}), 0);
    EXPECT_EQ(nettest::ReadFile(file), "hello");
    EXPECT_EQ(names(), "got.bin");
    // A body that fits the file's buffer meets a full disk only when the file is closed: not a success.
    EXPECT_EQ(Call("DownloadFile", {URL("/hello"), value::Table({{"file", "/dev/full"}})}), ERR_CLOSEFILE);
    nettest::RemoveFolder(folder);
}

// A multipart upload read back by Python's email parser, whose Content-Length holds exactly the body.
TEST_F(TransferTest, MultipartUploads) {
    std::string folder = nettest::MakeTempFolder();
    FILE *f = std::fopen((folder + "/part.txt").c_str(), "wb");
    std::fputs("file contents", f);
    std::fclose(f);
    // Three kinds of part: a bare field, a file, and data that is given a type and a file name of
    // its own.
    value parts = value::Array({
        value::Table({{"name", "plain"}, {"data", "abc"}}),
        value::Table({{"name", "upload"}, {"file", folder + "/part.txt"}}),
        value::Table(
            {{"name", "typed"}, {"data", "xyz"}, {"mimetype", "text/x-test"}, {"filealias", "t.txt"}}),
    });
    std::vector<value> results;
    ASSERT_EQ(Call("UploadFile", {URL("/upload"), value::Table({{"formdata", parts}})}, &results), 0)
        << GetErrorString();
    // The server joins name, file name, type and contents with bars, and Python writes a missing
    // one as None. The bare field has neither file name nor type, while the file part gets the
    // last component of its path and application/octet-stream. "end=True" means that the last four
    // of the counted bytes are the closing dashes and line end.
    EXPECT_EQ(results[0], value("plain|None|None|abc;upload|part.txt|application/octet-stream|file contents;"
                                "typed|t.txt|text/x-test|xyz;end=True"));
    struct row {
        value part;
        int code;
        const char *field;
    };
    // A data part may have both "mimetype" and "filealias" or neither: with one given, the error
    // names the other. A line break in a name is refused because it would start a header of its
    // own in the part.
    const row rows[] = {
        {value::Table({{"data", "x"}}), ERR_MISSINGFIELD, "Name"},
        {value::Table({{"name", "n"}}), ERR_MISSINGFIELD, "Data"},
        {value::Table({{"name", "n"}, {"data", "x"}, {"mimetype", "a/b"}}), ERR_MISSINGFIELD, "FileAlias"},
        {value::Table({{"name", "n"}, {"data", "x"}, {"filealias", "f"}}), ERR_MISSINGFIELD, "MIMEType"},
        {value::Table({{"name", ""}, {"data", "x"}}), ERR_WRONGUSAGE, nullptr},
        {value::Table({{"name", "n\r\nX: y"}, {"data", "x"}}), ERR_WRONGUSAGE, nullptr},
        {value::Table({{"name", "n"}, {"file", folder + "/none"}}), ERR_READFILE, nullptr},
        {value("not a table"), ERR_TABEXPECTED2, "formdata"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(Call("UploadFile", {URL("/upload"), value::Table({{"formdata", value::Array({r.part})}})}),
                  r.code);
        // Rows without a field compare two empty strings, so for them only the code above is
        // checked.
        EXPECT_STREQ(r.field ? GetErrorString() : "", r.field ? r.field : "");
    }
    // An upload of plain data to this URL, without form parts, is a usage error.
    EXPECT_EQ(Call("UploadFile", {URL("/upload"), value::Table({{"data", "x"}})}), ERR_WRONGUSAGE);
    nettest::RemoveFolder(folder);
}

// A script in ISO-8859-1 has its URL's bytes encoded as UTF-8, as the web expects.
TEST_F(TransferTest, Latin1URLsAreSentAsUTF8) {
    // The mode is a global, so it stays switched for everything that runs until it is set back.
    UTF8Mode = 0;
    std::vector<value> results;
    int code = Call("DownloadFile", {URL("/caf\xe9")}, &results);
    // Set back before the assertion: a failing ASSERT leaves the test at once, and later tests
    // would run in the wrong mode.
    UTF8Mode = 1;
    ASSERT_EQ(code, 0) << GetErrorString();
    // The byte E9 is U+00E9 in ISO-8859-1, which UTF-8 writes as C3 A9; each of these bytes is
    // then escaped with lower-case digits. The server has no answer of its own for this path and
    // returns the request line.
    EXPECT_EQ(results[0], value("GET /caf%c3%a9 HTTP/1.1"));
}

// A redirect to another host (another port or scheme likewise) keeps the script's own headers but not the
// credentials: the URL's user and password, and the header lines that carry them, whatever their case
// ("localhost" is another host to the client, though the same server). The same host gets everything.
TEST_F(TransferTest, RedirectsToAnotherHostCarryNoCredentials) {
    // The names are in mixed case on purpose, as header names have to be matched without regard to
    // it.
    const std::string headers =
        "X-Token: secret\r\ncookie: c=1\r\nPROXY-AUTHORIZATION: Basic cA==\r\n"
        "X-Other: a\r\n";
    struct row {
        // "seen" lists what the server got after the redirect, in its own order: X-Token,
        // Authorization, Cookie, Proxy-Authorization, X-Other, with None for a header that did not
        // come.
        const char *credentials, *path, *extra, *seen;
    };
    const row rows[] = {
        {"user:pw@", "/near", "", "secret|Basic dXNlcjpwdw==|c=1|Basic cA==|a"},
        {"user:pw@", "/away", "", "secret|None|None|None|a"},
        {"", "/near", "Authorization: Bearer t\r\n", "secret|Bearer t|c=1|Basic cA==|a"},
        {"", "/away", "Authorization: Bearer t\r\n", "secret|None|None|None|a"},
        {"", "/away", "Authorization:\r\n\tBearer t\r\nX-Last: 1\r\n", "secret|None|None|None|a"},
    };
    for (const row &r : rows) {
        std::string url =
            std::string("http://") + r.credentials + "127.0.0.1:" + std::to_string(Port) + r.path;
        std::vector<value> results;
        ASSERT_EQ(Call("DownloadFile", {url, value::Table({{"customheaders", headers + r.extra}})}, &results),
                  0)
            << r.path << ": " << GetErrorString();
        EXPECT_EQ(results[0], value(r.seen)) << r.credentials << r.path << " " << r.extra;
    }
}

// Form parts are read and checked before the connection: a refused upload sends the server nothing.
TEST_F(TransferTest, RefusedFormPartsReachNoServer) {
    nettest::Listener listener;
    std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/upload";
    struct row {
        value form;
        int code;
    };
    // A part without data, a form that is no array, and an array without parts.
    const row rows[] = {
        {value::Array({value::Table({{"name", "x"}})}), ERR_MISSINGFIELD},
        {value(5), ERR_WRONGUSAGE},
        {value::Array({}), ERR_WRONGUSAGE},
    };
    for (const row &r : rows) {
        EXPECT_EQ(Call("UploadFile", {url, value::Table({{"formdata", r.form}})}), r.code);
        // Asks whether a connection is waiting, not whether bytes came: the check has to fail
        // before the client connects at all.
        EXPECT_FALSE(listener.Pending()) << r.code;
    }
}

// The server reads two bytes more than Content-Length says and echoes them all.
TEST_F(TransferTest, PostSendsItsBodyAndAnUncountedLineEnd) {
    std::vector<value> results;
    ASSERT_EQ(Call("DownloadFile", {URL("/post"), value::Table({{"post", "a=1&b=2"}})}, &results), 0);
    // Seven counted bytes and the line end. Were the line end counted too, the server would wait
    // for two further bytes and the download would time out.
    EXPECT_EQ(results[0], value("a=1&b=2\r\n"));
    // An empty "post" is refused and does not turn into a GET or an empty POST.
    EXPECT_EQ(Call("DownloadFile", {URL("/post"), value::Table({{"post", ""}})}), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace qv

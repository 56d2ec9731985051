// Encrypted connections against Python's ssl server, with certificates that openssl makes for the test:
// data passes only when the peer's certificate is trusted and names the host.
#include "net/tls.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/playerrun.h"
#include "kernel/vm/errorslots.h"
#include "net/networklib.h"
#include "platform/modules/moduleloader.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/net/network/netlibtest.h"
#include "tests/net/network/netpeer.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// Drives the network commands and the session functions against TLS servers on loopback. The
// fixture makes one throwaway authority and two certificates signed by it, one naming localhost
// and one naming otherhost. A server started with either is always reached as "localhost", and
// SSL_CERT_FILE points at the authority once it is to be trusted. The Python servers print their
// port first and report later events as further lines, so a test reads the port before connecting
// and can then check what reached the server. Server text and client error together show where a
// connection stopped.
constexpr const char *TlsServerScript = R"(
import socket, ssl, sys
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(4)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    try:
        t = ctx.wrap_socket(c, server_side=True)
        data = t.recv(1024)
    except Exception:
        print('refused', flush=True)
        c.close()
        continue
    print('got', data.decode(), flush=True)
    t.sendall(b'echo:' + data)
    t.close()
)";

constexpr const char *HTTPSScript = R"(
import http.server, ssl, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def do_GET(self):
        print('request', self.path, flush=True)
        if self.path.startswith('/to/'):
            self.send_response(302)
            self.send_header('Location', 'http://localhost:%s/seen' % self.path[4:])
            self.send_header('Content-Length', '0')
            self.end_headers()
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header('Content-Length', '6')
        self.end_headers()
        self.wfile.write(b'secure')
        self.close_connection = True
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

class TLSTest : public nettest::NetLibraryTest {
  protected:
    // All commands form one shell list joined by &&, so the first openssl call that fails stops
    // the rest and gives a nonzero status.
    static void SetUpTestSuite() {
        Folder = nettest::MakeTempFolder();
        ASSERT_FALSE(Folder.empty());
        // The -nodes option leaves the keys unencrypted, so the Python server can load them
        // without a passphrase.
        std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        std::string commands = "cd " + Folder + " && printf 'subjectAltName=DNS:localhost' > local.ext &&" +
                               " printf 'subjectAltName=DNS:otherhost' > other.ext &&" +
                               " openssl req -x509" + ec +
                               "-keyout ca.key -out ca.pem -days 1 -subj /CN=TestCA &&";
        // For "local" this makes local.key and local.csr and signs them into local.pem. The
        // subject is only CN=local; the host name being checked, localhost, comes from the
        // subjectAltName in local.ext.
        for (const char *name : {"local", "other"})
            commands += std::string(" openssl req") + ec + "-keyout " + name + ".key -out " + name +
                        ".csr -subj /CN=" + name + " && openssl x509 -req -in " + name +
                        ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile " + name +
                        ".ext -out " + name + ".pem &&";
        // Each piece above ends in &&, so the list needs a last command.
        commands += " true";
        int status = -1;
        oracle::RunCommand("(" + commands + ") 2>/dev/null", &status);
        ASSERT_EQ(status, 0);
    }
    static void TearDownTestSuite() { nettest::RemoveFolder(Folder); }
    void SetUp() override {
        NetLibraryTest::SetUp();
        // OpenSSL takes its default authorities from this variable, so a value inherited from the
        // environment would change which servers are trusted.
        unsetenv("SSL_CERT_FILE");
    }
    void TearDown() override {
        unsetenv("SSL_CERT_FILE");
        NetLibraryTest::TearDown();
    }
    // With "-c" Python puts "-c" itself in sys.argv[0], so the certificate and the key arrive as
    // argv[1] and argv[2], where both scripts look for them.
    static std::unique_ptr<nettest::Peer> Server(const char *name, const char *script = TlsServerScript) {
        return std::make_unique<nettest::Peer>(std::vector<std::string>{
            "/usr/bin/python3", "-c", script, Folder + "/" + name + ".pem", Folder + "/" + name + ".key"});
    }
    // The host is fixed to "localhost", which is why the "other" certificate can fail by its name
    // alone. Returns the command's error code, 0 on success.
    int OpenSecure(int port) {
        return Call("OpenConnection", {1, "localhost", port, value::Table({{"ssl", 1}})});
    }
    static inline std::string Folder;
};

TEST_F(TLSTest, TrustedServerExchangesData) {
    auto server = Server("local");
    int port = std::stoi(server->Line());
    // Must be set before the connection opens, because the certificate is checked during the
    // handshake.
    setenv("SSL_CERT_FILE", (Folder + "/ca.pem").c_str(), 1);
    ASSERT_EQ(OpenSecure(port), 0) << GetErrorString();
    EXPECT_EQ(One("SendData", {1, "secret"}), value(6));
    EXPECT_EQ(server->Line(), "got secret");
    // 11 is the full length of "echo:secret". CallKeep leaves the results in place for the two
    // reads below.
    ASSERT_EQ(CallKeep("ReceiveData", {1, 1, 11}), 0);
    EXPECT_EQ(StringAt(1), "echo:secret");
    EXPECT_EQ(GetNumberValue(vm, 3), 1);
}

TEST_F(TLSTest, UntrustedOrMisnamedServersAreRefused) {
    auto server = Server("local");
    int port = std::stoi(server->Line());
    // The test's authority is not in the system's store.
    EXPECT_EQ(OpenSecure(port), ERR_SOCKET);
    // ERR_SOCKET is also the code of other failures, so the text has to show that the certificate
    // was the reason.
    EXPECT_NE(std::string(GetErrorString()).find("certificate verify failed"), std::string::npos)
        << GetErrorString();
    // The server prints this when its side of the handshake raises, before it has received any
    // data.
    EXPECT_EQ(server->Line(), "refused");
    // Trusted, but made out to another name.
    auto other = Server("other");
    int otherport = std::stoi(other->Line());
    // With the authority trusted now, the name is the one thing left to refuse.
    setenv("SSL_CERT_FILE", (Folder + "/ca.pem").c_str(), 1);
    EXPECT_EQ(OpenSecure(otherport), ERR_SOCKET);
    EXPECT_NE(std::string(GetErrorString()).find("certificate verify failed"), std::string::npos)
        << GetErrorString();
    EXPECT_EQ(other->Line(), "refused");
    // Neither refused open may leave an entry in the list.
    EXPECT_EQ(ConnectionList, nullptr);
}

// A host name the library cannot check the certificate against stops the session before the handshake
// starts: no byte reaches the peer.
TEST_F(TLSTest, UncheckableHostNameStartsNoSession) {
    nettest::Listener listener;
    int fd = nettest::ConnectTo(listener.port());
    ASSERT_GE(fd, 0);
    int peer = listener.Accept();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    socketinfo s{};
    InitSocketRecord(&s, fd, AF_INET);
    int abortcode = 0;
    // 300 characters are more than the 255 a DNS name can have.
    EXPECT_EQ(StartSocketSession(vm, &s, std::string(300, 'a').c_str(), 200, &abortcode), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), "could not start an encrypted session");
    EXPECT_EQ(s.session, nullptr);
    // Closing our end gives the peer an end of stream, so the empty read below means that nothing
    // was sent, not that nothing had come yet.
    close(fd);
    EXPECT_EQ(nettest::ReceiveAll(peer), "");
}

// OpenSSL is loaded by the first session only. In a process of its own (where nothing loaded the module
// yet): ending a socket that has no session opens nothing, and without the module a start fails cleanly,
// with the loader's console line under DEBUGDEVICE.
TEST_F(TLSTest, SessionsWithoutTheModule) {
    // The "threadsafe" style starts the test binary afresh for the child. The "fast" style merely
    // forks, and would inherit a module that an earlier test had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr, so stdout is redirected there to catch
    // the loader's line, and flushed before the summary to keep the order the pattern expects. The
    // findings are printed rather than asserted, because the child exits with 0 whatever they are.
    EXPECT_EXIT(
        {
            nettest::Listener listener;
            int fd = nettest::ConnectTo(listener.port());
            int peer = listener.Accept();
            socketinfo s{};
            InitSocketRecord(&s, fd, AF_INET);
            EndSocketSession(&s);
            bool unopened = LoadedModule(MODULE_TLS) == nullptr;
            setenv("QV_MODULE_PATH", "/nonexistent/quarvelle-modules", 1);
            dup2(2, 1);
            PlayerRun.debugdevice = 1;
            int abortcode = 0;
            int result = StartSocketSession(vm, &s, "localhost", 200, &abortcode);
            std::fflush(stdout);
            std::string error = GetErrorString();
            close(fd);
            bool untouched = nettest::ReceiveAll(peer).empty();
            std::fprintf(stderr, "unopened %d result %d session %d untouched %d: %s\n", unopened, result,
                         s.session != nullptr, untouched, error.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "Module quarvelle-tls.so \\(encrypted connections\\) not loaded: no such file in "
        "/nonexistent/quarvelle-modules"
        ".*unopened 1 result " +
            std::to_string(ERR_SOCKET) +
            " session 0 untouched 1: encrypted connections are not available: quarvelle-tls.so could not be "
            "loaded");
}

// HTTPS downloads go over the built-in encrypted connection unless an adapter is named.
TEST_F(TLSTest, HTTPSDownloads) {
    auto server = Server("local", HTTPSScript);
    std::string port = server->Line();
    std::string url = "https://localhost:" + port + "/file";
    setenv("SSL_CERT_FILE", (Folder + "/ca.pem").c_str(), 1);
    // Naming the "default" adapter must give the same result as naming none.
    for (const value &options : {value::Table({}), value::Table({{"adapter", "default"}})}) {
        std::vector<value> results;
        ASSERT_EQ(Call("DownloadFile", {url, options}, &results), 0) << GetErrorString();
        EXPECT_EQ(results[0], value("secure"));
        EXPECT_EQ(server->Line(), "request /file");
    }
    EXPECT_EQ(Call("DownloadFile", {"ftps://localhost/"}), ERR_UNKPROTOCOL);
    // A redirect down to plain HTTP leaves the script's credentials behind: the plain server (that never
    // answers) gets the request with its other headers only.
    nettest::Listener plain;
    // The plain listener never answers, so this short time-out is what ends the redirected
    // download.
    ASSERT_EQ(Call("SetNetworkTimeout", {100}), 0);
    EXPECT_EQ(Call("DownloadFile", {"https://localhost:" + port + "/to/" + std::to_string(plain.port()),
                                    value::Table({{"customheaders", "X-Token: a\r\nAuthorization: b\r\n"}})}),
              ERR_RECVTIMEOUT);
    ASSERT_EQ(Call("SetNetworkTimeout", {10000}), 0);
    EXPECT_EQ(server->Line(), "request /to/" + std::to_string(plain.port()));
    // Accepting after the download has failed still works: the system had completed the connection
    // in the listener's queue and kept the bytes sent on it.
    std::string request = nettest::ReceiveAll(plain.Accept());
    EXPECT_NE(request.find("GET /seen HTTP/1.1\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Token: a\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    // A server made out to another name gets no request.
    auto other = Server("other", HTTPSScript);
    // SSL_CERT_FILE is still set here, so it is the name that fails and not the authority.
    EXPECT_EQ(Call("DownloadFile", {value("https://localhost:" + other->Line() + "/file")}), ERR_SOCKET);
    EXPECT_NE(std::string(GetErrorString()).find("certificate verify failed"), std::string::npos);
}

}  // namespace
}  // namespace qv

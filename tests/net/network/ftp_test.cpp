// FTP transfers against pyftpdlib on loopback: a user with a password who may write, and anonymous
// readers who may not.
#include <stdlib.h>

#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "net/networklib.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/net/network/netlibtest.h"
#include "tests/net/network/netpeer.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// Port 0 lets the system pick a free port, which the script prints for the test to read, flushed
// so that it does not wait in a buffer. Both users have the folder in sys.argv[1] as root, the
// anonymous one with pyftpdlib's default read-only rights. The zero timeout has a wrong password
// answered without delay.
constexpr const char *FtpServerScript = R"(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user('user', 'password', sys.argv[1], perm='elradfmw')
authorizer.add_anonymous(sys.argv[1])
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
handler.auth_failed_timeout = 0
server = FTPServer(('127.0.0.1', 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

// One server and one folder serve the whole suite, so a file written by one test is still there
// for the next. The tests write under names of their own and leave file.bin and lines.txt, which
// others compare against, unchanged.
class FTPTest : public nettest::NetLibraryTest {
  protected:
    static void SetUpTestSuite() {
        Folder = nettest::MakeTempFolder();
        ASSERT_FALSE(Folder.empty());
        FILE *f = std::fopen((Folder + "/file.bin").c_str(), "wb");
        // Byte i is 7 * i modulo 256, so byte 38 is 266 & 0xFF = 10, a line feed. As 7 is odd, 256
        // bytes in a row take every value, and a transfer that translated line ends would show.
        for (int i = 0; i < 10000; i++)
            std::fputc(i * 7 & 0xFF, f);
        std::fclose(f);
        f = std::fopen((Folder + "/lines.txt").c_str(), "wb");
        std::fputs("one\ntwo\n", f);
        std::fclose(f);
        Server = new nettest::Peer({"/usr/bin/python3", "-c", FtpServerScript, Folder});
        Port = std::stoi(Server->Line());
    }
    static void TearDownTestSuite() {
        delete Server;
        nettest::RemoveFolder(Folder);
    }
    // login is empty for anonymous access, else it ends with its own @; path brings its leading
    // slash.
    static std::string URL(const char *login, const char *path) {
        return std::string("ftp://") + login + "127.0.0.1:" + std::to_string(Port) + path;
    }
    static inline std::string Folder;
    static inline nettest::Peer *Server = nullptr;
    static inline int Port = 0;
};

TEST_F(FTPTest, DownloadsInBinaryAndASCII) {
    std::string expected = nettest::ReadFile(Folder + "/file.bin");
    std::vector<value> results;
    ASSERT_EQ(Call("DownloadFile", {URL("user:password@", "/file.bin")}, &results), 0) << GetErrorString();
    EXPECT_EQ(results[0], value(expected));
    EXPECT_EQ(results[1], value(10000));
    // The SIZE reply is the progress total.
    ASSERT_EQ(CallWithProgress("DownloadFile", {URL("", "/file.bin"), value::Table({})}), 0);
    EXPECT_EQ(Progress.total, 10000);
    EXPECT_EQ(Progress.count, 10000);
    SetStackTop(vm, 0);
    ASSERT_EQ(Call("DownloadFile", {URL("", "/lines.txt;type=a")}, &results), 0) << GetErrorString();
    EXPECT_EQ(results[0], value("one\r\ntwo\r\n"));  // ASCII mode: the server sends network line ends
    // Without the type suffix the same file comes as stored, 8 bytes where ASCII mode gave 10.
    ASSERT_EQ(Call("DownloadFile", {URL("", "/lines.txt")}, &results), 0) << GetErrorString();
    EXPECT_EQ(results[0], value("one\ntwo\n"));
}

TEST_F(FTPTest, Uploads) {
    ASSERT_EQ(Call("UploadFile", {URL("user:password@", "/up.txt"), value::Table({{"data", "uploaded"}})}), 0)
        << GetErrorString();
    EXPECT_EQ(nettest::ReadFile(Folder + "/up.txt"), "uploaded");
    ASSERT_EQ(Call("UploadFile",
                   {URL("user:password@", "/copy.bin"), value::Table({{"file", Folder + "/file.bin"}})}),
              0)
        << GetErrorString();
    EXPECT_EQ(nettest::ReadFile(Folder + "/copy.bin"), nettest::ReadFile(Folder + "/file.bin"));
    // A table with neither data nor file still uploads, as zero bytes. Equal contents alone might
    // not prove that the file was created, so its existence is checked too.
    ASSERT_EQ(Call("UploadFile", {URL("user:password@", "/empty.txt"), value::Table({})}), 0);
    EXPECT_EQ(nettest::ReadFile(Folder + "/empty.txt"), "");
    EXPECT_EQ(access((Folder + "/empty.txt").c_str(), F_OK), 0);
}

TEST_F(FTPTest, Refusals) {
    EXPECT_EQ(Call("DownloadFile", {URL("user:wrong@", "/file.bin")}), ERR_FTPAUTH);
    EXPECT_EQ(Call("DownloadFile", {URL("", "/missing.bin")}), ERR_FILENOTFOUND);
    EXPECT_STREQ(GetErrorString(), "/missing.bin");
    // The anonymous login itself succeeds; the refusal is for the missing write right and has an
    // error code apart from a failed login.
    EXPECT_EQ(Call("UploadFile", {URL("", "/anonymous.txt"), value::Table({{"data", "x"}})}),
              ERR_UPLOADFORBIDDEN);
    // A command broken by a line end never reaches the server.
    EXPECT_EQ(Call("DownloadFile", {URL("", "/file.bin\r\nDELE file.bin")}), ERR_BADURL);
    EXPECT_EQ(access((Folder + "/file.bin").c_str(), F_OK), 0);
}

// A download that fails before the server sends anything leaves the named local file as it was.
TEST_F(FTPTest, RefusedDownloadsLeaveTheLocalFileAlone) {
    std::string local = Folder + "/local.txt";
    struct {
        const char *login, *path;
        int error;
    } cases[] = {{"", "/missing.bin", ERR_FILENOTFOUND}, {"user:wrong@", "/file.bin", ERR_FTPAUTH}};
    for (const auto &c : cases) {
        FILE *f = std::fopen(local.c_str(), "wb");
        std::fputs("keep me", f);
        std::fclose(f);
        EXPECT_EQ(Call("DownloadFile", {URL(c.login, c.path), value::Table({{"file", local}})}), c.error)
            << c.path;
        EXPECT_EQ(nettest::ReadFile(local), "keep me") << c.login << c.path;
    }
    // The same option with a good path does replace the contents, so the unchanged text above is
    // due to the refusal and not to an ignored file option.
    ASSERT_EQ(Call("DownloadFile", {URL("", "/lines.txt"), value::Table({{"file", local}})}), 0)
        << GetErrorString();
    EXPECT_EQ(nettest::ReadFile(local), "one\ntwo\n");
}

// A control server of our own making: its first connection gets a broken multi-line greeting, its
// second a broken passive reply, its third a passive reply naming another host, whose data port it then
// serves on loopback.
constexpr const char *CraftedScript = R"(
import socket
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(4)
data = socket.socket()
data.bind(('127.0.0.1', 0))
data.listen(1)
dport = data.getsockname()[1]
print(s.getsockname()[1], flush=True)
def dialogue(c, pasv):
    f = c.makefile('rb')
    c.sendall(b'220 hello\r\n')
    for line in f:
        cmd = line.split()[0].lower()
        if cmd == b'user':
            c.sendall(b'230 in\r\n')
        elif cmd == b'pasv':
            c.sendall(pasv)
            if b'227 =' in pasv:
                d, _ = data.accept()
                print('data from', d.getpeername()[0], flush=True)
        elif cmd == b'type':
            c.sendall(b'200 ok\r\n')
        elif cmd == b'size':
            c.sendall(b'550 no\r\n')
        elif cmd == b'retr':
            c.sendall(b'150 here (4 bytes)\r\n')
            d.sendall(b'data')
            d.close()
            c.sendall(b'226 done\r\n')
        elif cmd == b'quit':
            break
    c.close()
c, _ = s.accept()
c.sendall(b'220-first\r\n999 other\r\n')
c.close()
c, _ = s.accept()
dialogue(c, b'227 Entering Passive Mode (127,0,0,1,4)\r\n')
c, _ = s.accept()
dialogue(c, b'227 =10,0,0,1,%d,%d\r\n' % (dport >> 8, dport & 255))
)";

class FTPCraftedTest : public nettest::NetLibraryTest {};

// The script serves three connections in a fixed order, so the downloads must come in this order
// and take one control connection apiece; a retry would use up the next case's dialogue.
TEST_F(FTPCraftedTest, BrokenRepliesAndForeignPassiveAddresses) {
    nettest::Peer server({"/usr/bin/python3", "-c", CraftedScript});
    std::string url = "ftp://127.0.0.1:" + server.Line() + "/f";
    SetErrorNumber(0);
    EXPECT_EQ(Call("DownloadFile", {value(url)}), ERR_FTPERROR);
    // Both broken replies share ERR_FTPERROR; the error number tells them apart, 1 for the
    // greeting and 2 for the passive reply.
    EXPECT_EQ(GetErrorNumber(), 1);
    // This passive reply has five numbers where six are needed, four for the host and two for the
    // port, so no port can be formed.
    EXPECT_EQ(Call("DownloadFile", {value(url)}), ERR_FTPERROR);
    EXPECT_EQ(GetErrorNumber(), 2);
    std::vector<value> results;
    // The last passive reply has no parentheses and gives the port as high and low byte: 50000
    // would be sent as 195,80, since 195 * 256 + 80 = 50000.
    ASSERT_EQ(Call("DownloadFile", {value(url)}, &results), 0) << GetErrorString();
    EXPECT_EQ(results[0], value("data"));
    // The script prints this after accepting on its loopback data socket, so the client connected
    // to the control server's host and not to the one named in the reply.
    EXPECT_EQ(server.Line(), "data from 127.0.0.1");
}

}  // namespace
}  // namespace qv

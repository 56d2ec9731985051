// Transfer URLs: encoding, normalising, and taking them apart, as tables of cases.
#include "net/transferurl.h"

#include <gtest/gtest.h>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

TEST(TransferURL, EncodingAndNormalising) {
    EXPECT_EQ(EncodeTransferURL("http://h/a b"), "http://h/a%20b");
    EXPECT_EQ(EncodeTransferURL("http://h/<%>\\^[]`+$,\"{~\x7f"),
              "http://h/%3c%25%3e%5c%5e%5b%5d%60%2b%24%2c%22%7b%7e%7f");
    struct row {
        const char *in, *out;
    };
    const row rows[] = {
        {"http://h/%41%2f", "http://h/A/"},      // kept bytes come back
        {"http://h/%20%25", "http://h/%20%25"},  // escaped ones stay
        {"http://h/%4", "http://h/%4"},          // one digit: not kept (0x04)
        {"http://h/%7a%7A", "http://h/zz"},
    };
    for (const row &r : rows) {
        std::string out;
        ASSERT_EQ(NormaliseTransferURL(r.in, &out), 0) << r.in;
        EXPECT_EQ(out, r.out) << r.in;
    }
    std::string out;
    EXPECT_EQ(NormaliseTransferURL("http://h/%zz", &out), ERR_WRONGUSAGE);
    EXPECT_EQ(NormaliseTransferURL("http://h/%", &out), ERR_WRONGUSAGE);
}

TEST(TransferURL, Parts) {
    struct row {
        const char *url;
        char kind;
        const char *host;
        int port;
        const char *path, *user, *password;
        char mode;
    };
    const row rows[] = {
        {"http://example.org", 'h', "example.org", 80, "/", "", "", 'i'},
        {"HTTPS://example.org:8443/x?y", 'h', "example.org", 8443, "/x?y", "", "", 'i'},
        {"ftp://u:p@host/dir/f.txt;type=A", 'f', "host", 21, "/dir/f.txt", "u", "p", 'a'},
        {"ftp://u:p:q@a@host:2121/f;type=i", 'f', "host", 2121, "/f", "u", "p:q@a", 'i'},
    };
    for (const row &r : rows) {
        transferurlinfo u;
        ASSERT_EQ(ParseTransferURL(r.url, 0, 0, 1, "", 'i', &u), 0) << r.url;
        EXPECT_EQ(u.kind, r.kind) << r.url;
        EXPECT_EQ(u.host, r.host) << r.url;
        EXPECT_EQ(u.port, r.port) << r.url;
        EXPECT_EQ(u.path, r.path) << r.url;
        EXPECT_EQ(u.user, r.user) << r.url;
        EXPECT_EQ(u.password, r.password) << r.url;
        EXPECT_EQ(u.credentials, *r.user ? 1 : 0) << r.url;
        EXPECT_EQ(u.transfermode, r.mode) << r.url;
    }
}

TEST(TransferURL, RefusedURLs) {
    struct row {
        const char *url;
        int tls, named, inbuilt;
        const char *proxy;
        int code;
    };
    const row rows[] = {
        {"gopher://h/", 0, 0, 1, "", ERR_UNKPROTOCOL},
        {"ftp://user@h/f", 0, 0, 1, "", ERR_BADURL},   // credentials without a colon
        {"ftp://user:@h/f", 0, 0, 1, "", ERR_BADURL},  // an empty password
        {"ftp://:pw@h/f", 0, 0, 1, "", ERR_BADURL},
        {"ftp://h/file;type=x", 0, 0, 1, "", ERR_BADURL},
        {"http://h:/", 0, 0, 1, "", ERR_BADURL},
        {"http://h:70000/", 0, 0, 1, "", ERR_BADURL},
        {"ftp://h/f\r\nDELE x", 0, 0, 1, "", ERR_BADURL},  // no command injection
        {"http://h/a\nb", 0, 0, 1, "", ERR_BADURL},
        {"http://h/", 0, 0, 1, "http://p\r\n:8", ERR_BADURL},
        {"ftps://h/", 0, 0, 1, "", ERR_UNKPROTOCOL},  // FTP over TLS only through adapters
        {"ftp://h/", 1, 0, 1, "", ERR_UNKPROTOCOL},
        {"https://h/", 0, 0, 0, "", ERR_UNKPROTOCOL},         // the list admits no built-in socket
        {"https://h/", 0, 0, 1, "http://p", ERR_WRONGUSAGE},  // would go in clear through the proxy
        {"ftp://h/", 0, 0, 1, "http://p", ERR_WRONGUSAGE},
        {"http://h/", 0, 0, 1, "socks://p", ERR_WRONGUSAGE},
    };
    for (const row &r : rows) {
        transferurlinfo u;
        EXPECT_EQ(ParseTransferURL(r.url, r.tls, r.named, r.inbuilt, r.proxy, 'i', &u), r.code) << r.url;
    }
    transferurlinfo u;
    EXPECT_EQ(ParseTransferURL("ftps://h/", 0, 1, 0, "", 'i', &u), 0);
    EXPECT_EQ(u.tls, 1);
    EXPECT_EQ(ParseTransferURL("https://h/", 0, 0, 1, "", 'i', &u), 0);
    EXPECT_EQ(u.port, 443);
}

TEST(TransferURL, ProxyKeepsTheHostPartAndHasItsOwnCredentials) {
    transferurlinfo u;
    ASSERT_EQ(ParseTransferURL("http://me:pw@site:81/p", 0, 0, 1, "http://pu:pp@proxy:3128/", 'i', &u), 0);
    EXPECT_EQ(u.hostpart, "me:pw@site:81");
    EXPECT_EQ(u.host, "site");
    EXPECT_EQ(u.user, "me");
    EXPECT_EQ(u.proxyhost, "proxy");
    EXPECT_EQ(u.proxyport, 3128);
    EXPECT_EQ(u.proxyuser, "pu");
    EXPECT_EQ(u.proxypassword, "pp");
    ASSERT_EQ(ParseTransferURL("http://site/", 0, 0, 1, "http://proxy", 'i', &u), 0);
    EXPECT_EQ(u.proxyport, 80);
    EXPECT_EQ(u.proxycredentials, 0);
}

}  // namespace
}  // namespace qv

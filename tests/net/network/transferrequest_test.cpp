// HTTP request heads of file transfers; Base64 credentials checked with Debian's base64 tool.
#include "net/transferrequest.h"

#include <gtest/gtest.h>

#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

std::string Base64Of(const char *text) {
    int status = 0;
    std::string out = oracle::RunCommand(std::string("printf '%s' '") + text + "' | base64 -w0", &status);
    EXPECT_EQ(status, 0);
    return out;
}

httprequestinfo Request(const char *url, const char *proxy, transferurlinfo *u) {
    EXPECT_EQ(ParseTransferURL(url, 0, 0, 1, proxy, 'i', u), 0) << url;
    httprequestinfo r{};
    r.method = "GET";
    r.useragent = "Quarvelle 8.0";
    r.url = u;
    MakeHTTPTarget(EncodeTransferURL(url), *u, &r.target, &r.host);
    return r;
}

TEST(TransferRequest, PlainGetOfSchemeAndHost) {
    transferurlinfo u;
    httprequestinfo r = Request("http://example.org", "", &u);
    EXPECT_EQ(BuildHTTPRequest(r),
              "GET / HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: example.org\r\n"
              "User-Agent: Quarvelle 8.0\r\n\r\n");
}

TEST(TransferRequest, PostCredentialsAndCustomHeaders) {
    transferurlinfo u;
    httprequestinfo r = Request("http://user:password@h:8080/a b?x", "", &u);
    r.method = "POST";
    r.hasbody = 1;
    r.contenttype = "application/x-www-form-urlencoded";
    r.contentlength = int64_t(5) << 32;  // beyond 32 bits
    r.customheaders = "X-One: 1\r\n";
    EXPECT_EQ(BuildHTTPRequest(r),
              "POST /a%20b?x HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\nHost: h\r\n"
              "User-Agent: Quarvelle 8.0\r\nAuthorization: Basic " +
                  Base64Of("user:password") +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 21474836480\r\nX-One: 1\r\n\r\n");
}

// Through a proxy the whole URL is the target; the proxy's credentials go only to the proxy and the
// URL's only in Authorization, never in the target or Host.
TEST(TransferRequest, ProxyCredentialsStayWithTheProxy) {
    transferurlinfo u;
    httprequestinfo r = Request("http://me:secret@site:81/p", "http://pu:pp@proxy:3128", &u);
    EXPECT_EQ(r.target, "http://site:81/p");
    EXPECT_EQ(r.host, "site:81");
    std::string head = BuildHTTPRequest(r);
    EXPECT_NE(head.find("Proxy-Authorization: Basic " + Base64Of("pu:pp") + "\r\n"), std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nAuthorization: Basic " + Base64Of("me:secret") + "\r\n"), std::string::npos)
        << head;
    EXPECT_EQ(head.find("secret"), std::string::npos);
    EXPECT_EQ(head.find("pu:"), std::string::npos);
}

}  // namespace
}  // namespace qv

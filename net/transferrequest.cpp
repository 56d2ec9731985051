/*
 * Builds the text of an HTTP request head from a URL already taken apart. MakeHTTPTarget supplies
 * the target and Host value that the caller puts into httprequestinfo, and BuildHTTPRequest joins
 * them with the credentials, body headers and custom header lines. URL credentials are cut out of
 * the target and Host value and travel only as a Basic Authorization header.
 * WithoutCredentialHeaders is a separate filter, which the caller applies to the custom lines
 * before building.
 */
#include "net/transferrequest.h"

#include <strings.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "system/dos/base64.h"

namespace qv {

namespace {

// The authority without "user:password@".
std::string WithoutCredentials(const std::string &authority) {
    // The last '@' ends the credentials, so a password may hold one itself: "u:p@q@host" gives
    // "host".
    size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

std::string BasicCredentials(const std::string &user, const std::string &password) {
    std::string plain = user + ":" + password;
    std::string text(GetBase64Length(plain.size()), '\0');
    // GetBase64Length sizes the buffer beforehand, and the count EncodeBase64 returns then cuts
    // the text to what was written.
    text.resize(EncodeBase64(plain.data(), plain.size(), text.data()));
    return text;
}

// Whether the header line is named name, in any letter case.
bool IsHeaderNamed(std::string_view line, const char *name) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view field = line.substr(0, colon);
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t'))
        field.remove_suffix(1);
    // The lengths are compared first, so a mere prefix such as "Cook" does not match, and
    // strncasecmp stays inside the view, which has no terminator of its own.
    return field.size() == std::strlen(name) && strncasecmp(field.data(), name, field.size()) == 0;
}

}  // namespace

// The dropping flag outlives its line, so continuation lines share their header's fate: "Cookie:
// a\r\n b\r\nX: 1\r\n" leaves "X: 1\r\n".
std::string WithoutCredentialHeaders(const std::string &headers) {
    std::string kept;
    bool dropping = false;
    for (size_t start = 0; start < headers.size();) {
        size_t end = headers.find('\n', start);
        end = end == std::string::npos ? headers.size() : end + 1;
        std::string_view line(headers.data() + start, end - start);
        start = end;
        // A line that starts with a blank continues the header before it.
        if (line[0] != ' ' && line[0] != '\t')
            dropping = IsHeaderNamed(line, "Authorization") || IsHeaderNamed(line, "Proxy-Authorization") ||
                       IsHeaderNamed(line, "Cookie");
        if (!dropping) kept += line;
    }
    return kept;
}

void MakeHTTPTarget(const std::string &encodedurl, const transferurlinfo &url, std::string *target,
                    std::string *host) {
    size_t start = encodedurl.find("//");
    start = start == std::string::npos ? 0 : start + 2;
    size_t slash = encodedurl.find('/', start);
    std::string authority =
        encodedurl.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::string path = slash == std::string::npos ? "/" : encodedurl.substr(slash);
    if (url.proxyhost.empty()) {
        *target = path;
        *host = url.host;
        return;
    }
    *target = encodedurl.substr(0, start) + WithoutCredentials(authority) + path;
    *host = WithoutCredentials(url.hostpart);
}

std::string BuildHTTPRequest(const httprequestinfo &r) {
    std::string head = std::string(r.method) + " " + r.target +
                       " HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\n" + "Host: " + r.host +
                       "\r\nUser-Agent: " + r.useragent + "\r\n";
    if (r.url && r.url->credentials)
        head += "Authorization: Basic " + BasicCredentials(r.url->user, r.url->password) + "\r\n";
    if (r.url && r.url->proxycredentials)
        head +=
            "Proxy-Authorization: Basic " + BasicCredentials(r.url->proxyuser, r.url->proxypassword) + "\r\n";
    if (r.hasbody) {
        char length[32];
        std::snprintf(length, sizeof length, "%" PRId64, r.contentlength);
        head += "Content-Type: " + r.contenttype + "\r\nContent-Length: " + length + "\r\n";
    }
    // Custom lines must bring their own line ends: only one "\r\n" follows, and it makes the empty
    // line that ends the head only if the text before it is already a finished line.
    if (r.customheaders) head += r.customheaders;
    return head + "\r\n";
}

}  // namespace qv

/*
 * Prepares a URL for a transfer in two steps: its text is brought to one escaped form, by
 * EncodeTransferURL for raw text or NormaliseTransferURL for text already escaped, and
 * ParseTransferURL then splits it into a transferurlinfo. Both escaping functions share
 * KeptByEncoding, so they agree on which bytes stand plain. SplitAuthority takes apart the URL's
 * authority and the proxy's alike. The parts in *out are complete only when ParseTransferURL
 * returns 0, since an error can leave it half filled.
 */
#include "net/transferurl.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "kernel/errorcodes.h"

namespace qv {

namespace {

// The range test must come first: strchr also finds the terminating zero, so a zero byte would
// count as listed. '%' is listed, so encoding an escaped URL escapes it again: "%41" becomes
// "%2541".
bool KeptByEncoding(unsigned char c) {
    return c >= '!' && c <= 'z' && !std::strchr("\"<>%\\^[]`+$,", c);
}

// The -1 for other characters includes the terminating zero, which keeps the digit loop in
// NormaliseTransferURL from reading past the end of the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithNoCase(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A control byte would end a request line or an FTP command early and let the rest be read as more.
bool HasControlBytes(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// "[user:password@]host[:port]": 0 or ERR_BADURL.
int SplitAuthority(const std::string &authority, std::string *host, int32_t *port, int32_t *credentials,
                   std::string *user, std::string *password) {
    *host = authority;
    *credentials = 0;
    // The last '@' and the first ':' are the borders, so a password may contain both characters
    // but a user name no ':'. In "u:p@h:8021" they are at 3 and 1, giving "u", "p" and "h:8021".
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        size_t colon = authority.find(':');
        // A user without a password, an empty user and an empty password are all refused. The
        // colon must also lie before the '@', or it would be the port's.
        if (colon == std::string::npos || colon > at || colon == 0 || colon + 1 == at) return ERR_BADURL;
        if (colon > 255 || at - colon - 1 > 255) return ERR_BADURL;
        *user = authority.substr(0, colon);
        *password = authority.substr(colon + 1, at - colon - 1);
        *credentials = 1;
        *host = authority.substr(at + 1);
    }
    // *port is written only when a port is given, so the caller sets the scheme's default
    // beforehand.
    size_t colon = host->find(':');
    if (colon != std::string::npos) {
        const char *digits = host->c_str() + colon + 1;
        // strtol would accept leading blanks or a sign, so the first character must be a digit;
        // the *end test below then refuses anything behind the number.
        if (*digits < '0' || *digits > '9') return ERR_BADURL;
        char *end = nullptr;
        long value = std::strtol(digits, &end, 10);
        // A port the system cannot take is no port.
        if (*end || value < 1 || value > 65535) return ERR_BADURL;
        *port = static_cast<int32_t>(value);
        host->resize(colon);
    }
    return host->empty() ? ERR_BADURL : 0;
}

}  // namespace

std::string EncodeTransferURL(const char *url) {
    std::string out;
    for (const char *p = url; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (KeptByEncoding(c)) {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02x", c);
            out += escape;
        }
    }
    return out;
}

int NormaliseTransferURL(const char *url, std::string *out) {
    out->clear();
    for (const char *p = url; *p; p++) {
        if (*p != '%') {
            *out += *p;
            continue;
        }
        // Up to two hex digits, read as strtol reads them: at least one must be there.
        int value = 0, digits = 0;
        while (digits < 2 && HexDigit(p[1 + digits]) >= 0)
            value = value * 16 + HexDigit(p[1 + digits++]);
        if (digits == 0) return ERR_WRONGUSAGE;
        // "%41" becomes "A", while "%20" is copied as it stands. "%25" also stays escaped, so
        // "%2541" does not turn into "%41" and change its meaning on a second pass.
        if (KeptByEncoding(static_cast<unsigned char>(value)))
            *out += static_cast<char>(value);
        else
            out->append(p, static_cast<size_t>(digits) + 1);
        // Skips the digits only; the loop's own step passes the '%'.
        p += digits;
    }
    return 0;
}

int ParseTransferURL(const char *url, int32_t tls, int32_t named, int32_t inbuilt, const char *proxy,
                     char transfermode, transferurlinfo *out) {
    *out = {};
    out->transfermode = transfermode;
    std::string text(url);
    if (StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://")) {
        out->kind = 'h';
        if (StartsWithNoCase(text, "https://")) tls = 1;
        out->port = tls ? 443 : 80;
    } else if (StartsWithNoCase(text, "ftp://") || StartsWithNoCase(text, "ftps://")) {
        out->kind = 'f';
        if (StartsWithNoCase(text, "ftps://"))
            tls = 1;
        else
            out->plainftp = 1;
        out->port = 21;
    } else {
        return ERR_UNKPROTOCOL;
    }
    out->tls = tls;
    // Encryption needs a named adapter, except HTTPS over the built-in sockets (not through a proxy,
    // where the request would go in clear).
    bool haveproxy = proxy && *proxy;
    if (tls && !named) {
        if (out->kind != 'h' || !inbuilt) return ERR_UNKPROTOCOL;
        if (haveproxy) return ERR_WRONGUSAGE;
    }
    if (haveproxy && (out->kind == 'f' || strncasecmp(proxy, "http://", 7) != 0)) return ERR_WRONGUSAGE;

    // The scheme test above guarantees that "//" is there, so find cannot fail here.
    size_t start = text.find("//") + 2;
    size_t slash = text.find('/', start);
    out->hostpart = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    out->path = slash == std::string::npos ? "/" : text.substr(slash);
    if (HasControlBytes(text) || (haveproxy && HasControlBytes(proxy))) return ERR_BADURL;

    size_t n = out->path.size();
    // The suffix is ";type=" and one letter, seven bytes; n > 7 leaves at least the leading '/'.
    // "/f;type=A" has n = 9, so the path becomes "/f" and the mode 'a', as | 0x20 lowers the
    // letter.
    if (out->kind == 'f' && n > 7 && strncasecmp(out->path.c_str() + n - 7, ";type=", 6) == 0) {
        char mode = static_cast<char>(out->path[n - 1] | 0x20);
        if (mode != 'a' && mode != 'i') return ERR_BADURL;
        out->transfermode = mode;
        out->path.resize(n - 7);
    }
    if (int error = SplitAuthority(out->hostpart, &out->host, &out->port, &out->credentials, &out->user,
                                   &out->password))
        return error;
    if (haveproxy) {
        std::string rest(proxy + 7);
        out->proxyport = 80;
        if (int error = SplitAuthority(rest.substr(0, rest.find('/')), &out->proxyhost, &out->proxyport,
                                       &out->proxycredentials, &out->proxyuser, &out->proxypassword))
            return error;
    }
    return 0;
}

}  // namespace qv

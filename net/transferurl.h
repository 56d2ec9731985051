// The URLs of file transfers: percent-encoding a script's URL, normalising one that is already encoded,
// and taking it apart into scheme, credentials, host, port and path (and a proxy's parts). Texts that
// would reach a request or an FTP command with control bytes in them are refused here.
#pragma once
#include <cstdint>
#include <string>

namespace qv {

struct transferurlinfo {
    char kind;         // 'h' HTTP(S), 'f' FTP(S)
    int32_t tls;       // the transfer speaks TLS
    int32_t plainftp;  // an "ftp://" URL
    int32_t port;
    char transfermode;     // 'i' or 'a'; ";type=" at the end of an FTP path changes it
    std::string hostpart;  // as written between "//" and the path: the Host header's value with a proxy
    std::string host, path;
    int32_t credentials;  // user and password were given
    std::string user, password;
    // The proxy's, when one is given.
    std::string proxyhost, proxyuser, proxypassword;
    int32_t proxyport, proxycredentials;
};

// Every byte outside '!'..'z' and each of "<>%\^[]`+$,"" becomes "%" and two lower-case hex digits.
std::string EncodeTransferURL(const char *url);
// Escapes of bytes the encoding keeps become those bytes, the others stay escaped: 0, or ERR_WRONGUSAGE
// for a '%' without a hex digit after it.
int NormaliseTransferURL(const char *url, std::string *out);
// Takes url apart. tls: the "ssl" option (an "https://" or "ftps://" scheme turns it on); named: an
// adapter plug-in is named to carry the connection; inbuilt: the adapter list admits the built-in
// sockets, which speak TLS for HTTPS only; proxy: "" or "http://[user:password@]host[:port]". 0, or
// ERR_UNKPROTOCOL, ERR_BADURL, ERR_WRONGUSAGE.
int ParseTransferURL(const char *url, int32_t tls, int32_t named, int32_t inbuilt, const char *proxy,
                     char transfermode, transferurlinfo *out);

}  // namespace qv

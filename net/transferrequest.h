// The HTTP request of a file transfer: its target and Host value from the URL, and the request head.
#pragma once
#include <cstdint>
#include <string>

#include "net/transferurl.h"

namespace qv {

struct httprequestinfo {
    const char *method;  // "GET", or "POST" for POST data and uploads
    std::string target, host, useragent;
    const transferurlinfo *url;  // its credentials go in Authorization, a proxy's in Proxy-Authorization
    int32_t hasbody;
    std::string contenttype;
    int64_t contentlength;
    const char *customheaders;  // the script's own header lines, unchanged; NULL for none
};

// The request target and Host value of the encoded (or normalised) URL: without a proxy the path and the
// bare host; through a proxy the whole URL and the URL's host part, both without the URL's credentials
// (they go in Authorization only).
void MakeHTTPTarget(const std::string &encodedurl, const transferurlinfo &url, std::string *target,
                    std::string *host);
// The script's header lines without those that carry credentials (Authorization, Proxy-Authorization and
// Cookie, in any letter case, with their continuation lines); the others stay as they were.
std::string WithoutCredentialHeaders(const std::string &headers);
// The request head, up to and including the empty line.
std::string BuildHTTPRequest(const httprequestinfo &request);

}  // namespace qv

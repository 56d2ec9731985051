/*
 * Takes the place of the C library's getaddrinfo: one special name is answered with two numeric
 * lookups joined into one list, and other calls pass unchanged to the next definition in link
 * order.
 */
#include "tests/net/network/fakeresolver.h"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

namespace {

using getaddrinfofunc = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

getaddrinfofunc SystemResolver() {
    // RTLD_NEXT skips the definition below; a plain call would reach it again and recurse.
    static auto next = reinterpret_cast<getaddrinfofunc>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

}  // namespace

// The system's own answers for the two numeric addresses, chained: freeaddrinfo frees them node by node.
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **res) {
    getaddrinfofunc system = SystemResolver();
    if (!node || std::strcmp(node, qv::nettest::REFUSEDTHENOPEN) != 0)
        return system(node, service, hints, res);
    addrinfo numeric{};
    if (hints) numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo *first = nullptr, *second = nullptr;
    if (int code = system("127.0.0.2", service, &numeric, &first)) return code;
    if (int code = system("127.0.0.1", service, &numeric, &second)) {
        // The first list is not yet the caller's, so it is freed here.
        freeaddrinfo(first);
        return code;
    }
    addrinfo *last = first;
    while (last->ai_next)
        last = last->ai_next;
    last->ai_next = second;
    *res = first;
    return 0;
}

// A resolver answer the system's hosts file cannot give: one name with two IPv4 addresses. The tests'
// getaddrinfo answers it and hands every other name to the system's resolver.
#pragma once

namespace qv::nettest {

// 127.0.0.2, where nothing listens (the tests' listeners take 127.0.0.1 only), then 127.0.0.1.
constexpr const char *REFUSEDTHENOPEN = "refused-then-open.test";

}  // namespace qv::nettest

// The entry of the TLS module: encrypted sessions over built-in connections with OpenSSL, TLS 1.2 or later,
// the server name sent, and the peer's certificate and host name (or address) verified against the system's
// trust store or the file SSL_CERT_FILE names. What it needs of the core comes with each start.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "kernel/errorcodes.h"
#include "platform/modules/moduleidentity.h"
#include "platform/modules/moduleloader.h"
#include "platform/posix/socket.h"

namespace qv {
namespace {

// The same record with every start; atomic since sessions may start on more than one thread.
std::atomic<const tlscoreinfo *> CoreRecord{nullptr};

const tlscoreinfo *Core() {
    return CoreRecord.load(std::memory_order_relaxed);
}

// The library writes to the socket itself, where a peer that went away would raise SIGPIPE: the signal is
// held while a call runs and one it raised is taken back, so the process keeps its default handling.
class nosigpipe {
  public:
    nosigpipe() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        waiting_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~nosigpipe() {
        sigset_t pending;
        sigpending(&pending);
        if (!waiting_ && sigismember(&pending, SIGPIPE) == 1) {
            timespec none{0, 0};
            sigtimedwait(&set_, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    nosigpipe(const nosigpipe &) = delete;
    nosigpipe &operator=(const nosigpipe &) = delete;

  private:
    sigset_t set_, old_;
    bool waiting_;
};

// A context per session, so that the trust store is read as the environment names it at that time.
SSL_CTX *MakeClientContext() {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
    SSL_CTX_set_default_verify_paths(ctx);
    return ctx;
}

// A status for an SSL call's failure: NETIO_TIMEOUT to wait (*mode: what for), NETIO_CLOSED, or errno.
int SessionStatus(SSL *ssl, int result, int *mode) {
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_WANT_READ:
            *mode = 1;
            return NETIO_TIMEOUT;
        case SSL_ERROR_WANT_WRITE:
            *mode = 2;
            return NETIO_TIMEOUT;
        case SSL_ERROR_ZERO_RETURN:
            return NETIO_CLOSED;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            return errno && errno != EPIPE && errno != ECONNRESET ? errno : NETIO_CLOSED;
        default:
            ERR_clear_error();
            return EPROTO;
    }
}

// Runs an SSL call until it is done, waiting as the socket's time-out allows while the session needs the
// socket readable or writable: 0 with *done the bytes, or a status.
template <typename Call>
int RunSessionCall(void *context, timeoutinfo *timeout, size_t *done, Call call) {
    auto *s = static_cast<socketinfo *>(context);
    auto *ssl = static_cast<SSL *>(s->session);
    *done = 0;
    if (s->descriptor == -1) return NETIO_CLOSED;
    for (;;) {
        size_t n = 0;
        int result;
        {
            nosigpipe guard;
            result = call(ssl, &n);
        }
        if (result > 0) {
            *done = n;
            return 0;
        }
        int mode = 0;
        int status = SessionStatus(ssl, result, &mode);
        if (status != NETIO_TIMEOUT) return status;
        if (int wait = Core()->WaitSocket(s->descriptor, mode, timeout)) return wait;
    }
}

int SessionSend(void *context, const void *data, size_t length, size_t *sent, timeoutinfo *timeout) {
    return RunSessionCall(context, timeout, sent,
                          [&](SSL *ssl, size_t *n) { return SSL_write_ex(ssl, data, length, n); });
}

int SessionReceive(void *context, void *buffer, size_t size, size_t *received, timeoutinfo *timeout) {
    return RunSessionCall(context, timeout, received,
                          [&](SSL *ssl, size_t *n) { return SSL_read_ex(ssl, buffer, size, n); });
}

// Data waits only when application bytes arrived: records of the protocol itself do not count.
int SessionPeek(void *context, timeoutinfo *timeout) {
    if (SSL *ssl = static_cast<SSL *>(static_cast<socketinfo *>(context)->session);
        ssl && SSL_pending(ssl) > 0)
        return 0;
    unsigned char scratch;
    size_t n = 0;
    return RunSessionCall(context, timeout, &n,
                          [&](SSL *ssl, size_t *got) { return SSL_peek_ex(ssl, &scratch, 1, got); });
}

// The text of the last failure: the certificate check's, else the library's.
void SetSessionErrorText(SSL *ssl) {
    static char text[256];
    long verify = SSL_get_verify_result(ssl);
    unsigned long error = ERR_peek_last_error();
    if (verify != X509_V_OK) {
        std::snprintf(text, sizeof text, "certificate verify failed: %s",
                      X509_verify_cert_error_string(verify));
    } else if (error) {
        ERR_error_string_n(error, text, sizeof text);
    } else {
        std::snprintf(text, sizeof text, "handshake failed");
    }
    ERR_clear_error();
    Core()->SetErrorString(text);
}

bool IsNumericAddress(const char *host) {
    unsigned char scratch[16];
    return inet_pton(AF_INET, host, scratch) == 1 || inet_pton(AF_INET6, host, scratch) == 1;
}

int StartSession(const tlscoreinfo *core, vmstateinfo *vm, socketinfo *s, const char *host, int32_t timeoutms,
                 int *abortcode) {
    CoreRecord.store(core, std::memory_order_relaxed);
    *abortcode = 0;
    SSL_CTX *ctx = MakeClientContext();
    SSL *ssl = ctx ? SSL_new(ctx) : nullptr;
    SSL_CTX_free(ctx);  // the session holds its own reference
    // The peer's name must be checked with its chain: a name that cannot be set stops the session, since
    // going on would accept any valid certificate.
    bool ready = ssl && SSL_set_fd(ssl, s->descriptor);
    if (ready && IsNumericAddress(host)) {
        ready = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else if (ready) {
        ready = SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    }
    if (!ready) {
        if (ssl) SSL_free(ssl);
        Core()->SetErrorString("could not start an encrypted session");
        return ERR_SOCKET;
    }
    double start = Core()->GetMonotonicSeconds();
    for (;;) {
        int result;
        {
            nosigpipe guard;
            result = SSL_connect(ssl);
        }
        if (result == 1) break;
        int mode = 0;
        int status = SessionStatus(ssl, result, &mode);
        if (status != NETIO_TIMEOUT) {
            SetSessionErrorText(ssl);
            SSL_free(ssl);
            return ERR_SOCKET;
        }
        pollfd p{s->descriptor, static_cast<short>(mode == 1 ? POLLIN : POLLOUT), 0};
        if (poll(&p, 1, 10) > 0) continue;
        if ((Core()->GetMonotonicSeconds() - start) * 1000 >= timeoutms) {
            SSL_free(ssl);
            Core()->SetErrorString("timeout");
            return ERR_SOCKET;
        }
        if (Core()->ProcessPendingEvents(vm, 2, abortcode)) {
            SSL_free(ssl);
            return *abortcode ? *abortcode : ERR_USERABORT;
        }
    }
    s->session = ssl;
    s->io.send = SessionSend;
    s->io.receive = SessionReceive;
    s->io.peek = SessionPeek;
    return 0;
}

void EndSession(socketinfo *s) {
    auto *ssl = static_cast<SSL *>(s->session);
    {
        nosigpipe guard;
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

}  // namespace
}  // namespace qv

QV_MODULE_IDENTITY("tls");

extern "C" const void *QvModuleEntry() {
    static const qv::tlsmoduleinfo entry = {qv::StartSession, qv::EndSession};
    return &entry;
}

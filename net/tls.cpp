#include "net/tls.h"

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/errorslots.h"
#include "platform/modules/moduleloader.h"

namespace qv {

// OpenSSL lives in a module opened by the first encrypted connection, so that a run without one does not
// pay for loading it.
int StartSocketSession(vmstateinfo *vm, socketinfo *s, const char *host, int32_t timeoutms, int *abortcode) {
    *abortcode = 0;
    const auto *tls = static_cast<const tlsmoduleinfo *>(LoadModule(MODULE_TLS));
    if (!tls) {
        SetErrorString("encrypted connections are not available: quarvelle-tls.so could not be loaded");
        return ERR_SOCKET;
    }
    static const tlscoreinfo core = {WaitSocket, GetMonotonicSeconds, ProcessPendingEvents, SetErrorString};
    return tls->StartSocketSession(&core, vm, s, host, timeoutms, abortcode);
}

// A session exists only when the module made it.
void EndSocketSession(socketinfo *s) {
    if (!s->session) return;
    static_cast<const tlsmoduleinfo *>(LoadedModule(MODULE_TLS))->EndSocketSession(s);
    s->session = nullptr;
    InitSocketRecord(s, s->descriptor, s->family);
}

}  // namespace qv

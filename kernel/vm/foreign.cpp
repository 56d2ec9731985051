#include "kernel/vm/foreign.h"

#include <csetjmp>
#include <new>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/state.h"

namespace qv {

namespace {

// Lives on the stack of RunForeignCode; code is written between setjmp and longjmp, hence volatile.
struct landinginfo {
    std::jmp_buf jump;
    landinginfo *previous;
    volatile int code;
};

// Per thread: adapter slots may also be called off the script thread.
thread_local landinginfo *InnermostLanding = nullptr;

struct commandcallinfo {
    vmstateinfo *vm;
    commandfunc function;
    int results;
};

void RunCommand(void *data) {
    auto *call = static_cast<commandcallinfo *>(data);
    call->results = call->function(call->vm);
}

}  // namespace

// Holds no object with a destructor: a longjmp lands here.
int RunForeignCode(void (*body)(void *data), void *data) {
    landinginfo landing;
    landing.previous = InnermostLanding;
    landing.code = 0;
    InnermostLanding = &landing;
    if (setjmp(landing.jump) == 0) {
        // A host body may throw: the landing point must not outlive this frame.
        try {
            body(data);
        } catch (...) {
            InnermostLanding = landing.previous;
            throw;
        }
    }
    InnermostLanding = landing.previous;
    return landing.code;
}

int RunForeignVmCode(vmstateinfo *vm, void (*body)(void *data), void *data) {
    int code = RunForeignCode(body, data);
    if (code && vm->errorjump) vm->errorjump->status = 0;
    return code;
}

int CallForeignCommand(vmstateinfo *vm, commandfunc function) {
    commandcallinfo call = {vm, function, 0};
    const ptrdiff_t frame = vm->frame - vm->frames, base = SaveStack(vm, vm->base);
    const uint16_t nativecalls = vm->nativecalls;
    if (int code = RunForeignVmCode(vm, RunCommand, &call)) {
        // With the script's error handler ready the error is the command's failure, which the handler gets
        // as any command's: the protected run it was thrown to goes on. Only while the command's own frame
        // is the running one: an error of a call the command made left deeper frames, which only the
        // protected run can take down.
        const bool inframe = vm->frame - vm->frames == frame && SaveStack(vm, vm->base) == base &&
                             vm->nativecalls == nativecalls;
        if (inframe && CanCallErrorHandler()) return code;
        RaiseForeignError(code);
    }
    return call.results;
}

void RaiseForeignError(int code) {
    throw vmerror{code};
}

void MarkForeignCommand(vmstateinfo *vm, int index) {
    const vmvalueinfo *v = AcceptableValue(vm, index);
    if (v->tag == VT_FUNCTION && ClosureOf(v)->native) ClosureOf(v)->foreign = 1;
}

int CatchVmError(void (*body)(void *data), void *data) {
    try {
        body(data);
    } catch (const vmerror &e) {
        return e.code;
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    } catch (...) {
        // Nothing may leave a host service into foreign frames.
        return ERR_INTERNAL;
    }
    return 0;
}

int CallHostService(void (*body)(void *data), void *data) {
    // Hidden while the service runs: an error raised under it (say by a plug-in callback the service called
    // without a landing point of its own) is thrown, not jumped past the service's frames to the caller's.
    landinginfo *caller = InnermostLanding;
    InnermostLanding = nullptr;
    int code = CatchVmError(body, data);
    InnermostLanding = caller;
    return code;
}

void LeaveForeignCode(int code) {
    if (!InnermostLanding) throw vmerror{code};
    InnermostLanding->code = code;
    std::longjmp(InnermostLanding->jump, 1);
}

}  // namespace qv

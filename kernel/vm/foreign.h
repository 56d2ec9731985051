// Calls into plug-in code, which is C: a VM error must never unwind through its frames as an exception.
// Foreign code runs inside RunForeignCode, which holds a landing point; a host service that foreign code
// calls runs inside ForeignSlot, which catches the VM's error, leaves its catch block and jumps back to the
// innermost landing point, where the error is raised again as the VM's own exception. Nothing with a
// destructor lives between the two. Landing points nest (plug-in, script, plug-in again), each thread its
// own.
#pragma once
#include <type_traits>
#include <utility>

#include "kernel/vm/vm.h"

namespace qv {

template <typename B>
void RunBody(void *body) {
    (*static_cast<B *>(body))();
}

// Runs body(data) with a landing point: 0, or the code of a VM error raised in a host service it called.
int RunForeignCode(void (*body)(void *data), void *data);
// RunForeignCode for foreign code that gets the VM: an error that came back is no longer counted as raised
// by the protected run it was thrown to, so that run goes on when the caller takes the code as a value (and
// fails all the same when the caller raises it again).
int RunForeignVmCode(vmstateinfo *vm, void (*body)(void *data), void *data);
// A plug-in command: calls function(vm) through RunForeignCode. An error that came back is its failure code
// while the script's error handler can run (as a command's returned failure), else it is raised again.
int CallForeignCommand(vmstateinfo *vm, commandfunc function);
// Raises again, as the VM's own exception, an error that came back from foreign code (already recorded
// and offered to the hooks when it was first thrown).
[[noreturn]] void RaiseForeignError(int code);
// Marks the native closure at index as a plug-in command (nothing for other values).
void MarkForeignCommand(vmstateinfo *vm, int index);

// Runs body(data) and returns the code of a VM error it raised (ERR_MEM when memory ran out), else 0.
int CatchVmError(void (*body)(void *data), void *data);
// CatchVmError with the landing point of the calling foreign code hidden while body runs.
int CallHostService(void (*body)(void *data), void *data);
// Jumps to the innermost landing point with code; without one the error is thrown as usual.
[[noreturn]] void LeaveForeignCode(int code);

// Calls a plug-in's callback with a landing point of its own: an error it raises in a host service comes
// back here and is raised again as the VM's exception, which unwinds host frames only.
template <typename R, typename... P>
R CallPluginCallback(R (*callback)(P...), std::type_identity_t<P>... args) {
    if constexpr (std::is_void_v<R>) {
        auto body = [&] { callback(args...); };
        if (int code = RunForeignCode(RunBody<decltype(body)>, &body)) RaiseForeignError(code);
    } else {
        R result{};
        auto body = [&] { result = callback(args...); };
        if (int code = RunForeignCode(RunBody<decltype(body)>, &body)) RaiseForeignError(code);
        return result;
    }
}

// CallPluginCallback with busy counted up while the callback runs: script code it runs can see that the
// object the count belongs to is in use, and refuse to free it.
template <typename R, typename... P>
R CallPluginCallbackBusy(int &busy, R (*callback)(P...), std::type_identity_t<P>... args) {
    struct guard {
        int &count;
        ~guard() { count--; }
    } counted{busy};
    busy++;
    return CallPluginCallback(callback, args...);
}

// ForeignSlot<F>::Call has F's signature and is F for foreign callers: an error F raises goes back to the
// landing point of the foreign code that called it.
template <auto F>
struct ForeignSlot;
template <typename R, typename... A, R (*F)(A...)>
struct ForeignSlot<F> {
    static R Call(A... args) {
        if constexpr (std::is_void_v<R>) {
            auto body = [&] { F(args...); };
            if (int code = CallHostService(RunBody<decltype(body)>, &body)) LeaveForeignCode(code);
        } else {
            R result{};
            auto body = [&] { result = F(args...); };
            if (int code = CallHostService(RunBody<decltype(body)>, &body)) LeaveForeignCode(code);
            return result;
        }
    }
};

}  // namespace qv

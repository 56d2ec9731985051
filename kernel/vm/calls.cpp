#include "kernel/vm/calls.h"

#include <cstdio>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/execute.h"
#include "kernel/vm/foreign.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

constexpr int NATIVE_CALLS_HARDSTOP = MAX_NATIVE_CALLS + MAX_NATIVE_CALLS / 8;

struct handlerguardinfo {
    ~handlerguardinfo() { ErrorHandlerRunning = 0; }
};

// Extra arguments beyond the declared parameters go into a table at the keys 0, 1, ... with "n".
void AdjustVarargs(vmstateinfo *vm, const protoinfo *p, vmvalueinfo *base) {
    int k = p->paramcount;
    int nargs = static_cast<int>(vm->top - base);
    while (nargs < k) {
        SetNil(vm->top++);
        nargs++;
    }
    int extra = nargs - k;
    tableinfo *t = NewTable(vm, 0, 0);
    vmvalueinfo *args = base + k;
    for (int i = 0; i < extra; i++)
        *TableSetInt(vm, t, i) = args[i];
    vmvalueinfo key;
    SetObject(&key, InternString(vm, "n", 1));
    SetNumber(TableSet(vm, t, &key), extra);
    vm->top = args;
    SetObject(vm->top++, t);
}

// Turns a native handler's return value into the call's results (offsets of the first one).
ptrdiff_t NativeResults(vmstateinfo *vm, int n, int *code, int try_) {
    int available = static_cast<int>(vm->top - vm->base);
    // Taken every time: a count a command hook left behind must not reach a later command.
    int many = vm->manyresults;
    vm->manyresults = 0;
    bool counted = n >= -2 && n <= MAX_NATIVE_RESULTS;
    if (n == NATIVE_MANYRESULTS && many > 0) {
        n = many;
        counted = true;
    }
    if (counted) {
        if (n < 0) return n;
        // A handler cannot return values it did not push.
        if (n > available) n = available;
        if (try_) {
            CheckStack(vm, 1);
            for (vmvalueinfo *p = vm->top; p > vm->top - n; p--)
                p[0] = p[-1];
            SetNumber(vm->top - n, 0);
            vm->top++;
            n++;
        }
        return SaveStack(vm, vm->top - n);
    }
    if (try_) {
        // The error is the script's value now, reported nowhere: the naming that a raise inside the command
        // left (a callback's error the command took back) must not name a later error.
        if (VmHost.reseterrorfunction != nullptr) VmHost.reseterrorfunction();
        CheckStack(vm, 1);
        SetNumber(vm->top++, n);
        return SaveStack(vm, vm->top - 1);
    }
    if (CanCallErrorHandler()) n = CallErrorHandlerGuarded(vm, n);
    if (n >= 0 && n <= MAX_NATIVE_RESULTS) {
        available = static_cast<int>(vm->top - vm->base);
        if (n > available) n = available;
        return SaveStack(vm, vm->top - n);
    }
    if (n == -1 || n == -2) return n;
    *code = n;
    return SaveStack(vm, vm->top);
}

void TracePrint(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TracePrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (VmHost.printv != nullptr) {
        VmHost.printv(format, args);
    } else {
        std::vprintf(format, args);  // the VM alone, without the command layer
    }
    va_end(args);
}

// The called function's name as the debug interface tells it.
const char *TraceName(vmstateinfo *vm) {
    vmdebuginfo record = {};
    if (!GetStackLevel(vm, 0, &record)) return nullptr;
    GetDebugInfo(vm, "n", &record);
    return record.name;
}

// One line per native call: its name and its arguments by type.
void TraceCall(vmstateinfo *vm) {
    vmvalueinfo *base = vm->base;
    int nargs = static_cast<int>(vm->top - base);
    const char *name = TraceName(vm);
    vmvalueinfo second = nargs == 2 ? base[1] : vmvalueinfo{};
    if (name != nullptr) {
        TracePrint("Now calling %s()", name);
    } else if (nargs == 2 && (second.tag == VT_STRING || ConvertToString(vm, &second))) {
        TracePrint("Now trying to find metamethod %s()", StringText(StringOf(&second)));
    } else {
        TracePrint("Now calling <unknown>()");
    }
    base = vm->base;
    for (int i = 1; i <= nargs; i++) {
        const vmvalueinfo *v = &base[i - 1];
        if (i == 1) TracePrint(" with arguments ");
        switch (v->tag) {
            case VT_NIL:
                TracePrint("#%d=(NIL) ", i);
                break;
            case VT_NUMBER:
                TracePrint("#%d=(NUMBER)%g ", i, v->payload.number);
                break;
            case VT_STRING:
                TracePrint("#%d=(STRING)\"%s\" ", i, StringText(StringOf(v)));
                break;
            case VT_TABLE:
                TracePrint("#%d=(TABLE)%p ", i, v->payload.pointer);
                break;
            case VT_FUNCTION:
                TracePrint("#%d=(FUNCPTR)%p ", i, v->payload.pointer);
                break;
            default:
                TracePrint("#%d=(INTERNAL)%d ", i, v->tag);
                break;
        }
    }
    TracePrint("\n");
}

// The nearest script frame's line, for the report of a command error.
int CommandErrorLine(vmstateinfo *vm) {
    for (callframeinfo *f = vm->frame; f > vm->frames; f--) {
        if (!(f->state & CF_NATIVE)) return GetFrameLine(vm, f);
    }
    return -1;
}

}  // namespace

int RaiseCommandError(vmstateinfo *vm, int code) {
    if (VmHost.raisecommanderror != nullptr) return VmHost.raisecommanderror(vm, code);
    // The VM alone, without the command layer: the same rules without its error-function reset.
    LastError = code;
    if (!RaiseErrors) return 0;
    if (CallbackNesting == 0) TerminatePending = 1;
    CurrentErrorLine = CommandErrorLine(vm);
    if (VmHost.finderrorfunction != nullptr) VmHost.finderrorfunction(vm);
    ThrowError(vm, code);
    return 0;
}

void InitLineHooks(vmstateinfo *vm) {
    for (callframeinfo *f = vm->frame; f > vm->frames; f--) {
        if (!(f->state & CF_NATIVE) && (f->state & CF_HASFRAME)) f->savedpc = *f->pcpointer;
    }
    vm->hooksinitialised = 1;
}

int CanCallErrorHandler() {
    return !ErrorHandlerRunning && ErrorHandlerRef != -1 && CallbackNesting == 0 &&
           ErrorHandlerBlocked == 0 && RaiseErrors;
}

int CallErrorHandlerGuarded(vmstateinfo *vm, int code) {
    if (VmHost.callerrorhandler == nullptr) return code;
    ErrorHandlerRunning = 1;
    handlerguardinfo guard;
    return VmHost.callerrorhandler(vm, code);
}

void RunHook(vmstateinfo *vm, int event, int line) {
    if (vm->hook == nullptr || !vm->hooksallowed) return;
    ptrdiff_t top = SaveStack(vm, vm->top);
    ptrdiff_t frametop = SaveStack(vm, vm->frame->top);
    vmdebuginfo record = {};
    record.event = event;
    record.currentline = line;
    record.frameindex = event == HOOK_TAILRETURN ? 0 : static_cast<int>(vm->frame - vm->frames);
    CheckStack(vm, NATIVE_MINSTACK);
    vm->frame->top = vm->top + NATIVE_MINSTACK;
    vm->hooksallowed = 0;
    int code = 0;
    vm->hook(vm, &record, &code);
    if (TerminatePending) {
        ThrowError(vm, ERR_USERABORT);
    } else if (code != 0) {
        ThrowError(vm, code);
    }
    vm->hooksallowed = 1;
    vm->frame->top = RestoreStack(vm, frametop);
    vm->top = RestoreStack(vm, top);
}

ptrdiff_t PrepareCall(vmstateinfo *vm, vmvalueinfo *func, int *code, int try_) {
    *code = 0;
    ptrdiff_t funcslot = SaveStack(vm, func);
    if (func->tag != VT_FUNCTION) {
        vmvalueinfo handler = *GetEventHandler(vm, func, EV_CALL);
        if (handler.tag != VT_FUNCTION) {
            RaiseTypeError(vm, func, ERR_FUNCDECLA, "()");
            throw vmerror{ERR_FUNCDECLA};  // consumed: there is still nothing to call
        }
        // The called value becomes the first argument of its "__call" handler.
        CheckStack(vm, 1);
        func = RestoreStack(vm, funcslot);
        for (vmvalueinfo *p = vm->top; p > func; p--)
            p[0] = p[-1];
        vm->top++;
        *func = handler;
    }
    closureinfo *cl = ClosureOf(func);
    if (cl->native) {
        CheckStack(vm, NATIVE_MINSTACK);
        callframeinfo *f = NextCallFrame(vm);
        f->state = CF_NATIVE;
        f->base = vm->base = RestoreStack(vm, funcslot) + 1;
        f->top = vm->top + NATIVE_MINSTACK;
        f->savedpc = nullptr;
        f->pcpointer = nullptr;
        f->losttailcalls = 0;
        if (vm->hookmask & HOOKMASK_CALL) RunHook(vm, HOOK_CALL, -1);
        if (CallTraceEnabled && !NoDebug && !TerminatePending) TraceCall(vm);
        commandfunc function = NativeClosureOf(cl)->function;
        if (function != VmHost.getlasterror) LastError = 0;
        int n;
        if (VmHost.runcommandhook == nullptr || !VmHost.runcommandhook(vm, function, &n))
            n = cl->foreign ? CallForeignCommand(vm, function) : function(vm);
        return NativeResults(vm, n, code, try_);
    }
    const protoinfo *p = ScriptClosureOf(cl)->proto;
    int need = p->maxstacksize > p->paramcount ? p->maxstacksize : p->paramcount + 1;
    CheckStack(vm, need);
    callframeinfo *f = NextCallFrame(vm);
    vmvalueinfo *base = RestoreStack(vm, funcslot) + 1;
    InitScriptFrame(f, base, p->code);  // its top follows once a varargs table, which may fail, is made
    vm->base = base;
    if (p->vararg) AdjustVarargs(vm, p, base);
    f->top = base + p->maxstacksize;
    while (vm->top < f->top)
        SetNil(vm->top++);
    vm->top = f->top;
    return CALLPOS_SCRIPT;
}

void FinishCall(vmstateinfo *vm, int wanted, ptrdiff_t first) {
    if (vm->hookmask & HOOKMASK_RETURN) {
        RunHook(vm, HOOK_RETURN, -1);
        if (!(vm->frame->state & CF_NATIVE)) {
            while (vm->frame->losttailcalls > 0) {
                vm->frame->losttailcalls--;
                RunHook(vm, HOOK_TAILRETURN, -1);
            }
        }
    }
    if (wanted > 0) CheckStack(vm, wanted);
    callframeinfo *f = vm->frame--;
    vm->base = vm->frame->base;
    vmvalueinfo *result = f->base - 1;
    vmvalueinfo *top = vm->top;
    if (first >= 0 && first <= SaveStack(vm, top)) {
        for (vmvalueinfo *src = RestoreStack(vm, first); wanted != 0 && src < top; wanted--)
            *result++ = *src++;
    }
    for (; wanted > 0; wanted--)
        SetNil(result++);
    vm->top = result;
}

int CallValue(vmstateinfo *vm, vmvalueinfo *func, int wanted) {
    if (++vm->nativecalls >= MAX_NATIVE_CALLS) {
        if (vm->nativecalls == MAX_NATIVE_CALLS) {
            RaiseError(vm, ERR_STACK);
        } else if (vm->nativecalls >= NATIVE_CALLS_HARDSTOP) {
            ThrowErrorAlways(vm, ERR_STACK);
        }
    }
    int code;
    ptrdiff_t first = PrepareCall(vm, func, &code, 0);
    if (first == CALLPOS_SCRIPT) first = ExecuteBytecode(vm);
    // A run that a pending end stopped leaves as the abort that End raises: a caller that took it for a
    // return would go on, and a command called with TRYCALL hands the abort back only as a result.
    if (first == CALLPOS_NONE) ThrowErrorAlways(vm, ERR_USERABORT);
    FinishCall(vm, wanted, first);
    vm->nativecalls--;
    CheckCollector(vm);
    return code;
}

}  // namespace qv

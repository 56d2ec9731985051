// The debug interface and raising errors: hooks, stack levels, function information, locals, the names of
// the variables that error messages show, and RaiseError / RaiseTypeError. Everything here that error
// reports use only reads: nothing allocates while an error is on its way (only the 'f' option and GetLocal
// push).
#include <cstdio>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/string.h"
#include "kernel/vm/verify.h"

namespace qv {

namespace {

bool IsScriptFrame(const callframeinfo *frame) {
    return !(frame->state & CF_NATIVE);
}

const protoinfo *FrameProto(const callframeinfo *frame) {
    return ScriptClosureOf(ClosureOf(frame->base - 1))->proto;
}

// Index of a script frame's current instruction (-1 before the first); a running frame's position is read
// from the interpreter first.
ptrdiff_t CurrentInstruction(callframeinfo *frame) {
    if (frame->state & CF_HASFRAME) frame->savedpc = *frame->pcpointer;
    return (frame->savedpc - FrameProto(frame)->code) - 1;
}

// The frame a record selects: NULL for a lost tail call or a frame that is no longer there.
callframeinfo *RecordFrame(vmstateinfo *vm, const vmdebuginfo *record) {
    if (record->frameindex <= 0 || record->frameindex > vm->frame - vm->frames) return nullptr;
    return vm->frames + record->frameindex;
}

bool IsCallOp(int op) {
    return op == OP_CALL || op == OP_TAILCALL || op == OP_TRYCALL || op == OP_TRYTAILCALL;
}

// The name of a string constant, "?" for any other operand.
const char *ConstantName(const protoinfo *p, int rk) {
    if (ISK(rk) && rk - RK_CONSTANT < p->constantcount) {
        const vmvalueinfo *k = &p->constants[rk - RK_CONSTANT];
        if (k->tag == VT_STRING) return StringText(StringOf(k));
    }
    return "?";
}

// The name of a global whose value is the function, searched from the last node of the globals' hash part.
const char *GlobalName(vmstateinfo *vm, const vmvalueinfo *function) {
    if (vm->globals.tag != VT_TABLE) return nullptr;
    const tableinfo *g = TableOf(&vm->globals);
    for (int i = TableNodeCount(g) - 1; i >= 0; i--) {
        const tablenodeinfo *n = &g->nodes[i];
        if (n->key.tag == VT_STRING && RawEqualValues(&n->value, function))
            return StringText(StringOf(&n->key));
    }
    return nullptr;
}

// The name of the function in frame as its caller knows it: from the caller's call instruction, else a
// global holding it.
void FunctionName(vmstateinfo *vm, callframeinfo *frame, const vmvalueinfo *function, vmdebuginfo *record) {
    record->name = nullptr;
    record->namewhat = nullptr;
    if (frame != nullptr && (!IsScriptFrame(frame) || frame->losttailcalls == 0) && frame - 1 > vm->frames &&
        IsScriptFrame(frame - 1)) {
        callframeinfo *caller = frame - 1;
        const protoinfo *p = FrameProto(caller);
        ptrdiff_t pc = CurrentInstruction(caller);
        if (pc >= 0 && pc < p->codecount && IsCallOp(GET_OP(p->code[pc]))) {
            record->namewhat = GetObjectName(caller, GETARG_A(p->code[pc]), &record->name);
        }
    }
    if (record->namewhat == nullptr) {
        record->name = GlobalName(vm, function);
        record->namewhat = record->name != nullptr ? "global" : "";
    }
}

void TailCallInfo(vmdebuginfo *record) {
    record->name = nullptr;
    record->namewhat = "";
    record->what = "tail";
    record->source = "=(tail call)";
    record->currentline = -1;
    record->linedefined = -1;
    record->upvaluecount = 0;
    FormatChunkId(record->shortsource, record->source, CHUNKID_SIZE);
}

void SourceInfo(const vmvalueinfo *function, vmdebuginfo *record) {
    closureinfo *cl = ClosureOf(function);
    if (cl->native) {
        record->source = "=[C]";
        record->linedefined = -1;
        record->what = "C";
    } else {
        const protoinfo *p = ScriptClosureOf(cl)->proto;
        record->source = p->source != nullptr ? StringText(p->source) : "?";
        record->linedefined = p->linedefined;
        record->what = p->linedefined == 0 ? "main" : "Quarvelle";
    }
    FormatChunkId(record->shortsource, record->source, CHUNKID_SIZE);
}

// The slot of local n of the frame a record selects, with its name; NULL when there is none.
vmvalueinfo *LocalSlot(vmstateinfo *vm, const vmdebuginfo *record, int n, const char **name) {
    callframeinfo *frame = RecordFrame(vm, record);
    if (frame == nullptr || !IsScriptFrame(frame) || n <= 0) return nullptr;
    ptrdiff_t pc = CurrentInstruction(frame);
    if (pc < 0) return nullptr;
    *name = GetLocalName(FrameProto(frame), n, static_cast<int>(pc));
    // A chunk may declare more locals than its frame has registers.
    if (*name == nullptr || n > frame->top - frame->base) return nullptr;
    return frame->base + (n - 1);
}

}  // namespace

int SetHook(vmstateinfo *vm, hookfunc hook, int mask, int count) {
    mask &= HOOKMASK_CALL | HOOKMASK_RETURN | HOOKMASK_LINE | HOOKMASK_COUNT;
    vm->linegate = nullptr;
    vm->lineparked = nullptr;
    if (hook == nullptr || mask == 0) {
        vm->hook = nullptr;
        vm->hookmask = 0;
        return 1;
    }
    vm->hook = hook;
    vm->hookmask = static_cast<uint8_t>(mask);
    vm->basehookcount = count;
    vm->hookcount = count;
    vm->hooksinitialised = 0;
    return 1;
}

void SetLineHookGate(vmstateinfo *vm, const std::atomic<uint8_t> *gate, const int *parked) {
    vm->linegate = gate;
    vm->lineparked = parked;
}

hookfunc GetHook(vmstateinfo *vm) {
    return vm->hook;
}

int GetHookMask(vmstateinfo *vm) {
    return vm->hookmask;
}

int GetHookCount(vmstateinfo *vm) {
    return vm->basehookcount;
}

int GetStackLevel(vmstateinfo *vm, int level, vmdebuginfo *record) {
    callframeinfo *f = vm->frame;
    for (; level > 0 && f > vm->frames; f--) {
        level--;
        if (IsScriptFrame(f)) level -= f->losttailcalls;
    }
    if (level > 0 || f == vm->frames) return 0;
    record->frameindex = level < 0 ? 0 : static_cast<int>(f - vm->frames);
    return 1;
}

int GetDebugInfo(vmstateinfo *vm, const char *options, vmdebuginfo *record) {
    callframeinfo *frame = nullptr;
    vmvalueinfo function;
    if (options[0] == '>') {
        if (vm->top <= vm->base) FailStackCheck(vm);
        if (vm->top[-1].tag != VT_FUNCTION) {
            RaiseError(vm, ERR_FUNCEXPECTED);
            return 0;
        }
        function = *--vm->top;
        options++;
    } else {
        frame = RecordFrame(vm, record);
        if (frame == nullptr) {
            if (record->frameindex != 0) return 0;
            TailCallInfo(record);
            if (std::strchr(options, 'f') != nullptr) {
                CheckStack(vm, 1);
                SetNil(vm->top++);
            }
            return 1;
        }
        function = frame->base[-1];
    }
    int status = 1;
    for (const char *o = options; *o != '\0'; o++) {
        switch (*o) {
            case 'S':
                SourceInfo(&function, record);
                break;
            case 'l':
                record->currentline = frame != nullptr ? GetFrameLine(vm, frame) : -1;
                break;
            case 'u':
                record->upvaluecount = ClosureOf(&function)->upvaluecount;
                break;
            case 'n':
                FunctionName(vm, frame, &function, record);
                break;
            case 'f':
                break;
            default:
                status = 0;
        }
    }
    if (std::strchr(options, 'f') != nullptr) {
        CheckStack(vm, 1);
        *vm->top++ = function;
    }
    return status;
}

const char *GetLocal(vmstateinfo *vm, const vmdebuginfo *record, int n) {
    const char *name = nullptr;
    vmvalueinfo *slot = LocalSlot(vm, record, n, &name);
    if (slot == nullptr) return nullptr;
    vmvalueinfo value = *slot;
    CheckStack(vm, 1);
    *vm->top++ = value;
    return name;
}

const char *SetLocal(vmstateinfo *vm, const vmdebuginfo *record, int n) {
    if (vm->top <= vm->base) FailStackCheck(vm);
    const char *name = nullptr;
    vmvalueinfo *slot = LocalSlot(vm, record, n, &name);
    vm->top--;
    if (slot == nullptr) return nullptr;
    *slot = *vm->top;
    return name;
}

const char *GetObjectName(callframeinfo *frame, int reg, const char **name) {
    if (!IsScriptFrame(frame)) return nullptr;
    const protoinfo *p = FrameProto(frame);
    ptrdiff_t at = CurrentInstruction(frame);
    if (at < 0 || at >= p->codecount) return nullptr;
    const int pc = static_cast<int>(at);
    // While OP_SELF runs, R(A+1) already holds the object it copied from R(B), which is what it is named by.
    const uint32_t current = PublicInstruction(p->code[pc]);
    if (GET_OP(current) == OP_SELF && reg == GETARG_A(current) + 1) reg = GETARG_B(current);
    for (;;) {
        if ((*name = GetLocalName(p, reg + 1, pc)) != nullptr) return "local";
        const uint32_t i = PublicInstruction(VerifyCode(p, pc, reg));
        const int a = GETARG_A(i), b = GETARG_B(i);
        switch (GET_OP(i)) {
            case OP_GETGLOBAL:
                *name = StringText(StringOf(&p->constants[GETARG_Bx(i)]));
                return "global";
            case OP_MOVE:
                if (b >= a) return nullptr;
                reg = b;
                break;
            case OP_GETTABLE:
                *name = ConstantName(p, GETARG_C(i));
                return "field";
            case OP_SELF:
                if (reg == a) {
                    *name = ConstantName(p, GETARG_C(i));
                    return "method";
                }
                // R(A+1) is the object: a copy of R(B).
                if (b >= reg) return nullptr;
                reg = b;
                break;
            case OP_GETUPVALUE:
                if (b >= p->upvaluenamecount) return nullptr;
                *name = StringText(p->upvaluenames[b]);
                return "upvalue";
            default:
                return nullptr;
        }
    }
}

int GetFrameLine(vmstateinfo *, callframeinfo *frame) {
    if (!IsScriptFrame(frame)) return -1;
    ptrdiff_t index = CurrentInstruction(frame);
    const protoinfo *p = FrameProto(frame);
    if (index < 0) return -1;
    if (index >= p->lineinfocount) return 0;
    return p->lineinfo[index];
}

int RaiseError(vmstateinfo *vm, int code) {
    CurrentErrorLine = vm->frame != nullptr ? GetFrameLine(vm, vm->frame) : -1;
    if (VmHost.finderrorfunction != nullptr) VmHost.finderrorfunction(vm);
    ThrowError(vm, code);
    return 0;
}

void RaiseErrorAlways(vmstateinfo *vm, int code) {
    RaiseError(vm, code);
    throw vmerror{code};
}

int RaiseTypeError(vmstateinfo *vm, const vmvalueinfo *slot, int code, const char *suffix) {
    const char *name = nullptr;
    callframeinfo *f = vm->frame;
    // slot may be a copy outside the stack: compared as addresses only.
    auto at = reinterpret_cast<uintptr_t>(slot);
    if (f != nullptr && at >= reinterpret_cast<uintptr_t>(f->base) &&
        at < reinterpret_cast<uintptr_t>(f->top)) {
        GetObjectName(f, static_cast<int>(slot - f->base), &name);
    }
    char text[ERRORSTRING_SIZE];
    std::snprintf(text, sizeof text, "%s%s", name != nullptr ? name : "??", suffix);
    SetErrorString(text);
    return RaiseError(vm, code);
}

}  // namespace qv

/*
 * Keeps a linked list of hooks in the order they were added and lets the first enabled one that
 * lists a command run its callback in the command's place. Callbacks go through RunForeignCode,
 * and a code other than zero from a command callback is passed on to RaiseForeignError. While a
 * command callback runs, its hook is the current one and is offered raised errors. Since a
 * callback may remove its own hook, a count of running callbacks puts off the freeing until the
 * last has ended. Adding or removing a hook also sets or clears the interpreter's two entry
 * points.
 */
#include "plugins/commandhooks.h"

#include "kernel/os/memory.h"
#include "kernel/vm/foreign.h"
#include "kernel/vm/host.h"

namespace qv {

struct hookfunctioninfo {
    hookfunctioninfo *next;
    plugincommandfunc function;
};

struct commandhookinfo {
    commandhookinfo *next;
    commandhookfunc callback;
    commandhookerrorfunc errorcallback;
    hookfunctioninfo *functions;
    int32_t disabled;
    void *userdata;
    int32_t running;  // its callbacks under way: a hook removed by one of them is freed when they end
    int32_t removed;
};

namespace {

commandhookinfo *CommandHooks = nullptr;
// The hook whose callback runs now, or NULL.
commandhookinfo *CurrentCommandHook = nullptr;

bool Lists(const commandhookinfo *hook, plugincommandfunc function) {
    for (const hookfunctioninfo *f = hook->functions; f; f = f->next)
        if (f->function == function) return true;
    return false;
}

void FreeHook(commandhookinfo *hook) {
    while (hookfunctioninfo *f = hook->functions) {
        hook->functions = f->next;
        FreeMemory(f);
    }
    FreeMemory(hook);
}

// A count and not a flag, because a command run inside the callback can pick the same hook again:
// running then goes 1, 2, 1, 0, and only the step to 0 may free. The caller must not touch the
// hook afterwards.
void EndCallback(commandhookinfo *hook) {
    if (--hook->running == 0 && hook->removed) FreeHook(hook);
}

struct hookcallinfo {
    commandhookinfo *hook;
    vmstateinfo *vm;
    plugincommandfunc function;
    int code;
    int result;
};

void RunCallback(void *data) {
    auto *call = static_cast<hookcallinfo *>(data);
    call->result = call->hook->callback(call->hook, call->vm, call->function, call->hook->userdata);
}

void RunErrorCallback(void *data) {
    auto *call = static_cast<hookcallinfo *>(data);
    call->hook->errorcallback(call->hook, call->vm, call->code, call->hook->userdata);
}

int RunCommandHook(vmstateinfo *vm, commandfunc function, int *result) {
    commandhookinfo *hook = CommandHooks;
    // A disabled hook is passed over, so a later one that lists the same command can still take
    // it.
    while (hook && (hook->disabled || !Lists(hook, function)))
        hook = hook->next;
    if (!hook) return 0;
    commandhookinfo *outer = CurrentCommandHook;
    CurrentCommandHook = hook;
    hook->running++;
    hookcallinfo call = {hook, vm, function, 0, 0};
    int code = RunForeignCode(RunCallback, &call);
    // The outer hook is still running, hence not freed, but it may have been removed.
    CurrentCommandHook = outer && !outer->removed ? outer : nullptr;
    // Done before the error is raised, so that the count is right even if the raise does not come
    // back here.
    EndCallback(hook);
    if (code) RaiseForeignError(code);
    *result = call.result;
    return 1;
}

int CallCommandHookErrorHandler(vmstateinfo *vm, int code) {
    commandhookinfo *hook = CurrentCommandHook;
    if (!hook || !hook->errorcallback) return 0;
    // The error callback's own errors are not offered to it again.
    CurrentCommandHook = nullptr;
    hook->running++;
    hookcallinfo call = {hook, vm, nullptr, code, 0};
    int failed = RunForeignCode(RunErrorCallback, &call);
    // A hook the error callback removed takes no further errors.
    if (!hook->removed) CurrentCommandHook = hook;
    EndCallback(hook);
    // An error callback that fails itself counts as not having handled the error, the same as
    // having none.
    return failed ? 0 : 1;
}

// The interpreter asks for hooks only while one exists.
void UpdateVmHost() {
    VmHost.runcommandhook = CommandHooks ? RunCommandHook : nullptr;
    VmHost.commandhookerror = CommandHooks ? CallCommandHookErrorHandler : nullptr;
}

}  // namespace

commandhookinfo *AddCommandHook(void *, void *, commandhookfunc callback, commandhookerrorfunc errorcallback,
                                void *userdata) {
    // The fields not set below, next and functions among them, must come back zero, as the list
    // walks stop at NULL.
    auto *hook = static_cast<commandhookinfo *>(AllocateMemory(sizeof(commandhookinfo), 1));
    if (!hook) return nullptr;
    hook->callback = callback;
    hook->errorcallback = errorcallback;
    hook->userdata = userdata;
    commandhookinfo **link = &CommandHooks;
    while (*link)
        link = &(*link)->next;
    *link = hook;
    UpdateVmHost();
    return hook;
}

// Unlinks the hook at once, so no further command picks it, but leaves its memory to EndCallback
// while a callback of it runs. A hook that is not in the list is left alone.
void RemoveCommandHook(commandhookinfo *hook) {
    for (commandhookinfo **link = &CommandHooks; *link; link = &(*link)->next) {
        if (*link != hook) continue;
        *link = hook->next;
        if (CurrentCommandHook == hook) CurrentCommandHook = nullptr;
        hook->removed = 1;
        if (!hook->running) FreeHook(hook);
        break;
    }
    UpdateVmHost();
}

int32_t AddCommandHookFunction(commandhookinfo *hook, plugincommandfunc function) {
    if (Lists(hook, function)) return 1;
    auto *entry = static_cast<hookfunctioninfo *>(AllocateMemory(sizeof(hookfunctioninfo), 1));
    if (!entry) return 0;
    entry->function = function;
    hookfunctioninfo **link = &hook->functions;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return 1;
}

void SetCommandHookErrorHandler(commandhookinfo *hook, commandhookerrorfunc errorcallback) {
    hook->errorcallback = errorcallback;
}

commandhookerrorfunc GetCommandHookErrorHandler(commandhookinfo *hook) {
    return hook->errorcallback;
}

void SetCommandHookDisabled(commandhookinfo *hook, int32_t disabled) {
    hook->disabled = disabled;
}

void FreeCommandHooks() {
    // Starts from the head each time, because the removed entry may be freed already.
    while (CommandHooks)
        RemoveCommandHook(CommandHooks);
}

}  // namespace qv

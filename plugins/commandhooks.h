// Command hooks: plug-in callbacks that run in place of the native commands they list. While one exists
// the interpreter asks RunCommandHook before every native command, and every raised error is offered to
// CallCommandHookErrorHandler; without one both stay unset and cost one test of a null pointer.
#pragma once
#include "sdk/qvplugin.h"

namespace qv {

struct commandhookinfo;

commandhookinfo *AddCommandHook(void *ignored1, void *ignored2, commandhookfunc callback,
                                commandhookerrorfunc errorcallback, void *userdata);
void RemoveCommandHook(commandhookinfo *hook);
// 1, or 0 when out of memory; a function listed already is not added again.
int32_t AddCommandHookFunction(commandhookinfo *hook, plugincommandfunc function);
void SetCommandHookErrorHandler(commandhookinfo *hook, commandhookerrorfunc errorcallback);
commandhookerrorfunc GetCommandHookErrorHandler(commandhookinfo *hook);
void SetCommandHookDisabled(commandhookinfo *hook, int32_t disabled);
// Removes every hook (shutdown, tests).
void FreeCommandHooks();

}  // namespace qv

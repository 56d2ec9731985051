/* A library plug-in for the tests, in C against the kit header and built without unwind tables: an
 * exception thrown through one of its frames would end the process. Its commands (globals) use the virtual
 * machine's host table:
 *   Repeat(text, count): the text count times (string buffer) and the length of that.
 *   NewCounter([start]): a userdata of the type "vmlib.counter"; Bump(counter) adds one and gives it.
 *   Sum(table): the sum of the table's values (traversal).
 *   Apply(function, value): function(value), called unprotected.
 *   Fail(code): raises code; when a command hook's error callback takes it, gives "returned".
 *   AddPump(): adds an event pump hook that raises 1234 and gives the hook (light userdata);
 *   CheckEvents(): checks events, which runs that pump (its error goes through the host).
 * Built with RAISING_REQUIRE it is "vmraise", whose RequirePlugin raises 1055; with REENTERING_REQUIRE it is
 * "vmreenter", whose RequirePlugin calls the script's global onrequire() (protected) and gives 0. It
 * registers the event type "VmlibEvent", whose message filler raises 1055, and the object type "vmlibobject",
 * whose attribute callback raises 1055 too. */
#include <string.h>

#include "sdk/qvplugin.h"

#define EXPORT __attribute__((visibility("default")))

static const vmbaseinfo *Vm;
static const sysbaseinfo *Sys;

EXPORT int32_t InitPlugin(plugininfo *info, const pluginapitable *api, const char *path) {
    (void)path;
    Vm = (const vmbaseinfo *)api->subtables[QVP_VMBASE];
    Sys = (const sysbaseinfo *)api->subtables[QVP_SYSBASE];
#ifdef RAISING_REQUIRE
    info->capabilities = PLUGINCAPS_LIBRARY | PLUGINCAPS_REQUIRE;
    info->modulename = "vmraise";
#elif defined(REENTERING_REQUIRE)
    info->capabilities = PLUGINCAPS_LIBRARY | PLUGINCAPS_REQUIRE;
    info->modulename = "vmreenter";
#else
    info->capabilities = PLUGINCAPS_LIBRARY;
    info->modulename = "vmlib";
#endif
    info->version = 1;
    info->revision = 0;
    info->hostversion = 8;
    info->hostrevision = 0;
    info->name = "Test library";
    info->author = "Test author";
    info->description = "Commands over the host table";
    info->copyright = "none";
    return Vm != NULL;
}

EXPORT void ClosePlugin(void) {}

static int Repeat(vmstateinfo *vm) {
    size_t length;
    const char *text = Vm->CheckStringArg(vm, 1, &length);
    int32_t count = Vm->CheckIntegerArg(vm, 2), i;
    pluginbufferinfo buffer;
    Vm->InitBuffer(vm, &buffer);
    for (i = 0; i < count; i++)
        Vm->AddBufferBytes(&buffer, text, length);
    Vm->FinishBuffer(&buffer);
    Vm->PushNumber(vm, (double)length * count);
    return 2;
}

static int NewCounter(vmstateinfo *vm) {
    double start = Vm->GetOptionalNumberArg(vm, 1, 0);
    double *value = (double *)Vm->PushNewUserData(vm, sizeof(double));
    *value = start;
    Vm->GetRegisteredMetatable(vm, "vmlib.counter");
    Vm->SetValueMetatable(vm, -2);
    return 1;
}

static int Bump(vmstateinfo *vm) {
    double *value = (double *)Vm->GetUserDataOfType(vm, 1, "vmlib.counter");
    if (!value) {
        Vm->RaisePluginError(vm, 1055);
        return 0;
    }
    *value += 1;
    Vm->PushNumber(vm, *value);
    return 1;
}

static int Sum(vmstateinfo *vm) {
    double sum = 0;
    Vm->CheckTableArg(vm, 1);
    Vm->PushNil(vm);
    while (Vm->GetNextTableEntry(vm, 1)) {
        sum += Vm->CheckNumberArg(vm, -1);
        Vm->SetStackTop(vm, -2);
    }
    Vm->PushNumber(vm, sum);
    return 1;
}

static int Apply(vmstateinfo *vm) {
    Vm->CheckFunctionArg(vm, 1);
    Vm->PushStackValue(vm, 1);
    Vm->PushStackValue(vm, 2);
    Vm->CallFunction(vm, 1, 1);
    return 1;
}

static int Fail(vmstateinfo *vm) {
    Vm->RaisePluginError(vm, Vm->CheckIntegerArg(vm, 1));
    Vm->PushString(vm, "returned");
    return 1;
}

static int RaisingPump(vmstateinfo *vm, void *userdata) {
    (void)userdata;
    Vm->RaisePluginError(vm, 1234);
    return 0;
}

static int AddPump(vmstateinfo *vm) {
    Vm->PushLightUserData(vm, Sys->AddHookForPlugin(1, (pluginhookfunc)RaisingPump, NULL));
    return 1;
}

static int CheckEvents(vmstateinfo *vm) {
    int32_t quit = 0;
    Vm->PushNumber(vm, Sys->CheckEventForPlugin(vm, 1, &quit));
    return 1;
}

static const commandinfo Commands[] = {{"Repeat", Repeat},   {"NewCounter", NewCounter},
                                      {"Bump", Bump},       {"Sum", Sum},
                                      {"Apply", Apply},     {"Fail", Fail},
                                      {"AddPump", AddPump}, {"CheckEvents", CheckEvents},
                                      {NULL, NULL}};

EXPORT const char *GetBaseTable(void) {
    return NULL;
}
EXPORT const commandinfo *GetCommands(void) {
    return Commands;
}
EXPORT const constantinfo *GetConstants(void) {
    return NULL;
}
static void FillEvent(vmstateinfo *vm, int32_t type, void *data) {
    (void)type;
    (void)data;
    Vm->RaisePluginError(vm, 1055);
}

static void *Objects;

static int ObjectAttribute(vmstateinfo *vm, int attribute, void *object) {
    (void)attribute;
    (void)object;
    Vm->RaisePluginError(vm, 1055);
    return 0;
}

#if defined(RAISING_REQUIRE) || defined(REENTERING_REQUIRE)
EXPORT int32_t RequirePlugin(vmstateinfo *vm, int32_t version, int32_t revision, int32_t reserved,
                             const void *tags) {
    (void)version;
    (void)revision;
    (void)reserved;
    (void)tags;
#ifdef RAISING_REQUIRE
    Vm->RaisePluginError(vm, 1055);
#else
    Vm->PushString(vm, "onrequire");
    Vm->GetTableValue(vm, QVP_GLOBALSINDEX);
    Vm->CallProtected(vm, 0, 0, 0);
#endif
    return 0;
}
#endif

EXPORT int32_t InitLibrary(vmstateinfo *vm) {
    Sys->RegisterObjectTypeForPlugin(0, "vmlibobject", &Objects, ObjectAttribute);
    Vm->CreateMetatable(vm, "vmlib.counter");
    Sys->RegisterEventTypeForPlugin("VmlibEvent", FillEvent);
    return 0;
}
EXPORT void FreeLibrary(vmstateinfo *vm) {
    (void)vm;
}

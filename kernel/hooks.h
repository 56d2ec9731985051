// Hook lists through which plug-ins are called at fixed points of the program, and the per-capability
// lists of plug-ins (loaders and adapters). Script thread only.
#pragma once
#include <cstdint>

#include "sdk/qvplugin.h"

namespace qv {

struct vmstateinfo;

// Hook types and how RunHooks calls them (user data last):
//   HOOK_POLL (0)      int (void *userdata), called again while it returns 0; any other answer ends the
//                      whole run, whose result is 0 for -1 and the answer otherwise.
//   HOOK_EVENTPUMP (1) int (vmstateinfo *vm, void *userdata), once per event pump; non-zero stops the run
//                      and is its result.
//   HOOK_TYPE2 (2), HOOK_TEXTMODE (3)
//                      void (int value, void *userdata); type 3 after the switch to ISO-8859-1 text.
//   HOOK_DROPFILE (4)  void (void *window, int installed, void *userdata), when a display's "ondropfile"
//                      handler comes or goes while a display adapter is registered.
enum : int32_t { HOOK_POLL = 0, HOOK_EVENTPUMP = 1, HOOK_TYPE2 = 2, HOOK_TEXTMODE = 3, HOOK_DROPFILE = 4 };

using hookpollfunc = int (*)(void *userdata);
using hookvmfunc = int (*)(vmstateinfo *vm, void *userdata);
using hookvaluefunc = void (*)(int value, void *userdata);
using hookobjectfunc = void (*)(void *object, int value, void *userdata);

struct hookinfo {
    hookinfo *next;
    int32_t type;
    int32_t foreign;  // called through CallForeignFunction
    void *userdata;
    int32_t disabled;
    int32_t removed;  // removed while a run was under way: unlinked when the run ends
    // Only the slot of the hook's type is set.
    hookpollfunc poll;
    hookvmfunc pump;
    hookvaluefunc value2;
    hookvaluefunc value3;
    hookobjectfunc drop;
};

// Appends an enabled hook; NULL for a type outside 0 to 4, a NULL callback, or when out of memory.
// callback must have the signature of the type. Plug-ins get foreign 0.
hookinfo *AddHook(int type, void *callback, void *userdata, int foreign);
// Sets the disabled flag of a hook in the list; anything else is ignored.
void SetHookDisabled(hookinfo *hook, int disabled);
// Unlinks and frees a hook in the list; anything else is ignored. A hook may remove itself or another hook
// while hooks run: it is skipped from then on and freed when the run ends.
void RemoveHook(hookinfo *hook);
// Calls every enabled hook of type in list order as above; 0 after the last.
int RunHooks(vmstateinfo *vm, int type, void *object, int value);
// Whether RunHooks would call any hook of type.
bool HasHooks(int type);
void FreeHooks();

// ---- Capability lists ----

// One entry of a capability's chain of plug-ins (and of the list of loaded plug-ins).
struct loaderentryinfo {
    loaderentryinfo *next;
    plugininfo *plugin;
};

// The address of the head of the chain of a capability bit (4, 8, 16, 64, 0x4000, 0x8000, 0x40000); NULL
// for any other value. Chains are walked in the order plug-ins were appended.
loaderentryinfo **GetLoaderList(uint32_t capability);
// Every loaded plug-in in load order; the plug-in manager keeps it.
loaderentryinfo **GetLoadedPluginList();
// Appends plugin to the list of the bit: 0; ERR_WRONGUSAGE when the bit has no list; ERR_OLDAPPLET (with
// "6.0" in the error string) for applets compiled for a version below 6.0; ERR_MEM.
int AddPluginToCapability(plugininfo *plugin, uint32_t capability);
// Appends plugin to a list whose head the caller found; 0 or ERR_MEM.
int AppendPluginNode(loaderentryinfo **head, plugininfo *plugin);
// Removes every entry of plugin from a list.
void RemovePluginNode(loaderentryinfo **head, const plugininfo *plugin);
// Removes every entry of plugin from the list of the bit.
void RemovePluginFromCapability(plugininfo *plugin, uint32_t capability);
// The record's use-flags word of one of the seven chain bits, or its extension word for PLUGINCAPS_VECTOR
// (the engine's feature word); NULL for other bits.
uint32_t *PluginCapabilityWord(plugininfo *plugin, uint32_t capability);
// Stores that word (other bits are ignored); 0.
int SetPluginCapabilityFlags(plugininfo *plugin, uint32_t capability, uint32_t flags);
// That word; 0 for other bits.
uint32_t GetPluginCapabilityFlags(const plugininfo *plugin, uint32_t capability);
// 1 when bit 0 of the plug-in's use flags of capability is set and it was not activated yet.
int WaitsForActivation(const plugininfo *plugin, uint32_t capability);
// Empties the seven chains and the loaded list.
void FreeCapabilityLists();

}  // namespace qv

/*
 * Runs plug-in callbacks and keeps the lists that tell which plug-ins offer which capability.
 * Hooks form one list in order of registration, and RunHooks walks it, picking the enabled hooks
 * of one type. Because callbacks may add, remove or run hooks themselves, a removal during a run
 * only marks the record, and the end of the outermost run frees it. The capability lists and the
 * list of loaded plug-ins share one node type, and each node merely refers to a plug-in record.
 * The lists carry no lock of their own.
 */
#include "kernel/hooks.h"

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/vm/foreign.h"

namespace qv {

namespace {

hookinfo *Hooks;
int HookRuns;            // RunHooks calls under way (a hook may run hooks)
bool HooksRemovedInRun;  // some hook waits to be unlinked when the runs end

constexpr uint32_t CapabilityBits[] = {
    PLUGINCAPS_IMAGE,       PLUGINCAPS_ANIM,       PLUGINCAPS_SOUND,         PLUGINCAPS_VIDEO,
    PLUGINCAPS_FILEADAPTER, PLUGINCAPS_DIRADAPTER, PLUGINCAPS_NETWORKADAPTER};
constexpr int CapabilityCount = sizeof CapabilityBits / sizeof CapabilityBits[0];
// The record's use-flags word of each list above.
constexpr uint32_t UseIndex[] = {PLUGINUSE_IMAGE,         PLUGINUSE_ANIM,        PLUGINUSE_SOUND,
                                 PLUGINUSE_VIDEO,         PLUGINUSE_FILEADAPTER, PLUGINUSE_DIRADAPTER,
                                 PLUGINUSE_NETWORKADAPTER};
loaderentryinfo *CapabilityLists[CapabilityCount];
loaderentryinfo *LoadedPlugins;

// The index found here selects both the list head in CapabilityLists and the flags word through
// UseIndex, so the three arrays must keep the same order.
int CapabilityIndex(uint32_t capability) {
    for (int i = 0; i < CapabilityCount; i++)
        if (CapabilityBits[i] == capability) return i;
    return -1;
}

// The link that points at hook; NULL when hook is not in the list. Never follows hook itself.
hookinfo **FindHookLink(const hookinfo *hook) {
    if (!hook) return nullptr;
    for (hookinfo **link = &Hooks; *link; link = &(*link)->next)
        if (*link == hook) return link;
    return nullptr;
}

// After an unlink the link stays where it is, since it already points at the successor; two
// removed hooks in a row are therefore both caught. It must run only when no RunHooks call still
// stands on a record.
void UnlinkRemovedHooks() {
    for (hookinfo **link = &Hooks; *link;) {
        hookinfo *hook = *link;
        if (hook->removed) {
            *link = hook->next;
            FreeMemory(hook);
        } else {
            link = &hook->next;
        }
    }
    HooksRemovedInRun = false;
}

// The array always has three slots, but argc says how many of them count; callers fill the rest
// with NULL.
int CallForeign(void *callback, void *a, void *b, void *c, int argc) {
    void *args[] = {a, b, c};
    return CallForeignFunction(callback, argc, args);
}

// Widening through intptr_t keeps the sign, so that -1 fills the whole pointer-sized argument.
void *IntArg(int value) {
    return reinterpret_cast<void *>(static_cast<intptr_t>(value));
}

// Calls one hook; true when the run ends here, with its result in *result.
bool RunHook(hookinfo *hook, vmstateinfo *vm, void *object, int value, int *result) {
    switch (hook->type) {
        case HOOK_POLL:
            for (;;) {
                // A foreign hook cannot be called here and answers 0 for ever: one call is its whole turn.
                int answer = hook->foreign ? CallForeign(reinterpret_cast<void *>(hook->poll), hook->userdata,
                                                         nullptr, nullptr, 1)
                                           : CallPluginCallback(hook->poll, hook->userdata);
                // A poll hook is asked again until its answer is not 0. Answers 0, 0, 7 end the
                // run with 7; an answer of -1 ends it with 0. Either way the hooks after it are
                // not called.
                if (answer != 0) {
                    *result = answer == -1 ? 0 : answer;
                    return true;
                }
                // The hook may have removed or disabled itself during the call. Reading its record
                // is still valid, because RunHooks keeps removed hooks allocated until the run
                // ends.
                if (hook->foreign || hook->removed || hook->disabled) return false;
            }
        case HOOK_EVENTPUMP:
            *result = hook->foreign
                          ? CallForeign(reinterpret_cast<void *>(hook->pump), vm, hook->userdata, nullptr, 2)
                          : CallPluginCallback(hook->pump, vm, hook->userdata);
            // The first pump with a non-zero result ends the run and supplies its result; 0 passes
            // the turn to the next pump.
            return *result != 0;
        case HOOK_TYPE2:
        case HOOK_TEXTMODE: {
            hookvaluefunc call = hook->type == HOOK_TYPE2 ? hook->value2 : hook->value3;
            if (hook->foreign)
                CallForeign(reinterpret_cast<void *>(call), IntArg(value), hook->userdata, nullptr, 2);
            else
                CallPluginCallback(call, value, hook->userdata);
            // Notifications reach every matching hook: what the callback returns is dropped and
            // the run goes on.
            return false;
        }
        default:
            if (hook->foreign)
                CallForeign(reinterpret_cast<void *>(hook->drop), object, IntArg(value), hook->userdata, 3);
            else
                CallPluginCallback(hook->drop, object, value, hook->userdata);
            return false;
    }
}

}  // namespace

// ---- Hooks ----

hookinfo *AddHook(int type, void *callback, void *userdata, int foreign) {
    if (type < HOOK_POLL || type > HOOK_DROPFILE || !callback) return nullptr;
    auto *hook = static_cast<hookinfo *>(AllocateMemory(sizeof(hookinfo), 1));
    if (!hook) return nullptr;
    hook->type = type;
    hook->foreign = foreign;
    hook->userdata = userdata;
    switch (type) {
        case HOOK_POLL:
            hook->poll = reinterpret_cast<hookpollfunc>(callback);
            break;
        case HOOK_EVENTPUMP:
            hook->pump = reinterpret_cast<hookvmfunc>(callback);
            break;
        case HOOK_TYPE2:
            hook->value2 = reinterpret_cast<hookvaluefunc>(callback);
            break;
        case HOOK_TEXTMODE:
            hook->value3 = reinterpret_cast<hookvaluefunc>(callback);
            break;
        default:
            hook->drop = reinterpret_cast<hookobjectfunc>(callback);
            break;
    }
    // Appending at the tail makes hooks run in order of registration. A hook added by a callback
    // during a run lies ahead of the walk, so that same run still reaches it if the type matches.
    hookinfo **link = &Hooks;
    while (*link)
        link = &(*link)->next;
    *link = hook;
    return hook;
}

// A pointer that is not in the list is ignored, and the search compares addresses without reading
// the record.
void SetHookDisabled(hookinfo *hook, int disabled) {
    if (hookinfo **link = FindHookLink(hook)) (*link)->disabled = disabled;
}

void RemoveHook(hookinfo *hook) {
    hookinfo **link = FindHookLink(hook);
    if (!link) return;
    if (HookRuns > 0) {
        // A run may stand on this hook or hold it as its next one: unlink once every run has ended.
        hook->removed = 1;
        HooksRemovedInRun = true;
        return;
    }
    *link = hook->next;
    FreeMemory(hook);
}

// Uses the same conditions as RunHooks, so a hook that only waits to be unlinked does not count.
bool HasHooks(int type) {
    for (const hookinfo *h = Hooks; h; h = h->next) {
        if (h->type == type && !h->disabled && !h->removed) return true;
    }
    return false;
}

int RunHooks(vmstateinfo *vm, int type, void *object, int value) {
    // Ends the run also when a hook's error unwinds it, so that hooks removed meanwhile are freed.
    struct runscope {
        runscope() { HookRuns++; }
        ~runscope() {
            // Only the outermost run unlinks. If a hook starts a second run, HookRuns goes from 2
            // to 1 when that ends, and the outer walk can still read its current record.
            if (--HookRuns == 0 && HooksRemovedInRun) UnlinkRemovedHooks();
        }
    } run;
    int result = 0;
    // The next pointer is read after the callback has returned, which is why RemoveHook must not
    // free records during a run.
    for (hookinfo *hook = Hooks; hook; hook = hook->next) {
        if (hook->type != type || hook->disabled || hook->removed) continue;
        if (RunHook(hook, vm, object, value, &result)) break;
    }
    return result;
}

void FreeHooks() {
    while (hookinfo *hook = Hooks) {
        Hooks = hook->next;
        FreeMemory(hook);
    }
    // Marked hooks were freed along with the others, so nothing is left to unlink.
    HooksRemovedInRun = false;
}

// ---- Capability lists ----

loaderentryinfo **GetLoaderList(uint32_t capability) {
    int i = CapabilityIndex(capability);
    return i < 0 ? nullptr : &CapabilityLists[i];
}

// An unknown capability is reported before the applet's version is checked. The plug-in is not
// looked up first, so adding it twice gives it two nodes.
int AddPluginToCapability(plugininfo *plugin, uint32_t capability) {
    loaderentryinfo **head = GetLoaderList(capability);
    if (!head) return ERR_WRONGUSAGE;
    if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
    return AppendPluginNode(head, plugin);
}

// Works on any list of this node type. When memory runs out the list is unchanged.
int AppendPluginNode(loaderentryinfo **head, plugininfo *plugin) {
    auto *node = static_cast<loaderentryinfo *>(AllocateMemory(sizeof(loaderentryinfo), 1));
    if (!node) return ERR_MEM;
    node->plugin = plugin;
    while (*head)
        head = &(*head)->next;
    *head = node;
    return 0;
}

loaderentryinfo **GetLoadedPluginList() {
    return &LoadedPlugins;
}

// The walk does not stop at the first match, so every node of the plug-in goes, duplicates
// included. A NULL link, as GetLoaderList gives for an unknown capability, does nothing.
void RemovePluginNode(loaderentryinfo **link, const plugininfo *plugin) {
    while (link && *link) {
        loaderentryinfo *node = *link;
        if (node->plugin == plugin) {
            *link = node->next;
            FreeMemory(node);
        } else {
            link = &node->next;
        }
    }
}

void RemovePluginFromCapability(plugininfo *plugin, uint32_t capability) {
    RemovePluginNode(GetLoaderList(capability), plugin);
}

uint32_t *PluginCapabilityWord(plugininfo *plugin, uint32_t capability) {
    // PLUGINCAPS_VECTOR has a flags word but no entry in CapabilityBits, so it is handled before
    // the table lookup; without this its flags could be neither set nor read.
    if (capability == PLUGINCAPS_VECTOR) return &plugin->extensions[5];
    int i = CapabilityIndex(capability);
    return i < 0 ? nullptr : &plugin->capabilityflags[UseIndex[i]];
}

// A capability without a flags word is ignored and still gives 0; for a known one the whole word
// is replaced, not merged with the old flags.
int SetPluginCapabilityFlags(plugininfo *plugin, uint32_t capability, uint32_t flags) {
    if (uint32_t *word = PluginCapabilityWord(plugin, capability)) *word = flags;
    return 0;
}

uint32_t GetPluginCapabilityFlags(const plugininfo *plugin, uint32_t capability) {
    const uint32_t *word = PluginCapabilityWord(const_cast<plugininfo *>(plugin), capability);
    return word ? *word : 0;
}

int WaitsForActivation(const plugininfo *plugin, uint32_t capability) {
    // Both parts must hold: once the plug-in is activated the answer is 0, even though the flag
    // stays set.
    return (GetPluginCapabilityFlags(plugin, capability) & PLUGINUSE_AFTERACTIVATION) && !plugin->activated;
}

// Frees the nodes only, not the plug-in records they point at. Every head ends up NULL, so the
// lists can be filled again.
void FreeCapabilityLists() {
    for (loaderentryinfo *&head : CapabilityLists) {
        while (loaderentryinfo *node = head) {
            head = node->next;
            FreeMemory(node);
        }
    }
    while (loaderentryinfo *node = LoadedPlugins) {
        LoadedPlugins = node->next;
        FreeMemory(node);
    }
}

}  // namespace qv

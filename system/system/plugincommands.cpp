// The plug-in commands: listing, loading, asking for and switching off plug-ins, through the plug-in host.
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/requiretags.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/system/commands.h"
#include "system/system/pluginhost.h"

namespace qv {

// All entries start as null, and each command tests its own entry before the call. Without a
// plug-in host the commands thus still give a defined answer.
pluginhostopsinfo PluginHostOps = {};

namespace {

constexpr size_t NAMESIZE = 256;

// The copy belongs to the caller; null means that the memory ran out.
char *CopyText(const char *text) {
    size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(AllocateMemory(n, 0));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// The options table at index 2: version, revision, skiprequire, and every other field as a tag (string
// keys, string or number values). 0, ERR_WRONGUSAGE or ERR_MEM; *tags is complete either way.
int ReadLoadOptions(vmstateinfo *vm, int *version, int *revision, int *skiprequire, plugintaginfo **tags) {
    // Walks the table once and sorts each field either into one of the three numbers or onto the
    // end of the tag list. The caller owns the list and must free it on failure as well.
    plugintaginfo **tail = tags;
    // A nil key starts the walk. Each step takes the key on top and leaves the next key and its
    // value.
    PushNil(vm);
    while (GetNextTableEntry(vm, 2)) {
        int keytype = GetValueType(vm, -2), valuetype = GetValueType(vm, -1);
        if (keytype != VT_STRING || (valuetype != VT_STRING && valuetype != VT_NUMBER)) {
            // Removes both key and value, because the walk ends here.
            SetStackTop(vm, GetStackTop(vm) - 2);
            return ERR_WRONGUSAGE;
        }
        // The key is known to be a string by now. Converting a number key in place would change it
        // on the stack and upset the next step of the walk.
        const char *key = GetStringValue(vm, -2);
        int *known = !std::strcmp(key, "version")       ? version
                     : !std::strcmp(key, "revision")    ? revision
                     : !std::strcmp(key, "skiprequire") ? skiprequire
                                                        : nullptr;
        if (known) {
            *known = TruncateSaturated(GetNumberValue(vm, -1));
        } else {
            // The block has to start out zeroed: next ends the list, and only one of number and
            // string is filled in below.
            auto *tag = static_cast<plugintaginfo *>(AllocateMemory(sizeof(plugintaginfo), 1));
            // The tag is linked before its texts are copied, so one left half filled by a failed
            // copy is still on the list for the caller to free.
            if (tag) *tail = tag, tail = &tag->next;
            if (!tag || !(tag->name = CopyText(key))) {
                SetStackTop(vm, GetStackTop(vm) - 2);
                return ERR_MEM;
            }
            // Numbers stay numbers: GetStringValue would turn the value on the stack into a string.
            if (valuetype == VT_NUMBER) {
                tag->number = GetNumberValue(vm, -1);
            } else if (!(tag->string = CopyText(GetStringValue(vm, -1)))) {
                SetStackTop(vm, GetStackTop(vm) - 2);
                return ERR_MEM;
            }
        }
        // Removes the value only. The key must stay, since the next step continues from it.
        SetStackTop(vm, GetStackTop(vm) - 1);
    }
    return 0;
}

int SetDisabled(vmstateinfo *vm, int disabled) {
    CheckArgs(vm, 1, 1, 0, 0);
    char name[NAMESIZE];
    CopyString(name, sizeof name, CheckStringArg(vm, 1, nullptr));
    // The host compares module names without the extension, so the name is cut at its stem:
    // "demo.qvp" is looked up as "demo".
    name[PluginStemLength(name)] = 0;
    // With no host no plug-in can be known, so the answer is the same as for an unknown name.
    int error = PluginHostOps.setdisabled ? PluginHostOps.setdisabled(name, disabled) : ERR_FINDPLUGIN;
    if (error) SetErrorString(name);
    return error;
}

// name with ".qvp" appended unless it ends in it; ERR_WRONGUSAGE when it does not fit.
int FileName(const char *name, char *buffer, size_t size) {
    if (!WithPluginExtension(name, buffer, size)) {
        SetErrorString(name);
        return ERR_WRONGUSAGE;
    }
    return 0;
}

}  // namespace

int SysGetPlugins(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // Without a host the script gets an empty table, not an error, so a loop over the result
    // simply does nothing.
    if (!PluginHostOps.listplugins) {
        PushNewTable(vm);
        return 1;
    }
    // The host pushes the table itself, and on an error it has pushed nothing.
    if (int error = PluginHostOps.listplugins(vm)) return error;
    return 1;
}

int SysDisablePlugin(vmstateinfo *vm) {
    if (int error = SetDisabled(vm, 1)) return error;
    return 0;
}

int SysEnablePlugin(vmstateinfo *vm) {
    if (int error = SetDisabled(vm, 0)) return error;
    return 0;
}

int SysLoadPlugin(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 6, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    int version = 0, revision = 0, skiprequire = 0;
    plugintaginfo *tags = nullptr;
    int error = 0;
    // A nil second argument counts as left out, and all three numbers then stay 0.
    if (GetStackTop(vm) >= 2 && GetValueType(vm, 2) != VT_NIL) {
        // No tag exists yet at this point, so returning directly leaves nothing to free.
        if (GetValueType(vm, 2) != VT_TABLE) return ERR_WRONGUSAGE;
        error = ReadLoadOptions(vm, &version, &revision, &skiprequire, &tags);
    }
    char file[NAMESIZE];
    // From here each step runs only while error is 0, so that every path reaches the freeing of
    // the tags.
    if (!error) error = FileName(name, file, sizeof file);
    if (!error)
        error = PluginHostOps.loadplugin
                    ? PluginHostOps.loadplugin(vm, file, version, revision, skiprequire, tags)
                    : ERR_DLOPEN;
    // Names the file only when there is no host. With a host, the message text is left to the
    // host.
    if (error == ERR_DLOPEN && !PluginHostOps.loadplugin) SetErrorString(file);
    // The tags are freed after success too, so the host may not keep pointers into them.
    FreeRequireTags(tags);
    return error;
}

int SysHavePlugin(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    int version = GetOptionalIntegerArg(vm, 2, 0), revision = GetOptionalIntegerArg(vm, 3, 0);
    char file[NAMESIZE];
    int available = 0, ready = 0;
    // A name that does not fit, or a missing host, is not an error: both answers simply stay 0.
    if (FileName(name, file, sizeof file) == 0 && PluginHostOps.haveplugin)
        PluginHostOps.haveplugin(file, version, revision, &available, &ready);
    PushNumber(vm, available);
    PushNumber(vm, ready);
    return 2;
}

}  // namespace qv

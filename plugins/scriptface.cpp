// What the system library's plug-in commands ask of the manager: the plug-in list as a table, the
// disabled flags, loading by script and the question whether a plug-in is there.
#include <cstdlib>
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "plugins/manager.h"

namespace qv {

namespace {

// A plug-in's text in the program's encoding; a conversion that fails leaves it as it is.
void SetTextField(vmstateinfo *vm, const char *key, const char *text) {
    if (!text) text = "";
    char *converted = nullptr;
    // Converts only when the text's encoding and the program's differ. Plain ASCII is valid UTF-8,
    // so it stays as it is in UTF-8 mode and passes through the Latin-1 conversion otherwise.
    const bool utf8 = ValidateUTF8(text, std::strlen(text), nullptr);
    if (UTF8Mode && !utf8) converted = ConvertToUTF8(text);
    if (!UTF8Mode && utf8) converted = ConvertToLatin1(text);
    SetTableFieldString(vm, key, converted ? converted : text);
    // The converted copy belongs to this function; it is null when nothing was converted.
    FreeMemory(converted);
}

// Expects the table on top of the stack; below the pushed key and value it is at -3.
void SetNumberField(vmstateinfo *vm, const char *key, double number) {
    PushString(vm, key);
    PushNumber(vm, number);
    SetTableValueRaw(vm, -3);
}

}  // namespace

// Leaves the new table on the stack for the caller. The numbering starts at 0 and counts loaded
// plug-ins only, so listed files cause no gaps.
int ListPlugins(vmstateinfo *vm) {
    PushNewTable(vm);
    int index = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        if (!n->handle) continue;
        const plugininfo *p = GetPluginInfo(n->handle);
        PushNumber(vm, index++);
        PushNewTable(vm);
        SetNumberField(vm, "version", p->version);
        SetNumberField(vm, "revision", p->revision);
        SetNumberField(vm, "capabilities", p->capabilities);
        SetTextField(vm, "name", p->name);
        SetTextField(vm, "author", p->author);
        SetTextField(vm, "description", p->description);
        SetTextField(vm, "copyright", p->copyright);
        SetTextField(vm, "url", p->url);
        SetTextField(vm, "date", p->date);
        SetTextField(vm, "settings", p->settings);
        SetTextField(vm, "helpfile", p->helpfile);
        // Stored without conversion, unlike the descriptive texts.
        SetTableFieldString(vm, "modulename", p->modulename ? p->modulename : "");
        SetNumberField(vm, "disabled", p->disabled);
        SetTextField(vm, "path", n->path);
        PushString(vm, "filetypes");
        PushNewTable(vm);
        int t = 0;
        for (const pluginfiletypeinfo *f = p->filetypes; f; f = f->next) {
            PushNumber(vm, t++);
            PushNewTable(vm);
            SetNumberField(vm, "type", f->type);
            SetTextField(vm, "name", f->name);
            SetTextField(vm, "extensions", f->extensions);
            SetTextField(vm, "mimetype", f->mimetype);
            SetNumberField(vm, "formatid", f->formatid);
            SetNumberField(vm, "flags", f->flags);
            SetTableValueRaw(vm, -3);
        }
        // The first store puts the file types into the plug-in's table, the second puts that table
        // under its number in the result.
        SetTableValueRaw(vm, -3);
        SetTableValueRaw(vm, -3);
    }
    return 0;
}

int SetPluginDisabled(const char *name, int disabled) {
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        if (!n->handle) continue;
        plugininfo *p = GetPluginInfo(n->handle);
        // A plug-in without a module name cannot be addressed and is passed over. The match
        // ignores case.
        if (p->modulename && CompareNoCase(p->modulename, name) == 0) {
            p->disabled = disabled;
            return 0;
        }
    }
    return ERR_FINDPLUGIN;
}

int LoadPluginByScript(vmstateinfo *vm, const char *file, int version, int revision, int skiprequire,
                       plugintaginfo *tags) {
    pluginnodeinfo *node = nullptr;
    int error = LoadPluginFile(file, 1, &node);
    if (error == 0) {
        // Only a fresh load needs this; a plug-in known already had its features registered when
        // it was loaded.
        if (int registered = RegisterPluginFeatures(vm, node)) return registered;
    } else if (error == ERR_USERABORT) {
        // Known already: a second load of an active plug-in is refused.
        if (skiprequire || (node && node->activated)) {
            SetErrorString(GetDisplayFilePart(file));
            return ERR_PLUGINDOUBLET;
        }
    } else {
        return error;
    }
    // Reached after a fresh load, or for a plug-in that is loaded but not yet active. The run-time
    // flag makes a postponed library enter its constants and commands together.
    return ActivatePlugin(vm, GetDisplayFilePart(file), version, revision, skiprequire, 1, tags, nullptr);
}

void HavePluginFile(const char *file, int version, int revision, int *available, int *ready) {
    *available = *ready = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        // Both spellings count: "_blur.qvp" finds the node "blur.qvp", and "_x.qvp" finds a node
        // whose own name kept a "_" because its file is "__x.qvp".
        if (CompareNoCase(n->name, PluginNodeName(file)) != 0 && CompareNoCase(n->name, file) != 0) continue;
        if (!n->handle) {
            *available = 1;
            return;
        }
        const plugininfo *p = GetPluginInfo(n->handle);
        // A loaded 1.5 satisfies 1.4 and 1.5 but not 1.6 or 2.0. When it is too old both outputs
        // stay 0, and no later node is looked at.
        if (p->version > version || (p->version == version && p->revision >= revision))
            *available = *ready = 1;
        return;
    }
}

}  // namespace qv

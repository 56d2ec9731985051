// Making the declared objects: the required plug-ins activated, then every object of kernel/declared.h
// turned into a call of its library's command.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/declared.h"

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// Answers of a plug-in's activation that the displays follow.
enum : uint32_t { PLUGINANSWER_HIDE = 0x1, PLUGINANSWER_SYSTEMSCALE = 0x2, PLUGINANSWER_SMOOTHSCALE = 0x4 };

// Services of the libraries above the kernel that making the declared objects uses. Every entry may be
// NULL; the stand-in behaviour in brackets is used then.
struct declaredservicesinfo {
    // Activates a plug-in by file name, at least version.revision, with its tags; *answer gets the plug-in's
    // answer flags (PLUGINANSWER_*). 0 or an error code. [no plug-ins: ERR_FINDPLUGIN with the name]
    int (*activateplugin)(vmstateinfo *vm, const char *name, int version, int revision, plugintaginfo *tags,
                          uint32_t *answer);
    // Builds the application's icon images from the applet's icon table; 0 or an error code. [0]
    int (*buildapplicationicons)(vmstateinfo *vm);
    // Opens the built-in default font as the current font; 0 or an error code. [0]
    int (*opendefaultfont)(vmstateinfo *vm);
    // Pushes the applet's preferences table, or nil when it has no preferences file; 0 or an error code
    // (nothing pushed then). [nil]
    int (*pushpreferences)(vmstateinfo *vm);
    // Writes a gradient into the table on top as prefix + "style", "startcolor", "endcolor", "angle",
    // "centerx", "centery", "balance", "border" and, with colour stops, "colors". [nothing]
    void (*pushgradientfields)(vmstateinfo *vm, const char *prefix, const qvgradientinfo *gradient);
    // Frees the images that shared loads cached. [nothing]
    void (*freeimagecache)();
};
extern declaredservicesinfo DeclaredServices;

// Set while the required plug-ins are activated before the declared objects are made; the plug-in manager
// reads it.
extern int PluginActivationPhase;

// Turns every declared object into a call of its library's command (by its global name, with the id, the
// file and an option table) after activating the required plug-ins of the REQUIREPLUGINS option and of the
// applet; displays are made last, then the warnings are printed. The records are freed when all are made.
// 0, or the first error, with the command's name and the declaration's line as the error's function and
// line (the records are then left to the shutdown); the main chunk's function, when the caller has it on
// top of the stack, gives the source in which the include table places that line.
int CreateDeclaredObjects(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet);

// The ":::chunk" name of an object's linked data: its name as display name, in the object's host file (or
// clargs' applet path). 1, or 0 when it does not fit.
int MakeDeclaredObjectFileName(const clargsinfo *clargs, const declaredobjectinfo *object, char *buffer,
                               size_t size);

// The tags that the REQUIRETAGS text gives plugin: groups "name[tag=value,...]", the first whose name
// begins plugin's name (case-insensitive) supplies them. Values "true" and "false" give 1 and 0, a text
// that reads completely as a number that number, anything else (a quoted text without its quotes) a string.
// 0 with *tags the list (NULL when no group matches; FreeRequireTags), ERR_REQUIRETAGFMT for a malformed
// group before or at the matching one, ERR_MEM.
int FindRequireTags(const char *text, const char *plugin, plugintaginfo **tags);
void FreeRequireTags(plugintaginfo *tags);

// Pushes a menu tree as one table per level: an array from 0 of {[0] = label when present, "flags", "id"
// and "hotkey" when present, [1] = the submenu's table}.
void PushMenuTree(vmstateinfo *vm, const qvos_menutreeinfo *tree);
// Sets key of the table on top to an array from 0 of {"type", "x", "y", "width", "height"}.
void PushRegionList(vmstateinfo *vm, const char *key, int count, const qvreginfo *regions);

// Frees the name and the payload of a declared object (tag list, menu tree, icon images with their file
// names, directory tree, or the payload block); the caller frees the record itself.
void FreeDeclaredObject(declaredobjectinfo *object);
// Frees every record of the list from first on.
void FreeDeclaredObjectList(declaredobjectinfo *first);

}  // namespace qv

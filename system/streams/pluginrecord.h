// The plug-in record as the loader chains read it, and the list of loaded plug-ins.
// stand-in (kernel/standins.h): the plug-in host owns the record and the loaded list; until it exists,
// whoever loads plug-ins (tests) sets the list.
#pragma once
#include <cstdint>

namespace qv {

struct imageloaderfuncs;
struct imagesaverfuncs;
struct soundloaderfuncs;

struct plugininfo {
    plugininfo *nextloaded;  // the loaded list, load order
    const char *name;        // module name, compared case-insensitively
    uint32_t capabilities;   // PLUGINCAPS_ bits
    int32_t disabled;
    int32_t afteractivation;  // serves only once activated
    int32_t activated;
    int32_t namedonly;  // serves only requests whose list names it
    int32_t version, revision;
    const imageloaderfuncs *image;  // capability 4
    const imagesaverfuncs *saver;   // image savers
    void *userdata;
    const soundloaderfuncs *sound;  // capability 16
    int32_t callkind;               // 2: foreign calling convention, never called on this platform
};

plugininfo *GetLoadedPlugins();
void SetLoadedPlugins(plugininfo *head);

}  // namespace qv

// The plug-in record as the loader chains read it, and the list of loaded plug-ins.
// stand-in (kernel/standins.h): the plug-in host owns the record and the loaded list; until it exists,
// whoever loads plug-ins (tests) sets the list.
#pragma once
#include <cstdint>

namespace qv {

struct imageloaderfuncs;
struct imagesaverfuncs;
struct soundloaderfuncs;
struct videoloaderfuncs;
struct animloaderfuncs;
struct pathextentsinfo;
struct drawpathinfo;
struct translatepathinfo;
struct enginestyleinfo;

// The eight operations of a vector engine (capability 0x20), in the order plug-ins resolve them
// (draw/vector/vectorengine.h has the records). Slots 6 and 7 are filled but never called.
struct vectorenginefuncs {
    void (*GetPathExtents)(pathextentsinfo *request);
    int32_t (*DrawPath)(drawpathinfo *request);  // 1 drawn, 0 failed
    void (*TranslatePath)(translatepathinfo *request);
    void (*GetCurrentPoint)(const void *stream, const enginestyleinfo *style, double *x, double *y);
    void *(*CreateVectorFont)(void *face);  // an FT_Face of an inbuilt font; the engine's handle or NULL
    void (*FreeVectorFont)(void *handle);
    void *(*OpenFont)(const void *data, int32_t length);
    void (*CloseFont)(void *handle);
};
struct displayadapterinfo;
struct audioadapterinfo;
struct samplesaverfuncs;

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
    vectorenginefuncs vector;       // capability 0x20; its flags word (bit 0: origin convention) is kept by
                                    // GetPluginCapabilityFlags
    // Display and requester adapters: the operation table the loader filled, and what the host stored
    // when the plug-in installed itself (its adapter flags, pixel format and two further parameters).
    const displayadapterinfo *adapter;
    uint32_t adapterflags;
    int32_t adapterformat;
    int64_t adapterparams[2];
    const samplesaverfuncs *samplesaver;  // PLUGINCAPS_SAVESAMPLE: formats and the saving entry point
    audioadapterinfo *audio;  // the audio-adapter operations, and what the host stores at registration
    const videoloaderfuncs *video;  // capability 64
    const animloaderfuncs *anim;    // capability 8 (media/anim/animplugin.h)
};

plugininfo *GetLoadedPlugins();
void SetLoadedPlugins(plugininfo *head);

}  // namespace qv

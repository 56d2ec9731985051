// The plug-in record as the player's code reads it: the interface's own record (sdk/qvplugin.h),
// and views of its entry-point groups as the operation structs of the features that call them. A group's
// slots are contiguous in the record and in its struct; each struct's header pins its size.
#pragma once
#include <cstdint>

#include "sdk/qvplugin.h"

namespace qv {

struct imageloaderfuncs;
struct soundloaderfuncs;
struct videoloaderfuncs;
struct animloaderfuncs;
struct fileadapterfuncs;
struct diradapterfuncs;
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
static_assert(sizeof(vectorenginefuncs) == 8 * sizeof(void *));

namespace detail {
template <typename T>
T *GroupView(pluginentry *first) {
    return reinterpret_cast<T *>(first);
}
template <typename T>
const T *GroupView(const pluginentry *first) {
    return reinterpret_cast<const T *>(first);
}
}  // namespace detail

inline imageloaderfuncs *ImageLoaderFuncs(plugininfo *p) {
    return detail::GroupView<imageloaderfuncs>(&p->IsImage);
}
inline const imageloaderfuncs *ImageLoaderFuncs(const plugininfo *p) {
    return detail::GroupView<imageloaderfuncs>(&p->IsImage);
}
inline soundloaderfuncs *SoundLoaderFuncs(plugininfo *p) {
    return detail::GroupView<soundloaderfuncs>(&p->OpenStream);
}
inline const soundloaderfuncs *SoundLoaderFuncs(const plugininfo *p) {
    return detail::GroupView<soundloaderfuncs>(&p->OpenStream);
}
inline vectorenginefuncs *VectorEngineFuncs(plugininfo *p) {
    return detail::GroupView<vectorenginefuncs>(&p->GetPathExtents);
}
inline const vectorenginefuncs *VectorEngineFuncs(const plugininfo *p) {
    return detail::GroupView<vectorenginefuncs>(&p->GetPathExtents);
}
inline videoloaderfuncs *VideoLoaderFuncs(plugininfo *p) {
    return detail::GroupView<videoloaderfuncs>(&p->OpenVideo);
}
inline const videoloaderfuncs *VideoLoaderFuncs(const plugininfo *p) {
    return detail::GroupView<videoloaderfuncs>(&p->OpenVideo);
}
inline animloaderfuncs *AnimLoaderFuncs(plugininfo *p) {
    return detail::GroupView<animloaderfuncs>(&p->OpenAnim);
}
inline const animloaderfuncs *AnimLoaderFuncs(const plugininfo *p) {
    return detail::GroupView<animloaderfuncs>(&p->OpenAnim);
}
inline fileadapterfuncs *FileAdapterFuncs(plugininfo *p) {
    return detail::GroupView<fileadapterfuncs>(&p->FOpen);
}
inline const fileadapterfuncs *FileAdapterFuncs(const plugininfo *p) {
    return detail::GroupView<fileadapterfuncs>(&p->FOpen);
}
inline diradapterfuncs *DirAdapterFuncs(plugininfo *p) {
    return detail::GroupView<diradapterfuncs>(&p->OpenDir);
}
inline const diradapterfuncs *DirAdapterFuncs(const plugininfo *p) {
    return detail::GroupView<diradapterfuncs>(&p->OpenDir);
}

}  // namespace qv

// The anim-loader entry points of a plug-in (capability PLUGINCAPS_ANIM) and the records they exchange.
// Plug-ins are C: the layouts are fixed.
#pragma once
#include <cstdint>

namespace qv {

// Zeroed before OpenAnim; the plug-in fills the outs.
struct AnimOpenRecord {
    int32_t width, height;  // out
    int32_t reserved;
    int32_t frames;    // out
    int32_t hasalpha;  // out
    int32_t pad0;
    const char *adapter;  // in: the file-adapter list
    int32_t flags;        // in: ANIMOPEN_LOADTRANSPARENCY
    int32_t pad1;
};
static_assert(sizeof(AnimOpenRecord) == 40);
enum : int32_t { ANIMOPEN_LOADTRANSPARENCY = 1 };

// Zeroed before LoadFrame.
struct AnimLoadRecord {
    uint64_t reserved0[2];
    int32_t loadalpha;  // in
    int32_t hasalpha;   // out: the frame's alpha bytes are meaningful
    uint64_t reserved1;
    int32_t flags;
    int32_t pad;
};
static_assert(sizeof(AnimLoadRecord) == 40);

struct animloaderfuncs {
    void *(*OpenAnim)(const char *name, AnimOpenRecord *record);  // the plug-in's handle or NULL
    // Width x height pixels 0xAARRGGBB, top row first, given back with FreeFrame; NULL on failure.
    uint32_t *(*LoadFrame)(void *handle, int32_t frame, AnimLoadRecord *record);
    void (*FreeFrame)(void *handle, uint32_t *pixels);
    int32_t (*GetFrameDelay)(void *handle, int32_t frame);  // milliseconds
    void (*CloseAnim)(void *handle);
};
static_assert(sizeof(animloaderfuncs) == 5 * sizeof(void *));

}  // namespace qv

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

// The frame handed to an anim-saver plug-in's WriteAnimFrame.
struct AnimFrameRecord {
    const void *pixels;       // ARGB words, or one palette index a pixel
    const uint32_t *palette;  // 256 colours for palette frames, else NULL
    int32_t rowlength;        // bytes: width x 4, or width for palette frames
    int32_t colorcount;       // palette frames, else 0
    int32_t transparentpen;   // with ANIMFRAME_PEN
    int32_t delay;            // milliseconds
    int32_t flags;            // ANIMFRAME_*
    int32_t formatid;
};
static_assert(sizeof(AnimFrameRecord) == 40);
enum : int32_t { ANIMFRAME_ALPHA = 1, ANIMFRAME_PEN = 2 };
// Flags of a saver format row and of BeginAnimStream.
enum : uint32_t { ANIMSAVER_TRUECOLOUR = 1, ANIMSAVER_ALPHA = 4 };
enum : int32_t { ANIMSTREAM_PALETTE = 1, ANIMSTREAM_ALPHA = 4 };

struct animsaverfuncs {
    // The plug-in's stream handle or NULL.
    void *(*BeginAnimStream)(const char *name, int32_t width, int32_t height, int32_t flags, int32_t quality,
                             int32_t fps);
    int (*WriteAnimFrame)(void *handle, const AnimFrameRecord *record);  // 0 on failure
    void (*FinishAnimStream)(void *handle);
};

}  // namespace qv

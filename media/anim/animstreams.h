// Writing anim files: a writer chosen by format (GIF, motion-JPEG AVI), fed frames of bitmaps, behind both
// SaveAnim (every frame of an anim) and the anim streams scripts fill frame by frame.
#pragma once
#include <cstdint>

#include "images/animrecord.h"
#include "kernel/objects.h"

namespace qv {

struct bitmapinfo;

constexpr int32_t ANIMSTREAM = 52;
enum : int32_t { ANMFMT_GIF = 0, ANMFMT_MJPEG = 1 };

struct plugininfo;

// A writer of one anim file and the frame size it takes.
struct animoutputinfo {
    int32_t format;
    int32_t width, height;
    void *writer;             // gifwriterinfo, aviwriterinfo or the saver plug-in's stream handle
    uint8_t *indices;         // palette frames: width x height
    const plugininfo *saver;  // formats of anim-saver plug-ins
    int32_t paletteframes;    // the saver takes palette frames
    int32_t alphaframes;      // the saver is sent alpha bytes
};

// The options of SaveAnim, BeginAnimStream and WriteAnimFrame.
struct animsaveinfo {
    int32_t dither = 0, colors = 256, transparency = -1, optimize = 1, quality = 90, fps = 25, usealpha = 0;
    int32_t delay = 0, x = 0, y = 0;
};

// Opens the writer: GIF, AVI, or the first enabled anim-saver plug-in that lists the format. 0,
// ERR_UNKNOWNANMOUT (no writer for the format), ERR_SAVERALPHA (usealpha for a saver format without
// alpha), ERR_SAVEANIM (the saver refused), ERR_MEM or the writer's error.
int32_t OpenAnimOutput(const char *file, int32_t format, int32_t width, int32_t height, const animsaveinfo &o,
                       animoutputinfo *out);
// Writes a frame of the output's size (mask and alpha may be NULL) with its delay in milliseconds: palette
// frames are reduced to at most o.colors colours (the transparent colour, -1 none, as its own pen). 0 or
// an error code (ERR_SAVEANIM when a saver plug-in refuses the frame).
int32_t WriteAnimOutputFrame(animoutputinfo *out, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                             int32_t delay, const animsaveinfo &o);
// Finishes the file and frees the writer. 0 or the writer's error.
int32_t CloseAnimOutput(animoutputinfo *out);

// SaveAnim: every frame of the anim at its display size. 0 or an error code; the file keeps what was
// written when a frame fails.
int32_t SaveAnimFile(animinfo *anim, const char *file, int32_t format, const animsaveinfo &o);

struct animstreaminfo {
    objectheaderinfo header;
    animstreaminfo *next;
    animoutputinfo output;
    int32_t usealpha;
};
extern animstreaminfo *AnimStreamList;

// A new stream under *id (an automatic id gets the record's address; an explicit one closes the stream of
// that id first). 0, ERR_WRONGUSAGE (a size below 1, an empty name) or OpenAnimOutput's error.
int32_t BeginAnimStream(const char *file, qvidinfo *id, int32_t width, int32_t height, int32_t format,
                        const animsaveinfo &o);
// 0, ERR_FINDARRAY or ERR_FINDANIMSTREAM naming the number.
int32_t FindAnimStream(const qvidinfo *id, animstreaminfo **stream);
// The brush's planes as a frame of the stream at o.x, o.y: the brush itself when it fills the frame, else
// composed on a frame filled with the transparent colour (black without one). 0 or an error code; a failed
// frame leaves the stream open.
int32_t WriteAnimStreamFrame(animstreaminfo *stream, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                             int32_t width, int32_t height, const animsaveinfo &o);
// Finishes the stream's file and frees it. 0, the finish's error, or the lookup's.
int32_t CloseAnimStream(const qvidinfo *id);
void CloseAllAnimStreams();

}  // namespace qv

// The anim reader chain: one handle over whichever decoder reads an anim file (plug-ins first, then the
// built-in IFF ANIM, GIF and AVI readers chosen by the file's first 12 bytes, then the platform's slot).
#pragma once
#include <cstdint>

namespace qv {

struct plugininfo;

enum : int32_t {
    ANIMREADER_IFF = 1,
    ANIMREADER_GIF = 2,
    ANIMREADER_AVI = 3,
    ANIMREADER_NATIVE = 4,
    ANIMREADER_PLUGIN = 5,
};

struct animreaderinfo {
    void *state;  // the decoder's, or the plug-in's handle
    int32_t kind;
    plugininfo *plugin;  // kind 5
};

// Opens name through the chain the loader list admits. 0 with the outs set (loader: NULL for the built-in
// readers, the value 1 for the platform's, else the plug-in; may be NULL), or ERR_READFILE (the file name in
// the error string), ERR_SEEKFILE, ERR_READ, ERR_MEM or ERR_OPENANIM2 (the file name in the error string;
// also for a file that holds no frame).
int32_t OpenAnimReader(const char *name, const char *loaders, const char *adapter, int32_t deinterlace,
                       int32_t loadtransparency, animreaderinfo **reader, int32_t *width, int32_t *height,
                       int32_t *frames, int32_t *hasalpha, const void **loader);
// Frame index's pixels (width x height 0xAARRGGBB, given back with FreeReaderFrame) or NULL; hasalpha
// becomes non-zero when the alpha bytes are meaningful.
uint32_t *LoadReaderFrame(animreaderinfo *reader, int32_t index, int32_t loadalpha, int32_t *hasalpha);
void FreeReaderFrame(animreaderinfo *reader, uint32_t *pixels);
// Milliseconds.
int32_t GetReaderFrameDelay(animreaderinfo *reader, int32_t index);
// Closes the decoder and frees the handle; NULL is allowed.
void CloseAnimReader(animreaderinfo *reader);
// 1 when the file opens as an anim and is not a GIF of one frame, else 0.
int32_t ProbeAnimFile(const char *name, const char *loaders, const char *adapter);
int32_t IsIFFAnimReader(const animreaderinfo *reader);

}  // namespace qv

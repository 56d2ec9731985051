// The anim reader chain and the dispatch of its operations by reader kind.
#include "media/anim/animreader.h"

#include <cstring>

#include "graphics/codecs/gifreader.h"
#include "graphics/codecs/iffanim.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animplugin.h"
#include "media/anim/avireader.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// The platform's own anim loader: this platform has none, so "native" opens nothing.
void *OpenNativeAnim(const char *, const char *) {
    // Returning NULL makes the chain fall through to its final ERR_OPENANIM2, so no reader of kind
    // ANIMREADER_NATIVE comes into being here and the three stubs below only keep the dispatch
    // switches complete.
    return nullptr;
}
uint32_t *LoadNativeAnimFrame(void *, int32_t) {
    return nullptr;
}
int32_t GetNativeAnimFrameDelay(void *, int32_t) {
    return 0;
}
void CloseNativeAnim(void *) {}

// A plug-in of the foreign calling convention would be called through CallForeignFunction, which cannot
// call on this platform: such plug-ins open nothing.
int32_t OpenThroughPlugins(const char *name, const char *loaders, const char *adapter,
                           int32_t loadtransparency, animreaderinfo *r, int32_t *width, int32_t *height,
                           int32_t *frames, int32_t *hasalpha) {
    // The list pointer itself may be NULL, which counts as an empty list.
    loaderentryinfo **list = GetLoaderList(PLUGINCAPS_ANIM);
    for (loaderentryinfo *node = list ? *list : nullptr; node; node = node->next) {
        plugininfo *plugin = node->plugin;
        if (SkipLoaderEntry(plugin, PLUGINCAPS_ANIM, loaders)) continue;
        // A fresh record for each plug-in, so values left by one that declined the file can't leak
        // into the next one's call.
        AnimOpenRecord record{};
        record.adapter = adapter;
        record.flags = loadtransparency ? ANIMOPEN_LOADTRANSPARENCY : 0;
        // The first plug-in to return a handle wins, so list order decides between two that read
        // the same format. The caller's outs are written only then.
        if (void *handle = AnimLoaderFuncs(plugin)->OpenAnim(name, &record)) {
            *r = {handle, ANIMREADER_PLUGIN, plugin};
            *width = record.width, *height = record.height, *frames = record.frames;
            *hasalpha = record.hasalpha;
            return 1;
        }
    }
    return 0;
}

// The built-in readers by the first 12 bytes. 0 with r->state set or left NULL (not an anim file of ours),
// or an error.
int32_t OpenInbuilt(const char *name, const char *adapter, int32_t deinterlace, int32_t loadtransparency,
                    animreaderinfo *r, int32_t *width, int32_t *height, int32_t *frames) {
    streaminfo *stream = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, adapter);
    if (!stream) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    // The signature is read and then the stream is rewound for the decoder, so a stream that can't
    // seek is refused before anything is consumed.
    if (IsStreamNoSeek(stream)) {
        CloseFileStream(stream);
        return ERR_SEEKFILE;
    }
    char magic[12];
    // A file shorter than 12 bytes ends here with ERR_READ, whatever its first bytes are; it is
    // not passed on as an unknown format.
    if (ReadStreamBytes(stream, magic, 12) != 12) {
        CloseFileStream(stream);
        return ERR_READ;
    }
    int32_t kind = 0;
    // Bytes 4 to 7 of the FORM and RIFF containers hold a size that differs from file to file, so
    // only bytes 0 to 3 and 8 to 11 are compared. The GIF test stops after the version digits and
    // ignores the letter that follows.
    if (std::memcmp(magic, "FORM", 4) == 0 && std::memcmp(magic + 8, "ANIM", 4) == 0)
        kind = ANIMREADER_IFF;
    else if (std::memcmp(magic, "GIF87", 5) == 0 || std::memcmp(magic, "GIF89", 5) == 0)
        kind = ANIMREADER_GIF;
    else if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "AVI ", 4) == 0)
        kind = ANIMREADER_AVI;
    // A failed rewind is treated like an unknown signature: the result is 0 with r->state still
    // NULL, and the chain goes on.
    if (!kind || SeekFileStream(stream, 0, 1) < 0) {
        CloseFileStream(stream);
        return 0;
    }
    // The decoders own the stream from here and close it when they fail.
    r->kind = kind;
    // Only the IFF reader takes deinterlace, and the AVI reader takes no transparency option
    // either. None of them reports alpha at opening, so hasalpha keeps the 0 set by OpenFromChain
    // and alpha is learned frame by frame.
    switch (kind) {
        case ANIMREADER_IFF:
            r->state = OpenIFFAnim(stream, deinterlace, width, height, frames, loadtransparency);
            break;
        case ANIMREADER_GIF:
            r->state = OpenGIFReader(stream, width, height, frames, 0, 0, loadtransparency);
            break;
        default:
            r->state = OpenAVIReader(stream, width, height, frames);
            break;
    }
    // Also reached when the decoder refused the file; the caller tells the cases apart by
    // r->state, not by this result or r->kind.
    return 0;
}

int32_t OpenFromChain(const char *name, const char *loaders, const char *adapter, int32_t deinterlace,
                      int32_t loadtransparency, animreaderinfo **out, int32_t *width, int32_t *height,
                      int32_t *frames, int32_t *hasalpha, const void **loader) {
    *out = nullptr;
    *frames = 0;
    *hasalpha = 0;
    AddNamedLoaders(loaders, PLUGINCAPS_ANIM);
    // The record must start cleared: OpenInbuilt can return 0 without touching r->state, which is
    // tested afterwards.
    auto *r = static_cast<animreaderinfo *>(AllocateMemory(sizeof(animreaderinfo), 1));
    if (!r) return ERR_MEM;
    if (OpenThroughPlugins(name, loaders, adapter, loadtransparency, r, width, height, frames, hasalpha)) {
        if (loader) *loader = r->plugin;
        *out = r;
        return 0;
    }
    if (IsLoaderSelected(loaders, "inbuilt", 1)) {
        // An error from the built-in step, such as an unreadable file, ends the whole chain, while
        // an unrecognised or refused file moves on to the next step.
        if (int32_t error =
                OpenInbuilt(name, adapter, deinterlace, loadtransparency, r, width, height, frames)) {
            FreeMemory(r);
            return error;
        }
        if (r->state) {
            if (loader) *loader = nullptr;
            *out = r;
            return 0;
        }
    }
    if (IsLoaderSelected(loaders, "native", 1)) {
        if (void *state = OpenNativeAnim(name, adapter)) {
            *r = {state, ANIMREADER_NATIVE, nullptr};
            if (loader) *loader = NativeLoaderHandle();
            *out = r;
            return 0;
        }
    }
    FreeMemory(r);
    SetErrorString(name);
    return ERR_OPENANIM2;
}

}  // namespace

int32_t OpenAnimReader(const char *name, const char *loaders, const char *adapter, int32_t deinterlace,
                       int32_t loadtransparency, animreaderinfo **out, int32_t *width, int32_t *height,
                       int32_t *frames, int32_t *hasalpha, const void **loader) {
    int32_t error = OpenFromChain(name, loaders, adapter, deinterlace, loadtransparency, out, width, height,
                                  frames, hasalpha, loader);
    // The frame count is checked here for whichever loader opened the file. With 0 frames the
    // reader is closed and the open fails; later loaders are not tried.
    if (error || *frames > 0) return error;
    // A file that holds no frame (a GIF of a screen without images) is no anim.
    CloseAnimReader(*out);
    *out = nullptr;
    SetErrorString(name);
    return ERR_OPENANIM2;
}

// The index goes to the decoder unchecked. loadalpha reaches plug-ins only, since the IFF and GIF
// readers got their transparency option at opening.
uint32_t *LoadReaderFrame(animreaderinfo *r, int32_t index, int32_t loadalpha, int32_t *hasalpha) {
    int32_t alpha = 0;
    uint32_t *pixels = nullptr;
    switch (r->kind) {
        case ANIMREADER_IFF:
            pixels = GetIFFAnimFrame(static_cast<iffanimreaderinfo *>(r->state), index, &alpha);
            break;
        case ANIMREADER_GIF:
            pixels = GetGIFFrame(static_cast<gifreaderinfo *>(r->state), index, &alpha);
            break;
        case ANIMREADER_AVI:
            pixels = ReadAVIFrame(static_cast<avireaderinfo *>(r->state), index);
            break;
        case ANIMREADER_NATIVE:
            pixels = LoadNativeAnimFrame(r->state, index);
            break;
        case ANIMREADER_PLUGIN: {
            AnimLoadRecord record{};
            record.loadalpha = loadalpha;
            pixels = AnimLoaderFuncs(r->plugin)->LoadFrame(r->state, index, &record);
            alpha = record.hasalpha;
            break;
        }
        default:
            break;
    }
    // A failed load reports no alpha, even if the decoder had already set its flag.
    if (hasalpha) *hasalpha = pixels ? alpha : 0;
    return pixels;
}

// Pixels must go back to whoever allocated them: a plug-in's through its own FreeFrame, the others
// through FreeMemory. Plug-in frames therefore have to be freed before CloseAnimReader, while the
// handle is still valid.
void FreeReaderFrame(animreaderinfo *r, uint32_t *pixels) {
    if (!pixels) return;
    if (r && r->kind == ANIMREADER_PLUGIN)
        AnimLoaderFuncs(r->plugin)->FreeFrame(r->state, pixels);
    else
        FreeMemory(pixels);
}

int32_t GetReaderFrameDelay(animreaderinfo *r, int32_t index) {
    switch (r->kind) {
        case ANIMREADER_IFF:
            return GetIFFAnimFrameDelay(static_cast<iffanimreaderinfo *>(r->state), index);
        case ANIMREADER_GIF:
            return GetGIFFrameDelay(static_cast<gifreaderinfo *>(r->state), index);
        case ANIMREADER_AVI:
            return GetAVIFrameDelay(static_cast<avireaderinfo *>(r->state), index);
        case ANIMREADER_NATIVE:
            return GetNativeAnimFrameDelay(r->state, index);
        case ANIMREADER_PLUGIN:
            return AnimLoaderFuncs(r->plugin)->GetFrameDelay(r->state, index);
        default:
            return 0;
    }
}

// The decoder is closed before the record is freed, because its state pointer and plug-in live in
// that record. The caller's pointer is dangling afterwards.
void CloseAnimReader(animreaderinfo *r) {
    if (!r) return;
    switch (r->kind) {
        case ANIMREADER_IFF:
            CloseIFFAnim(static_cast<iffanimreaderinfo *>(r->state));
            break;
        case ANIMREADER_GIF:
            CloseGIFReader(static_cast<gifreaderinfo *>(r->state));
            break;
        case ANIMREADER_AVI:
            CloseAVIReader(static_cast<avireaderinfo *>(r->state));
            break;
        case ANIMREADER_NATIVE:
            CloseNativeAnim(r->state);
            break;
        case ANIMREADER_PLUGIN:
            AnimLoaderFuncs(r->plugin)->CloseAnim(r->state);
            break;
        default:
            break;
    }
    FreeMemory(r);
}

int32_t ProbeAnimFile(const char *name, const char *loaders, const char *adapter) {
    animreaderinfo *r = nullptr;
    int32_t width, height, frames, hasalpha;
    if (OpenAnimReader(name, loaders, adapter, 0, 0, &r, &width, &height, &frames, &hasalpha, nullptr))
        return 0;
    // Taken before the close, which frees r. The test goes by reader kind: a one-frame GIF read by
    // the built-in reader gives 0, but the same file opened by a plug-in, or an AVI of one frame,
    // gives 1.
    const int32_t single = r->kind == ANIMREADER_GIF && frames == 1;
    CloseAnimReader(r);
    return !single;
}

int32_t IsIFFAnimReader(const animreaderinfo *r) {
    // True only for the built-in IFF reader; an IFF anim opened by a plug-in has kind
    // ANIMREADER_PLUGIN and gives 0, as does NULL.
    return r && r->kind == ANIMREADER_IFF;
}

}  // namespace qv

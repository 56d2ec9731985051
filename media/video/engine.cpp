// Opening and closing videos: the decoder chain (plug-ins, the built-in reader, the platform back end), the
// engine record with its locks and buffers, and the player operations that only read the handle.
#include <cstring>

#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "kernel/vm/errorslots.h"
#include "media/video/cdxl.h"
#include "media/video/videoengine.h"
#include "media/video/videointernal.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Tried by OpenThroughDecoders after the plug-ins. It is never null, because SetBuiltinVideoReader
// puts the CDXL reader back when it is given null.
const videoloaderfuncs *BuiltinReader = GetCDXLReader();
// Stays null until SetNativeVideoDecoder is called; while it is null the chain ends with the
// built-in reader.
const videoloaderfuncs *NativeDecoder = nullptr;

// A tag for the handle's loader field, not an address to read through. DumpVideoObject compares
// that field with the same literal 1 to turn such videos away, so both places must change
// together.
const void *NativeLoader() {
    return reinterpret_cast<const void *>(uintptr_t(1));
}

// Also runs for an engine whose set-up stopped half way, so some of these may never have been
// created. SetUpEngine does not create the two packet queue mutexes at all.
void FreeEngineLocks(videoengineinfo *e) {
    FreeMutex(e->audioqueue.mutex);
    FreeMutex(e->videoqueue.mutex);
    FreeMutex(e->queuemutex);
    FreeMutex(e->decodemutex);
    FreeMutex(e->suspendmutex);
    FreeSignal(e->flushsignal);
    FreeMutex(e->refreshmutex);
    FreeMutex(e->flushmutex);
    FreeMutex(e->channelmutex);
    FreeMutex(e->feedmutex);
    FreeSignal(e->feedsignal);
}

// Frees the decoder record but does not close the decoder: CloseVideoDecoder has to come first, or
// the open handle is lost with the record.
void FreeEngineRecord(videoengineinfo *e) {
    FreeEngineLocks(e);
    FreeMemory(e->scratch);
    FreeMemory(e->scalecolumns);
    FreeMemory(e->scalerows);
    FreeMemory(e->rgbbuffer);
    FreeMemory(e->holdbuffer);
    FreeMemory(e->savedframe);
    FreeMemory(e->grabbuffer);
    FreeMemory(e->decodebuffer);
    FreeMemory(e->decoder);
    // The record was built by placement new in raw memory, so its destructor is called by hand
    // before that memory goes.
    e->~videoengineinfo();
    FreeMemory(e);
}

// Before each open attempt: a clean record that names the adapter, with the file size unknown (-2).
void ResetOpenInfo(videoopeninfo *info, const char *adapter) {
    std::memset(info, 0, sizeof *info);
    // A decoder that leaves -2 here makes SetUpEngine work out the size itself, while -1 is taken
    // as the final answer "unknown".
    info->filesize = -2;
    info->adapter = adapter;
}

// The first decoder of the chain that takes the file, into the decoder record; 1 when one did.
int OpenThroughDecoders(videodecoderinfo *d, const char *name, const char *loaders, const char *adapter,
                        videoopeninfo *info) {
    AddNamedLoaders(loaders, PLUGINCAPS_VIDEO);
    loaderentryinfo **list = GetLoaderList(PLUGINCAPS_VIDEO);
    for (loaderentryinfo *node = list ? *list : nullptr; node; node = node->next) {
        plugininfo *plugin = node->plugin;
        if (SkipLoaderEntry(plugin, PLUGINCAPS_VIDEO, loaders)) continue;
        // The record is shared by all attempts, and a decoder that refused the file may already
        // have written to it.
        ResetOpenInfo(info, adapter);
        if (void *handle = VideoLoaderFuncs(plugin)->OpenVideo(name, info)) {
            *d = {plugin, handle, VIDEODECODER_PLUGIN, VideoLoaderFuncs(plugin)};
            return 1;
        }
    }
    if (IsLoaderSelected(loaders, "inbuilt", 1)) {
        ResetOpenInfo(info, adapter);
        if (void *handle = BuiltinReader->OpenVideo(name, info)) {
            *d = {nullptr, handle, VIDEODECODER_BUILTIN, BuiltinReader};
            return 1;
        }
    }
    // The platform's decoder last.
    if (NativeDecoder && IsLoaderSelected(loaders, "native", 1)) {
        ResetOpenInfo(info, adapter);
        if (void *handle = NativeDecoder->OpenVideo(name, info)) {
            *d = {nullptr, handle, VIDEODECODER_NATIVE, NativeDecoder};
            return 1;
        }
    }
    return 0;
}

// Gives -1 both for a file that cannot be opened and for one without a known size. OpenVideoHandle
// takes any negative result as unreadable.
int64_t StreamFileSize(const char *name, const char *adapter) {
    streaminfo *stream = OpenFileStream(name, 9, adapter);
    if (!stream) return -1;
    int64_t size = GetStreamSize(stream);
    CloseFileStream(stream);
    return size < 0 ? -1 : size;
}

// Steps 6 and 7 of the open: the decoder's results into the engine, then its locks and buffers.
int32_t SetUpEngine(videoengineinfo *e, const videoopeninfo *info, const char *name, const char *adapter) {
    // Checked before anything is sized from these numbers. An error return here or below cleans up
    // nothing: the caller closes the decoder and frees the record.
    if (!PictureSizeAllowed(info->width, info->height)) return ERR_LOADVIDEO;
    // Output starts at source size. While the two are equal, DecodeOneFrame lets an RGB decoder
    // write straight into the picture instead of the RGB buffer.
    e->sourcewidth = e->outputwidth = info->width;
    e->sourceheight = e->outputheight = info->height;
    e->duration = info->duration;
    e->frequency = info->frequency;
    e->channels = info->channels;
    e->seekbybytes = info->seekbybytes;
    e->byterate = info->byterate;
    e->rgboutput = info->rgboutput;
    e->seekable = (info->flags & VIDEOOPEN_SEEKABLE) ? 1 : 0;
    e->frameduration = info->frameduration;
    e->filesize = info->filesize;
    // Only seeking by bytes needs the size, as the base for a seek after the end of the file;
    // other videos are spared a second opening of the file.
    if (e->filesize == -2) e->filesize = info->seekbybytes ? StreamFileSize(name, adapter) : -1;
    e->nosound = info->channels == 0;
    // A silent video passes with any frequency. With sound, 2 channels at 44100 pass, but 6
    // channels, or 2 channels at frequency 0, refuse the whole video.
    if (!e->nosound && (info->channels < 1 || info->channels > 2 || info->frequency <= 0))
        return ERR_LOADVIDEO;
    // 0 is a real position, so -1 marks that no seek has stored a start yet.
    e->startposition = -1;
    e->audiochannel = -1;
    e->lastframepts = -10000;
    e->currentposition = -1;
    e->skipratio = 1.0;
    e->queuemutex = CreateMutex();
    e->decodemutex = CreateMutex();
    e->suspendmutex = CreateMutex();
    if (!e->queuemutex || !e->decodemutex || !e->suspendmutex) return ERR_SEMAPHORE;
    e->flushsignal = CreateSignal();
    if (!e->flushsignal) return ERR_SIGNAL;
    e->refreshmutex = CreateMutex();
    e->flushmutex = CreateMutex();
    e->channelmutex = CreateMutex();
    e->feedmutex = CreateMutex();
    if (!e->refreshmutex || !e->flushmutex || !e->channelmutex || !e->feedmutex) return ERR_SEMAPHORE;
    e->feedsignal = CreateSignal();
    if (!e->feedsignal) return ERR_SIGNAL;
    // Each row has room for 64 pixels more than the picture, matching the line size handed to RGB
    // decoders. A 320 by 200 video gets rows of 384 * 4 = 1536 bytes, 307200 bytes in all.
    if (e->rgboutput) {
        e->rgbbuffer =
            static_cast<uint32_t *>(AllocateMemory(size_t(info->width + 64) * size_t(info->height) * 4, 1));
        if (!e->rgbbuffer) return ERR_MEM;
    }
    return 0;
}

}  // namespace

// Affects later opens only, since an open video keeps the function table it was opened with in its
// decoder record. Null takes this step out of the chain.
void SetNativeVideoDecoder(const videoloaderfuncs *decoder) {
    NativeDecoder = decoder;
}

void SetBuiltinVideoReader(const videoloaderfuncs *reader) {
    BuiltinReader = reader ? reader : GetCDXLReader();
}

// Clearing the handle makes a second call harmless. The record itself stays allocated until
// FreeEngineRecord.
void CloseVideoDecoder(videodecoderinfo *d) {
    if (d && d->handle) d->funcs->CloseVideo(d->handle);
    if (d) d->handle = nullptr;
}

// On success the handle owns the engine, which owns the decoder record, and FreeVideoHandle
// releases all three. On failure everything is released here, *out stays null, and width, height,
// duration and seekable are not written.
int32_t OpenVideoHandle(const char *name, const char *loaders, const char *adapter, char *temppath,
                        videohandleinfo **out, int32_t *width, int32_t *height, int32_t *duration,
                        int32_t *seekable) {
    *out = nullptr;
    if (temppath) temppath[0] = 0;
    auto *h = static_cast<videohandleinfo *>(AllocateMemory(sizeof(videohandleinfo), 1));
    auto *e = static_cast<videoengineinfo *>(AllocateMemory(sizeof(videoengineinfo), 1));
    auto *d = static_cast<videodecoderinfo *>(AllocateMemory(sizeof(videodecoderinfo), 1));
    // The engine is still raw memory at this point, so it is freed without its destructor.
    if (!h || !e || !d) {
        FreeMemory(h);
        FreeMemory(e);
        FreeMemory(d);
        return ERR_MEM;
    }
    // The constructor runs before the first field is set; the decoder pointer must follow it, as
    // FreeEngineRecord frees the decoder through it on the failure paths.
    new (e) videoengineinfo();
    e->decoder = d;
    videoopeninfo info{};
    int32_t error;
    if (!OpenThroughDecoders(d, name, loaders, adapter, &info)) {
        SetErrorString(name);
        // No loader knows the file. Only the platform's decoder opens it as a stream itself, and one that
        // cannot be read at all is a read error there; without it the error stays that of the loaders.
        const bool native = IsLoaderSelected(loaders, "native", 1);
        error = native && StreamFileSize(name, adapter) < 0 ? ERR_READFILE : ERR_LOADVIDEO;
    } else {
        error = SetUpEngine(e, &info, name, adapter);
        // The file name goes only with the load error; failures to get memory, mutexes or signals
        // are not about the file.
        if (error == ERR_LOADVIDEO) SetErrorString(name);
        if (!error) {
            h->player = e;
            h->loader = d->kind == VIDEODECODER_NATIVE ? NativeLoader() : d->plugin;
            // The link back lets code that has only the engine, such as SetVideoStateByPlayer,
            // name the video.
            e->handle = h;
            *width = e->sourcewidth;
            *height = e->sourceheight;
            *duration = e->duration;
            *seekable = e->seekable;
            *out = h;
            return 0;
        }
        // Must precede FreeEngineRecord, which frees d.
        CloseVideoDecoder(d);
    }
    FreeEngineRecord(e);
    FreeMemory(h);
    return error;
}

// Runs the full open, so a file that a decoder accepts but SetUpEngine refuses, for its size or
// sound format, also gives 0.
int32_t ProbeVideoFile(const char *name, const char *loaders, const char *adapter) {
    videohandleinfo *h;
    int32_t w, hh, duration, seekable;
    char temp[1024];
    if (OpenVideoHandle(name, loaders, adapter, temp, &h, &w, &hh, &duration, &seekable)) return 0;
    FreeVideoHandle(h);
    if (temp[0]) std::remove(temp);
    return 1;
}

void FreeVideoEngine(videoengineinfo *e) {
    // The stop also rewinds through the decoder, so it has to come before the decoder is closed.
    if (e->refreshthread) StopVideoEngine(e, 1);  // no thread may outlive the record
    CloseVideoDecoder(e->decoder);
    FreeEngineRecord(e);
}

void FreeVideoHandle(videohandleinfo *h) {
    if (!h) return;
    if (h->player) FreeVideoEngine(h->player);
    FreeMemory(h);
}

// Does not check h, but may return null for a handle without a player; the grab and the dump test
// for that.
videoengineinfo *GetVideoEngine(videohandleinfo *h) {
    return h->player;
}

// Needs a handle with an open decoder, as nothing is checked on the way to its function table.
const char *GetVideoFormatName(videohandleinfo *h) {
    videodecoderinfo *d = GetVideoEngine(h)->decoder;
    return d->funcs->GetVideoFormat(d->handle);
}

int32_t GetVideoFrameCount(videohandleinfo *h) {
    videodecoderinfo *d = GetVideoEngine(h)->decoder;
    return d->funcs->GetVideoFrames(d->handle);
}

// With a layer set, a seek of the stopped video draws a frame into it; with null the seek only
// stores the position. StopVideoEngine can clear it again.
void SetVideoLayerTarget(videohandleinfo *h, void *layer) {
    if (videoengineinfo *e = GetVideoEngine(h)) e->layertarget = layer;
}

void SetVideoSpriteEntry(videohandleinfo *h, void *entry) {
    if (videoengineinfo *e = GetVideoEngine(h)) e->spriteentry = entry;
}

namespace {
videostatefunc StateKeeper = nullptr;
}  // namespace

void SetVideoStateKeeper(videostatefunc keeper) {
    StateKeeper = keeper;
}

// Does nothing until a keeper is set. The keeper gets the handle, not the engine.
void SetVideoStateByPlayer(videoengineinfo *e, int32_t state) {
    if (StateKeeper) StateKeeper(e->handle, state);
}

}  // namespace qv

// Decoding a stopped video on the script thread, without the playback threads: one frame for a brush or a
// layer (the grab), or every frame onto the display and into numbered picture files with the sound in a
// WAVE file (the dump).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "display/events/eventlib.h"
#include "graphics/bitmap.h"
#include "graphics/displaydispatch.h"
#include "graphics/loaders/imagefile.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/wavefile.h"
#include "media/video/videoengine.h"
#include "media/video/videointernal.h"
#include "records/display.h"

namespace qv {

namespace {

// Decodes a video packet into the engine's planes (RGB decoders into the RGB frame buffer); 1 for a frame.
// Decodes a video packet into the engine's planes (RGB decoders into the RGB frame buffer); 1 for a frame,
// with its time in seconds (-1 unknown) when asked.
int DecodeVideoPacket(videoengineinfo *e, void *packet, double *time = nullptr) {
    if (e->rgboutput) {
        e->planes[0] = reinterpret_cast<uint8_t *>(e->rgbbuffer);
        e->linesizes[0] = (e->sourcewidth + 64) * 4;
    }
    videoframeinfo frame{e->planes, e->linesizes, 0, 0, -1, -1};
    if (Decoder(e)->DecodeVideoFrame(DecoderHandle(e), packet, &frame) != 0) return 0;
    if (time) *time = frame.pts != -1 ? frame.pts : frame.dts;
    return 1;
}

// The decoded frame at source size as 0xAARRGGBB words, stride = source width.
void TakeDecodedFrame(videoengineinfo *e, uint32_t *target) {
    int32_t stride;
    CopyDecodedFrame(e, target, &stride);
    size_t count = size_t(e->sourcewidth) * size_t(e->sourceheight);
    for (size_t i = 0; i < count; i++)
        target[i] = __builtin_bswap32(target[i]);  // bytes A, R, G, B
}

// After a seek to position (ms): the frame shown at that time into the grab buffer. Up to count frames are
// decoded for decoders that land before the position; the frame whose successor starts after the position
// is kept, so a decoder that lands exactly gives its frame and not one count frames later. Frames without
// a time count only. 0, ERR_VIDEOFRAME, or the error of a reader that keeps failing.
int32_t GrabFrameAtTime(videoengineinfo *e, int32_t position, int32_t count) {
    const videoloaderfuncs *dec = Decoder(e);
    int32_t decoded = 0, failures = 0;
    bool have = false;
    while (decoded < count) {
        videopacketinfo p{};
        int32_t read = dec->NextPacket(DecoderHandle(e), &p);
        if (read == -1) break;
        // Nothing read this time: at the end of the file a decoder says so once before it gives the
        // frames its codec still holds.
        if (read < 0) {
            if (int32_t error = FailedPacketRead(read, &failures)) return error;
            continue;
        }
        failures = 0;
        double time = -1;
        bool frame = p.stream == 0 && DecodeVideoPacket(e, p.packet, &time);
        dec->FreePacket(p.packet);
        if (!frame) continue;
        // Past the position: the frame before it is the one shown then, unless there was none.
        if (time >= 0 && time * 1000.0 > position && have) break;
        TakeDecodedFrame(e, e->grabbuffer);
        have = true;
        decoded++;
        if (time >= 0 && time * 1000.0 > position) break;
    }
    return have ? 0 : ERR_VIDEOFRAME;
}

// The part of a source-size frame at x, y that the display shows: the skipped source columns and rows,
// the display position and the size (0 or less: nothing shows).
struct visiblearea {
    int32_t sx, sy, x, y, width, height;
};
visiblearea VisibleArea(const videoengineinfo *e, const displayarrayinfo *display, int32_t x, int32_t y) {
    visiblearea a{0, 0, x, y, 0, 0};
    if (!display) return a;
    if (a.x < 0) a.sx = -a.x, a.x = 0;
    if (a.y < 0) a.sy = -a.y, a.y = 0;
    a.width = std::min(e->sourcewidth - a.sx, display->width - a.x);
    a.height = std::min(e->sourceheight - a.sy, display->height - a.y);
    return a;
}

// The visible part of the working-format frame onto the display.
void ShowDumpedFrame(videoengineinfo *e, const uint32_t *frame, bitmapinfo *bitmap, displayarrayinfo *display,
                     const visiblearea &a) {
    if (a.width <= 0 || a.height <= 0) return;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(bitmap, 0, &lock)) return;
    ConvertVideoPixels(frame, lock.pixels, e->sourcewidth, e->sourceheight, e->sourcewidth, lock.rowstride,
                       lock.pixelformat);
    UnlockBitMapPixels(&lock);
    BlitBitMapToDisplay(bitmap, a.sx, a.sy, display, a.x, a.y, a.width, a.height, 0, 0,
                        DISPBLT_SCALEDSIZE | DISPBLT_NOVIDEOMASK, nullptr, nullptr, nullptr);
}

}  // namespace

int32_t GrabVideoFrame(videohandleinfo *h, int32_t position, int32_t mode, int32_t frames, int32_t keep,
                       uint32_t **pixels, int32_t *width, int32_t *height, int32_t *stride) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e) return ERR_WRONGUSAGE;
    int32_t wanted = position;
    if (e->played || (mode == 0 && wanted + 1 < e->grabcounter)) {
        RewindVideoDecoder(e);
        e->played = 0;
        e->grabcounter = 0;
    }
    if (!e->grabbuffer) {
        e->grabbuffer = static_cast<uint32_t *>(
            AllocateMemory(size_t(e->sourcewidth + 64) * size_t(e->sourceheight) * 4, 1));
        if (!e->grabbuffer) return ERR_MEM;
    }
    if (mode == 1) {
        if (SeekDecoderFromStart(e, position)) return ERR_SEEKRANGE;
        // Frames counted from a seek are no frame numbers: the next grab by number starts over.
        e->grabcounter = INT32_MAX;
        if (int32_t error = GrabFrameAtTime(e, position, position != 0 && frames > 1 ? frames : 1))
            return error;
    } else if (wanted + 1 != e->grabcounter) {
        const videoloaderfuncs *dec = Decoder(e);
        for (int32_t failures = 0;;) {
            videopacketinfo p{};
            int32_t read = dec->NextPacket(DecoderHandle(e), &p);
            int32_t error = read == -1 ? ERR_VIDEOFRAME : read < 0 ? FailedPacketRead(read, &failures) : 0;
            if (error) {
                // The buffer does not hold the last frame counted: the next grab starts over.
                e->grabcounter = INT32_MAX;
                return error;
            }
            if (read < 0) continue;
            failures = 0;
            bool found = false;
            if (p.stream == 0 && DecodeVideoPacket(e, p.packet)) found = e->grabcounter++ == wanted;
            dec->FreePacket(p.packet);
            if (found) break;
        }
        TakeDecodedFrame(e, e->grabbuffer);
    }
    if (!keep) e->rewindneeded = 1;
    *pixels = e->grabbuffer;
    *width = e->sourcewidth;
    *height = e->sourceheight;
    *stride = e->sourcewidth;
    return 0;
}

int32_t DumpVideoObject(vmstateinfo *vm, videohandleinfo *h, displayarrayinfo *display, int32_t x, int32_t y,
                        const char *prefix, int32_t format, const char *extension) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e || h->loader == reinterpret_cast<const void *>(uintptr_t(1))) return ERR_WRONGUSAGE;
    visiblearea area = VisibleArea(e, display, x, y);
    bitmapinfo *bitmap = AllocPixelBitMap(e->sourcewidth, e->sourceheight, 0, nullptr);
    if (!bitmap) return ERR_BITMAP;
    size_t pixels = size_t(e->sourcewidth) * size_t(e->sourceheight);
    auto *frame = static_cast<uint32_t *>(AllocateMemory(pixels * 4, 0));
    auto *words = static_cast<uint32_t *>(AllocateMemory(pixels * 4, 0));
    if (!e->decodebuffer) e->decodebuffer = static_cast<uint8_t *>(AllocateMemory(VIDEO_DECODEBUFFER, 0));
    int32_t error = !frame || !words || !e->decodebuffer ? ERR_MEM : 0;
    wavewriterinfo *wave = nullptr;
    if (!error && prefix && !e->nosound) {
        std::string name = std::string(prefix) + ".wav";
        wavedatainfo fmt{e->channels, 16, e->frequency, 0, 0};
        error = OpenWaveWriter(name.c_str(), nullptr, &fmt, &wave);
    }
    // The decoder may stand anywhere after a grab: the dump starts at the beginning.
    if (!error) {
        RewindVideoDecoder(e);
        e->grabcounter = 0;
        e->rewindneeded = 0;
    }
    const videoloaderfuncs *dec = Decoder(e);
    for (int32_t count = 0, failures = 0; !error;) {
        videopacketinfo p{};
        int32_t read = dec->NextPacket(DecoderHandle(e), &p);
        if (read == -1) break;
        // A failed read gets no packet to free; the events are still served while it tries again.
        if (read >= 0) failures = 0;
        if (read < 0) {
            error = FailedPacketRead(read, &failures);
        } else if (p.stream == 0) {
            if (DecodeVideoPacket(e, p.packet)) {
                int32_t stride;
                CopyDecodedFrame(e, frame, &stride);
                ShowDumpedFrame(e, frame, bitmap, display, area);
                if (prefix) {
                    for (size_t i = 0; i < pixels; i++)
                        words[i] = __builtin_bswap32(frame[i]);
                    char name[1100];
                    std::snprintf(name, sizeof name, "%s%d.%s", prefix, count, extension);
                    // A picture that cannot be written ends the dump: going on would report success for
                    // a dump that wrote nothing.
                    error = WriteImageFile(format, words, e->sourcewidth, e->sourceheight, name, -1, 0, 90,
                                           256, 1);
                    count++;
                }
            }
        } else if (wave) {
            for (int32_t guard = 0; guard < 65536; guard++) {
                audioframeinfo f{e->decodebuffer, VIDEO_DECODEBUFFER, 0, 0, 0};
                dec->DecodeAudioFrame(DecoderHandle(e), p.packet, &f);
                if (f.produced > 0 && !error)
                    error = AppendWaveData(wave, e->decodebuffer, uint32_t(f.produced));
                if (f.finished || f.produced == -1) break;
            }
        }
        if (read >= 0) dec->FreePacket(p.packet);
        int code = 0;
        if (!error && vm && ProcessPendingEvents(vm, 2, &code)) {
            error = code;
            break;
        }
    }
    if (wave) {
        int32_t closed = CloseWaveWriter(wave);
        if (!error) error = closed;
    }
    // The next play starts from the beginning, and so does the next grab (every frame was decoded).
    e->rewindneeded = 1;
    e->grabcounter = INT32_MAX;
    FreePixelBitMap(bitmap);
    FreeMemory(frame);
    FreeMemory(words);
    return error;
}

}  // namespace qv

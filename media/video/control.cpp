// Stop, pause, resume, seek and volume of a video: handshakes with the playback threads through flags they
// poll, since those threads never block on the script thread.
#include <cstring>

#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "kernel/os/thread.h"
#include "kernel/os/timer.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/video/videointernal.h"
#include "records/display.h"

namespace qv {

namespace {

// The last guard of a handshake: the threads answer within a frame or two; this is far beyond that.
constexpr int32_t kHandshakeSteps = 500;  // 10 ms each

template <typename F>
void WaitHandshake(F done) {
    for (int32_t step = 0; step < kHandshakeSteps && !done(); step++)
        SleepThread(10);
}

void QuitThread(qvos_threadinfo *&thread, qvos_signalinfo *signal, qvos_mutex *mutex) {
    if (!thread) return;
    SignalThreadQuit(thread);
    if (signal && mutex) {
        LockMutex(mutex);
        SetSignal(signal);
        UnlockMutex(mutex);
    }
    FreeThread(thread);
    thread = nullptr;
}

// Reads packets until one video frame decodes into the last shown picture; 1 when one did. A reader that
// keeps failing ends the search with its error in *error, as the file's end does without one.
int DecodeOneFrame(videoengineinfo *e, int32_t *error) {
    const videoloaderfuncs *dec = Decoder(e);
    videopictureinfo *entry = &e->pictures[e->lastshown];
    int samesize = e->sourcewidth == e->outputwidth && e->sourceheight == e->outputheight;
    *error = 0;
    for (int32_t failures = 0;;) {
        videopacketinfo p{};
        int32_t r = dec->NextPacket(DecoderHandle(e), &p);
        if (r == -1) return 0;
        if (r < 0) {
            *error = FailedPacketRead(r, &failures);
            if (*error) return 0;
            continue;
        }
        failures = 0;
        if (p.stream != 0) {
            dec->FreePacket(p.packet);
            continue;
        }
        if (e->rgboutput) {
            e->planes[0] = reinterpret_cast<uint8_t *>(samesize ? entry->buffer : e->rgbbuffer);
            e->linesizes[0] = (e->sourcewidth + 64) * 4;
        }
        videoframeinfo frame{e->planes, e->linesizes, 0, 0, -1, -1};
        int32_t failed = dec->DecodeVideoFrame(DecoderHandle(e), p.packet, &frame);
        dec->FreePacket(p.packet);
        if (failed) continue;
        ConvertDecodedFrame(entry, e, 0);
        e->currentpts = frame.pts != -1 ? frame.pts : frame.dts != -1 ? frame.dts : 0;
        return 1;
    }
}

// A seek of an ended or held video: the frame at the target, at once. With a seek request made (requested)
// the sound feed of the held video may still be inside the sound decoder: the request's flush marker
// flushes it from the feed's own thread after the resume. An ended video's feed is idle.
int32_t SeekSynchronously(videoengineinfo *e, int64_t target, int32_t requested) {
    const videoloaderfuncs *dec = Decoder(e);
    dec->SeekVideo(DecoderHandle(e), target, e->seekbybytes);
    dec->FlushVideo(DecoderHandle(e));
    if (!e->nosound && !requested) dec->FlushAudio(DecoderHandle(e));
    int32_t error;
    if (!DecodeOneFrame(e, &error)) return error;
    OutputVideoFrame(e->display, &e->pictures[e->lastshown], e, 0);
    uint32_t *copy = e->holdbuffer;
    if (!e->hold) {
        // A saved frame made by a resize holds the picture at the output size of then, which may be
        // smaller than the source frame copied here: the copy always gets a buffer of its own.
        FreeMemory(e->savedframe);
        e->savedframe = copy = static_cast<uint32_t *>(
            AllocateMemory(size_t(e->sourcewidth + 64) * size_t(e->sourceheight) * 4, 0));
        if (!copy) return ERR_MEM;
    }
    int32_t stride;
    if (e->rgboutput) {
        int samesize = e->sourcewidth == e->outputwidth && e->sourceheight == e->outputheight;
        e->planes[0] =
            reinterpret_cast<uint8_t *>(samesize ? e->pictures[e->lastshown].buffer : e->rgbbuffer);
    }
    CopyDecodedFrame(e, copy, &stride);
    if (e->hold) {
        e->holdstride = stride;
    } else {
        e->savedwidth = e->sourcewidth;
        e->savedheight = e->sourceheight;
        e->savedstride = stride;
    }
    return 0;
}

// A stopped video layer: one frame at the position goes through the frame queue into the layer, and the
// next play starts there.
int32_t SeekStoppedLayer(videoengineinfo *e, int32_t position, const void *video) {
    displayarrayinfo *display = FindVideoLayerDisplay(video);
    if (!display) return ERR_INTERNAL;
    if (!display->framemutex) {
        display->framemutex = CreateMutex();
        if (!display->framemutex) return ERR_SEMAPHORE;
    }
    if (int32_t error = SeekDecoderFromStart(e, position)) return error;
    if (int32_t error = AllocVideoPictures(e, 1)) return error;
    e->lastshown = 0;
    int32_t error;
    if (DecodeOneFrame(e, &error)) OutputVideoFrame(display, &e->pictures[0], e, 0);
    FreeVideoPictures(e, 1);
    if (error) return error;
    // The decoder stands behind the frame: the next play seeks from the start again.
    e->startposition = position;
    e->lastplaytime = position;
    e->rewindneeded = 0;
    return 0;
}

}  // namespace

void RewindVideoDecoder(videoengineinfo *e) {
    Decoder(e)->SeekVideo(DecoderHandle(e), 0, e->seekbybytes);
    Decoder(e)->FlushVideo(DecoderHandle(e));
    Decoder(e)->FlushAudio(DecoderHandle(e));
}

void StopVideoEngine(videoengineinfo *e, int32_t clearlayer) {
    if (e->refreshthread) e->lastplaytime = GetVideoPlayTime(e->handle);
    QuitThread(e->refreshthread, e->refreshsignal, e->refreshmutex);
    QuitThread(e->decoderthread, e->feedsignal, e->feedmutex);
    if (e->serverthread) {
        SignalThreadQuit(e->serverthread);
        LockMutex(e->queuemutex);
        if (e->spacesignal) SetSignal(e->spacesignal);
        UnlockMutex(e->queuemutex);
    }
    QuitThread(e->serverthread, e->videoqueue.signal, e->videoqueue.mutex);
    QuitThread(e->audiothread, e->audioqueue.signal, e->audioqueue.mutex);
    if (audiochannelinfo *slot = e->audioslot) {
        if (!AudioAdapter && slot->converter) FreeVideoAudioChannel(slot, e->audioindex);
        ClearChannelSlot(slot);
        e->audioslot = nullptr;
    }
    FreeVideoPictures(e, 2);
    FreeMemory(e->savedframe);
    e->savedframe = nullptr;
    RemoveVideoFrames(e->display, e);
    EmptyVideoQueue(e, &e->videoqueue);
    if (!e->nosound) EmptyVideoQueue(e, &e->audioqueue);
    RewindVideoDecoder(e);
    if (clearlayer) e->layertarget = nullptr;
    e->display = nullptr;
}

void StopVideoHandle(videohandleinfo *h, displayarrayinfo *, int32_t clearlayer) {
    // The decoder is rewound, but a position a seek stored stays the start of the next play.
    StopVideoEngine(GetVideoEngine(h), clearlayer);
}

void PauseVideoHandle(videohandleinfo *h) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e->refreshthread) return;
    if (!e->holdbuffer) {
        e->holdbuffer = static_cast<uint32_t *>(
            AllocateMemory(size_t(e->sourceheight) * size_t(e->sourcewidth + 64) * 4, 1));
        if (!e->holdbuffer) return;
    }
    e->pausedseek = 0;
    e->holdserver = 0;
    e->holdrefresh = 0;
    e->holddecoder = 0;
    e->grabrequest = 1;
    WakeVideoDecoder(e);
    WaitHandshake([e] { return e->holdserver && e->holdrefresh && e->holddecoder; });
    RemoveVideoFrames(e->display, e);
    // The threads ran on to the frame they hold, and the main thread, waiting here, drew none of the pictures
    // shown meanwhile. The held frame goes on screen now: what is seen is what a resize or a redraw draws
    // again and what the resume goes on from.
    if (e->hold) {
        RebuildPictureFrom(e, e->holdbuffer, e->sourcewidth, e->sourceheight, e->holdstride);
        OutputVideoFrame(e->display, &e->pictures[e->lastshown], e, 0);
    }
}

void ResumeVideoHandle(videohandleinfo *h) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e->refreshthread || !e->hold) return;
    double now = VideoNow();
    e->frametimer = e->frametimer + (now + e->drift) - e->currentpts;
    e->drift = e->currentpts - now;
    e->driftset = 1;
    e->resumeflag = 1;
    e->pausedseek = 0;
    e->hold = 0;
    WakeVideoDecoder(e);
    LockMutex(e->videoqueue.mutex);
    if (e->videoqueue.signal) SetSignal(e->videoqueue.signal);
    UnlockMutex(e->videoqueue.mutex);
    // The refresh thread waits for its signal while paused; it is set after the flag, so it cannot be missed.
    LockMutex(e->refreshmutex);
    if (e->refreshsignal) SetSignal(e->refreshsignal);
    UnlockMutex(e->refreshmutex);
    WaitHandshake([e] { return !e->resumeflag; });
}

int32_t SeekVideoHandle(videohandleinfo *h, int32_t position, void *video) {
    videoengineinfo *e = GetVideoEngine(h);
    int32_t playing = e->refreshthread != nullptr;
    // After the end of file the pictures of the previous seek may never come; a request the decoder has not
    // taken yet is still waited for, or the new target would silently replace it.
    if (playing && !e->ended && !e->hold) {
        WaitHandshake([e] {
            if (e->endoffile) return e->seekrequest == 0;
            return e->seekstate == 0 && e->audioflush == 0 && e->refreshloops >= 10;
        });
    }
    if (!playing) {
        if (!e->layertarget) {
            e->startposition = position;
            e->lastplaytime = position;
            e->rewindneeded = 0;
            return 0;
        }
        return SeekStoppedLayer(e, position, video);
    }
    int64_t target = position;
    if (e->seekbybytes) {
        int64_t base;
        double current;
        if (e->endoffile && e->filesize >= 0) {
            base = e->filesize;
            current = e->duration / 1000.0;
        } else {
            base = e->currentposition;
            current = !e->nosound ? CurrentAudioTime(e)
                      : e->hold   ? e->currentpts.load()
                                  : VideoNow() + e->drift;
        }
        target = SeekByteTarget(e, position, base, current);
    }
    int32_t error = 0;
    // The refresh thread decides on the end under the same mutex: a video found ended gets no request (the
    // decoder thread would seek it too), and one given a request is not found ended.
    LockMutex(e->suspendmutex);
    const int32_t ended = e->ended;
    if (!ended) {
        e->seektarget = target;
        // Only the sound feed clears the flush flag: a video without sound must not wait for it. The output
        // is muted first, so that no sound from before the target is heard once the feed sees the flag.
        if (!e->nosound) {
            MuteVideoSoundForSeek(e);
            e->audioflush = 1;
        }
        e->seekstate = 1;
        e->seekrequest = 1;
        e->timefloor = position;
    }
    UnlockMutex(e->suspendmutex);
    if (!ended) WakeVideoDecoder(e);
    // What waits for the display is from before the target. Dropped first: the frame a seek of a held or
    // finished video shows goes through the same queue when the video plays into a layer.
    RemoveVideoFrames(e->display, e);
    if (ended || e->hold) error = SeekSynchronously(e, target, !ended);
    if (e->hold) {
        e->pausedseek = 1;
        e->pausedseekposition = position;
    } else if (ended) {
        // A finished video stands at the position, and its next play starts there. A seek the playing video
        // carries out is spent: after its end or a stop the next play starts from the beginning.
        e->startposition = position;
        e->endtime = position;
    }
    e->rewindneeded = 0;
    return error;
}

void SetVideoHandleVolume(videohandleinfo *h, int32_t volume) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e->nosound) SetVideoChannelVolume(e, volume, -1);
}

}  // namespace qv

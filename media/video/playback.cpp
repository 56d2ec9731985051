// Playing a video: the packet queues, the decoder, video server, refresh and audio server threads, the
// clocks that time each picture against the sound or the media clock, and the sound feed.
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/events/eventlib.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/signal.h"
#include "kernel/os/thread.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/util.h"
#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "media/video/videointernal.h"
#include "records/display.h"

namespace qv {

namespace {

constexpr int32_t kAudioQueueLimit = 81920;
constexpr int32_t kVideoQueueLimit = 1310720;
// Milliseconds a paused refresh thread waits for its signal (a day: the wait ends with the signal).
constexpr int32_t kHeldRefreshWait = 86400000;
// Milliseconds a thread with nothing due waits for its signal: the same day.
constexpr int32_t kIdleWait = 86400000;
// Milliseconds between the decoder thread's looks while a pause is being taken.
constexpr int32_t kPausingWait = 10;

void SignalQueue(videopacketqueue *q, int32_t end) {
    if (!q->mutex) return;
    LockMutex(q->mutex);
    if (end) q->end = 1;
    if (q->signal) SetSignal(q->signal);
    UnlockMutex(q->mutex);
}

int QueueEmpty(videopacketqueue *q) {
    if (!q->mutex) return 1;
    LockMutex(q->mutex);
    int empty = !q->first && !q->busy;
    UnlockMutex(q->mutex);
    return empty;
}

void AdvanceReadIndex(videoengineinfo *e) {
    LockMutex(e->queuemutex);
    e->readindex = (e->readindex + 1) % 2;
    e->picturecount = e->picturecount - 1;
    if (e->spacesignal) SetSignal(e->spacesignal);
    UnlockMutex(e->queuemutex);
}

// Decoder thread, step 1: a requested seek, then flush markers down both queues.
void PerformSeekRequest(videoengineinfo *e) {
    // First: with the end-of-file flag still set, the emptied queues would look like the video's end.
    e->endoffile = 0;
    Decoder(e)->SeekVideo(DecoderHandle(e), e->seektarget, e->seekbybytes);
    if (!e->nosound) {
        EmptyVideoQueue(e, &e->audioqueue);
        PutVideoPacket(&e->audioqueue, nullptr, 0, -1);
    }
    EmptyVideoQueue(e, &e->videoqueue);
    PutVideoPacket(&e->videoqueue, nullptr, 0, -1);
    e->seekrequest = 0;
}

// The picture clocks as they are at the start and after a flush.
void ResetPictureClocks(videoengineinfo *e) {
    e->currentposition = -1;
    e->lastframepts = -10000;
    e->lastframedelay = 0;
    e->frametimer = VideoNow();
    e->skipratio = 1.0;
    e->skipaccumulator = 0;
    e->audioended = 0;
    e->endsilence = 0;
    e->draintime = -1;
}

// The video server met a flush marker: the pictures still queued are shown at once, then the clocks start
// over.
void FlushPictures(videoengineinfo *e, qvos_threadinfo *thread) {
    Decoder(e)->FlushVideo(DecoderHandle(e));
    LockMutex(e->decodemutex);  // a resize must not free the pictures meanwhile
    LockMutex(e->queuemutex);
    e->pictures[0].displaytime = 0;
    e->pictures[1].displaytime = 0;
    while (e->picturecount > 0 && !CheckThreadQuit(thread))
        WaitSignal(e->spacesignal, e->queuemutex);
    UnlockMutex(e->queuemutex);
    UnlockMutex(e->decodemutex);
    ResetPictureClocks(e);
    e->seekstate = 2;
}

// A pause that comes after the last picture: the video server holds the picture shown last, at source
// size, as it would a freshly decoded one.
void HoldLastPicture(videoengineinfo *e) {
    videopictureinfo *p = &e->pictures[e->lastshown];
    if (e->holdbuffer && p->buffer)
        ResampleWorkingPixels(e, p->buffer, e->outputwidth, e->outputheight, p->stride, e->holdbuffer,
                              e->sourcewidth, e->sourceheight, e->sourcewidth);
    e->holdstride = e->sourcewidth;
    e->hold = 1;
    e->grabrequest = 0;
    WakeVideoRefresh(e);  // it may wait for a picture that will not come: the pause is its to mark too
}

std::atomic<videotestseam> TestSeam{nullptr};

void CallTestSeam(videoengineinfo *e, int32_t point) {
    if (videotestseam seam = TestSeam.load(std::memory_order_acquire)) seam(e, point);
}

// The output has taken the sound to its end: the feed has passed enough silence after it
// (VideoSoundDrainBytes).
bool SoundTakenToItsEnd(videoengineinfo *e) {
    const videoaudiobufferinfo *r = e->audiobuffer;
    return !e->nosound && e->audioended && r && e->endsilence >= VideoSoundDrainBytes(r);
}

// The sound queued before the end has gone to the output. An output that stalls holds the end back no
// longer than the play time of that silence and half a second more, in real time (the media clock may stand
// still with it).
bool VideoSoundDrained(videoengineinfo *e) {
    if (e->nosound || SoundTakenToItsEnd(e)) return true;
    const videoaudiobufferinfo *r = e->audiobuffer;
    const double now = double(GetMonotonicMicros()) / 1000000.0;
    if (e->draintime < 0) e->draintime = now;
    const double bytespersecond = double(e->channels) * e->frequency * 2;
    const double buffered = r && bytespersecond > 0 ? VideoSoundDrainBytes(r) / bytespersecond : 0;
    return now - e->draintime >= buffered + 0.5;
}

void CheckVideoEnd(videoengineinfo *e, double now) {
    if (!e->endoffile || e->ended) return;
    if (TestSeam.load(std::memory_order_relaxed) && QueueEmpty(&e->videoqueue) &&
        (e->nosound || QueueEmpty(&e->audioqueue)))
        CallTestSeam(e, VIDEOSEAM_ENDCHECK);
    // A paused video ends only once it has been resumed and played out.
    if (e->hold) {
        e->draintime = -1;
        return;
    }
    // A seek decides under the suspend mutex whether the video has ended: checked and set under it, the end
    // is never found with a seek asked for meanwhile (whose queues would then be taken for the end's).
    LockMutex(e->suspendmutex);
    int ending = !e->ended && !e->seekrequest && e->endoffile && QueueEmpty(&e->videoqueue) &&
                 (e->nosound || QueueEmpty(&e->audioqueue)) && VideoSoundDrained(e);
    if (ending) {
        // A sound that the output never took (it drained by the real-time fallback) was not heard: the video
        // still played to its last picture. One that it took was heard to its end, though the output's clock
        // may not have told of its last chunk yet. The time read never goes back, not even below a seek's
        // target the sound has not reached.
        double end = std::max(CurrentVideoTime(e, now), double(e->currentpts));
        if (SoundTakenToItsEnd(e)) end = std::max(end, e->audioclock.load());
        // Whole microseconds first: a sound of 3 s may add up to 2.9999999 s.
        e->endtime = std::max(e->timefloor.load(), TruncateSaturated(std::round(end * 1000000.0) / 1000.0));
        e->ended = 1;
    }
    // The video library may hand the player to a copy of its video meanwhile and rename it.
    const qvidinfo id = e->videoid;
    UnlockMutex(e->suspendmutex);
    if (!ending) return;
    // The state first: a script that handles the end event must find the video finished.
    SetVideoStateByPlayer(e, 4);
    if (SoundEventWanted(SOUNDEVENT_VIDEOEND)) PostAsyncEvent(ASYNC_VIDEOEND, &id, 0, 0, 0, 1);
}

// A seek was asked for and its flush marker has not reached the feed: the rest of a half-decoded packet, the
// decoded bytes not taken yet and what waits for the output are from before the seek's target.
void DropStaleVideoSound(videoengineinfo *e) {
    DropQueuedVideoSound(e);
    if (e->audiopacket) {
        Decoder(e)->FreePacket(e->audiopacket);
        e->audiopacket = nullptr;
        e->audioqueue.busy = 0;
    }
    e->packetfinished = 1;
    e->readposition = 0;
    e->fill = 0;
}

}  // namespace

void SetVideoTestSeam(videotestseam seam) {
    TestSeam.store(seam, std::memory_order_release);
}

double VideoNow() {
    return double(GetMediaClockMicros()) / 1000000.0;
}

// ---- Packet queues ----

int32_t PrepareVideoQueue(videopacketqueue *q) {
    if (!q->mutex) q->mutex = CreateMutex();
    return q->mutex ? 0 : ERR_SEMAPHORE;
}

void EmptyVideoQueue(videoengineinfo *e, videopacketqueue *q) {
    if (!q->mutex) return;
    LockMutex(q->mutex);
    for (videopacketnode *n = q->first, *next; n; n = next) {
        next = n->next;
        if (n->packet) Decoder(e)->FreePacket(n->packet);
        FreeMemory(n);
    }
    q->first = q->last = nullptr;
    q->size = 0;
    q->end = 0;
    UnlockMutex(q->mutex);
}

int32_t PutVideoPacket(videopacketqueue *q, void *packet, int32_t size, double pts) {
    auto *n = static_cast<videopacketnode *>(AllocateMemory(sizeof(videopacketnode), 1));
    if (!n) return ERR_MEM;
    n->packet = packet;
    n->size = size > 0 ? size : 0;
    n->pts = pts;
    LockMutex(q->mutex);
    if (q->last)
        q->last->next = n;
    else
        q->first = n;
    q->last = n;
    q->size = q->size + n->size;
    if (q->signal) SetSignal(q->signal);
    UnlockMutex(q->mutex);
    return 0;
}

int32_t GetVideoPacket(qvos_threadinfo *thread, videopacketqueue *q, void **packet, double *pts,
                       int32_t endaware) {
    LockMutex(q->mutex);
    for (;;) {
        if (videopacketnode *n = q->first) {
            q->first = n->next;
            if (!q->first) q->last = nullptr;
            q->size = q->size - n->size;
            q->busy = 1;
            *packet = n->packet;
            if (pts) *pts = n->pts;
            UnlockMutex(q->mutex);
            FreeMemory(n);
            if (q->feeder && q->feeder->feedwanted.exchange(0)) WakeVideoDecoder(q->feeder);
            return 1;
        }
        if (CheckThreadQuit(thread)) break;
        if (endaware && q->end) {
            UnlockMutex(q->mutex);
            return -2;
        }
        if (q->grabwatch && q->grabwatch->grabrequest && q->grabwatch->endoffile) {
            UnlockMutex(q->mutex);
            return -3;
        }
        WaitSignal(q->signal, q->mutex);
    }
    UnlockMutex(q->mutex);
    return -1;
}

void WakeVideoDecoder(videoengineinfo *e) {
    if (!e->feedmutex) return;
    LockMutex(e->feedmutex);
    SetSignal(e->feedsignal);
    UnlockMutex(e->feedmutex);
}

void WakeVideoRefresh(videoengineinfo *e) {
    LockMutex(e->refreshmutex);
    if (e->refreshsignal) SetSignal(e->refreshsignal);
    UnlockMutex(e->refreshmutex);
}

// ---- Clocks ----

double DecodedAudioTime(const videoengineinfo *e) {
    double rate = double(e->channels) * e->frequency * 2;
    return e->audioclock - double(e->fill - e->readposition) / rate;
}

double CurrentAudioTime(videoengineinfo *e) {
    const double decoded = DecodedAudioTime(e);
    videoaudiobufferinfo *r = e->audiobuffer;
    const double rate = double(e->channels) * e->frequency * 2;
    if (!r || rate <= 0) return decoded;
    if (AudioAdapter) {
        // The adapter tells nothing of its own buffer: only the queue it takes from is known, and of that
        // only what is not the silence fed after the sound's end.
        LockMutex(r->mutex);
        const int32_t queued = r->filled;
        UnlockMutex(r->mutex);
        return decoded - std::max(0, queued - e->endsilence.load()) / rate;
    }
    double frame, time, valid, least;
    LoadClockStamp(&r->clock, &frame, &time, &valid, &least);
    const int32_t mixrate = MixerRate();
    // The listener may have passed the stamp's frame: a sound that stands (a pause, its end) has not gone
    // further than the stamp's time.
    if (valid != 0 && mixrate > 0)
        return std::max(least, std::min(time, time - (frame - MixerHeardFrames()) / mixrate));
    // Nothing of this run of the sound has reached the output yet: it will begin with the chunks queued.
    // A chunk being filled, or taken by the output but not yet stamped, is counted in neither.
    const int32_t queued =
        r->ready[0].load(std::memory_order_relaxed) + r->ready[1].load(std::memory_order_relaxed);
    return std::min(r->runstart.load(), decoded - queued * (r->capacity / 2) / rate);
}

namespace {

double PictureTime(videoengineinfo *e, double now) {
    if (e->hold) return e->currentpts;
    if (!e->driftset) return e->playstart / 1000.0;
    return now + e->drift;
}

}  // namespace

double CurrentVideoTime(videoengineinfo *e, double now) {
    if (e->nosound) return PictureTime(e, now);
    const double sound = CurrentAudioTime(e);
    // Until its sound has been heard to the end, the video is where its sound is.
    if (!e->audioended || sound < e->audioclock) return sound;
    // Then the time the sound reached stays. Pictures that go on after it keep their own pace from there,
    // but their clock runs on (after a pause from where the pause held it) whether or not the pictures
    // keep up: it counts only up to the end of the last picture decoded. Once the pictures are over that is
    // the last one's end; a picture decoded late (a machine too slow for them) holds the time meanwhile,
    // instead of letting it run past the sound's end towards pictures that are not there.
    const double picture =
        std::min(PictureTime(e, now), std::max(e->videoclock.load(), e->currentpts.load()));
    return std::max(sound, picture);
}

double ComputePictureDelay(videoengineinfo *e, double pts, double now) {
    double delay = pts - e->lastframepts;
    if (delay <= 0 || delay >= 10)
        delay = e->lastframedelay;
    else
        e->lastframedelay = delay;
    e->lastframepts = pts;
    // Against a sound track that ended the clock stands still: the rest keeps its own pace. So do the
    // pictures from a seek's target until the feed has flushed the sound from before it: until then the
    // sound clock tells the old place, and pictures timed against it would rush on towards it.
    if (!e->nosound && !e->audioended && !e->audioflush) {
        double videotime = e->hold ? e->currentpts.load() : now + e->drift;
        double diff = videotime - CurrentAudioTime(e);
        if (std::fabs(diff) < 10) {
            double threshold = std::max(delay, 0.01);
            if (diff <= -threshold)
                delay = 0;
            else if (diff >= threshold)
                delay = 2 * delay;
        }
    }
    return delay;
}

namespace {

bool StaleBeforeSeek(videoengineinfo *e) {
    LockMutex(e->suspendmutex);
    const bool stale = e->seekstate == 1;
    UnlockMutex(e->suspendmutex);
    return stale;
}

}  // namespace

int32_t RefreshVideoStep(videoengineinfo *e, double now) {
    LockMutex(e->queuemutex);
    int32_t count = e->picturecount;
    if (count == 0) {
        UnlockMutex(e->queuemutex);
        return REFRESH_EMPTY;
    }
    int32_t index = e->readindex;
    videopictureinfo *entry = &e->pictures[index];
    double due = entry->displaytime;
    double next = count == 2 ? e->pictures[(index + 1) % 2].displaytime : due + e->videoclock - entry->pts;
    UnlockMutex(e->queuemutex);
    // A picture decoded before a seek the video server has not flushed yet shows the place the seek left: it
    // goes at once, unseen, and moves no clock. The seek sets its state under this mutex before it takes
    // the pictures waiting for the display off, so a picture output meanwhile is looked at again below.
    if (StaleBeforeSeek(e)) {
        AdvanceReadIndex(e);
        return REFRESH_DONE;
    }
    // Whole milliseconds up: a wait of 0 before a picture due within the next one would spin.
    if (due > now) return std::max(1, TruncateSaturated(std::ceil((due - now) * 1000.0)));
    e->late = 1;
    e->currentpts = entry->pts;
    e->drift = entry->pts - now;
    e->driftset = 1;
    e->currentposition = entry->position;
    int32_t three = 3;
    e->seekstate.compare_exchange_strong(three, 0);
    if (now > next) {
        e->skipratio = e->skipratio * 1.05;
        // A slow machine still shows about one picture a second.
        if ((now > next + 0.5 || count == 2) && now - e->lastshowntime < 1.0) {
            AdvanceReadIndex(e);
            return REFRESH_DONE;
        }
    }
    e->lastshowntime = now;
    LockMutex(e->suspendmutex);
    const bool stale = e->seekstate == 1;
    if (!stale) OutputVideoFrame(e->display, entry, e, 1);
    UnlockMutex(e->suspendmutex);
    if (!stale) e->lastshown = index;
    AdvanceReadIndex(e);
    e->late = 0;
    return REFRESH_DONE;
}

// ---- Threads ----

void VideoDecoderThread(void *argument) {
    qvos_threadinfo *thread = GetThreadFromArg(argument);
    InitThread();
    auto *e = static_cast<videoengineinfo *>(GetThreadUserData(thread));
    ReportThreadStarted(thread);
    while (!CheckThreadQuit(thread)) {
        if (e->seekrequest && !e->hold) {
            CallTestSeam(e, VIDEOSEAM_SEEK);
            PerformSeekRequest(e);
        }
        // Set before the queues are looked at: a packet taken after the look wakes the wait below.
        e->feedwanted = 1;
        const bool full = e->audioqueue.size > kAudioQueueLimit || e->videoqueue.size > kVideoQueueLimit;
        if (full || e->endoffile || e->hold) {
            SignalQueue(&e->videoqueue, e->endoffile);
            if (!e->nosound) SignalQueue(&e->audioqueue, e->endoffile);
            if (e->hold) e->holddecoder = 1;
            if (!full) e->feedwanted = 0;
            // Nothing to read for until a packet is taken, a seek, a resume or the quit; while a pause is
            // being taken the wait is short, so that the decoder marks itself held (and wakes the video
            // server after the end, which serves the pause).
            LockMutex(e->feedmutex);
            WaitSignalTimed(e->grabrequest && !e->hold ? kPausingWait : kIdleWait, e->feedsignal,
                            e->feedmutex, thread);
            UnlockMutex(e->feedmutex);
            continue;
        }
        e->feedwanted = 0;
        videopacketinfo p{};
        int32_t r = Decoder(e)->NextPacket(DecoderHandle(e), &p);
        if (r >= 0) {
            if (p.stream == 0)
                PutVideoPacket(&e->videoqueue, p.packet, p.size, p.pts);
            else if (!e->nosound)
                PutVideoPacket(&e->audioqueue, p.packet, p.size, p.pts);
            else
                Decoder(e)->FreePacket(p.packet);
        } else if (r == -1) {
            e->endoffile = 1;
            WakeVideoRefresh(e);
        }
    }
    WaitThreadEnd(thread);
}

namespace {

// Steps 4 to 15 of the video server for one packet; 0 to go on, -1 when asked to quit.
int32_t ServePacket(videoengineinfo *e, qvos_threadinfo *thread, void *packet) {
    const videoloaderfuncs *dec = Decoder(e);
    if (e->rgboutput) {
        e->planes[0] = reinterpret_cast<uint8_t *>(e->rgbbuffer);
        e->linesizes[0] = (e->sourcewidth + 64) * 4;
    }
    videoframeinfo frame{e->planes, e->linesizes, 0, 0, -1, -1};
    if (dec->DecodeVideoFrame(DecoderHandle(e), packet, &frame) != 0) return 0;
    double pts = frame.pts != -1 ? frame.pts : frame.dts != -1 ? frame.dts : 0;
    e->skipaccumulator += 1.0;
    if (e->skipratio > e->skipaccumulator) return 0;
    e->skipaccumulator -= std::max(e->skipratio.load(), 1.0);
    LockMutex(e->decodemutex);
    if (pts != 0)
        e->videoclock = pts;
    else
        pts = e->videoclock;
    e->videoclock = pts + e->frameduration + frame.repeat * e->frameduration * 0.5;
    LockMutex(e->queuemutex);
    if (e->picturecount >= 2 && !e->late) e->skipratio = std::max(0.95, e->skipratio * 0.95);
    while (e->picturecount > 1) {
        if (CheckThreadQuit(thread)) {
            UnlockMutex(e->queuemutex);
            UnlockMutex(e->decodemutex);
            return -1;
        }
        WaitSignal(e->spacesignal, e->queuemutex);
    }
    UnlockMutex(e->queuemutex);
    videopictureinfo *entry = &e->pictures[e->writeindex];
    ConvertDecodedFrame(entry, e, 1);
    // A pause holds a picture of the place a seek made before it went to, not one decoded before the seek.
    if (e->grabrequest && e->holdbuffer && e->seekstate != 1) {
        CopyDecodedFrame(e, e->holdbuffer, &e->holdstride);
        e->hold = 1;
        e->grabrequest = 0;
        WakeVideoRefresh(e);
    }
    entry->pts = pts;
    entry->position = frame.position;
    double delay = ComputePictureDelay(e, pts, VideoNow());
    e->frametimer = e->frametimer + delay;
    LockMutex(e->queuemutex);
    entry->displaytime = e->frametimer;
    e->writeindex = (e->writeindex + 1) % 2;
    const bool first = e->picturecount == 0;
    e->picturecount = e->picturecount + 1;
    UnlockMutex(e->queuemutex);
    // The refresh thread waits for a picture only when it had none.
    if (first) WakeVideoRefresh(e);
    int32_t two = 2;
    e->seekstate.compare_exchange_strong(two, 3);
    UnlockMutex(e->decodemutex);
    sched_yield();
    return 0;
}

}  // namespace

void VideoServerThread(void *argument) {
    qvos_threadinfo *thread = GetThreadFromArg(argument);
    InitThread();
    auto *e = static_cast<videoengineinfo *>(GetThreadUserData(thread));
    e->spacesignal = CreateSignal();
    e->videoqueue.signal = CreateSignal();
    if (!e->spacesignal || !e->videoqueue.signal) {
        ReportThreadResult(thread, ERR_MEM);
    } else {
        ReportThreadStarted(thread);
        while (!CheckThreadQuit(thread)) {
            if (e->hold) {
                // Paused: nothing comes until the resume or the stop, which signal the queue.
                e->holdserver = 1;
                LockMutex(e->videoqueue.mutex);
                if (e->hold) WaitSignalTimed(kIdleWait, e->videoqueue.signal, e->videoqueue.mutex, thread);
                UnlockMutex(e->videoqueue.mutex);
                continue;
            }
            e->resumeflag = 0;
            // A seek the decoder has not taken yet (one made while paused) makes what is queued stale.
            if (e->seekrequest) {
                SleepThread(1);
                continue;
            }
            void *packet;
            int32_t r = GetVideoPacket(thread, &e->videoqueue, &packet, nullptr, 0);
            if (r == -1) break;
            if (r == -3) {
                HoldLastPicture(e);
                continue;
            }
            int32_t quit = 0;
            if (!packet)
                FlushPictures(e, thread);
            else
                quit = ServePacket(e, thread, packet);
            if (packet) Decoder(e)->FreePacket(packet);
            e->videoqueue.busy = 0;
            // The last packet is done: the refresh thread may find the end now.
            if (e->endoffile && QueueEmpty(&e->videoqueue)) WakeVideoRefresh(e);
            if (quit) break;
        }
    }
    WaitThreadEnd(thread);
    FreeSignal(e->spacesignal);
    FreeSignal(e->videoqueue.signal);
    e->spacesignal = nullptr;
    e->videoqueue.signal = nullptr;
}

void VideoRefreshThread(void *argument) {
    qvos_threadinfo *thread = GetThreadFromArg(argument);
    InitThread();
    auto *e = static_cast<videoengineinfo *>(GetThreadUserData(thread));
    // The server thread may wake this one already: the signal is published under the mutex it is read with.
    qvos_signalinfo *signal = CreateSignal();
    LockMutex(e->refreshmutex);
    e->refreshsignal = signal;
    UnlockMutex(e->refreshmutex);
    if (!e->refreshsignal) {
        ReportThreadResult(thread, ERR_MEM);
    } else {
        ReportThreadStarted(thread);
        e->lastshowntime = VideoNow();
        for (;;) {
            double now = VideoNow();
            int32_t wait = RefreshVideoStep(e, now);
            if (wait == REFRESH_EMPTY) {
                CheckVideoEnd(e, now);
                // The video server signals the next picture and the end of its packets. Polled: the first
                // turns (a seek waits for ten) and an end whose sound is still being played out.
                const bool polled = e->refreshloops < 10 || (e->endoffile && QueueEmpty(&e->videoqueue));
                wait = polled && !e->ended ? 1 : kIdleWait;
                // Paused, nothing changes until the resume, a stop or a resize signals.
                if (e->hold) {
                    e->holdrefresh = 1;
                    wait = kHeldRefreshWait;
                }
            }
            LockMutex(e->refreshmutex);
            int32_t r = WaitSignalTimed(wait, e->refreshsignal, e->refreshmutex, thread);
            UnlockMutex(e->refreshmutex);
            if (e->refreshloops < 10) e->refreshloops = e->refreshloops + 1;
            if (r == 1) break;
            if (r == 2 && e->flushrequest.exchange(0)) {
                LockMutex(e->queuemutex);
                e->picturecount = 0;
                e->readindex = 0;
                e->writeindex = 0;
                UnlockMutex(e->queuemutex);
                LockMutex(e->flushmutex);
                SetSignal(e->flushsignal);
                UnlockMutex(e->flushmutex);
            }
        }
    }
    WaitThreadEnd(thread);
    LockMutex(e->refreshmutex);
    FreeSignal(e->refreshsignal);
    e->refreshsignal = nullptr;
    UnlockMutex(e->refreshmutex);
}

void AudioServerThread(void *argument) {
    qvos_threadinfo *thread = GetThreadFromArg(argument);
    InitThread();
    auto *e = static_cast<videoengineinfo *>(GetThreadUserData(thread));
    e->audioqueue.signal = CreateSignal();
    e->audiobuffer = e->audioqueue.signal ? CreateVideoAudioRing(e, 0) : nullptr;
    if (!e->audiobuffer) {
        ReportThreadResult(thread, ERR_MEM);
    } else {
        ReportThreadStarted(thread);
        while (FeedVideoAudioChannel(thread, e->audiobuffer, e) >= 0) {
            // The channel stops once the sound queued before the end has gone to the output, not with the
            // last picture: that would cut up to two chunks of it.
            if (e->ended && !e->audiostopped && e->endsilence >= VideoSoundDrainBytes(e->audiobuffer)) {
                StopVideoAudioChannel(e);
                e->audiostopped = 1;
            }
        }
    }
    WaitThreadEnd(thread);
    if (e->audiopacket) Decoder(e)->FreePacket(e->audiopacket);
    e->audiopacket = nullptr;
    FreeSignal(e->audioqueue.signal);
    e->audioqueue.signal = nullptr;
    if (e->audiobuffer) FreeVideoAudioRing(e->audiobuffer);
    e->audiobuffer = nullptr;
}

// ---- Sound feed ----

int32_t FillVideoAudio(videoengineinfo *e, uint8_t *buffer, int32_t length, qvos_threadinfo *thread) {
    const videoloaderfuncs *dec = Decoder(e);
    double rate = double(e->channels) * e->frequency * 2;
    uint8_t *const start = buffer;
    auto dropstale = [&] {
        DropStaleVideoSound(e);
        // What this call has written is stale too; a caller that cannot wait keeps it (it gets silence
        // meanwhile, and would get it again and again).
        if (thread) {
            length += int32_t(buffer - start);
            buffer = start;
        }
    };
    while (length > 0) {
        if (thread && CheckThreadQuit(thread)) return -1;
        if (e->audioflush == 1) dropstale();
        if (e->readposition >= e->fill) {
            int silence = 0;
            if (e->hold || e->seekrequest) {
                // Paused, the feed takes nothing and makes up no silence: both outputs play silence of their
                // own while no sound is ready. Silence made here would be heard after the resume ahead of the
                // sound, and an output that takes nothing meanwhile would keep the rest of the sound (a
                // seek's flush marker too) queued behind it, so the video could never end. A seek the decoder
                // has not taken yet (one made while paused) makes what is queued stale, as it does for the
                // video server. A half-decoded packet waits here too.
                if (thread) {
                    SleepThread(10);
                    continue;
                }
                silence = 1;
            } else if (e->audiopacket && !e->packetfinished) {
                audioframeinfo f{e->decodebuffer, VIDEO_DECODEBUFFER, 0, 0, 0};
                dec->DecodeAudioFrame(DecoderHandle(e), e->audiopacket, &f);
                e->packetfinished = f.finished;
                if (f.finished) {
                    dec->FreePacket(e->audiopacket);
                    e->audiopacket = nullptr;
                    e->audioqueue.busy = 0;
                }
                if (f.produced > 0) {
                    // Only bytes that were produced move the clock: "no data" must not move it back.
                    int32_t produced = std::min(f.produced, VIDEO_DECODEBUFFER);
                    e->audioclock = e->audioclock + produced / rate;
                    e->readposition = 0;
                    e->fill = produced;
                } else if (f.produced == -1) {
                    return -1;
                } else if (f.produced < 0 && !f.finished) {
                    silence = 1;  // the codec holds the packet without giving sound: time still passes
                }
                // A packet used up without sound (frames before a seek's target) takes no time: the next
                // packet follows at once.
            } else {
                void *packet = nullptr;
                double pts = -1;
                int32_t r = GetVideoPacket(thread, &e->audioqueue, &packet, &pts, 1);
                if (r == -1) return -1;
                if (r == -2) {
                    e->audioended = 1;
                    e->endsilence = e->endsilence + std::min(length, VIDEO_DECODEBUFFER);
                    silence = 1;
                } else if (!packet) {
                    // The feed may have waited here for packets since before the seek: it has not seen the
                    // request, and what it wrote meanwhile is stale.
                    dropstale();
                    dec->FlushAudio(DecoderHandle(e));
                    e->audioqueue.busy = 0;
                    e->audioended = 0;
                    e->audioflush = 2;
                } else {
                    e->audiopacket = packet;
                    e->packetfinished = 0;
                    // The sound counted so far ends where this packet begins. Containers stamp packets in
                    // whole milliseconds at best: a stamp that differs by less than one keeps the count,
                    // which the sound's end would otherwise miss by the stamp's rounding.
                    if (pts != -1 && std::fabs(pts - e->audioclock) >= 0.001) e->audioclock = pts;
                }
            }
            if (silence) {
                int32_t n = std::min(length, VIDEO_DECODEBUFFER);
                std::memset(e->decodebuffer, 0, size_t(n));
                e->readposition = 0;
                e->fill = n;
            }
        }
        int32_t n = std::min(e->fill - e->readposition, length);
        if (n > 0) {
            std::memcpy(buffer, e->decodebuffer + e->readposition, size_t(n));
            e->readposition = e->readposition + n;
            buffer += n;
            length -= n;
            int32_t two = 2;
            e->audioflush.compare_exchange_strong(two, 0);
        }
    }
    return 0;
}

// ---- Starting and the play time ----

namespace {

int32_t ApplyStartPosition(videoengineinfo *e) {
    int32_t position = e->startposition;
    e->startposition = -1;
    return SeekDecoderFromStart(e, position);
}

}  // namespace

int32_t SeekDecoderFromStart(videoengineinfo *e, int32_t position) {
    RewindVideoDecoder(e);
    e->readposition = 0;
    e->fill = 0;
    e->audioclock = 0;
    e->currentpts = 0;
    e->drift = 0;
    e->currentposition = 0;
    int64_t target = position;
    if (e->seekbybytes) {
        int64_t base = 0;
        double current = 0;
        if (e->endoffile && e->filesize >= 0) {
            base = e->filesize;
            current = e->duration / 1000.0;
        }
        target = SeekByteTarget(e, position, base, current);
    }
    if (Decoder(e)->SeekVideo(DecoderHandle(e), target, e->seekbybytes) != 0) return ERR_SEEKRANGE;
    return 0;
}

int64_t SeekByteTarget(videoengineinfo *e, int32_t position, int64_t base, double current) {
    double offset = double(e->byterate) * (double(position) - std::trunc(current * 1000.0)) / 1000.0;
    double target = std::trunc(offset + double(base));
    if (!(target > 0)) return 0;
    if (target > 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(target);
}

int32_t PlayVideoHandle(vmstateinfo *vm, videohandleinfo *h, const qvidinfo *id, displayarrayinfo *display,
                        int32_t x, int32_t y, int32_t width, int32_t height, int32_t volume, int32_t smooth,
                        int32_t channel, void *layer) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!PictureSizeAllowed(width, height)) return ERR_MEM;
    if (e->refreshthread) StopVideoEngine(e, 0);  // a second play starts over rather than leak threads
    e->x = x;
    e->y = y;
    e->outputwidth = width;
    e->outputheight = height;
    e->smooth = smooth;
    e->layertarget = layer;
    e->vm = vm;
    if (!e->nosound) {
        if (int32_t error = OpenAudioEngine(vm, 0)) return error;
    }
    const int32_t start = e->startposition > 0 ? e->startposition : 0;
    if (e->startposition >= 0) {
        if (int32_t error = ApplyStartPosition(e)) {
            StopVideoEngine(e, 0);
            return error;
        }
    } else if (e->rewindneeded) {
        RewindVideoDecoder(e);
        e->rewindneeded = 0;
    }
    if (display && !display->framemutex) {
        display->framemutex = CreateMutex();
        if (!display->framemutex) return ERR_SEMAPHORE;
    }
    e->display = display;
    UpdateVideoOutputLimit(e);
    if (id) e->videoid = *id;
    e->played = 1;
    if (!e->nosound) {
        e->readposition = 0;
        e->fill = 0;
        // Until the first sound of this play is decoded the sound stands where the play starts, not where
        // the last play's stopped.
        e->audioclock = start / 1000.0;
        e->buffersize = AudioAdapter && AudioAdapter->buffersize > 0 ? AudioAdapter->buffersize : 2048;
        e->bytesperframe = e->channels == 2 ? 4 : 2;
        e->volume = volume;
        e->audiochannel = channel;
        if (!e->decodebuffer) e->decodebuffer = static_cast<uint8_t *>(AllocateMemory(VIDEO_DECODEBUFFER, 1));
        int32_t error = e->decodebuffer ? AllocVideoAudioChannel(e) : ERR_MEM;
        if (error) {
            StopVideoEngine(e, 0);
            return error;
        }
    }
    if (PrepareVideoQueue(&e->videoqueue) || (!e->nosound && PrepareVideoQueue(&e->audioqueue))) {
        StopVideoEngine(e, 0);
        return ERR_SEMAPHORE;
    }
    EmptyVideoQueue(e, &e->videoqueue);
    if (!e->nosound) EmptyVideoQueue(e, &e->audioqueue);
    e->videoqueue.grabwatch = e;
    e->videoqueue.feeder = e;
    e->audioqueue.feeder = e;
    e->videoclock = 0;
    e->picturecount = 0;
    e->readindex = 0;
    e->writeindex = 0;
    e->drift = 0;
    e->driftset = 0;
    e->playstart = start;
    e->timefloor = start;
    e->currentpts = 0;
    ResetPictureClocks(e);
    e->hold = 0;
    e->endoffile = 0;
    e->ended = 0;
    e->endtime = 0;
    e->lastshown = 0;
    e->pausedseek = 0;
    e->lastplaytime = 0;
    e->seekstate = 0;
    e->seektarget = 0;
    e->seekrequest = 0;
    e->audioflush = 0;
    e->packetfinished = 1;
    e->audiopacket = nullptr;
    e->refreshloops = 0;
    e->flushrequest = 0;
    e->audiostopped = 0;
    if (int32_t error = AllocVideoPictures(e, 2)) {
        StopVideoEngine(e, 0);
        return error;
    }
    e->serverthread = CreateThread("Quarvelle video server", VideoServerThread, e, 0);
    if (e->serverthread && !e->nosound)
        e->audiothread = CreateThread("Quarvelle audio server", AudioServerThread, e, 100);
    if (e->serverthread && (e->nosound || e->audiothread))
        e->decoderthread = CreateThread("Quarvelle video decoder", VideoDecoderThread, e, 0);
    if (e->decoderthread)
        e->refreshthread = CreateThread("Quarvelle video refresh", VideoRefreshThread, e, 0);
    if (!e->refreshthread) {
        StopVideoEngine(e, 0);
        return ERR_THREAD;
    }
    return 0;
}

int32_t GetVideoPlayTime(videohandleinfo *h) {
    videoengineinfo *e = GetVideoEngine(h);
    if (!e->display && !e->refreshthread) return e->lastplaytime;
    if (e->hold && e->pausedseek) return e->pausedseekposition;
    if (e->ended) return e->endtime;
    int32_t time;
    if (!e->driftset) {
        // Before its first picture the video stands where the play started: the drift is not set yet, and
        // the sound clock tells only once the sound has gone past that.
        time = e->nosound || e->audioended
                   ? e->playstart.load()
                   : std::max(e->playstart.load(), TruncateSaturated(CurrentAudioTime(e) * 1000.0));
    } else {
        time = TruncateSaturated(CurrentVideoTime(e, VideoNow()) * 1000.0);
    }
    // Until a seek of the playing video has flushed the sound from before it (without sound: shown its first
    // picture), the video is at its target.
    if (e->nosound ? e->seekstate != 0 : e->seekrequest || e->audioflush) return e->timefloor;
    // Otherwise what the script reads only goes forward: the output's clock may waver by a fraction of a
    // millisecond between its cycles, a picture's clock by as much when it is shown, and the first sound or
    // picture from a start or a seek's target may begin a little before it.
    const int32_t least = e->timefloor;
    if (time < least) return least;
    e->timefloor = time;
    return time;
}

}  // namespace qv

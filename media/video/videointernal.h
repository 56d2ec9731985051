// What the video engine's files share among themselves: the decoder calls, the packet queues, the thread
// bodies and the sound channel of a video.
#pragma once
#include <cstdint>

#include "kernel/errorcodes.h"
#include "media/video/videoengine.h"

namespace qv {

struct qvos_threadinfo;

void CloseVideoDecoder(videodecoderinfo *decoder);
void FreeVideoEngine(videoengineinfo *engine);

inline const videoloaderfuncs *Decoder(videoengineinfo *e) {
    return e->decoder->funcs;
}
inline void *DecoderHandle(videoengineinfo *e) {
    return e->decoder->handle;
}

// A failed packet read (below -1) where packets are read in a loop. Readers may fail for a while (a slow
// source), so a read is tried again until failures come many times in a row: then the loop ends with
// ERR_MEM when the reader could not allocate its packet (-2), else ERR_READ. 0 while reading may go on;
// *failures counts the failures in a row.
inline int32_t FailedPacketRead(int32_t read, int32_t *failures) {
    constexpr int32_t MaxFailuresInARow = 1000;
    if (++*failures < MaxFailuresInARow) return 0;
    return read == -2 ? ERR_MEM : ERR_READ;
}

// Packet queues. 0 or ERR_SEMAPHORE (the mutex is made on first use).
int32_t PrepareVideoQueue(videopacketqueue *queue);
// Returns every packet to the decoder and clears size and end flag.
void EmptyVideoQueue(videoengineinfo *engine, videopacketqueue *queue);
// packet NULL appends a flush marker. 0 or ERR_MEM.
int32_t PutVideoPacket(videopacketqueue *queue, void *packet, int32_t size, double pts);
// 1 a packet taken, -1 quit requested, -2 empty at its end (endaware only).
// Wakes the decoder thread (a seek, a pause or a resume asked for) and the refresh thread (a picture or
// the end may be there).
void WakeVideoDecoder(videoengineinfo *e);
void WakeVideoRefresh(videoengineinfo *e);
int32_t GetVideoPacket(qvos_threadinfo *thread, videopacketqueue *queue, void **packet, double *pts,
                       int32_t endaware);

// Test seam, for tests only: called at two points of a video's end, where a test may hold the thread to post
// a seek in that instant. VIDEOSEAM_ENDCHECK: the refresh thread, when the file is read to its end and the
// packet queues are empty, just before it decides under the suspend mutex whether the video has ended.
// VIDEOSEAM_SEEK: the decoder thread, before it takes a seek request. NULL (the default) turns it off.
enum : int32_t { VIDEOSEAM_ENDCHECK = 1, VIDEOSEAM_SEEK = 2 };
using videotestseam = void (*)(videoengineinfo *engine, int32_t point);
void SetVideoTestSeam(videotestseam seam);

// Thread bodies.
void VideoDecoderThread(void *argument);
void VideoServerThread(void *argument);
void VideoRefreshThread(void *argument);
void AudioServerThread(void *argument);

void StopVideoEngine(videoengineinfo *engine, int32_t clearlayer);
// The time of the sound decoded so far: the audio clock less what is decoded but not handed out yet.
double DecodedAudioTime(const videoengineinfo *engine);
// The sound clock: the time of the sound being heard. What is queued after the decoder (the video's
// chunks or an adapter's byte queue, the converter, the mix the device has not played) is taken off, and
// between the output's cycles it advances by the output's own clock.
double CurrentAudioTime(videoengineinfo *engine);
// The time the video stands at now: the audio time with sound, the current pts while held, else the drift.
double CurrentVideoTime(videoengineinfo *engine, double now);

// The video's sound channel.
videoaudiobufferinfo *CreateVideoAudioRing(videoengineinfo *engine, uint64_t uservalue);
int32_t AllocVideoAudioChannel(videoengineinfo *engine);
int32_t FeedVideoAudioChannel(qvos_threadinfo *thread, videoaudiobufferinfo *record, videoengineinfo *engine);
int32_t FeedVideoAudioBuiltIn(qvos_threadinfo *thread, videoaudiobufferinfo *record, videoengineinfo *engine);
// A seek (script thread, before it asks the feed to flush): the output takes nothing from now on and drops
// what it was playing of the sound queued before.
void MuteVideoSoundForSeek(videoengineinfo *engine);
// Feed thread, once it has seen the flush request of a muted seek: the sound queued for the output goes
// (the chunks, or the adapter's bytes) and the output takes again, the built-in one from the chunk the feed
// fills now. Nothing without a muted seek.
void DropQueuedVideoSound(videoengineinfo *engine);
void StopVideoAudioChannel(videoengineinfo *engine);
void FreeVideoAudioRing(videoaudiobufferinfo *record);
void SetVideoChannelVolume(videoengineinfo *engine, int32_t volume, int32_t channel);
// Bytes of sound per chunk: the buffer size in frames, limited to what one chunk of the record holds.
int32_t VideoAudioChunkBytes(const videoengineinfo *engine);
// Bytes of silence the feed must have passed after the sound's end before all the sound has reached the
// output's mix, so that the channel may stop without cutting it.
int32_t VideoSoundDrainBytes(const videoaudiobufferinfo *record);

// Working-format pixels scaled into another buffer with the engine's own index tables.
void ResampleWorkingPixels(videoengineinfo *engine, const uint32_t *source, int32_t width, int32_t height,
                           int32_t stride, uint32_t *target, int32_t targetwidth, int32_t targetheight,
                           int32_t targetstride);
// Seeking by bytes: max(0, byte rate x (position - current time in ms) / 1000 + base).
int64_t SeekByteTarget(videoengineinfo *engine, int32_t position, int64_t base, double current);
// Rewinds the decoder, clears the clocks and seeks to position (ms) as from the start: 0 or ERR_SEEKRANGE.
int32_t SeekDecoderFromStart(videoengineinfo *engine, int32_t position);
// A full-size copy of the decoded frame (hold buffer or saved frame): 0 or ERR_MEM.
void CopyDecodedFrame(videoengineinfo *engine, uint32_t *target, int32_t *stride);
// The last shown picture rebuilt at the output size from a full-size frame.
void RebuildPictureFrom(videoengineinfo *engine, const uint32_t *source, int32_t width, int32_t height,
                        int32_t stride);

}  // namespace qv

// The portable video engine: a decoder (a video-loader plug-in or the built-in reader) feeding four threads
// of its own that read packets, decode and time pictures, feed the video's sound channel and put frames on
// the display through the display's frame queue. Every player operation takes the video's handle and
// dispatches to the platform back end when the file was opened there. Script thread unless said otherwise.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/os/timeval.h"
#include "records/video.h"

namespace qv {

struct plugininfo;
struct displayarrayinfo;
struct vmstateinfo;
struct bitmapinfo;
struct qvos_mutex;
struct qvos_signalinfo;
struct qvos_threadinfo;
struct audiochannelinfo;
struct videoaudiobufferinfo;

// Decoder kinds.
enum : int32_t { VIDEODECODER_PLUGIN = 1, VIDEODECODER_BUILTIN = 2, VIDEODECODER_NATIVE = 3 };

struct videodecoderinfo {
    plugininfo *plugin;  // NULL for the built-in reader
    void *handle;
    int32_t kind;
    const videoloaderfuncs *funcs;  // the plug-in's entry points or the built-in reader's
};

struct videopacketnode {
    videopacketnode *next;
    void *packet;  // NULL: a flush marker
    int32_t size;
    double pts;
};

struct videoengineinfo;
struct videopacketqueue {
    videopacketnode *first, *last;
    std::atomic<int32_t> size{0};  // bytes of all queued packets
    qvos_mutex *mutex;
    qvos_signalinfo *signal;
    std::atomic<int32_t> end{0};
    // The consumer took a packet and is not done with it yet (the end of the video waits for it).
    std::atomic<int32_t> busy{0};
    // Video queue: the engine whose pause the waiting consumer serves after the end of file.
    videoengineinfo *grabwatch;
    // The engine whose decoder thread fills the queue: a packet taken may make room for it.
    videoengineinfo *feeder;
};

// One entry of the two-entry picture queue: 32-bit pixels in the working format (bytes A, R, G, B).
struct videopictureinfo {
    uint32_t *buffer;  // output height rows of output width + 64 pixels, or the bitmap's pixels
    int32_t stride;    // pixels
    double displaytime, pts;
    int32_t position;
    // Non-NULL where bitmaps are software buffers of the working format: the picture is this bitmap, and
    // the frame handed to the display is the bitmap itself, lent (not a copy).
    bitmapinfo *bitmap;
    int32_t lent;  // frames in a display's frame queue or being drawn that use the bitmap (queue mutex)
};

// A frame on its way to the main thread (one list per display, under the display's frame mutex).
struct videoframelist {
    videoframelist *next;
    videoengineinfo *engine;
    void *spriteentry;
    bitmapinfo *bitmap;
    int32_t x, y, width, height;
    std::atomic<void *> *layertarget;  // the engine's layer-target word, read and renewed when drawn
    int32_t lent;                      // the bitmap is a picture's, given back to the engine once drawn
};

using adouble = std::atomic<double>;
using aint = std::atomic<int32_t>;

struct videohandleinfo;

struct videoengineinfo {
    videodecoderinfo *decoder;
    // Geometry.
    std::atomic<int32_t> x, y;
    int32_t sourcewidth, sourceheight;
    int32_t outputwidth, outputheight;
    // Stream.
    int32_t duration, channels, frequency;
    uint8_t *planes[4];
    int32_t linesizes[4];
    videopacketqueue audioqueue, videoqueue;
    // Clocks, seconds on the media clock.
    double frameduration;
    adouble frametimer, lastframepts, lastframedelay, videoclock, audioclock, currentpts, drift;
    // 1 once a picture of this play (or a resume) has set the drift; until then the video stands at
    // playstart, where the play started (ms).
    aint driftset, playstart;
    // With sound: the play time read last, or where the play started or a seek of the playing video aimed
    // (ms); what the script reads does not go back from there.
    aint timefloor;
    aint currentposition;
    // Picture queue.
    videopictureinfo pictures[2];
    aint picturecount, readindex, writeindex;
    qvos_mutex *queuemutex;
    qvos_signalinfo *spacesignal, *refreshsignal, *flushsignal;
    uint32_t *rgbbuffer;
    // A picture bitmap given back after a new one took its place while it was lent (queue mutex).
    bitmapinfo *sparebitmap;
    // Threads.
    qvos_threadinfo *decoderthread, *serverthread, *refreshthread, *audiothread;
    // The decoder thread waits on this while there is nothing to read for; feedwanted: it waits for room
    // in a packet queue, which a consumer taking a packet signals.
    qvos_mutex *feedmutex;
    qvos_signalinfo *feedsignal;
    aint feedwanted;
    aint refreshloops;
    // A resize asks the refresh thread to empty the picture queue (the refresh signal alone also wakes a
    // paused refresh thread).
    aint flushrequest;
    // Sound.
    // Made and freed by the audio server; the clock reads it from the other threads.
    std::atomic<videoaudiobufferinfo *> audiobuffer;
    audiochannelinfo *audioslot;
    int32_t audiochannel;  // -1 any
    int32_t audioindex;    // the channel it got
    aint audiostopped;
    aint endsilence;    // bytes of silence fed after the sound's end: the output has taken what came before
    adouble draintime;  // when the end found its queues empty while the output still plays; < 0: not yet
    int32_t buffersize, bytesperframe;
    void *audiopacket;
    int32_t packetfinished;
    aint readposition, fill;
    uint8_t *decodebuffer;
    aint volume;
    // Guards the slot and its adapter channel word: the audio server frees the channel at the end while the
    // script may still set its volume.
    qvos_mutex *channelmutex;
    // Frame skipping.
    adouble skipratio;
    double skipaccumulator;
    // Output.
    displayarrayinfo *display;
    qvos_mutex *decodemutex;
    aint hold, grabrequest;
    uint32_t *holdbuffer;
    int32_t holdstride;
    aint holdserver, holdrefresh, holddecoder, resumeflag;
    uint32_t *savedframe;
    int32_t savedwidth, savedheight, savedstride;
    // Seeking and the end.
    int32_t startposition;  // -1: none stored
    std::atomic<int64_t> seektarget;
    aint seekrequest, seekstate, audioflush;
    aint late, endoffile, ended, endtime;
    aint audioended;  // the sound queue reported its end: the pictures keep their own pace
    qvidinfo videoid;
    int64_t filesize;
    // State.
    aint lastshown;
    qvos_mutex *suspendmutex;
    aint suspended;
    aint pausedseek, pausedseekposition;
    int32_t lastplaytime;
    int32_t played;
    int32_t rewindneeded;
    uint32_t *grabbuffer;  // source height rows of source width + 64 pixels, kept from the first grab
    int32_t grabcounter;   // frames decoded since the last rewind
    adouble lastshowntime;
    // Open results.
    int32_t seekbybytes, byterate, rgboutput, nosound, seekable;
    aint smooth;  // set by the script thread while the video server scales with it
    // The size the refresh thread clips frames to: the display's as the script thread last saw it (suspend
    // mutex), so that the refresh thread never reads a display record that a resize is writing.
    int32_t limitwidth, limitheight;
    // Scaling.
    uint32_t *scratch;
    qvos_mutex *refreshmutex, *flushmutex;
    int32_t *scalecolumns, *scalerows;  // this engine's own index tables (its threads scale concurrently)
    int32_t scalecolumnsize, scalerowsize;
    // Links. The layer the video plays into (qvLayer): each frame replaces it, and the main thread stores
    // the new one here while the refresh thread tests it.
    std::atomic<void *> layertarget;
    videohandleinfo *handle;
    vmstateinfo *vm;
    void *spriteentry;
};

struct videohandleinfo {
    videoengineinfo *player;
    const void *loader;  // NULL built-in reader, 1 platform back end, else the plug-in
};

// The platform back end is the platform's decoder: "native" opens the file through it and the video plays
// on the engine like the others (the loader word is 1). Without one (NULL, as until the platform starts)
// "native" recognises nothing.
void SetNativeVideoDecoder(const videoloaderfuncs *decoder);
// Replaces the built-in reader's entry points (tests count its calls); NULL puts the CDXL reader back.
void SetBuiltinVideoReader(const videoloaderfuncs *reader);

// ---- Opening and closing ----
// Tries the plug-ins of the video chain, the built-in reader, then the platform back end, as the loader
// list allows. 0 and the handle, or ERR_MEM, ERR_LOADVIDEO (the file name in the error string),
// ERR_SEMAPHORE or ERR_SIGNAL.
int32_t OpenVideoHandle(const char *name, const char *loaders, const char *adapter, char *temppath,
                        videohandleinfo **handle, int32_t *width, int32_t *height, int32_t *duration,
                        int32_t *seekable);
int32_t ProbeVideoFile(const char *name, const char *loaders, const char *adapter);
void FreeVideoHandle(videohandleinfo *handle);
videoengineinfo *GetVideoEngine(videohandleinfo *handle);
const char *GetVideoFormatName(videohandleinfo *handle);
int32_t GetVideoFrameCount(videohandleinfo *handle);
void SetVideoLayerTarget(videohandleinfo *handle, void *layer);
void SetVideoSpriteEntry(videohandleinfo *handle, void *entry);

// ---- Playback ----
int32_t PlayVideoHandle(vmstateinfo *vm, videohandleinfo *handle, const qvidinfo *id,
                        displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t volume, int32_t smooth, int32_t channel, void *layer);
int32_t GetVideoPlayTime(videohandleinfo *handle);
// Audio server thread: fills length bytes of the video's sound; 0, or -1 when the feed must end.
int32_t FillVideoAudio(videoengineinfo *engine, uint8_t *buffer, int32_t length, qvos_threadinfo *thread);

// ---- Control ----
void StopVideoHandle(videohandleinfo *handle, displayarrayinfo *display, int32_t clearlayer);
void PauseVideoHandle(videohandleinfo *handle);
void ResumeVideoHandle(videohandleinfo *handle);
int32_t SeekVideoHandle(videohandleinfo *handle, int32_t position, void *video);
void SetVideoHandleVolume(videohandleinfo *handle, int32_t volume);
void RewindVideoDecoder(videoengineinfo *engine);

// ---- Frame grab and dump (stopped videos, script thread) ----
// Decodes one frame: mode 0 the frame number counted from 0, mode 1 the frame shown at the time in ms (then
// frames: at most how many frames to decode after a seek away from 0, for decoders that land early). The
// pixels are 0xAARRGGBB words, stride = width, in a buffer the engine keeps. Without keep the next play
// starts from the beginning. 0, ERR_MEM, ERR_SEEKRANGE, or ERR_VIDEOFRAME.
int32_t GrabVideoFrame(videohandleinfo *handle, int32_t position, int32_t mode, int32_t frames, int32_t keep,
                       uint32_t **pixels, int32_t *width, int32_t *height, int32_t *stride);
// Decodes the whole video, drawing every frame at x, y on the display (NULL: nowhere); with a prefix it
// writes prefix<n>.<extension> pictures in the image format and the sound as prefix.wav. 0, an error code,
// or the code the event pump stopped with.
int32_t DumpVideoObject(vmstateinfo *vm, videohandleinfo *handle, displayarrayinfo *display, int32_t x,
                        int32_t y, const char *prefix, int32_t format, const char *extension);

// ---- Frame output ----
int32_t AllocVideoPictures(videoengineinfo *engine, int32_t count);
void FreeVideoPictures(videoengineinfo *engine, int32_t count);
// Right after DecodeVideoFrame; may-swap: the RGB frame buffer may change places with the entry's buffer.
void ConvertDecodedFrame(videopictureinfo *entry, videoengineinfo *engine, int32_t mayswap);
// YUV 4:2:0 planes into target pixels of the format, scaled to the target size. 0 or ERR_MEM (scratch).
int32_t ConvertVideoPicture(uint8_t *const *planes, const int32_t *linesizes, void *target, int32_t width,
                            int32_t height, int32_t targetwidth, int32_t targetheight, int32_t targetstride,
                            int32_t format, int32_t bytesperpixel, int32_t smooth, videoengineinfo *engine);
// Working-format pixels (32-bit words B << 24 | G << 16 | R << 8 | A) repacked into format 0-13.
void ConvertVideoPixels(const uint32_t *source, void *target, int32_t width, int32_t height,
                        int32_t sourcestride, int32_t targetstride, int32_t format);
// queued: hand the frame to the main thread (refresh thread); else draw at once (main thread).
void OutputVideoFrame(displayarrayinfo *display, videopictureinfo *entry, videoengineinfo *engine,
                      int32_t queued);
// Main thread: draws what waits in the display's frame queue, or in those of every display (the shell's
// DrawPendingVideoFrames service).
void DrawDisplayVideoFrames(displayarrayinfo *display);
void DrawPendingVideoFrames(vmstateinfo *vm);
// Removes the engine's nodes that the main thread has not taken yet.
void RemoveVideoFrames(displayarrayinfo *display, videoengineinfo *engine);
int32_t SetVideoHandleFrame(videohandleinfo *handle, displayarrayinfo *display, int32_t x, int32_t y,
                            int32_t width, int32_t height, int32_t smooth);
// The per-engine steps of the display's suspend, redraw and resize walks. After a resize the frames of the
// video are clipped to the display's new size.
void SetVideoEngineSuspended(videoengineinfo *engine, int32_t suspended);
void RedrawHeldVideoFrame(videoengineinfo *engine);
void UpdateVideoOutputLimit(videoengineinfo *engine);

// ---- Scheduling steps (one round of the video server's timing and of the refresh thread) ----
// Steps 12 and 13 of the video server: the delay until this picture, from its pts and the clocks.
double ComputePictureDelay(videoengineinfo *engine, double pts, double now);
// What the refresh thread does with the picture queue at time now: -1 nothing queued, 0 a picture was
// shown or dropped, > 0 wait that many milliseconds.
enum : int32_t { REFRESH_EMPTY = -1, REFRESH_DONE = 0 };
int32_t RefreshVideoStep(videoengineinfo *engine, double now);
// The media clock in seconds.
double VideoNow();

// The refresh thread marks its video finished (state 4) through the video library, which keeps the states.
void SetVideoStateByPlayer(videoengineinfo *engine, int32_t state);
using videostatefunc = void (*)(videohandleinfo *player, int32_t state);
void SetVideoStateKeeper(videostatefunc keeper);

}  // namespace qv

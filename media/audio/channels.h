// The audio engine's channel table: one slot per channel that a sample, a music, a module or a video's
// sound occupies, the event flags that tell the audio threads what the script listens to, and the record
// through which a video's sound reaches the built-in output.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/os/timeval.h"
#include "media/audio/mixer.h"

namespace qv {

struct sampleinfo;
struct soundstreaminfo;
struct moduleplayerinfo;
struct videoaudiobufferinfo;
struct audioconverterinfo;
struct qvos_threadinfo;
struct qvos_thread;
struct qvos_signalinfo;
struct qvos_mutex;
struct audioadapterinfo;

// Channel types.
enum : int32_t {
    CHANNEL_FREE = 0,
    CHANNEL_SAMPLEREADY = 1,
    CHANNEL_SAMPLE = 2,
    CHANNEL_MODULE = 3,
    CHANNEL_MUSIC = 4,
    CHANNEL_VIDEO = 5,
    CHANNEL_MUSICSETUP = 6,
    CHANNEL_VIDEOREADY = 7,
    CHANNEL_FINISHED = 8,  // built-in output: the render side has let go of the slot
};

// Render buffer of a module channel: 48000 frames of 16-bit stereo, a second at most per request.
constexpr int32_t MODULE_RENDERBUFFER_BYTES = 192000;
constexpr int32_t MODULE_MAXFRAMES = 48000;

// The decoder thread's wait objects of a built-in music channel.
struct musicdecoderlockinfo;

// One channel slot. The words that the render thread shares with the script, decoder and feed threads
// without a lock are atomics; everything else is written by the script thread before the channel's bus
// goes live (installing the bus's callback publishes it) or after it was taken off.
struct audiochannelinfo {
    sampleinfo *sample = nullptr;
    soundstreaminfo *stream = nullptr;
    moduleplayerinfo *module = nullptr;
    std::atomic<int32_t> type{CHANNEL_FREE};
    int32_t previoustype = 0;
    qvidinfo owner{};
    int32_t passes = 0;            // 0 plays endlessly
    std::atomic<int32_t> pass{0};  // counted from 1; the audio side advances it
    int32_t endframe = 0;
    int32_t endtime = 0;       // milliseconds into the last pass
    int32_t passduration = 0;  // milliseconds
    int32_t position = 0;      // frame inside the pass
    int32_t volume = 0;
    std::atomic<int32_t> passstart{0};
    qvos_timeval starttime{};
    std::atomic<int32_t> finished{0};
    // Adapter output, stream music.
    void *musicbuffer = nullptr;
    int32_t framesleft = 0;
    int32_t playinghalf = 0;
    int32_t fillhalf = 0;
    int32_t lasthalf = 0;
    // The halves the fill callback asked the server thread for and the ones it filled: a half is played
    // only once it was filled (the count also carries what the server wrote to the callback).
    std::atomic<int32_t> halvesasked{0};
    std::atomic<int32_t> halvesfilled{0};
    int32_t serverended = 0;  // server thread: the end was read, later wake-ups are ignored
    qvos_threadinfo *serverthread = nullptr;
    qvos_signalinfo *wakesignal = nullptr;
    qvos_mutex *musicmutex = nullptr;
    void *adapterchannel = nullptr;
    std::atomic<int32_t> lasthalfframes{0};
    qvos_timeval enddeadline{};
    void *musicobject = nullptr;
    // Built-in output.
    audioconverterinfo *converter = nullptr;
    std::atomic<int32_t> pendingevent{-1};            // -1 none, 5 sample end, 6 sample loop, 7 music end
    std::atomic<int32_t> eventvalues[3] = {0, 0, 0};  // pass duration, pass, end time
    std::atomic<int32_t> decoderwakepending{0};
    std::atomic<int32_t> stoprequest{0};
    std::atomic<int32_t> stopacknowledged{0};
    uint8_t *renderbuffer = nullptr;
    int32_t renderbuffersize = 0;
    int32_t singlehalf = 0;
    qvos_thread *decoderthread = nullptr;
    musicdecoderlockinfo *decoderlock = nullptr;  // mutex and condition
    int32_t refillrequest = 0;                    // under the decoder mutex
    int32_t quitrequest = 0;
    std::atomic<int32_t> decoderhalf{0};  // 0 means half 1, 1 means half 0
    std::atomic<int32_t> renderhalf{0};
    uint8_t *packetbuffer = nullptr;
    void *packetdescriptions = nullptr;
    int32_t packetsperhalf = 0;
    int32_t packetsinhalf = 0;
    int32_t bytesinhalf = 0;
    std::atomic<int32_t> endstate{0};  // 0 running, 1 last half filled, 2 last half delivered
    // A video sound slot: the video's sound buffer record, which the video engine fills and the output
    // drains (all the output needs of the engine's record).
    videoaudiobufferinfo *video = nullptr;
};

// The table: AudioChannelCount slots, NULL while the engine is closed.
extern audiochannelinfo *AudioChannels;
extern int32_t AudioChannelCount;
// The installed audio adapter; NULL: the built-in output plays.
extern audioadapterinfo *AudioAdapter;

// The slot of an index; NULL outside the table or while it is closed.
audiochannelinfo *ChannelSlot(int32_t index);

// Empties a slot: all zero but type 0 and pending event -1.
void ClearChannelSlot(audiochannelinfo *slot);

// A playing module's position, for PlaySubsong, GetPatternPosition and GetSongPosition: query 0 asks the
// module to go on at song position value (low 8 bits) and answers 0, query 1 answers the pattern row and
// query 2 the song position. -1 for a player that is no module, any other query, and when no channel plays
// the module.
int32_t ModulePosition(int32_t kind, void *player, int32_t query, int32_t value);

// What the script listens to: onmusicend, onsampleend, onsampleloop, onvideoend. Read by audio threads.
enum : int32_t { SOUNDEVENT_MUSICEND, SOUNDEVENT_SAMPLEEND, SOUNDEVENT_SAMPLELOOP, SOUNDEVENT_VIDEOEND };
extern std::atomic<int32_t> SoundEventFlags[4];
// Sets one flag by its event name ("onsampleloop", "onsampleend", "onmusicend", "onvideoend", any case);
// other names are ignored.
void SetSoundEventFlag(const char *name, int32_t on);
inline bool SoundEventWanted(int32_t which) {
    return SoundEventFlags[which].load(std::memory_order_relaxed) != 0;
}

// A video's sound on its way to the output. On the built-in output two chunks pass between the feed step
// and the render side: the feed fills a chunk and marks it ready, the render side takes chunks 0, 1, 0, ...
// each only when ready, copies it out and clears the mark. After a seek neither output takes anything until
// the feed has dropped what it had queued before.
constexpr int32_t VIDEOAUDIO_DATABYTES = 768000;
constexpr int32_t VIDEOAUDIO_MAXCHUNK = 192000;
constexpr int32_t VIDEOAUDIO_COPYOFFSET = 384000;
struct videoaudiobufferinfo {
    int32_t started = 0;
    int32_t stopped = 0;
    qvos_mutex *mutex = nullptr;
    uint64_t uservalue = 0;
    uint8_t data[VIDEOAUDIO_DATABYTES];
    std::atomic<int32_t> selector{0};  // built-in output: the chunk the render side takes next
    int32_t acknowledged = -1;
    int32_t copytoggle = 0;
    int32_t filled = 0;
    int32_t capacity = 0;  // two chunks
    void *video = nullptr;
    std::atomic<int32_t> ready[2] = {0, 0};
    int32_t framebytes = 4;  // of the video's sound: 2 mono, 4 stereo
    // A seek made what is queued stale: the output takes nothing (plays silence) until the feed has dropped
    // it and clears the flag.
    std::atomic<int32_t> flushing{0};
    // Written by the feed thread only. Built-in output: the chunk the feed fills now or next, and after a
    // seek the chunk it leaves empty until the render side has taken the other (-1: none). With an adapter
    // parked is 0 while one chunk is queued after a seek and the device has taken nothing yet.
    int32_t filling = 0;
    std::atomic<int32_t> parked{-1};
    // The sound clock at the output. The feed stores each chunk's end time (seconds of the video, the
    // decoder's clock after the chunk) before it marks the chunk ready. The render side keeps the end time
    // of the chunk it hands to the converter (handedreal 0: it handed silence) and, after every cycle, stamps
    // the frame of the mix at the cycle's end with the time of the video's sound there, only when the time
    // went on within one run of the sound (a start or a seek begins another: clocklast is then -1e300 and
    // the stamp is not valid until a chunk was handed). While the sound stands (paused, starved, ended) the
    // stamp stays: the time read from it rises to where the sound stopped and stays there; standing notes
    // that, so that the stamp made when the sound goes on again reads no less than that until the listener
    // gets there. Render side under the cycle lock, but the stamp: any thread.
    std::atomic<double> chunkend[2] = {0.0, 0.0};
    double handedend = 0;
    int32_t handedreal = 0;
    double clocklast = -1e300;
    int32_t standing = 0;
    // {mix frame, time there, 1 valid, the least time it reads (-1e300: any)}.
    clockstampinfo clock;
    // Until the output takes the first chunk of a play, the sound stands where the play starts: what the
    // feed has decoded meanwhile, queued or not yet, is not heard. 1e300 after a seek: no bound.
    std::atomic<double> runstart{1e300};
    // The audio adapter refused the channel: the feed takes the sound itself at the pace of a device that
    // plays it (monotonic microseconds of its last take), so that the video goes on without it.
    int32_t silentdevice = 0;
    uint64_t silentlast = 0;
};

}  // namespace qv

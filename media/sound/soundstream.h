// Sound streams: a sound file opened by a format driver or a sound-loader plug-in, a tracker module, or a
// stream the script feeds itself, read frame by frame through one record and five operations per kind.
#pragma once
#include <cstdint>

#include "media/sound/sampleinfo.h"
#include "records/soundstream.h"

namespace qv {

struct streaminfo;
struct vmstateinfo;

struct plugininfo;

// The built-in drivers of kinds 1 to 3.
extern const sounddriverinfo IFF8SVXDriver;
extern const sounddriverinfo IFF16SVDriver;
extern const sounddriverinfo WaveDriver;

// What a sound-loader plug-in is told and reports when it opens a file; the layout is the plug-in
// interface's.
struct soundstreamopeninfo {
    int32_t frames;
    int32_t channels;
    int32_t bits;
    int32_t frequency;
    uint32_t flags;   // bit 0 big-endian, bit 1 signed, bit 2 seekable
    int32_t subsong;  // 0-based
    int32_t subsongs;
    int32_t reserved;
    const char *adapters;
};
constexpr uint32_t SOUNDOPEN_SEEKABLE = 4;

struct soundstreamreadinfo {
    void *buffer;
    int32_t wanted;
    int32_t delivered;
    int32_t end;
};

// The entry points of a sound-loader plug-in.
struct soundloaderfuncs {
    void *(*OpenStream)(const char *name, soundstreamopeninfo *info);  // NULL: not taken
    void (*CloseStream)(void *handle);
    int (*SeekStream)(void *handle, int32_t frame);
    int (*StreamSamples)(void *handle, soundstreamreadinfo *read);
    const char *(*GetFormatName)(void *handle);
};
static_assert(sizeof(soundloaderfuncs) == 5 * sizeof(void *));

// Opens name through the chain: plug-ins of the sound-loader list that loaders admits, then the built-in
// drivers chosen by the file's first bytes, then the platform driver. *loader receives the plug-in, NULL
// for a built-in driver or NativeLoaderHandle() for the platform's. 0, ERR_MEM, ERR_READFILE or
// ERR_OPENSOUND2 (both with the file name in the error string) or the platform driver's error.
int OpenSoundStream(const char *name, const char *loaders, const char *adapters, int subsong, int music,
                    soundstreaminfo **out, void **loader);
void CloseSoundStream(soundstreaminfo *s);
const char *GetSoundStreamFormatName(soundstreaminfo *s);
void SeekSoundStream(soundstreaminfo *s, int frame);
// Moves the read position only, leaving the base time and start time alone: the wrap of a pass and the
// first read of a half, which the audio threads do while the start time is theirs to write.
void MoveSoundStream(soundstreaminfo *s, int frame);
// Frames delivered into buffer (frames x frame size bytes); *end set when the stream ended.
int ReadSoundStreamFrames(soundstreaminfo *s, void *buffer, int frames, int *end);

// ---- Script-fed streams ----
// A player of kind 1 over a new kind-6 stream of the given rate and code (0 to 5). 0, ERR_WRONGUSAGE for
// another code, ERR_MEM or ERR_SEMAPHORE.
int CreateCustomSoundStream(vmstateinfo *vm, int frequency, int code, int *kind, void **player);
// A new buffer of frames frames of the stream's format to fill before queueing; frames 0 makes the end
// marker. NULL when out of memory.
custombufferinfo *NewCustomBuffer(soundstreaminfo *s, int frames);
// Appends the buffer; done buffers at the head of the queue are freed first. The total grows by its frames.
void QueueCustomBuffer(soundstreaminfo *s, custombufferinfo *buffer);
// The reader of kind 6, on the audio threads: silence while nothing is queued, the end flag at the end
// marker.
int ReadCustomSoundFrames(soundstreaminfo *s, void *buffer, int frames, int *end);
// Frames queued that the reader has not taken yet; *ended (when given) says whether the end marker is
// queued.
int CountCustomFrames(soundstreaminfo *s, int *ended = nullptr);
// Frees every queued buffer.
void EmptyCustomQueue(soundstreaminfo *s);

// ---- Music players ----
enum : int { PLAYERKIND_STREAM = 1, PLAYERKIND_MODULE = 2 };

int OpenMusicPlayer(const char *name, const char *loaders, const char *adapters, int subsong, int *kind,
                    void **player, int *seekable, int *subsongs, void **loader);
void FreeMusicPlayer(int kind, void *player);
int IsModulePlayer(int kind);

enum : int {
    MUSICQUERY_DURATION = 0,  // ms
    MUSICQUERY_POSITION = 1,  // ms
    MUSICQUERY_FORMAT = 2,    // const char *
    MUSICQUERY_PCMCODE = 3,
    MUSICQUERY_FREQUENCY = 4,
    MUSICQUERY_BITRATE = 5,
    MUSICQUERY_CUSTOM = 6,  // customstreaminfo *
};
// The answer to a query; queries 2 and 6 give pointers. -1 for an unknown player kind.
intptr_t QueryMusicPlayer(int query, int kind, void *player);

// 1 when the file opens as a sample with PCM data.
int IsSoundFile(const char *name, const char *loaders, const char *adapters);
// 1 and the format name when the file opens as music; else 0 and "Unknown".
int IsMusicFile(const char *name, const char *loaders, const char *adapters, const char **format);

// ---- The platform's audio-file driver (kind 4) ----
// Installs the driver (NULL: none; the chain's last step then recognises nothing).
void SetPlatformSoundOps(const platformsoundopsinfo *ops);
// ERR_OPENSOUND2 while no driver is installed.
int OpenPlatformSound(soundstreaminfo *s, const char *ospath, const char *adapters);
// The driver of kind 4: the installed one, or one that reads nothing.
const sounddriverinfo *PlatformSoundDriver();
// The PCM that the stream's reads deliver: for kind 4 the driver's answer, else the record's own.
void GetConverterInput(soundstreaminfo *s, soundpcmformat *format);

}  // namespace qv

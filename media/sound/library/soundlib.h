// The sound library: sample objects played on the audio engine's channels, the channel and audio commands,
// and the rules by which it opens the engine on first use and stays silent when it runs without sound.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct sampleinfo;
struct plugininfo;
struct audiotaginfo;

constexpr int32_t OBJECT_SAMPLE = 2;
constexpr int32_t OBJECT_MUSIC = 33;

// One sample, in creation order in SampleList.
struct sampleobjectinfo {
    objectheaderinfo header;  // type OBJECT_SAMPLE; an automatic id's handle is the record itself
    sampleobjectinfo *next;
    sampleinfo *sample;
    int32_t volume;     // 0..64
    int32_t frequency;  // the pitch, at least 256
    int32_t pcmcode;
    int32_t length;   // PCM bytes
    int32_t panning;  // 0 left .. 255 right
    void *loader;
    int32_t lockcount;  // direct plug-in locks: the plug-in works on the data in place
};
extern sampleobjectinfo *SampleList;

// One music, in creation order in MusicList.
struct musicobjectinfo {
    objectheaderinfo header;  // type OBJECT_MUSIC
    musicobjectinfo *next;
    char *filename;
    void *player;
    int32_t playerkind;  // PLAYERKIND_STREAM or PLAYERKIND_MODULE
    int32_t state;       // 0 stopped, 1 playing, 2 paused
    int32_t volume;      // 0..64
    int32_t times;
    int32_t resumepass, resumeframe;  // where a start continues: the engine writes them on a pause
    int32_t scriptfed;
    // When the event loop last asked a script-fed music's handler for data, and the total queued then.
    uint64_t fillaskedat;
    int32_t fillasked, fillaskedtotal;
    int32_t seekable, subsongs, subsong;
    int32_t channel;  // asked for by the last start, from 1; 0 any
    void *loader;
    char adapters[256];
};
extern musicobjectinfo *MusicList, *CurrentMusic, *PausedMusic;

// Library state: run without sound (settings), return the engine's open error (ForceSound), the engine
// opened (bit 0), a lazy open failed (bit 0), the value handed to the engine's open.
extern int32_t NoSound, ForceSoundFlag, AudioReady, AudioFailed, AudioDeviceParam;
// Gate N: nothing happens without sound or after a failed open.
inline bool SoundIsSilent() {
    return NoSound || (AudioFailed & 1);
}

// Registers the commands, constants and the sample list, and makes the engine's locks. 0 or an error.
int InitSoundLibrary(vmstateinfo *vm);
// Shutdown: first every channel stops; near the end the samples are freed and the engine closed.
void StopAllAudio(vmstateinfo *vm);
void FreeAllSounds(vmstateinfo *vm);
// Runtime tags 2 (no sound), 3 (device value), 12, 13, 18, 23 (event flags), 33 (force sound); 1 when
// answered.
int SetSoundTag(vmstateinfo *vm, int tag, int value);

// Opens the engine unless it is open: 0 when it is (or became) open; otherwise AudioFailed is set and the
// result is the engine's error with ForceSound, else -1 (the command returns no results).
int OpenAudioLazily(vmstateinfo *vm);
// The "loader" and "adapter" fields of the options table at argument n, when there is one, into buffers of
// LOADEROPTIONBYTES bytes.
constexpr int LOADEROPTIONBYTES = 256;
void ReadLoaderOptions(vmstateinfo *vm, int n, char *loaders, char *adapters);
// One pump of the events while a command waits: 0 to go on, the error, or ERR_USERABORT for a quit (which
// also stops the interpreter after the command).
int PumpWhileWaiting(vmstateinfo *vm);
// The sample of id: 0, ERR_FINDARRAY (automatic id) or ERR_FINDSAMPLE (the number remembered).
int FindSampleObject(const qvidinfo *id, sampleobjectinfo **out);
// Unlinks, stops and frees the sample of id; 0, ERR_FINDARRAY, ERR_FINDSAMPLE, or ERR_LOCKEDOBJ while a
// running command holds it (kernel/holds.h) or a plug-in has it locked in place.
int FreeSampleObject(vmstateinfo *vm, const qvidinfo *id);
// Whether the sample may not be freed or changed now: a running command holds it (kernel/holds.h) or a
// plug-in has it locked in place.
bool SampleInUse(vmstateinfo *vm, const sampleobjectinfo *s);
// Frees the sample a command is about to create another under id: 0 (also when there is none), or
// ERR_LOCKEDOBJ while a running command holds that sample or creates one under the id.
int FreeOlderSample(vmstateinfo *vm, const qvidinfo *id);

// What the sound library asks of videos, which the video library fills: stop the sound of every video of a
// display (NULL: of all displays), stop one video, give a video's channel a volume (0..64).
constexpr int32_t OBJECT_VIDEO = 50;
struct soundvideoopsinfo {
    void (*StopDisplayVideos)(vmstateinfo *vm, void *display);
    void (*StopVideoById)(vmstateinfo *vm, const qvidinfo *id);
    void (*ApplyVideoVolume)(const qvidinfo *id, int32_t volume, int32_t channel);
};
// NULL restores the seam of no videos.
void SetSoundVideoOps(const soundvideoopsinfo *ops);
extern const soundvideoopsinfo *SoundVideoOps;

// The plug-in interface's view of samples: 1 and the sample's code, data, byte length and frequency, or 0
// (a number id remembered for the message); whether a sample's data plays on a channel.
int LookupSampleObject(const qvidinfo *id, int32_t *pcmcode, sampleinfo **sample, int32_t *length,
                       int32_t *frequency);
int IsSampleDataPlaying(sampleinfo *sample);

// Music (musiclib.cpp): registers the commands and the list and hands the engine the library's stop of a
// channel's owner and end of a music.
int InitMusicCommands(vmstateinfo *vm);
void RemoveMusicHooks();
// The music of id: 0, ERR_FINDARRAY or ERR_FINDMUSIC.
int FindMusicObject(const qvidinfo *id, musicobjectinfo **out);
// Stops (pause 0) or pauses the music, keeping where it paused, and updates the current and paused music.
void StopMusicObject(vmstateinfo *vm, musicobjectinfo *music, int pause);
// The first playing script-fed music with less than a second queued: the frames it lacks, its id and the
// frames queued for it so far; 0 when no music needs data.
int32_t FindMusicNeedingData(qvidinfo *id, int32_t *total);
// Unlinks, stops and frees the music of id; 0, ERR_FINDARRAY, ERR_FINDMUSIC, or, while a running command
// holds it (kernel/holds.h) or it plays, inside the FillMusicBuffer handler ERR_NOCALLBACK, else for a held
// one ERR_LOCKEDOBJ.
int FreeMusicObject(vmstateinfo *vm, const qvidinfo *id);
// Frees the music a command is about to open another under id: 0 (also when there is none), or the
// refusal of FreeMusicObject (ERR_NOCALLBACK, ERR_LOCKEDOBJ), which keeps one music under one id.
int FreeOlderMusic(vmstateinfo *vm, const qvidinfo *id);
void FreeAllMusic(vmstateinfo *vm);

// An audio-adapter plug-in installs itself (only while the start-up activates plug-ins; flags bit 0 locks
// it in, bit 1 with the installed adapter only updates its buffer size). Tags: 1 buffer size in frames
// (2048), 2 channel count (AudioChannelCount; 0 undoes the registration). 0, ERR_OLDAPPLET, ERR_WRONGUSAGE
// or ERR_SETADAPTER.
int32_t SetAudioAdapter(plugininfo *plugin, uint32_t flags, const audiotaginfo *tags);

// What a sample-saver plug-in's entry point gets with the file name.
struct samplesaveinfo {
    const void *data;
    int32_t bytes, frames, channels, bits, frequency;
    int32_t flags;  // bit 0 big-endian, bit 1 signed
    int32_t format;
};
// A sample saver's SaveSample entry point (non-zero on success); its format list is the plug-in record's.
using savesamplefunc = int32_t (*)(const char *name, const samplesaveinfo *sample);

// Installs GetAttribute's answers for samples and music (sampleattributes.cpp); 0 or ERR_WRONGUSAGE.
int AddSampleAttributes();

// Appends a new sample object over data (taken; freed on failure) under id, or an automatic id when isnil
// (then pushed as the one result); copyof, when given, lends its settings and object data. Results or ERR_.
int AppendSampleObject(vmstateinfo *vm, int isnil, const qvidinfo &id, sampleinfo *data, int32_t frequency,
                       int32_t code, const sampleobjectinfo *copyof);

// Frames of PCM as the converter reads or writes them (16-bit data big-endian only when bigendian is set).
struct pcmlayoutinfo {
    uint8_t *data;
    int32_t frames;
    int32_t bits, channels, framesize;
    int32_t issigned, bigendian;
};
pcmlayoutinfo SampleLayout(const sampleinfo *sample);
// Little-endian PCM of a code (0 to 5).
pcmlayoutinfo PCMCodeLayout(int32_t code, void *data, int32_t frames);
// Where ConvertSampleFrames reads: the sample of an id (the second mode also honours the "free" option),
// or a buffer.
enum : int { CONVERT_SAMPLE = 0, CONVERT_SAMPLEFREE = 1, CONVERT_BUFFER = 2 };
// Writes count frames into target from the source, through the options table at optionsarg when
// optionspresent ("loop", "offset", "start", "end", "free"): 0, ERR_FINDARRAY, ERR_FINDSAMPLE or
// ERR_SMPRANGE.
int ConvertSampleFrames(vmstateinfo *vm, int optionsarg, int mode, const qvidinfo *sourceid,
                        const pcmlayoutinfo *buffer, const pcmlayoutinfo *target, int32_t count,
                        int optionspresent);

// Sample-making commands (samplemaking.cpp, samplemixing.cpp).
int SndCreateSample(vmstateinfo *vm);
int SndMixSample(vmstateinfo *vm);
int SndInsertSample(vmstateinfo *vm);
int SndCopySample(vmstateinfo *vm);
int SndGetSampleData(vmstateinfo *vm);
// SaveSample (samplesaving.cpp).
int SndSaveSample(vmstateinfo *vm);

}  // namespace qv

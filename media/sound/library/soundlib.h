// The sound library: sample objects played on the audio engine's channels, the channel and audio commands,
// and the rules by which it opens the engine on first use and stays silent when it runs without sound.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct sampleinfo;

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
// The sample of id: 0, ERR_FINDARRAY (automatic id) or ERR_FINDSAMPLE (the number remembered).
int FindSampleObject(const qvidinfo *id, sampleobjectinfo **out);
// Unlinks, stops and frees the sample of id; 0, ERR_FINDARRAY or ERR_FINDSAMPLE.
int FreeSampleObject(vmstateinfo *vm, const qvidinfo *id);

// Music (musiclib.cpp): registers the commands and the list and hands the engine the library's stop of a
// channel's owner and end of a music.
int InitMusicCommands(vmstateinfo *vm);
void RemoveMusicHooks();
// The music of id: 0, ERR_FINDARRAY or ERR_FINDMUSIC.
int FindMusicObject(const qvidinfo *id, musicobjectinfo **out);
// Stops (pause 0) or pauses the music, keeping where it paused, and updates the current and paused music.
void StopMusicObject(musicobjectinfo *music, int pause);
int FreeMusicObject(vmstateinfo *vm, const qvidinfo *id);
void FreeAllMusic(vmstateinfo *vm);

// Installs GetAttribute's answers for samples and music (sampleattributes.cpp); 0 or ERR_WRONGUSAGE.
int AddSampleAttributes();

// Sample-making commands (samplemaking.cpp).
int SndCreateSample(vmstateinfo *vm);
int SndCopySample(vmstateinfo *vm);
int SndGetSampleData(vmstateinfo *vm);
// SaveSample (samplesaving.cpp).
int SndSaveSample(vmstateinfo *vm);

}  // namespace qv

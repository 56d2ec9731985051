// The records of a sound stream that the loader chain, its drivers and the platform's audio-file driver
// share: the stream record, the five operations of a stream kind, the script-fed queue and the table the
// platform installs for kind 4.
#pragma once

#include "kernel/os/timeval.h"

namespace qv {

struct qvos_mutex;
struct vmstateinfo;

// Bits of the flags word of samples and streams.
constexpr int SAMPLEFLAG_BIGENDIAN = 1;  // 16-bit frames are stored big-endian
constexpr int SAMPLEFLAG_SIGNED = 2;

// Stream kinds.
enum : int {
    SOUNDKIND_NONE = 0,
    SOUNDKIND_8SVX = 1,
    SOUNDKIND_16SV = 2,
    SOUNDKIND_WAVE = 3,
    SOUNDKIND_PLATFORM = 4,
    SOUNDKIND_PLUGIN = 5,
    SOUNDKIND_CUSTOM = 6,
    SOUNDKIND_MODULE = 8,
};

// One portion of a script-fed stream: the header and the PCM bytes behind it in one allocation. The
// reader (an audio thread) advances consumed and sets done; the script thread reads both, so they are
// touched only through std::atomic_ref.
struct custombufferinfo {
    custombufferinfo *next;
    custombufferinfo *previous;
    void *data;  // just behind the header; NULL marks the end of the stream
    int bytesize;
    int consumed;  // frames
    int frames;
    int done;
};

// The script-fed part of a kind-6 stream.
struct customstreaminfo {
    vmstateinfo *vm;
    qvos_mutex *mutex;       // over the queue's links
    custombufferinfo *head;  // oldest first
    custombufferinfo *tail;
    int frequency, bits, channels, framesize, pcmcode;  // the reader's copy
    int queued;                                         // frames queued in total since the last refill
    int refill;                                         // set by the audio engine when it stops the music
};

// Zero-filled when made; the field order follows the runtime's record.
struct soundstreaminfo {
    void *stream;  // streaminfo of kinds 1 to 4 and 8; the plug-in's handle for kind 5; none for 6
    int bits;
    int framesize;
    int channels;
    int flags;  // SAMPLEFLAG_*
    int frequency;
    int compression;
    int datasize;
    int frames;   // -1 for kind 6
    int packets;  // -1 for kind 6
    int position;
    int dataoffset;
    int packetbytes;
    int framesperpacket;
    int lastreadbytes;
    int lastreadcount;
    int kind;  // SOUNDKIND_*
    int pcmcode;
    int bitrate;  // kilobits (1024) per second; 0: compute
    void *deinterleave;
    int deinterleavesize;
    qvos_timeval basetime;   // the position as a time, set by every seek
    qvos_timeval starttime;  // media clock when playback (re)started; zero while not playing
    int playedms;
    int music;
    int seekable;
    int subsongs;
    customstreaminfo custom;
    void *loader;  // the plug-in (kind 5) or the platform driver's record (kind 4)
    int passes;    // rounds the playing music plays; 0: endlessly
};

// The five operations of a stream kind.
struct sounddriverinfo {
    const char *(*FormatName)(soundstreaminfo *s);
    void (*Seek)(soundstreaminfo *s, int frame);
    int (*Read)(soundstreaminfo *s, void *buffer, int frames, int *end);
    int (*Open)(soundstreaminfo *s);  // 1 when the file is read; on 0 the file stream is closed
    void (*Close)(soundstreaminfo *s);
};

// ---- The platform's audio-file driver (kind 4) ----
// The PCM a stream's reads deliver.
struct soundpcmformat {
    int bits, framesize, channels, flags;  // flags: SAMPLEFLAG_*
};
// What the platform layer installs at start-up: the open and the driver's other four operations.
struct platformsoundopsinfo {
    // Opens the file at ospath (read through the stream layer with the adapters of the list) into s.
    // 0 or an error code; on an error s keeps nothing of the driver's.
    int (*Open)(soundstreaminfo *s, const char *ospath, const char *adapters);
    sounddriverinfo driver;  // its Open is not used
    // The PCM the driver's reads deliver, which for a compressed file is not what the record describes.
    void (*GetConverterInput)(soundstreaminfo *s, soundpcmformat *format);
};

}  // namespace qv

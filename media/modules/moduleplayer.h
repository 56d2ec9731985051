// The player of 31-sample, four-voice tracker modules ("M.K." at offset 1080). The module file is outside
// input: the state is built from it once, and the renderer reads and writes nothing outside the state and
// the module's own bytes, whatever those bytes are.
//
// Use:
//   size_t size = InitModulePlayer(nullptr, data, length, 48000);   // 0: refused (too short) -> ERR_MEM
//   auto *m = static_cast<moduleplayerinfo *>(AllocateMemory(size, 0));
//   InitModulePlayer(m, data, length, 48000);                        // 1; a rewind is the same call again
//   RenderModuleFrames(m, buffer, frames);                           // on the audio side
//
// The module bytes stay owned by the caller and must outlive the state: sample data is played from them in
// place, and the funk effect (EFx) inverts bytes of a sample's loop in them, as the format does.
//
// For the sound library and the audio engine:
//   - the module loader: the size query, allocation, InitModulePlayer at 48000 Hz; 0 from the size query is
//     ERR_MEM; a stopped module is rewound by calling InitModulePlayer again on the same bytes;
//   - a module channel's render step (either output): RenderModuleFrames;
//   - ModulePosition on a playing module: query 0 is RequestModulePosition(value) and answers 0, query 1
//     ModuleRow, query 2 ModuleSongPosition.
//
// Threads: everything but the pending position change and the two position atomics belongs to the thread
// that renders. RequestModulePosition may be called from any thread (the script thread asks, the audio
// side applies it at the start of its next RenderModuleFrames); ModuleRow and ModuleSongPosition may be
// read from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qv {

// One sample of the module; lengths and positions are bytes x 16384 (14 fraction bits). Loops are cut to
// the sample's data when the state is built, so loop start <= loop end <= length always holds.
struct modulesampleinfo {
    char name[22];
    int8_t *data;  // inside the module's bytes; NULL for a sample that lies past the end of the file
    int length;
    int loopstart;
    int looplength;  // the sample loops when this is above 2 bytes (32768)
    int loopend;
    int finetune;  // 0..15: 0..7 = +0..+7, 8..15 = -8..-1
    int volume;    // 0..64 as in the file
};

// The voice record of the renderer.
struct modulevoiceinfo {
    int sample;      // 1..31, 0: none (the voice is silent)
    int lastsample;  // last sample number given with a note
    int position;    // bytes x 16384; negative: stopped
    int period;
    int step;  // position increment per internal sample
    int offsetmemory;
    int periodslide;
    int volume;  // 0..63
    int outputvolume;
    int volumeslide;
    int pan;  // 0..255, fixed per voice
    int finetune;
    int flags;  // MODVOICE_*
    int tonespeed, tonetarget;
    int outputperiod;
    int retriginterval, cutcountdown, retrigcountdown;
    int arpeggio;
    int noteperiod;
    int vibspeedmemory, vibdepth, vibspeed, vibposition;
    int tremspeedmemory, tremdepth, tremspeed, tremposition;
    int vibwave, tremwave;  // 0 sine, 1 ramp, 2 square, 3 ramp
    int glissfunk;          // low nibble: glissando on; high nibble: funk speed
    int funkaccumulator, funkposition;
    int pendingsample;                    // switched to at the next loop end
    int looprow, loopcounter, loopstate;  // E6x; state 0 none, 1 start set, 2 counting
};

constexpr int MODVOICE_SKIPPERIOD = 1;  // skip the period effects on this tick (the row tick)
constexpr int MODVOICE_TONEPORTA = 2;

// One unpacked note: 64 rows x 4 voices of these per pattern, 12 bytes each.
struct modulenoteinfo {
    int period;
    int sample;  // as in the file, 0..255: numbers above 31 are ignored when played
    uint8_t effect, x, y, parameter;
};
static_assert(sizeof(modulenoteinfo) == 12);

constexpr int MODULE_ORDERS = 128;
constexpr int MODULE_SAMPLES = 31;
constexpr int MODULE_ROWS = 64;
constexpr int MODULE_VOICES = 4;
constexpr int MODULE_HEADERSIZE = 1084;
constexpr int MODULE_PATTERNSIZE = 1024;  // in the file
constexpr int MODULE_FLAG_FILTER = 4;     // the E0x filter command is honoured

// The pending position change packed into one word, so that the request, its song position and its row are
// always seen together: bit 16 set = requested, bits 8..15 song position, bits 0..7 row.
constexpr uint32_t MODULE_PENDING_REQUEST = 1u << 16;

// The module player state: the fixed part below, then the unpacked patterns. Made only by
// InitModulePlayer in memory of the size it reports.
struct moduleplayerinfo {
    char title[20];
    uint16_t patterncount;
    uint16_t songlength;                       // 0..128
    modulesampleinfo samples[MODULE_SAMPLES];  // sample n is samples[n - 1]
    modulevoiceinfo voices[MODULE_VOICES];
    modulenoteinfo *patterns;
    uint8_t order[MODULE_ORDERS];
    int flags;         // MODULE_FLAG_*
    int internalrate;  // 2 x the output rate
    int mastervolume;  // 256
    std::atomic<uint8_t> songposition;
    std::atomic<uint8_t> row;
    uint8_t speed;  // ticks per row
    uint8_t tempo;  // beats per minute
    int samplespertick;
    int ticksamples;  // the tick sample counter
    uint8_t tickcounter;
    uint8_t patterndelay;
    int breakrow;      // set by D in the row being read; -1 none
    int jumpposition;  // set by B in the row being read; -1 none
    int loopjump;      // set by E6x in the row being read: the row to go on at; -1 none
    uint8_t filteron;
    float filterb, filtera;
    float filterhistory[8];  // per output side and stage: previous input, previous output
    uint8_t *moduledata;
    size_t modulelength;
    std::atomic<uint32_t> pending;  // MODULE_PENDING_REQUEST | position << 8 | row
};

// With state NULL: the byte size of the state for this module, 0 when the module is refused (shorter than
// its header and patterns) or the output rate is not a usable rate (1000..384000). With a state of that size:
// builds it (zeroed first; the data and its length are kept for a rewind) and returns 1, or 0 leaving the
// state unchanged for a refused module.
size_t InitModulePlayer(moduleplayerinfo *state, uint8_t *data, size_t length, int outputrate);

// Renders frames of 16-bit samples: one value to each slot per frame, both slots then advanced by stride
// bytes. Interleaved stereo is (buffer, buffer + 2 bytes, stride 4). Voices 1 and 2 are heard only in the
// first slot, voices 0 and 3 only in the second. The song never ends: past its last position it restarts
// at position 0, row 0.
void RenderModule(moduleplayerinfo *state, int16_t *first, int16_t *second, int stride, int frames);

// What the built-in output and the audio engine call: applies a pending position change (request cleared),
// then renders frames of interleaved 16-bit stereo into buffer (frames x 4 bytes).
void RenderModuleFrames(moduleplayerinfo *state, int16_t *buffer, int frames);

// Asks the renderer to go on at song position (low 8 bits; a position at or past the song length becomes 0)
// and row 0 before its next frames. Any thread; a later request replaces one not yet applied.
void RequestModulePosition(moduleplayerinfo *state, int songposition);
// Withdraws a request not yet applied.
void CancelModulePosition(moduleplayerinfo *state);

// The row that will be read next and the current song position; any thread.
int ModuleRow(const moduleplayerinfo *state);
int ModuleSongPosition(const moduleplayerinfo *state);

}  // namespace qv

// The module renderer: the tick and row engine with its effects, four voices that step through signed 8-bit
// sample data without interpolation, fixed pans, the optional low-pass filter and the 2x internal rate
// averaged down to the output rate. Integer and fixed point throughout; nothing is allocated.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "media/modules/moduleplayer.h"

namespace qv {

namespace {

constexpr int kPeriodCount = 36;
// The ends of the finetune-0 row. Other rows reach past them, up to 907 and down to 108, and those
// periods are used as they stand when a note starts.
constexpr int kMinPeriod = 113, kMaxPeriod = 856;
constexpr int kStepConstant = 1172874197;

// Rows: finetune 0..7 (+0..+7), then 8..15 (-8..-1); columns C-1 to B-3.
constexpr int16_t kPeriods[16][kPeriodCount] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 340,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

constexpr uint8_t kVibratoSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                      224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                      212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

constexpr uint8_t kFunkSpeeds[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

// Position of a period in the finetune-0 row; a period that is not there counts as the last.
int PeriodIndex(int period) {
    // The match must be exact: 428 gives 12, while 427 gives 35.
    for (int i = 0; i < kPeriodCount; i++) {
        if (kPeriods[0][i] == period) return i;
    }
    return kPeriodCount - 1;
}

int ClampPeriod(int period) {
    return std::clamp(period, kMinPeriod, kMaxPeriod);
}

// Sample positions gained per internal sample for a period. Periods the fine slides pushed to 0 or below
// have no pitch: the voice holds its position.
int StepFromPeriod(const moduleplayerinfo *m, int period) {
    // Example at 48000 Hz output: the internal rate is 96000, so period 428 gives 821760 and a
    // step of 1427, about 0.087 byte per internal sample. The product is taken in 64 bits because
    // fine slides can raise the period without a clamp.
    int64_t divisor = int64_t(period) * m->internalrate / 50;
    if (divisor <= 0) return 0;
    return int(kStepConstant / divisor);
}

int Waveform(int wave, int q) {
    // q runs from 0 to 63. Bit 0 picks the ramp, so waves 1 and 3 are alike; it climbs from 0 to
    // 248, drops to -256 and climbs to -8.
    if (wave & 1) return q < 32 ? q * 8 : q * 8 - 512;  // ramp
    int v = wave == 2 ? 255 : kVibratoSine[q & 31];
    return q >= 32 ? -v : v;
}

const modulesampleinfo *SampleOf(const moduleplayerinfo *m, int number) {
    return number >= 1 && number <= MODULE_SAMPLES ? &m->samples[number - 1] : nullptr;
}

bool Loops(const modulesampleinfo *s) {
    return s->looplength > 32768;
}

int SaturatedAdd(int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX));
}

int SongPositionOrZero(const moduleplayerinfo *m, int position) {
    // Also covers a song length of 0. As the length is at most 128, a position that passes here is
    // a valid index into the order table.
    return position >= m->songlength ? 0 : position;
}

void SetPeriodAndStep(moduleplayerinfo *m, modulevoiceinfo *v, int period) {
    // period is the base pitch and outputperiod the one that vibrato bends; a new pitch sets both
    // so that no old offset remains.
    v->period = v->outputperiod = period;
    v->step = StepFromPeriod(m, period);
}

// Funk (EFx): walks a voice's loop and inverts one byte of it per funk step. Only bytes of the sample's own
// loop are touched.
void StepFunk(moduleplayerinfo *m, modulevoiceinfo *v) {
    int speed = v->glissfunk >> 4;
    if (speed == 0) return;
    v->funkaccumulator += kFunkSpeeds[speed];
    if (v->funkaccumulator & 7) return;
    v->funkaccumulator = 0;
    const modulesampleinfo *s = SampleOf(m, v->sample);
    int loopbytes = s ? s->looplength >> 14 : 0;
    // The cursor can reach the loop length itself, and that step changes no byte: with 4 bytes it
    // goes 1, 2, 3, 4, 0, and the bounds test below drops the 4.
    v->funkposition = v->funkposition >= loopbytes ? 0 : v->funkposition + 1;
    if (s == nullptr || s->loopstart == 0 || s->data == nullptr || v->funkposition >= loopbytes) return;
    int8_t *byte = s->data + (s->loopstart >> 14) + v->funkposition;
    *byte = int8_t(~*byte);
    if (v->position >= 0) {
        v->position = SaturatedAdd(v->position, v->funkposition << 14);
        v->offsetmemory = v->position;
    }
}

// Row effects for one voice (step 7 of reading a row).
void RowEffect(moduleplayerinfo *m, modulevoiceinfo *v, const modulenoteinfo &n, int row) {
    // Runs once per row read, after the note itself has been set up. Many effects just store a
    // value here that TickVoice then applies tick by tick; others, such as volume, fine slides and
    // sample offset, act at once.
    int x = n.x, y = n.y, xy = n.parameter;
    bool note = n.period != 0;
    auto volumeslide = [&] { v->volumeslide = x != 0 ? x : -y; };
    // Aims at the note's finetuned period without touching the current one. A speed of 0 leaves
    // the slide off, and the skip flag keeps the row tick from sliding.
    auto tonetarget = [&] {
        if (note) v->tonetarget = kPeriods[v->finetune][PeriodIndex(n.period)];
        if (v->tonespeed != 0) v->flags |= MODVOICE_TONEPORTA | MODVOICE_SKIPPERIOD;
    };
    switch (n.effect) {
        case 0x0:
            if (xy != 0) v->arpeggio = xy;
            break;
        case 0x1:
            // A smaller period is a higher pitch, so sliding up is negative. At speed 6 the row
            // tick is skipped and the slide moves 5 times.
            v->periodslide = -xy;
            v->flags |= MODVOICE_SKIPPERIOD;
            break;
        case 0x2:
            v->periodslide = xy;
            v->flags |= MODVOICE_SKIPPERIOD;
            break;
        case 0x3:
            if (xy != 0) v->tonespeed = xy;
            tonetarget();
            break;
        case 0x4:
            // A nibble of 0 keeps its remembered value. ReadRow clears vibspeed with each row, so
            // it is loaded again from memory here to switch the vibrato on.
            if (y != 0) v->vibdepth = y;
            if (x != 0) v->vibspeedmemory = x;
            v->vibspeed = v->vibspeedmemory;
            v->flags |= MODVOICE_SKIPPERIOD;
            break;
        case 0x5:
            volumeslide();
            tonetarget();
            break;
        case 0x6:
            volumeslide();
            v->vibspeed = v->vibspeedmemory;
            v->flags |= MODVOICE_SKIPPERIOD;
            break;
        case 0x7:
            if (y != 0) v->tremdepth = 2 * y;
            if (x != 0) v->tremspeedmemory = x;
            v->tremspeed = v->tremspeedmemory;
            break;
        case 0x9:
            if (note) {
                // Offsets count 256 bytes each; the largest, 255, gives 65280 x 16384, still below
                // 2^31. The result replaces the position 0 that ReadRow has just set for the note.
                if (xy != 0) v->offsetmemory = xy * 256 << 14;
                // An offset past the end stops a one-shot sample and lands inside the loop of a looping one:
                // the mixer does both.
                v->position = v->offsetmemory;
            }
            break;
        case 0xA:
            volumeslide();
            break;
        case 0xB:
            m->jumpposition = SongPositionOrZero(m, xy);
            break;
        case 0xC:
            v->volume = std::min(xy, 63);
            v->outputvolume = v->volume;
            break;
        case 0xD: {
            // The nibbles are decimal digits: 32 hex means row 32. Values above 63 go to row 0.
            int target = 10 * x + y;
            m->breakrow = target > 63 ? 0 : target;
            break;
        }
        case 0xE:
            switch (x) {
                case 0x0:
                    if (m->flags & MODULE_FLAG_FILTER) m->filteron = (y & 1) == 0;
                    break;
                case 0x1:
                case 0x2:
                    if (y != 0) {
                        // Fine slides are not clamped; only kept from overflowing.
                        int period = SaturatedAdd(v->period, x == 1 ? -y : y);
                        // The target moves along, so a later tone slide without a note does not
                        // pull the pitch back.
                        v->tonetarget = period;
                        SetPeriodAndStep(m, v, period);
                    }
                    break;
                case 0x3:
                    v->glissfunk = y;
                    break;
                case 0x4:
                    v->vibwave = y & 3;
                    break;
                case 0x5:
                    // ReadRow has already tuned the note with the voice's finetune; this tunes it
                    // again with the row's own.
                    if (note) {
                        v->finetune = y;
                        int period = kPeriods[y][PeriodIndex(n.period)];
                        v->tonetarget = period;
                        SetPeriodAndStep(m, v, period);
                        v->position = 0;
                    }
                    break;
                case 0x6:
                    if (y == 0) {
                        if (v->loopstate != 2) {
                            v->looprow = row;
                            v->loopstate = 1;
                        }
                    } else {
                        // E62 takes the count 2 the first time, jumps back twice as it falls to 1
                        // and 0, and on the third arrival ends the loop: the rows play 3 times in
                        // all. Each voice keeps its own loop.
                        if (v->loopstate != 2) v->loopcounter = y;
                        v->loopstate = 2;
                        if (v->loopcounter > 0) {
                            m->loopjump = v->looprow;
                            v->loopcounter--;
                        } else {
                            v->loopcounter = v->loopstate = 0;
                        }
                    }
                    break;
                case 0x7:
                    v->tremwave = y & 3;
                    break;
                case 0x9:
                    v->retriginterval = y;
                    // One more than y because TickVoice counts down on the row tick too. E93
                    // restarts the sample 3 ticks after the row tick; E90 does so on the row tick
                    // and then stops, as its interval is 0.
                    v->retrigcountdown = y + 1;
                    v->position = 0;
                    break;
                case 0xA:
                    v->volume = v->outputvolume = std::min(v->volume + y, 63);
                    break;
                case 0xB:
                    v->volume = v->outputvolume = std::max(v->volume - y, 0);
                    break;
                case 0xC:
                    v->cutcountdown = y + 1;
                    break;
                case 0xD:
                    if (note) v->retrigcountdown = y + 1;
                    break;
                case 0xE:
                    // Tick lets this many more row lengths pass before it reads the next row.
                    m->patterndelay = uint8_t(y);
                    break;
                case 0xF:
                    v->glissfunk = y << 4;
                    break;
            }
            break;
        case 0xF:
            // At 96000 internal samples a second, tempo 125 gives 96000 x 60 / 3000 = 1920 samples
            // per tick.
            if (xy >= 32) {
                m->tempo = uint8_t(xy);
                m->samplespertick = int(int64_t(m->internalrate) * 60 / (xy * 24));
            } else if (xy != 0) {
                // A speed of 0 must not get here: Tick decrements the counter loaded from it, and
                // an 8-bit 0 would wrap to 255.
                m->speed = uint8_t(xy);
            }
            break;
    }
}

// Reads one row for the four voices, then stores where the next row is. Old vibrato has to be
// settled before the per-row effects are cleared, and the note set up before RowEffect, which may
// replace its volume, position or tuning.
void ReadRow(moduleplayerinfo *m) {
    int position = m->songposition.load(std::memory_order_relaxed);
    int row = m->row.load(std::memory_order_relaxed);
    // Stays inside the unpacked patterns, as InitModulePlayer sized them by the largest of the 128
    // order entries.
    const modulenoteinfo *notes =
        m->patterns + (size_t(m->order[position]) * MODULE_ROWS + size_t(row)) * MODULE_VOICES;
    m->breakrow = m->jumpposition = m->loopjump = -1;

    for (int i = 0; i < MODULE_VOICES; i++) {
        modulevoiceinfo *v = &m->voices[i];
        const modulenoteinfo &n = notes[i];
        int period = n.period;
        int effect = n.effect;
        // Sample numbers past the 31 samples are no sample at all.
        int sample = n.sample <= MODULE_SAMPLES ? n.sample : 0;
        bool keepvolume = false;
        if (sample != 0) {
            v->lastsample = sample;
        } else if (period != 0 && (effect == 0x0 || effect == 0xC || effect == 0xF)) {
            // A note without a sample number, under these effects, restarts the last sample at the
            // voice's current volume.
            sample = v->lastsample;
            keepvolume = true;
        }
        bool retone = effect == 0x3 || effect == 0x5;

        if (period != 0 && effect != 0x3) {
            v->outputperiod = v->period;
        } else if (period == 0 && v->vibspeed != 0 && effect != 0x4 && effect != 0x6) {
            // vibspeed still holds the last row's value here: a vibrato that has ended returns to
            // the base pitch.
            v->outputperiod = v->period;
            v->step = StepFromPeriod(m, v->period);
        }

        v->flags &= ~MODVOICE_TONEPORTA;
        v->vibspeed = v->tremspeed = v->volumeslide = v->periodslide = v->arpeggio = 0;
        v->retrigcountdown = v->retriginterval = 0;

        if (const modulesampleinfo *s = SampleOf(m, sample)) {
            if (period == 0) {
                // A sample number alone does not cut the sound: SettleVoice switches at the next
                // loop end. The volume below applies at once.
                v->pendingsample = sample;
            } else {
                v->pendingsample = 0;
                v->sample = sample;
                v->finetune = s->finetune;
                if (!retone) v->position = 0;
            }
            if (!keepvolume) v->volume = v->outputvolume = std::min(s->volume, 63);
        }

        if (period != 0) {
            v->noteperiod = period;
            v->vibposition = v->tremposition = 0;
            if (!retone) {
                // Period 428 at finetune 1 is index 12 and becomes 425.
                int tuned = kPeriods[v->finetune][PeriodIndex(period)];
                v->tonetarget = tuned;
                SetPeriodAndStep(m, v, tuned);
                v->position = 0;
            }
        }

        // Comes before RowEffect, so a funk speed given in this row first counts at the next row
        // read.
        StepFunk(m, v);
        RowEffect(m, v, n, row);
    }

    // A pattern loop wins over B and D. B with D goes to D's row at B's position; D alone goes to
    // that row at the next position, B alone to row 0.
    if (m->loopjump >= 0) {
        row = m->loopjump;
    } else if (m->jumpposition >= 0 || m->breakrow >= 0) {
        position = m->jumpposition >= 0 ? m->jumpposition : position + 1;
        row = m->breakrow >= 0 ? m->breakrow : 0;
    } else if (++row == MODULE_ROWS) {
        row = 0;
        position++;
    }
    m->songposition.store(uint8_t(SongPositionOrZero(m, position)), std::memory_order_relaxed);
    m->row.store(uint8_t(row), std::memory_order_relaxed);
}

// Period from the glissando row: the first entry of the voice's finetune row not above the period.
int GlissandoPeriod(const modulevoiceinfo *v, int period) {
    // The table row falls from left to right: at finetune 0 a period of 420 gives 404.
    for (int i = 0; i < kPeriodCount; i++) {
        if (kPeriods[v->finetune][i] <= period) return kPeriods[v->finetune][i];
    }
    return kPeriods[v->finetune][kPeriodCount - 1];
}

void TickVoice(moduleplayerinfo *m, modulevoiceinfo *v, int t) {
    // At most one pitch effect acts per tick, in the order of these branches. The flag is used up
    // by the row tick, so slides and vibrato start on the tick after it.
    if (v->flags & MODVOICE_SKIPPERIOD) {
        v->flags &= ~MODVOICE_SKIPPERIOD;
    } else if (v->periodslide != 0 || (v->flags & MODVOICE_TONEPORTA)) {
        int period;
        if (v->periodslide != 0) {
            period = ClampPeriod(SaturatedAdd(v->outputperiod, v->periodslide));
        } else {
            period = v->outputperiod;
            if (period < v->tonetarget) {
                period = std::min(period + v->tonespeed, v->tonetarget);
            } else if (period > v->tonetarget) {
                period = std::max(period - v->tonespeed, v->tonetarget);
            }
            period = ClampPeriod(period);
        }
        v->period = v->outputperiod = period;
        // Glissando rounds just what is heard; the stored period keeps the unrounded value, so
        // small steps add up.
        v->step = StepFromPeriod(m, (v->glissfunk & 15) ? GlissandoPeriod(v, period) : period);
    } else if (v->arpeggio != 0) {
        // For arpeggio 47 hex at speed 6, t = 5 gives 7 semitones, t = 4 gives 4, and t = 3 shifts
        // both nibbles out and gives 0.
        int shift = (2 - t % 3) * 4;
        int index = std::min(PeriodIndex(v->noteperiod) + ((v->arpeggio >> shift) & 15), kPeriodCount - 1);
        v->step = StepFromPeriod(m, kPeriods[v->finetune][index]);
    } else if (v->vibspeed != 0) {
        int q = v->vibposition;
        v->vibposition = (q + v->vibspeed) & 63;
        // Taken from period, not from the last output, so the swings do not add up. At depth 4 the
        // sine peak gives 255 x 4 >> 7 = 7.
        v->outputperiod = ClampPeriod(v->period + ((Waveform(v->vibwave, q) * v->vibdepth) >> 7));
        v->step = StepFromPeriod(m, v->outputperiod);
    }

    if (v->volumeslide != 0) v->volume = std::clamp(v->volume + v->volumeslide, 0, 63);
    v->outputvolume = v->volume;
    if (v->tremspeed != 0) {
        int q = v->tremposition;
        v->tremposition = (q + v->tremspeed) & 63;
        v->outputvolume = std::clamp(v->volume + ((Waveform(v->tremwave, q) * v->tremdepth) >> 8), 0, 63);
    }
    // Both volumes go to 0, or the next tick would bring the sound back from volume.
    if (v->cutcountdown > 0 && --v->cutcountdown == 0) v->volume = v->outputvolume = 0;
    if (v->retrigcountdown > 0 && --v->retrigcountdown == 0) {
        v->position = 0;
        v->retrigcountdown = v->retriginterval;
    }
}

void Tick(moduleplayerinfo *m) {
    // During a pattern delay the ticks and their effects go on with no new row. The speed is
    // loaded after ReadRow, so a speed change counts for its own row.
    if (m->tickcounter == 0) {
        if (m->patterndelay != 0) {
            m->patterndelay--;
        } else {
            ReadRow(m);
        }
        m->tickcounter = m->speed;
    }
    int t = --m->tickcounter;
    for (modulevoiceinfo &v : m->voices)
        TickVoice(m, &v, t);
}

// Brings a playing voice's position back inside its sample: wraps it into the loop (switching to a pending
// sample there) or stops a one-shot sample at its end. Returns the sample to read, or NULL when silent.
const modulesampleinfo *SettleVoice(moduleplayerinfo *m, modulevoiceinfo *v) {
    const modulesampleinfo *s = SampleOf(m, v->sample);
    if (s == nullptr) return nullptr;
    // A second pass is needed after a switch, to check the position against the new sample's
    // bounds.
    for (int pass = 0; pass < 2; pass++) {
        if (Loops(s)) {
            if (v->position < s->loopend) return s;
            // The overshoot is kept: with a loop of 50 bytes from byte 100, byte 153 becomes 103.
            v->position = s->loopstart + (v->position - s->loopstart) % s->looplength;
            const modulesampleinfo *next = SampleOf(m, v->pendingsample);
            v->pendingsample = 0;
            if (next == nullptr) return s;
            v->sample = int(next - m->samples) + 1;
            s = next;
        } else {
            // A sample without data has length 0, so it stops here before its NULL pointer is
            // read.
            if (v->position < s->length) return s;
            v->position = -1;
            return nullptr;
        }
    }
    return Loops(s) && v->position < s->loopend ? s : nullptr;
}

// Adds n internal samples of one voice into the two sums.
void MixVoice(moduleplayerinfo *m, modulevoiceinfo *v, int *first, int *second, int n) {
    int pan = v->pan;
    int i = 0;
    while (i < n && v->position >= 0) {
        const modulesampleinfo *s = SettleVoice(m, v);
        if (s == nullptr) return;
        // Samples until the position reaches the loop end or the sample's end: no checks in between.
        int limit = Loops(s) ? s->loopend : s->length;
        int64_t position = v->position;
        int count = n - i;
        // Rounded up, so the last step is the first to reach the limit: 10000 left at step 1427
        // gives 8 reads, the last at 9989. A step of 0 holds one byte for the whole chunk.
        if (v->step > 0) count = int(std::min<int64_t>(count, (limit - position + v->step - 1) / v->step));
        const int8_t *data = s->data;
        int volume = v->outputvolume;
        int step = v->step;
        // Pan 255 puts all of the voice in the first output, pan 0 all of it in the second.
        int firstgain = volume * pan, secondgain = volume * (255 - pan);
        for (int k = 0; k < count; k++, i++) {
            int value = data[position >> 14];
            first[i] += value * firstgain;
            second[i] += value * secondgain;
            position += step;
        }
        // The stored position is an int, so it is capped. INT_MAX is not below the limit of a
        // sample, so SettleVoice still wraps or stops the voice.
        v->position = position < 0 ? -1 : int(std::min<int64_t>(position, INT_MAX));
    }
}

// Float to an output value, clamped; truncation toward zero as a cast does inside the range.
int FloatToSample(float f) {
    // Written as a negated test so that NaN lands here too and becomes 0.
    if (!(f > -32768.0f)) return f != f ? 0 : -32768;
    if (f >= 32767.0f) return 32767;
    return static_cast<int>(f);
}

constexpr int kChunk = 256;

}  // namespace

// Works at two internal samples per frame. Each round runs a tick if one is due, mixes up to the
// next tick, the chunk size or the end, then turns pairs into frames. The tick counter is kept in
// the state, so a tick may span calls.
void RenderModule(moduleplayerinfo *m, int16_t *first, int16_t *second, int stride, int frames) {
    char *out1 = reinterpret_cast<char *>(first);
    char *out2 = reinterpret_cast<char *>(second);
    int todo = frames > 0 ? 2 * frames : 0;
    bool half = false;  // the first internal sample of a frame is waiting for its second
    int keep1 = 0, keep2 = 0;
    int sum1[kChunk], sum2[kChunk];
    while (todo > 0) {
        // The counter starts at 0, so the first row is read after one tick of silence.
        if (m->ticksamples - m->samplespertick >= 0) {
            m->ticksamples -= m->samplespertick;
            Tick(m);
        }
        // Stops at the next tick, because volume and step stay fixed while the voices mix. At
        // least 1, so the loop moves on each time.
        int n = std::clamp(m->samplespertick - m->ticksamples, 1, std::min(todo, kChunk));
        std::fill_n(sum1, n, 0);
        std::fill_n(sum2, n, 0);
        for (modulevoiceinfo &v : m->voices)
            MixVoice(m, &v, sum1, sum2, n);
        m->ticksamples += n;
        todo -= n;

        for (int i = 0; i < n; i++) {
            // One voice peaks at 127 x 63 x 255 = 2040255, which the shift turns into 15939; two
            // such voices on a side still fit 16 bits.
            int s1 = sum1[i] >> 7, s2 = sum2[i] >> 7;
            if (m->filteron) {
                float *h = m->filterhistory;
                float a = m->filtera, b = m->filterb;
                // Two first-order stages in a row: h[1] is the first stage's previous output and
                // also the second's previous input, so both outputs are computed before the
                // history is written.
                float x = float(s1), y1 = a * h[1] + b * (x + h[0]);
                float y2 = a * h[3] + b * (y1 + h[1]);
                h[0] = x, h[1] = y1, h[3] = y2;
                s1 = FloatToSample(y2);
                x = float(s2), y1 = a * h[5] + b * (x + h[4]);
                y2 = a * h[7] + b * (y1 + h[5]);
                h[4] = x, h[5] = y1, h[7] = y2;
                s2 = FloatToSample(y2);
            } else {
                s1 = std::clamp(s1, -32768, 32767);
                s2 = std::clamp(s2, -32768, 32767);
            }
            // A pair may be split across two chunks, which is why its first half is kept outside
            // the loops. The total is even, so none is left over at the end.
            if (!half) {
                keep1 = s1, keep2 = s2;
                half = true;
                continue;
            }
            half = false;
            *reinterpret_cast<int16_t *>(out1) = int16_t((keep1 + s1) * m->mastervolume / 512);
            *reinterpret_cast<int16_t *>(out2) = int16_t((keep2 + s2) * m->mastervolume / 512);
            out1 += stride;
            out2 += stride;
        }
    }
}

void RenderModuleFrames(moduleplayerinfo *m, int16_t *buffer, int frames) {
    // Taken and cleared in one step, so a request made meanwhile is either used now or kept for
    // the next call. The tick counter is left alone: the current row's ticks run out before the
    // new row is read.
    uint32_t pending = m->pending.exchange(0, std::memory_order_acquire);
    if (pending & MODULE_PENDING_REQUEST) {
        int row = pending & 0xFF;
        m->songposition.store(uint8_t(SongPositionOrZero(m, (pending >> 8) & 0xFF)),
                              std::memory_order_relaxed);
        m->row.store(uint8_t(row < MODULE_ROWS ? row : 0), std::memory_order_relaxed);
    }
    RenderModule(m, buffer, buffer + 1, 4, frames);
}

void RequestModulePosition(moduleplayerinfo *m, int songposition) {
    // Position 5 becomes 0x10500. The request bit tells position 0 from no request.
    m->pending.store(MODULE_PENDING_REQUEST | uint32_t(songposition & 0xFF) << 8, std::memory_order_release);
}

void CancelModulePosition(moduleplayerinfo *m) {
    m->pending.store(0, std::memory_order_release);
}

// Row and song position are separate atomics, so reading one after the other may mix two moments.
int ModuleRow(const moduleplayerinfo *m) {
    return m->row.load(std::memory_order_relaxed);
}

int ModuleSongPosition(const moduleplayerinfo *m) {
    return m->songposition.load(std::memory_order_relaxed);
}

}  // namespace qv

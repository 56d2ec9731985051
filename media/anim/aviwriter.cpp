// The AVI writer: a small state machine over the output stream and a temporary file for idx1. The
// standard indexes are 16 KiB chunks reserved where a period begins and rewritten in place when it ends,
// so nothing already written ever moves.
#include "media/anim/aviwriter.h"

#include <cstring>
#include <vector>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/jpeg.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/os/osservices.h"
#include "system/os/tempfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr int32_t BLOCKALIGN = 4;   // 16-bit stereo
constexpr int32_t IXCHUNK = 16384;  // a standard index chunk with its header
constexpr char Software[] = "Quarvelle by Pellmoor Gridway";
constexpr int32_t COMMENTSIZE = 152;
constexpr char Comment[] = "Motion-JPEG video and a silent 16-bit stereo PCM track with OpenDML indexes.";
static_assert(sizeof Comment <= COMMENTSIZE);

struct superentry {
    int64_t offset;
    int32_t size, duration;
};
struct stdentry {
    int32_t offset, size;
};

// Little-endian bytes collected before one write.
struct bytesinfo {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v), U8(v >> 8); }
    void U32(uint32_t v) { U16(v), U16(v >> 16); }
    void U64(uint64_t v) { U32(uint32_t(v)), U32(uint32_t(v >> 32)); }
    void Id(const char *fourcc) { b.insert(b.end(), fourcc, fourcc + 4); }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    void Text(const char *text, size_t n) { b.insert(b.end(), text, text + n); }
};

}  // namespace

struct aviwriterinfo {
    codecstream *out, *index;
    char indexname[1024];
    char title[1024];
    int32_t width, height, quality;
    int32_t framestotal, framesinriff;
    int64_t videobytestotal, videobytesinriff;
    int32_t largestchunk;
    int32_t usecperframe;
    int32_t rate, samplesperframe;
    int64_t samplestotal, samplesinriff;
    uint8_t *audio;                       // one frame of silence
    superentry super[2][AVI_MAXPERIODS];  // 0 audio, 1 video
    int32_t periodstart[AVI_MAXPERIODS];  // frames total when each period began
    int64_t periodbase;                   // RIFF start of the pending period's chunks
    stdentry entries[2][AVI_PERIODENTRIES];
    int32_t entrycount, periods, pairsinriff;
    int32_t periodentries, maxperiods;  // AVI_PERIODENTRIES and AVI_MAXPERIODS unless a test lowers them
    int64_t rifflimit, nextrifflimit, riffstart, movistart;
    int32_t firstriff;
    int32_t failed;  // a write failed: the file cannot be completed
};

namespace {

int64_t Position(aviwriterinfo *w) {
    return GetCodecStreamPosition(w->out);
}

int Put(aviwriterinfo *w, codecstream *s, const void *data, size_t n) {
    if (!WriteCodecAll(s, data, int(n))) w->failed = 1;
    return !w->failed;
}

int Put(aviwriterinfo *w, const bytesinfo &b) {
    return Put(w, w->out, b.b.data(), b.b.size());
}

int SeekTo(aviwriterinfo *w, codecstream *s, int64_t position) {
    if (SeekCodecStream(s, position, 1) < 0) w->failed = 1;
    return !w->failed;
}

// A 32-bit value at position, then back to where the writer stood.
int Patch(aviwriterinfo *w, int64_t position, uint32_t value) {
    const int64_t here = Position(w);
    bytesinfo b;
    b.U32(value);
    return SeekTo(w, w->out, position) && Put(w, b) && SeekTo(w, w->out, here);
}

uint32_t MoviSize(const aviwriterinfo *w) {
    return uint32_t(BLOCKALIGN * w->samplesinriff + 4 + int64_t(w->pairsinriff) * 2 * IXCHUNK +
                    w->videobytesinriff + int64_t(w->framesinriff) * 16);
}

void SuperIndex(const aviwriterinfo *w, int stream, bytesinfo *b) {
    b->Id("indx");
    b->U32(16376);
    b->U16(4), b->U8(0), b->U8(0);
    b->U32(uint32_t(w->periods));
    b->Id(stream ? "01dc" : "00wb");
    b->Zeros(12);
    for (int32_t i = 0; i < AVI_MAXPERIODS; i++) {
        const superentry &e = w->super[stream][i];
        b->U64(uint64_t(e.offset)), b->U32(uint32_t(e.size)), b->U32(uint32_t(e.duration));
    }
}

// The header list from "LIST" "hdrl" to the end of INFO, the same length every time.
// Before the finish it says 1 frame and a byte rate of 0.
void Headers(const aviwriterinfo *w, int final, bytesinfo *b) {
    const uint32_t t = uint32_t(std::strlen(w->title) + 1), s = uint32_t(sizeof Software);
    const uint32_t pads = (t & 1) + (s & 1);
    b->Id("LIST");
    b->U32(33272 + t + s + pads);
    b->Id("hdrl");
    const int32_t frames = final ? w->framestotal : 1;
    uint64_t byterate = 0;
    if (final && w->framestotal)
        byterate = uint64_t(w->videobytestotal / w->framestotal) * 1000000 / w->usecperframe;
    b->Id("avih");
    b->U32(56);
    b->U32(uint32_t(w->usecperframe));
    b->U32(byterate > UINT32_MAX ? UINT32_MAX : uint32_t(byterate));
    b->U32(0), b->U32(0x10), b->U32(uint32_t(frames)), b->U32(0), b->U32(2), b->U32(0);
    b->U32(uint32_t(w->width)), b->U32(uint32_t(w->height));
    b->Zeros(16);
    // Stream 0: audio.
    b->Id("LIST"), b->U32(16476), b->Id("strl");
    b->Id("strh"), b->U32(56), b->Id("auds"), b->Zeros(4);
    b->U32(0), b->U16(0), b->U16(0), b->U32(0), b->U32(BLOCKALIGN), b->U32(uint32_t(BLOCKALIGN * w->rate));
    b->U32(0), b->U32(uint32_t(w->samplestotal)), b->U32(uint32_t(BLOCKALIGN * w->samplesperframe));
    b->U32(0xFFFFFFFFu), b->U32(BLOCKALIGN), b->Zeros(8);
    b->Id("strf"), b->U32(16), b->U16(1), b->U16(2), b->U32(uint32_t(w->rate));
    b->U32(uint32_t(BLOCKALIGN * w->rate)), b->U16(BLOCKALIGN), b->U16(16);
    SuperIndex(w, 0, b);
    // Stream 1: video.
    b->Id("LIST"), b->U32(16500), b->Id("strl");
    b->Id("strh"), b->U32(56), b->Id("vids"), b->Id("MJPG");
    b->U32(0), b->U16(0), b->U16(0), b->U32(0), b->U32(uint32_t(w->usecperframe)), b->U32(1000000);
    b->U32(0), b->U32(uint32_t(w->framestotal)), b->U32(uint32_t(w->largestchunk)), b->U32(0), b->U32(0);
    b->U16(0), b->U16(0), b->U16(uint32_t(w->width)), b->U16(uint32_t(w->height));
    b->Id("strf"), b->U32(40), b->U32(40), b->U32(uint32_t(w->width)), b->U32(uint32_t(w->height));
    b->U16(1), b->U16(24), b->Id("MJPG"), b->U32(uint32_t(int64_t(w->width) * w->height * 3)), b->Zeros(16);
    SuperIndex(w, 1, b);
    b->Id("LIST"), b->U32(16), b->Id("odml"), b->Id("dmlh"), b->U32(4), b->U32(uint32_t(w->framestotal));
    b->Id("LIST"), b->U32(180 + t + s + pads), b->Id("INFO");
    b->Id("INAM"), b->U32(t), b->Text(w->title, t), b->Zeros(t & 1);
    b->Id("ISFT"), b->U32(s), b->Text(Software, s), b->Zeros(s & 1);
    b->Id("ICMT"), b->U32(COMMENTSIZE), b->Text(Comment, sizeof Comment),
        b->Zeros(COMMENTSIZE - sizeof Comment);
}

// Rewrites the pending period's two index chunks with their entries and sets their durations.
int ClosePeriod(aviwriterinfo *w) {
    if (!w->periods) return 1;
    const int32_t p = w->periods - 1;
    const int64_t here = Position(w);
    for (int stream = 0; stream < 2; stream++) {
        bytesinfo b;
        b.Id(stream ? "ix01" : "ix00");
        b.U32(IXCHUNK - 8);
        b.U16(2), b.U8(0), b.U8(1);
        b.U32(uint32_t(w->entrycount));
        b.Id(stream ? "01dc" : "00wb");
        b.U64(uint64_t(w->periodbase)), b.U32(0);
        for (const stdentry &e : w->entries[stream])
            b.U32(uint32_t(e.offset)), b.U32(uint32_t(e.size));
        if (!SeekTo(w, w->out, w->super[stream][p].offset) || !Put(w, b)) return 0;
        const int32_t frames = w->framestotal - w->periodstart[p];
        w->super[stream][p].duration = stream ? frames : frames * w->samplesperframe;
    }
    std::memset(w->entries, 0, sizeof w->entries);
    return SeekTo(w, w->out, here);
}

// Closes the pending period and reserves the next pair of index chunks here.
int RotatePeriod(aviwriterinfo *w) {
    if (!ClosePeriod(w)) return 0;
    const int32_t p = w->periods;
    static const std::vector<uint8_t> Empty(IXCHUNK - 8, 0);
    for (int stream = 0; stream < 2; stream++) {
        w->super[stream][p] = {Position(w), IXCHUNK, 0};
        bytesinfo b;
        b.Id(stream ? "ix01" : "ix00");
        b.U32(IXCHUNK - 8);
        if (!Put(w, b) || !Put(w, w->out, Empty.data(), Empty.size())) return 0;
    }
    w->periodstart[p] = w->framestotal;
    w->periodbase = w->riffstart;
    w->entrycount = 0;
    w->periods++;
    w->pairsinriff++;
    return 1;
}

// Copies idx1 from the temporary file behind the first RIFF's movi list.
int AppendLegacyIndex(aviwriterinfo *w) {
    bytesinfo size;
    size.U32(uint32_t(w->framestotal) * 32);
    if (!SeekTo(w, w->index, 4) || !Put(w, w->index, size.b.data(), 4) || !SeekTo(w, w->index, 0)) return 0;
    uint8_t block[16384];
    int64_t left = 8 + int64_t(w->framestotal) * 32;
    while (left > 0) {
        const int n = int(left < int64_t(sizeof block) ? left : int64_t(sizeof block));
        if (ReadCodecBytes(w->index, block, n) != n) {
            w->failed = 1;
            return 0;
        }
        if (!Put(w, w->out, block, size_t(n))) return 0;
        left -= n;
    }
    return 1;
}

// The first RIFF's sizes patched (idx1 appended first when it is the first RIFF).
int CloseRiff(aviwriterinfo *w) {
    if (w->firstriff) {
        if (!AppendLegacyIndex(w)) return 0;
        w->firstriff = 0;
    }
    const int64_t end = Position(w);
    return Patch(w, w->riffstart + 4, uint32_t(end - 8 - w->riffstart)) &&
           Patch(w, w->movistart + 4, MoviSize(w));
}

int OpenMovi(aviwriterinfo *w, const char *form) {
    w->riffstart = Position(w);
    bytesinfo b;
    b.Id("RIFF"), b.U32(0), b.Id(form);
    if (!Put(w, b)) return 0;
    if (w->riffstart == 0) {
        bytesinfo h;
        Headers(w, 0, &h);
        if (!Put(w, h)) return 0;
    }
    w->movistart = Position(w);
    bytesinfo m;
    m.Id("LIST"), m.U32(0), m.Id("movi");
    return Put(w, m);
}

}  // namespace

int32_t AVIAudioRate(int32_t fps) {
    const int32_t usec = fps >= 1 && fps <= 1000000 ? 1000000 / fps : 0;
    if (!usec) return 0;
    const int32_t effective = 1000000 / usec;
    int32_t rate = 44100;
    while (rate > 0 && rate % effective)
        rate--;
    return rate;
}

namespace {

// Microseconds per frame must not come out 0, nor so few that no sound rate up to 44,100 Hz holds a whole
// number of samples a frame (AVIAudioRate 0); the sizes must fit the stream header's 16-bit fields.
bool AVIWriterArgsValid(int32_t fps, int32_t width, int32_t height) {
    return AVIAudioRate(fps) >= 1 && width >= 1 && height >= 1 && width <= 65535 && height <= 65535;
}

}  // namespace

int32_t CreateAVIStreamWriter(codecstream *stream, int32_t fps, int32_t width, int32_t height,
                              int32_t quality, const char *title, aviwriterinfo **out) {
    *out = nullptr;
    if (!stream) return ERR_MEM;
    // Nothing was written: a replacing stream keeps the file it would have replaced.
    if (!AVIWriterArgsValid(fps, width, height)) {
        DiscardCodecStream(stream);
        return ERR_WRONGUSAGE;
    }
    auto *w = static_cast<aviwriterinfo *>(AllocateMemory(sizeof(aviwriterinfo), 1));
    if (!w) {
        DiscardCodecStream(stream);
        return ERR_MEM;
    }
    w->out = stream;
    w->width = width, w->height = height, w->quality = quality;
    w->usecperframe = 1000000 / fps;
    w->rate = AVIAudioRate(fps);
    w->samplesperframe = w->rate / (1000000 / w->usecperframe);
    w->rifflimit = AVI_FIRSTRIFFLIMIT, w->nextrifflimit = AVI_RIFFLIMIT;
    w->periodentries = AVI_PERIODENTRIES, w->maxperiods = AVI_MAXPERIODS;
    w->firstriff = 1;
    std::strncpy(w->title, title ? title : "", sizeof w->title - 1);
    w->audio = static_cast<uint8_t *>(AllocateMemory(size_t(BLOCKALIGN) * size_t(w->samplesperframe) + 1, 1));
    if (!w->audio) {
        FreeAVIWriter(w);
        return ERR_MEM;
    }
    // The idx1 entries wait in a temporary file of their own.
    if (!CreateTempFile(w->indexname, sizeof w->indexname) ||
        !(w->index = OpenCodecFile(w->indexname, STREAM_READWRITE, nullptr))) {
        SetErrorString(w->indexname);
        FreeAVIWriter(w);
        return ERR_WRITEFILE;
    }
    bytesinfo idx1;
    idx1.Id("idx1"), idx1.U32(0);
    if (!OpenMovi(w, "AVI ") || !Put(w, w->index, idx1.b.data(), 8)) {
        FreeAVIWriter(w);
        return ERR_WRITE;
    }
    *out = w;
    return 0;
}

int32_t CreateAVIWriter(const char *name, int32_t fps, int32_t width, int32_t height, int32_t quality,
                        const char *title, aviwriterinfo **out) {
    *out = nullptr;
    // Refused before the file is opened: a file adapter may change or create it on opening.
    if (!AVIWriterArgsValid(fps, width, height)) return ERR_WRONGUSAGE;
    codecstream *s = OpenCodecFile(name, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, nullptr);
    if (!s) {
        SetErrorString(name);
        return ERR_WRITEFILE;
    }
    return CreateAVIStreamWriter(s, fps, width, height, quality, title, out);
}

void SetAVIRiffLimits(aviwriterinfo *w, int64_t first, int64_t others) {
    if (w->firstriff) w->rifflimit = first;
    w->nextrifflimit = others;
}

void SetAVIIndexLimits(aviwriterinfo *w, int32_t entries, int32_t periods) {
    if (entries >= 1 && entries <= AVI_PERIODENTRIES) w->periodentries = entries;
    if (periods >= 1 && periods <= AVI_MAXPERIODS) w->maxperiods = periods;
}

int32_t WriteAVIFrame(aviwriterinfo *w, const uint32_t *pixels, int32_t stride) {
    if (w->failed) return ERR_WRITE;
    const bool newriff = Position(w) - w->riffstart > w->rifflimit;
    const bool rotate = newriff || w->framesinriff == 0 || w->entrycount == w->periodentries;
    if (rotate && w->periods >= w->maxperiods) return ERR_SAVEANIM;
    // The frame is encoded first: a frame that fails here leaves nothing behind.
    jpegencodeinfo job{pixels, stride, w->width, w->height, w->quality, 0, nullptr, nullptr, 0, 0};
    EncodeJPEG(&job);
    if (job.error || !job.result) return job.error ? job.error : ERR_MEM;
    if (job.size >= 10) std::memcpy(job.data + 6, "AVI1", 4);
    int ok = 1;
    if (newriff) {
        // The pending period's chunks lie in the RIFF that closes: they keep its start as their base.
        ok = CloseRiff(w) && SeekTo(w, w->out, GetCodecStreamSize(w->out));
        w->framesinriff = 0, w->videobytesinriff = 0, w->samplesinriff = 0, w->pairsinriff = 0;
        ok = ok && OpenMovi(w, "AVIX");
        w->rifflimit = w->nextrifflimit;
    }
    ok = ok && (!rotate || RotatePeriod(w));
    const int32_t audiobytes = BLOCKALIGN * w->samplesperframe;
    const int64_t audiochunk = Position(w);
    bytesinfo a;
    a.Id("00wb"), a.U32(uint32_t(audiobytes));
    ok = ok && Put(w, a) && Put(w, w->out, w->audio, size_t(audiobytes));
    const int64_t videochunk = Position(w);
    bytesinfo v;
    v.Id("01dc"), v.U32(uint32_t(job.size));
    static const uint8_t Pad = 0;
    ok = ok && Put(w, v) && Put(w, w->out, job.data, size_t(job.size)) &&
         (!(job.size & 1) || Put(w, w->out, &Pad, 1));
    if (ok && w->firstriff) {
        bytesinfo e;
        e.Id("00wb"), e.U32(0x10), e.U32(uint32_t(audiochunk)), e.U32(uint32_t(audiobytes));
        e.Id("01dc"), e.U32(0x10), e.U32(uint32_t(videochunk)), e.U32(uint32_t(job.size));
        ok = Put(w, w->index, e.b.data(), e.b.size());
    }
    const int32_t padded = job.size + (job.size & 1);
    FreeJPEGBuffer(job.result);
    if (!ok) return ERR_WRITE;
    w->entries[0][w->entrycount] = {int32_t(audiochunk + 8 - w->periodbase), audiobytes};
    w->entries[1][w->entrycount] = {int32_t(videochunk + 8 - w->periodbase), job.size};
    w->entrycount++;
    if (job.size > w->largestchunk) w->largestchunk = job.size;
    w->framestotal++, w->framesinriff++;
    w->videobytestotal += padded, w->videobytesinriff += padded;
    w->samplestotal += w->samplesperframe, w->samplesinriff += w->samplesperframe;
    return 0;
}

int32_t FinishAVIWriter(aviwriterinfo *w) {
    int ok = !w->failed && ClosePeriod(w) && CloseRiff(w);
    if (ok) {
        bytesinfo h;
        Headers(w, 1, &h);
        ok = SeekTo(w, w->out, 12) && Put(w, h);
    }
    const int closed = ok ? CloseCodecStream(w->out) : DiscardCodecStream(w->out);
    w->out = nullptr;
    FreeAVIWriter(w);
    return ok && !closed ? 0 : ERR_WRITE;
}

void FreeAVIWriter(aviwriterinfo *w) {
    if (!w) return;
    DiscardCodecStream(w->out);  // a writer given up: the file it would replace stays
    CloseCodecStream(w->index);
    if (w->indexname[0]) DeletePath(w->indexname);
    FreeMemory(w->audio);
    FreeMemory(w);
}

}  // namespace qv

#include "graphics/codecs/pictureprobe.h"

#include <cstring>

#include "graphics/codecs/pictureformat.h"
#include "kernel/errorcodes.h"

namespace qv {

namespace {

constexpr int PROBESIZE = 1024;
// Zero bytes behind the probe buffer: a chunk found near its end reads its fields from them.
constexpr int PROBEPAD = 32;

constexpr int TIFFTAG_WIDTH = 256, TIFFTAG_HEIGHT = 257, TIFFTAG_PHOTOMETRIC = 262, TIFFTAG_SAMPLES = 277;
constexpr int TIFFTAG_ORIENTATION = 274;

enum byteorder : int32_t { ORDER_NONE, ORDER_LITTLE, ORDER_BIG };

struct probeinfo {
    codecstream *stream;
    int64_t base;         // the stream position of the file's first byte; offsets below count from it
    byteorder exiforder;  // of the last EXIF block met
    uint8_t head[PROBESIZE + PROBEPAD];
};

uint32_t BE16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t BE32(const uint8_t *p) {
    return BE16(p) << 16 | BE16(p + 2);
}
uint32_t LE16(const uint8_t *p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t LE32(const uint8_t *p) {
    return LE16(p + 2) << 16 | LE16(p);
}

bool Seek(probeinfo *p, int64_t offset) {
    return offset >= 0 && SeekCodecStream(p->stream, p->base + offset, 1) >= 0;
}

int64_t Tell(probeinfo *p) {
    return GetCodecStreamPosition(p->stream) - p->base;
}

// An unsigned value of 1, 2 or 4 bytes; -1 when the data ends first.
int64_t ReadValue(probeinfo *p, int bytes, byteorder order) {
    uint8_t b[4];
    if (ReadCodecBytes(p->stream, b, bytes) != bytes) return -1;
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= uint32_t(b[order == ORDER_LITTLE ? i : bytes - 1 - i]) << (8 * i);
    return v;
}

// Where "tag" occurs first at offsets 0 to PROBESIZE - 9; -1 when nowhere.
int FindTag(const probeinfo *p, const char *tag) {
    for (int i = 0; i <= PROBESIZE - 9; i++)
        if (memcmp(p->head + i, tag, 4) == 0) return i;
    return -1;
}

struct tiffentry {
    int32_t tag;
    int64_t value;  // -1 for a type that holds no integer in its value field
};

// One 12-byte IFD entry; the value honours the entry's type. false when the data ends first.
bool ReadEntry(probeinfo *p, byteorder order, tiffentry *entry) {
    uint8_t e[12];
    if (ReadCodecBytes(p->stream, e, 12) != 12) return false;
    bool little = order == ORDER_LITTLE;
    auto u16 = [&](const uint8_t *q) { return little ? LE16(q) : BE16(q); };
    entry->tag = int32_t(u16(e));
    switch (u16(e + 2)) {
        case 1:  // BYTE
            entry->value = e[8];
            break;
        case 3:  // SHORT
            entry->value = u16(e + 8);
            break;
        case 4:  // LONG
            entry->value = little ? LE32(e + 8) : BE32(e + 8);
            break;
        default:
            entry->value = -1;
    }
    return true;
}

// The first IFD of a TIFF structure at the file's start: width and height (both required) and alpha.
int ReadFirstIFD(probeinfo *p, byteorder order, int32_t *kind, int32_t *width, int32_t *height,
                 int32_t *alpha) {
    *alpha = 0;
    if (!Seek(p, 4)) return ERR_LOADPICTURE2;
    int64_t ifd = ReadValue(p, 4, order);
    if (ifd < 0 || !Seek(p, ifd)) return ERR_LOADPICTURE2;
    int64_t count = ReadValue(p, 2, order);
    if (count <= 0) return ERR_LOADPICTURE2;
    int64_t w = -1, h = -1, photometric = -1, samples = -1;
    tiffentry e;
    for (int64_t i = 0; i < count && ReadEntry(p, order, &e); i++) {
        if (e.tag == TIFFTAG_WIDTH) w = e.value;
        if (e.tag == TIFFTAG_HEIGHT) h = e.value;
        if (e.tag == TIFFTAG_PHOTOMETRIC) photometric = e.value;
        if (e.tag == TIFFTAG_SAMPLES) samples = e.value;
    }
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return ERR_LOADPICTURE2;
    *kind = IMGFMT_TIFF;
    *width = int32_t(w);
    *height = int32_t(h);
    *alpha = photometric == 2 && samples == 4;
    return 0;
}

// An APP1 segment whose data runs from start to end: the orientation from an EXIF block's first IFD. The
// IFD and its entries must lie inside the segment.
void ReadEXIFSegment(probeinfo *p, int64_t start, int64_t end, int32_t *orientation) {
    uint8_t id[8];
    if (end - start < 14 || ReadCodecBytes(p->stream, id, 8) != 8 || memcmp(id, "Exif", 4) != 0) return;
    int64_t tiffbase = start + 6;
    if (id[6] == 'I' && id[7] == 'I')
        p->exiforder = ORDER_LITTLE;
    else if (id[6] == 'M' && id[7] == 'M')
        p->exiforder = ORDER_BIG;
    else if (p->exiforder == ORDER_NONE)
        return;
    if (!Seek(p, tiffbase + 4)) return;
    int64_t ifd = ReadValue(p, 4, p->exiforder);
    if (ifd < 0 || tiffbase + ifd + 2 > end || !Seek(p, tiffbase + ifd)) return;
    int64_t count = ReadValue(p, 2, p->exiforder);
    if (count >= 0x8000) return;  // a signed count below 1 reads nothing
    tiffentry e;
    for (int64_t i = 0; i < count && *orientation == 0; i++) {
        if (Tell(p) + 12 > end || !ReadEntry(p, p->exiforder, &e)) return;
        if (e.tag == TIFFTAG_ORIENTATION && e.value >= 0) *orientation = int32_t(e.value);
    }
}

bool IsStartOfFrame(int marker) {
    return (marker >= 0xC0 && marker <= 0xCE && marker != 0xC4 && marker != 0xCC) || marker == 0xDE;
}

// Markers without a length: TEM, the restart markers, SOI and EOI.
bool IsStandalone(int marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// Walks the JPEG's segments up to its frame header, picking up the EXIF orientation on the way. Every
// segment is left by seeking to its absolute end, which always lies beyond its start: a crafted length can
// neither loop nor reach back.
int ProbeJPEG(probeinfo *p, int32_t *kind, int32_t *width, int32_t *height, int32_t *alpha,
              int32_t *orientation) {
    if (Seek(p, 2)) {
        for (;;) {
            int c = ReadCodecByte(p->stream);
            if (c < 0) break;
            if (c != 0xFF) continue;
            do
                c = ReadCodecByte(p->stream);
            while (c == 0xFF);
            if (c < 0) break;
            if (c == 0x00 || IsStandalone(c)) continue;
            if (IsStartOfFrame(c)) {
                uint8_t f[7];
                if (ReadCodecBytes(p->stream, f, 7) != 7) return ERR_LOADPICTURE2;
                *kind = IMGFMT_JPEG;
                *alpha = 0;
                *height = int32_t(BE16(f + 3));
                *width = int32_t(BE16(f + 5));
                if (OrientationTurns(*orientation)) {
                    int32_t t = *width;
                    *width = *height;
                    *height = t;
                }
                return 0;
            }
            int64_t start = Tell(p);
            int64_t length = ReadValue(p, 2, ORDER_BIG);
            if (start < 0 || length < 0) break;
            int64_t end = start + (length < 2 ? 2 : length);
            if (c == 0xE1) ReadEXIFSegment(p, start + 2, end, orientation);
            if (!Seek(p, end)) break;
        }
    }
    // The data ended before any frame header. After an EXIF block the file may be a bare TIFF structure.
    if (p->exiforder == ORDER_NONE) return ERR_LOADPICTURE2;
    return ReadFirstIFD(p, p->exiforder, kind, width, height, alpha);
}

// Colour types without an alpha channel get one from a tRNS chunk: walks the chunks from the signature
// on, each left by seeking to its absolute end, until tRNS, IEND or the end of the data.
bool HasTransparencyChunk(probeinfo *p) {
    int64_t position = 8;
    uint8_t chunk[8];
    while (Seek(p, position) && ReadCodecBytes(p->stream, chunk, 8) == 8) {
        if (memcmp(chunk + 4, "tRNS", 4) == 0) return true;
        if (memcmp(chunk + 4, "IEND", 4) == 0) return false;
        position += 12 + int64_t(BE32(chunk));
    }
    return false;
}

int ProbePNG(probeinfo *p, int32_t *kind, int32_t *width, int32_t *height, int32_t *alpha) {
    int id = FindTag(p, "IHDR");
    if (id < 0) return ERR_LOADPICTURE2;
    uint32_t w = BE32(p->head + id + 4), h = BE32(p->head + id + 8);
    int colourtype = p->head[id + 13];
    if (w > INT32_MAX || h > INT32_MAX) return ERR_LOADPICTURE2;
    *kind = IMGFMT_PNG;
    *width = int32_t(w);
    *height = int32_t(h);
    *alpha = colourtype == 4 || colourtype == 6 || HasTransparencyChunk(p);
    return 0;
}

int ProbeILBM(probeinfo *p, int32_t *kind, int32_t *width, int32_t *height, int32_t *alpha,
              int32_t *transparency) {
    int id = FindTag(p, "BMHD");
    if (id < 0) return ERR_LOADPICTURE2;
    *kind = IMGFMT_ILBM;
    *width = int32_t(BE16(p->head + id + 8));
    *height = int32_t(BE16(p->head + id + 10));
    *alpha = 0;
    *transparency = p->head[id + 17] == 2;
    return 0;
}

// A graphic control extension before the first image tells whether the picture has a transparent index.
void ProbeGIFTransparency(const probeinfo *p, int32_t *transparency) {
    const uint8_t *h = p->head;
    int position = 13;
    if (h[10] & 0x80) position += 3 << ((h[10] & 7) + 1);
    if (position > 799) return;
    while (position < PROBESIZE - 2 && h[position] == 0x21) {
        if (h[position + 1] == 0xF9) {
            if (h[position + 2] >= 4) *transparency = h[position + 3] & 1;
            return;
        }
        position += 2;
        while (position < PROBESIZE && h[position] != 0) {
            position += h[position] + 1;
            if (position > 999) return;
        }
        position++;
    }
}

}  // namespace

int32_t SniffPictureKind(const uint8_t *h) {
    if (memcmp(h, "FORM", 4) == 0 && memcmp(h + 8, "ILBM", 4) == 0) return IMGFMT_ILBM;
    if (h[0] == 0x89 && memcmp(h + 1, "PNG", 3) == 0) return IMGFMT_PNG;
    if (h[0] == 0xFF && h[1] == 0xD8) return IMGFMT_JPEG;
    if (h[0] == 'B' && h[1] == 'M') return IMGFMT_BMP;
    if (memcmp(h, "MM\0\x2A", 4) == 0 || memcmp(h, "II\x2A\0", 4) == 0) return IMGFMT_TIFF;
    if (memcmp(h, "GIF87a", 6) == 0 || memcmp(h, "GIF89a", 6) == 0) return IMGFMT_GIF;
    return IMGFMT_UNKNOWN;
}

int ProbePictureHeader(codecstream *stream, int32_t *kind, int32_t *width, int32_t *height, int32_t *alpha,
                       int32_t *transparency, int32_t *orientation) {
    probeinfo p;
    memset(&p, 0, sizeof p);
    p.stream = stream;
    p.base = GetCodecStreamPosition(stream);
    if (p.base < 0) return ERR_LOADPICTURE2;
    if (ReadCodecBytes(stream, p.head, PROBESIZE) < 0) return ERR_LOADPICTURE2;
    const uint8_t *h = p.head;
    switch (SniffPictureKind(h)) {
        case IMGFMT_ILBM:
            return ProbeILBM(&p, kind, width, height, alpha, transparency);
        case IMGFMT_PNG:
            return ProbePNG(&p, kind, width, height, alpha);
        case IMGFMT_JPEG:
            return ProbeJPEG(&p, kind, width, height, alpha, orientation);
        case IMGFMT_BMP: {
            int32_t w = int32_t(LE32(h + 18)), hh = int32_t(LE32(h + 22));
            if (hh == INT32_MIN) return ERR_LOADPICTURE2;
            *kind = IMGFMT_BMP;
            *width = w;
            *height = hh < 0 ? -hh : hh;
            *alpha = 0;
            return 0;
        }
        case IMGFMT_TIFF:
            return ReadFirstIFD(&p, h[0] == 'I' ? ORDER_LITTLE : ORDER_BIG, kind, width, height, alpha);
        case IMGFMT_GIF:
            *kind = IMGFMT_GIF;
            *width = int32_t(LE16(h + 6));
            *height = int32_t(LE16(h + 8));
            *alpha = 0;
            ProbeGIFTransparency(&p, transparency);
            return 0;
        default:
            return ERR_LOADPICTURE2;
    }
}

}  // namespace qv

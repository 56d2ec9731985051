// Reading AVI files as anims. The file is outside input: chunk sizes are unsigned, the header walk only
// moves forward and stops at the end of the file, the tables have fixed room and entries beyond it are
// dropped, and a motion-JPEG frame is rebuilt inside a frame buffer sized for its chunk.
#include "media/anim/avireader.h"

#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

enum : int32_t { AVIFRAME_RAW = 0, AVIFRAME_MJPEG = 1 };

struct aviindexentry {
    int64_t offset;
    int32_t size;
};

// The JPEG standard's luminance and chrominance DC and AC tables as one DHT segment, for motion-JPEG
// frames that leave them out.
constexpr uint8_t StandardTables[] = {
    0xFF, 0xC4, 0x01, 0xA2,
    // luminance DC
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // luminance AC
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12,
    0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23,
    0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
    0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4,
    0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0xfa,
    // chrominance DC
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // chrominance AC
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21,
    0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1,
    0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
    0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43,
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84,
    0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2,
    0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0xfa};
static_assert(sizeof(StandardTables) == 420);

}  // namespace

struct avireaderinfo {
    codecstream *stream;
    int64_t filesize;  // -1 when the back end cannot tell
    int32_t framekind;
    int32_t width, height;
    int32_t topdown;  // the format chunk gave a negative height: rows are stored top row first
    int32_t streams;
    int32_t audiochannels, audiorate, audioblockalign, audiobits;
    int32_t planes, bitcount;
    uint32_t compression;
    int32_t totalframes;
    uint32_t flags;
    int64_t movistart;
    int32_t cursor;
    int32_t headers;  // stream headers read
    uint8_t streamtype[AVI_MAXSTREAMS][4], streamhandler[AVI_MAXSTREAMS][4];
    int32_t videostream;
    aviindexentry *index[AVI_MAXSTREAMS];
    int32_t indexcount[AVI_MAXSTREAMS];
    int32_t indexroom;  // entries each table has room for
    uint8_t *buffer;
    int64_t buffersize;
};

namespace {

uint32_t LE32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t LE16(const uint8_t *p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

int ReadAll(avireaderinfo *r, void *buffer, int64_t count) {
    return count >= 0 && count <= INT32_MAX && ReadCodecBytes(r->stream, buffer, int(count)) == int(count);
}

int64_t Position(avireaderinfo *r) {
    return GetCodecStreamPosition(r->stream);
}

// Moves forward by count bytes; 0 when that would pass the end of the file or the stream cannot move.
int Skip(avireaderinfo *r, int64_t count) {
    int64_t pos = Position(r);
    if (pos < 0 || count < 0) return 0;
    if (r->filesize >= 0 && count > r->filesize - pos) return 0;
    return SeekCodecStream(r->stream, pos + count, 1) >= 0;
}

int SeekTo(avireaderinfo *r, int64_t position) {
    if (position < 0 || (r->filesize >= 0 && position > r->filesize)) return 0;
    return SeekCodecStream(r->stream, position, 1) >= 0;
}

void FreeAVIIndex(avireaderinfo *r) {
    for (int32_t i = 0; i < AVI_MAXSTREAMS; i++) {
        FreeMemory(r->index[i]);
        r->index[i] = nullptr;
        r->indexcount[i] = 0;
    }
}

int IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Two decimal digits followed by "db", "dc" or "wb".
int IsChunkId(const uint8_t *id) {
    return IsDigit(id[0]) && IsDigit(id[1]) &&
           ((id[2] == 'd' && (id[3] == 'b' || id[3] == 'c')) || (id[2] == 'w' && id[3] == 'b'));
}

int SameFourCC(const uint8_t *a, const char *b) {
    for (int i = 0; i < 4; i++) {
        uint8_t c = a[i] >= 'A' && a[i] <= 'Z' ? uint8_t(a[i] + 32) : a[i];
        if (c != uint8_t(b[i])) return 0;
    }
    return 1;
}

int ReadMainHeader(avireaderinfo *r, uint32_t size) {
    uint8_t h[56];
    if (size != 56 || !ReadAll(r, h, 56)) return 0;
    r->flags = LE32(h + 12);
    uint32_t frames = LE32(h + 16), streams = LE32(h + 24);
    if (frames == 0 || frames > INT32_MAX || streams > AVI_MAXSTREAMS) return 0;
    r->totalframes = int32_t(frames);
    r->streams = int32_t(streams);
    r->width = int32_t(LE32(h + 32));
    r->height = int32_t(LE32(h + 36));
    return 1;
}

int ReadStreamHeader(avireaderinfo *r, uint32_t size) {
    uint8_t h[64];
    // The slots hold 16 streams; a seventeenth header fails the file rather than writing past them.
    if ((size != 56 && size != 64) || r->headers >= AVI_MAXSTREAMS || !ReadAll(r, h, size)) return 0;
    std::memcpy(r->streamtype[r->headers], h, 4);
    std::memcpy(r->streamhandler[r->headers], h + 4, 4);
    r->headers++;
    return 1;
}

int ReadStreamFormat(avireaderinfo *r, uint32_t size) {
    if (r->headers == 0) return 0;
    int32_t stream = r->headers - 1;
    const uint8_t *type = r->streamtype[stream];
    uint8_t f[40];
    if (SameFourCC(type, "auds")) {
        if (size < 16 || !ReadAll(r, f, 16) || LE16(f) != 1) return 0;
        r->audiochannels = LE16(f + 2);
        r->audiorate = int32_t(LE32(f + 4));
        r->audioblockalign = LE16(f + 12);
        r->audiobits = LE16(f + 14);
        return Skip(r, int64_t(size) - 16 + (size & 1));
    }
    if (SameFourCC(type, "vids")) {
        if (size < 40 || !ReadAll(r, f, 40)) return 0;
        int32_t width = int32_t(LE32(f + 4)), height = int32_t(LE32(f + 8));
        // A negative height is a DIB stored top row first.
        r->topdown = height < 0 && height != INT32_MIN;
        if (r->topdown) height = -height;
        if (width != r->width || height != r->height) return 0;
        r->planes = LE16(f + 12);
        r->bitcount = LE16(f + 14);
        r->compression = LE32(f + 16);
        r->videostream = stream;
        return Skip(r, int64_t(size) - 40 + (size & 1));
    }
    return Skip(r, int64_t(size) + (size & 1));
}

// Walks the headers up to the "movi" list; 1 when it was reached.
int WalkHeaders(avireaderinfo *r) {
    for (;;) {
        uint8_t h[8];
        if (!ReadAll(r, h, 8)) return 0;
        uint32_t size = LE32(h + 4);
        if (SameFourCC(h, "list")) {
            uint8_t type[4];
            if (size < 4 || !ReadAll(r, type, 4)) return 0;
            if (SameFourCC(type, "movi")) {
                r->movistart = Position(r);
                // Behind the list: its size less the type, plus a pad byte. A list claiming more than
                // the file holds simply leaves no index to find.
                int64_t behind = r->movistart + int64_t(size) - 4 + (size & 1);
                return r->movistart >= 0 &&
                       (r->filesize < 0 || behind <= r->filesize ? SeekTo(r, behind) : 1);
            }
            continue;  // other lists' contents are walked like top-level chunks
        }
        int ok;
        if (SameFourCC(h, "avih"))
            ok = ReadMainHeader(r, size);
        else if (SameFourCC(h, "strh"))
            ok = ReadStreamHeader(r, size);
        else if (SameFourCC(h, "strf"))
            ok = ReadStreamFormat(r, size);
        else
            ok = Skip(r, int64_t(size) + (size & 1));
        if (!ok) return 0;
    }
}

// The stream number at the start of an index id, or -1.
int32_t StreamOfId(const uint8_t *id) {
    if (!IsDigit(id[0]) || !IsDigit(id[1])) return -1;
    return (id[0] - '0') * 10 + (id[1] - '0');
}

void ReadIndex(avireaderinfo *r) {
    uint8_t h[8];
    if (!ReadAll(r, h, 8) || !SameFourCC(h, "idx1")) return;
    int64_t entries = LE32(h + 4) / 16;
    if (r->filesize >= 0 && entries > (r->filesize - Position(r)) / 16)
        entries = (r->filesize - Position(r)) / 16;
    // Each table has room for the frames the header announced, and never more than the index holds.
    r->indexroom = int32_t(entries < r->totalframes ? entries : r->totalframes);
    for (int64_t i = 0; i < entries; i++) {
        uint8_t e[16];
        if (!ReadAll(r, e, 16)) break;
        if (SameFourCC(e, "rec ")) continue;
        int32_t stream = StreamOfId(e);
        if (stream < 0 || stream >= r->streams || !IsChunkId(e)) {
            FreeAVIIndex(r);  // an index we do not understand: find the frames by scanning
            return;
        }
        if (!r->index[stream]) {
            r->index[stream] =
                static_cast<aviindexentry *>(AllocateMemory(size_t(r->indexroom) * sizeof(aviindexentry), 0));
            if (!r->index[stream]) {
                FreeAVIIndex(r);
                return;
            }
        }
        // Audio streams often have more chunks than the video has frames: entries beyond the room go.
        if (r->indexcount[stream] >= r->indexroom) continue;
        r->index[stream][r->indexcount[stream]++] = {int64_t(LE32(e + 8)),
                                                     int32_t(LE32(e + 12) & 0x7FFFFFFF)};
    }
}

void FreeReader(avireaderinfo *r) {
    FreeAVIIndex(r);
    FreeMemory(r->buffer);
    CloseCodecStream(r->stream);
    FreeMemory(r);
}

// Rows are packed, or padded to 4 bytes as DIB rows are (ffmpeg writes them so).
uint32_t *DecodeRaw(avireaderinfo *r, uint32_t size) {
    const int64_t packed = int64_t(r->width) * 3, padded = (packed + 3) & ~int64_t(3);
    int64_t row;
    if (int64_t(size) == packed * r->height)
        row = packed;
    else if (int64_t(size) == padded * r->height && padded * r->height <= r->buffersize)
        row = padded;
    else
        return nullptr;
    if (!ReadAll(r, r->buffer, size)) return nullptr;
    auto *out = static_cast<uint32_t *>(AllocateMemory(size_t(r->width) * size_t(r->height) * 4, 0));
    if (!out) return nullptr;
    for (int32_t y = 0; y < r->height; y++) {
        const uint8_t *src = r->buffer + (r->topdown ? y : r->height - 1 - y) * row;
        uint32_t *dst = out + size_t(y) * size_t(r->width);
        for (int32_t x = 0; x < r->width; x++, src += 3)
            dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
    return out;
}

// Where the scan segment starts in a JPEG of size bytes, and whether a DHT segment came before it; the
// scan stays inside the data. size when no SOS marker was found.
int64_t FindScan(const uint8_t *p, int64_t size, int *hastables) {
    *hastables = 0;
    int64_t pos = 2;
    for (;;) {
        while (pos < size && p[pos] != 0xFF)
            pos++;
        while (pos + 1 < size && p[pos + 1] == 0xFF)
            pos++;  // fill bytes
        if (pos + 1 >= size) return size;
        uint8_t marker = p[pos + 1];
        if (marker == 0xDA) return pos;
        if (marker == 0xC4) *hastables = 1;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (pos + 3 >= size) return size;
        pos += 2 + (p[pos + 2] << 8 | p[pos + 3]);
    }
}

// Makes the frame buffer hold need bytes. A motion-JPEG chunk of a small or detailed picture can be larger
// than a raw frame; the buffer grows for it, but only for a chunk that lies inside the file and within a
// generous bound of the frame's size, so a crafted size allocates nothing.
int FitBuffer(avireaderinfo *r, int64_t need, uint32_t chunk) {
    if (need <= r->buffersize) return 1;
    // No JPEG of the frame's size comes near four bytes a pixel, whatever the file claims.
    const int64_t pos = Position(r), jpeglimit = int64_t(r->width) * r->height * 4 + 65536;
    const int64_t limit = r->filesize >= 0 && r->filesize - pos < jpeglimit ? r->filesize - pos : jpeglimit;
    if (pos < 0 || int64_t(chunk) > limit || need > INT32_MAX) return 0;
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(size_t(need), 0));
    if (!buffer) return 0;
    FreeMemory(r->buffer);
    r->buffer = buffer;
    r->buffersize = need;
    return 1;
}

uint32_t *DecodeMJPEG(avireaderinfo *r, uint32_t size) {
    // Room for the table segment too, in case the frame lacks it.
    if (size < 2 || !FitBuffer(r, int64_t(size) + int64_t(sizeof StandardTables), size) ||
        !ReadAll(r, r->buffer, size))
        return nullptr;
    uint8_t *p = r->buffer;
    if (p[0] != 0xFF || p[1] != 0xD8) return nullptr;
    int64_t length = size;
    int hastables;
    int64_t scan = FindScan(p, length, &hastables);
    if (!hastables && scan < length) {
        // The buffer was sized for the rebuilt JPEG; the check stays as the guard of the move below.
        if (length + int64_t(sizeof StandardTables) > r->buffersize) return nullptr;
        std::memmove(p + scan + sizeof StandardTables, p + scan, size_t(length - scan));
        std::memcpy(p + scan, StandardTables, sizeof StandardTables);
        length += sizeof StandardTables;
    }
    if (length >= 10 && std::memcmp(p + 6, "AVI1", 4) == 0) std::memcpy(p + 6, "JFIF", 4);
    codecstream *s = OpenMemoryCodecStream(p, size_t(length), size_t(length));
    if (!s) return nullptr;
    int32_t width = 0, height = 0;
    uint32_t *pixels = nullptr;
    int error = DecodeJPEG(s, 0, 0, &width, &height, &pixels);
    CloseCodecStream(s);
    // Frames of another size than the file's would be read past their end by every caller.
    if (error || width != r->width || height != r->height) {
        FreeMemory(pixels);
        return nullptr;
    }
    size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; i++)
        pixels[i] |= 0xFF000000u;
    return pixels;
}

}  // namespace

avireaderinfo *OpenAVIReader(codecstream *stream, int32_t *width, int32_t *height, int32_t *frames) {
    if (!stream) return nullptr;
    auto *r = static_cast<avireaderinfo *>(AllocateMemory(sizeof(avireaderinfo), 1));
    if (!r) {
        CloseCodecStream(stream);
        return nullptr;
    }
    r->stream = stream;
    r->filesize = GetCodecStreamSize(stream);
    r->videostream = -1;
    uint8_t h[12];
    if (!ReadAll(r, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "AVI ", 4) != 0 ||
        !WalkHeaders(r) || r->videostream < 0 || r->streams == 0 || r->totalframes == 0 ||
        !PictureSizeAllowed(r->width, r->height)) {
        FreeReader(r);
        return nullptr;
    }
    const uint8_t *handler = r->streamhandler[r->videostream];
    static constexpr uint8_t None[4] = {};
    if (SameFourCC(handler, "dib ") || SameFourCC(handler, "raw ") || std::memcmp(handler, None, 4) == 0) {
        r->framekind = AVIFRAME_RAW;
        if (r->bitcount != 24) {
            FreeReader(r);
            return nullptr;
        }
    } else if (SameFourCC(handler, "mjpg")) {
        r->framekind = AVIFRAME_MJPEG;
    } else {
        FreeReader(r);
        return nullptr;
    }
    ReadIndex(r);
    // Room for rows padded to 4 bytes.
    r->buffersize = ((int64_t(r->width) * 3 + 3) & ~int64_t(3)) * r->height;
    r->buffer = static_cast<uint8_t *>(AllocateMemory(size_t(r->buffersize), 0));
    if (!r->buffer || !SeekTo(r, r->movistart)) {
        FreeReader(r);
        return nullptr;
    }
    if (width) *width = r->width;
    if (height) *height = r->height;
    if (frames) *frames = r->totalframes;
    return r;
}

avireaderinfo *OpenAVIReader(streaminfo *stream, int32_t *width, int32_t *height, int32_t *frames) {
    codecstream *s = WrapCodecStream(stream, 1);
    return s ? OpenAVIReader(s, width, height, frames) : nullptr;
}

namespace {

// Moves to frame n's chunk (by the index, or by scanning from where the cursor stands or from the start)
// and decodes it.
uint32_t *FindAndDecode(avireaderinfo *r, int32_t n) {
    if (n != r->cursor) {
        const int32_t v = r->videostream;
        if (r->index[v] && r->indexcount[v] > n) {
            int64_t offset = r->index[v][n].offset;
            uint8_t id[4];
            if (!SeekTo(r, offset) || !ReadAll(r, id, 4)) return nullptr;
            // Writers disagree: offsets count from the "movi" FOURCC or from the start of the file.
            if (!SeekTo(r, IsChunkId(id) ? offset : r->movistart - 4 + offset)) return nullptr;
            r->cursor = n;
        } else {
            if (!SeekTo(r, r->movistart)) return nullptr;
            r->cursor = 0;
        }
    }
    char db[5], dc[5];
    db[0] = dc[0] = char('0' + r->videostream / 10);
    db[1] = dc[1] = char('0' + r->videostream % 10);
    std::memcpy(db + 2, "db", 3);
    std::memcpy(dc + 2, "dc", 3);
    for (;;) {
        uint8_t h[8];
        if (!ReadAll(r, h, 8)) return nullptr;
        uint32_t size = LE32(h + 4);
        if (SameFourCC(h, "list")) {
            uint8_t type[4];
            if (!ReadAll(r, type, 4)) return nullptr;
            continue;
        }
        if (std::memcmp(h, db, 4) == 0 || std::memcmp(h, dc, 4) == 0) {
            if (r->cursor == n) {
                uint32_t *frame = r->framekind == AVIFRAME_RAW ? DecodeRaw(r, size) : DecodeMJPEG(r, size);
                if (!frame) return nullptr;
                if (size & 1) Skip(r, 1);
                if (++r->cursor >= r->totalframes) {
                    r->cursor = 0;
                    if (!SeekTo(r, r->movistart)) r->cursor = -1;
                }
                return frame;
            }
            r->cursor++;
        }
        if (!Skip(r, int64_t(size) + (size & 1))) return nullptr;
    }
}

}  // namespace

uint32_t *ReadAVIFrame(avireaderinfo *r, int32_t n) {
    if (!r || n < 0 || n >= r->totalframes) return nullptr;
    uint32_t *frame = FindAndDecode(r, n);
    if (!frame) r->cursor = -1;  // the position is unknown now: the next request seeks
    return frame;
}

int32_t GetAVIFrameDelay(avireaderinfo *, int32_t) {
    return 0;
}

void CloseAVIReader(avireaderinfo *r) {
    if (r) FreeReader(r);
}

int IsAVIIndexed(const avireaderinfo *r) {
    return r->index[r->videostream] != nullptr;
}

}  // namespace qv

#include "graphics/codecs/iffanim.h"

#include <climits>
#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/ilbmplanes.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

namespace qv {

struct iffanimreaderinfo {
    codecstream *stream;
    uint8_t *firstplanes;  // plane-major, like every plane buffer here
    uint8_t *chunky;
    uint8_t *fieldcopy;    // interlaced anims: the planes of the other field
    uint8_t *fieldchunky;  // interlaced anims in DEINTERLACE_DEFAULT: the field copy as chunky
    uint32_t palette[256];
    uint32_t firstpalette[256];
    int32_t framecount;
    int32_t currentframe;  // the frame sequential decoding produces next; INT32_MAX: rewind first
    int32_t width, height, planes, rowbytes;
    size_t planesize;  // bytes of one plane
    int32_t compression, masking, transparentcolor;
    bool ehb, ham6, ham8;
    int64_t firstdelta;  // position of the second frame's "FORM"
    uint8_t *buffers[2];
    int32_t bufferindex;  // the buffer the next delta modifies
    uint32_t *delays;     // per frame, 1/60 s
    int32_t delaycapacity;
    int32_t fieldparity;  // 0 undetected, 1 or 2
    int32_t parityflip;
    int32_t deinterlace;
    int32_t loadtransparency;
};

namespace {

constexpr int DELAYGROWTH = 4096;
constexpr uint32_t CAMG_EHB = 0x80, CAMG_HAM = 0x800;
constexpr int64_t MAXDELTABYTES = int64_t(1) << 28;  // for streams that cannot tell their size

int64_t Even(int64_t n) {
    return n + (n & 1);
}

bool IsDeltaOperation(int op) {
    return op == 5 || op == 7 || op == 8 || op == 100 || op == 101;
}

bool ReadChunkHeader(codecstream *s, uint8_t id[4], int64_t *size) {
    if (ReadCodecBytes(s, id, 4) != 4) return false;
    *size = ReadCodecBE32(s);
    return *size >= 0;
}

bool Skip(codecstream *s, int64_t n) {
    return n == 0 || SeekCodecStream(s, n, 0) >= 0;
}

bool SetDelay(iffanimreaderinfo *a, int32_t frame, uint32_t reltime) {
    if (frame < 0) return true;
    if (frame >= a->delaycapacity) {
        int32_t capacity = (frame / DELAYGROWTH + 1) * DELAYGROWTH;
        auto *delays = static_cast<uint32_t *>(AllocateMemory(sizeof(uint32_t) * size_t(capacity), 1));
        if (!delays) return false;
        memcpy(delays, a->delays, sizeof(uint32_t) * size_t(a->delaycapacity));
        FreeMemory(a->delays);
        a->delays = delays;
        a->delaycapacity = capacity;
    }
    a->delays[frame] = reltime;
    return true;
}

void ReadPalette(codecstream *s, uint32_t *palette, int64_t size, bool ehb) {
    int n = size / 3 > 256 ? 256 : int(size / 3);
    uint8_t rgb[768];
    n = ReadCodecBytes(s, rgb, n * 3) / 3;
    for (int i = 0; i < n; i++)
        palette[i] = uint32_t(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    if (ehb)
        for (int i = 32; i < 64; i++)
            palette[i] = (palette[i - 32] >> 1) & 0x7F7F7F;
}

// ---- Applying deltas ----
// Every read stays inside the delta chunk and every write inside the plane; a delta that would leave
// either fails the frame.

struct deltacursor {
    const uint8_t *data;
    size_t size;
    size_t position;
};

bool Get(deltacursor *c, int bytes, uint32_t *value) {
    if (c->position > c->size || c->size - c->position < size_t(bytes)) return false;
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | c->data[c->position++];
    *value = v;
    return true;
}

// A cursor at one of the chunk's leading offsets; false for an offset outside the chunk. A list that may
// be empty (operation 7's elements, when its operations only skip) may also start at the chunk's end.
bool CursorAt(const deltacursor &chunk, uint32_t offset, deltacursor *c, bool mayend = false) {
    if (offset > chunk.size || (offset == chunk.size && !mayend)) return false;
    *c = {chunk.data, chunk.size, offset};
    return true;
}

struct planetarget {
    uint8_t *plane;
    size_t size;
    size_t rowstep;
    bool exclusiveor;
};

// Stores the value's bytes, most significant first, at byte column of row row.
bool Put(const planetarget &t, size_t column, uint64_t row, uint32_t value, int bytes) {
    if (row >= t.size) return false;
    uint64_t offset = column + row * t.rowstep;
    if (offset > t.size || t.size - offset < uint64_t(bytes)) return false;
    for (int i = 0; i < bytes; i++) {
        uint8_t b = uint8_t(value >> (8 * (bytes - 1 - i)));
        if (t.exclusiveor)
            t.plane[offset + i] ^= b;
        else
            t.plane[offset + i] = b;
    }
    return true;
}

// Operation 5: per byte column an operation count, then operations: bit 7 set copies the next (b & 0x7F)
// bytes down the column, 0 writes a value a counted number of times, anything else skips b rows.
bool ApplyByteDelta(deltacursor c, const planetarget &t, int32_t rowbytes) {
    for (int32_t x = 0; x < rowbytes; x++) {
        uint32_t count, b, n, v;
        if (!Get(&c, 1, &count)) return false;
        uint64_t row = 0;
        while (count--) {
            if (!Get(&c, 1, &b)) return false;
            if (b & 0x80) {
                for (n = b & 0x7F; n; n--)
                    if (!Get(&c, 1, &v) || !Put(t, size_t(x), row++, v, 1)) return false;
            } else if (b == 0) {
                if (!Get(&c, 1, &n) || !Get(&c, 1, &v)) return false;
                for (; n; n--)
                    if (!Put(t, size_t(x), row++, v, 1)) return false;
            } else {
                row += b;
            }
        }
    }
    return true;
}

// Operation 7: the same scheme with operations from one list and elements (2 or 4 bytes) from another,
// columns from byte firstx on.
bool ApplyListDelta(deltacursor *ops, deltacursor *data, const planetarget &t, int element, int32_t columns,
                    size_t firstx) {
    for (int32_t column = 0; column < columns; column++) {
        size_t x = firstx + size_t(column) * element;
        uint32_t count, b, n, v;
        if (!Get(ops, 1, &count)) return false;
        uint64_t row = 0;
        while (count--) {
            if (!Get(ops, 1, &b)) return false;
            if (b & 0x80) {
                for (n = b & 0x7F; n; n--)
                    if (!Get(data, element, &v) || !Put(t, x, row++, v, element)) return false;
            } else if (b == 0) {
                if (!Get(ops, 1, &n) || !Get(data, element, &v)) return false;
                for (; n; n--)
                    if (!Put(t, x, row++, v, element)) return false;
            } else {
                row += b;
            }
        }
    }
    return true;
}

// Operation 8, one column: counts, operations and elements all of the element's size; the top bit of an
// operation marks a copy.
bool ApplyColumnDelta(deltacursor *c, const planetarget &t, size_t x, int element) {
    const uint32_t copybit = element == 4 ? 0x80000000u : 0x8000u;
    uint32_t count, op, n, v;
    if (!Get(c, element, &count)) return false;
    uint64_t row = 0;
    while (count--) {
        if (!Get(c, element, &op)) return false;
        if (op & copybit) {
            for (n = op & ~copybit; n; n--)
                if (!Get(c, element, &v) || !Put(t, x, row++, v, element)) return false;
        } else if (op == 0) {
            if (!Get(c, element, &n) || !Get(c, element, &v)) return false;
            for (; n; n--)
                if (!Put(t, x, row++, v, element)) return false;
        } else {
            row += op;
        }
    }
    return true;
}

// Columns cover every byte of a row, so that no pixel keeps a stale value when the width is not a multiple
// of the element's: word elements make rowbytes / 2 columns; long elements rowbytes / 4 columns and, when
// a row ends in half a long, one word column after them.
int32_t LongColumns(int32_t rowbytes) {
    return rowbytes / 4;
}
int32_t TrailingWordColumns(int32_t rowbytes, bool longs) {
    return longs ? rowbytes % 4 / 2 : rowbytes / 2;
}

// Operation 8's 16-bit columns, from byte firstx on.
bool DecodeWordDeltaColumns(deltacursor *c, const planetarget &t, int32_t columns, size_t firstx) {
    for (int32_t column = 0; column < columns; column++)
        if (!ApplyColumnDelta(c, t, firstx + size_t(column) * 2, 2)) return false;
    return true;
}

bool ApplyWordLongDelta(deltacursor c, const planetarget &t, int32_t rowbytes, bool longs) {
    int32_t columns = longs ? LongColumns(rowbytes) : 0;
    for (int32_t column = 0; column < columns; column++)
        if (!ApplyColumnDelta(&c, t, size_t(column) * 4, 4)) return false;
    return DecodeWordDeltaColumns(&c, t, TrailingWordColumns(rowbytes, longs), size_t(columns) * 4);
}

// Operations 100 (4-byte count, n and elements) and 101 (2-byte): groups of a signed n and a byte offset
// in the low 3 bytes of a 4-byte field; n >= 0 writes one element down n rows, n < 0 the next -n elements.
bool ApplyElementDelta(deltacursor c, const planetarget &t, int element) {
    uint32_t groups, raw, field, v;
    if (!Get(&c, element, &groups)) return false;
    while (groups--) {
        if (!Get(&c, element, &raw) || !Get(&c, 4, &field)) return false;
        int64_t n = element == 4 ? int64_t(int32_t(raw)) : int64_t(int16_t(raw));
        size_t offset = field & 0xFFFFFF;
        if (n >= 0) {
            if (!Get(&c, element, &v)) return false;
            for (int64_t row = 0; row < n; row++)
                if (!Put(t, offset, uint64_t(row), v, element)) return false;
        } else {
            for (int64_t row = 0; row < -n; row++)
                if (!Get(&c, element, &v) || !Put(t, offset, uint64_t(row), v, element)) return false;
        }
    }
    return true;
}

struct anhdinfo {
    int operation = -1;
    int interleave = 0;
    uint32_t bits = 0;
};

bool ApplyDelta(iffanimreaderinfo *a, uint8_t *target, const anhdinfo &h, const deltacursor &chunk,
                size_t rowstep) {
    const int opcount = h.operation == 7 ? 16 : 8;
    uint32_t offsets[16];
    deltacursor head = chunk;
    for (int i = 0; i < opcount; i++)
        if (!Get(&head, 4, &offsets[i])) return false;
    const bool longs = h.bits & 1;
    for (int32_t p = 0; p < a->planes; p++) {
        if (offsets[p] == 0) continue;
        planetarget t = {target + size_t(p) * a->planesize, a->planesize, rowstep, false};
        deltacursor c, data;
        if (!CursorAt(chunk, offsets[p], &c)) return false;
        bool ok;
        switch (h.operation) {
            case 5:
                t.exclusiveor = h.interleave == 1;
                ok = ApplyByteDelta(c, t, a->rowbytes);
                break;
            case 7: {
                int32_t columns = longs ? LongColumns(a->rowbytes) : 0;
                ok = CursorAt(chunk, offsets[8 + p], &data, true) &&
                     ApplyListDelta(&c, &data, t, 4, columns, 0) &&
                     ApplyListDelta(&c, &data, t, 2, TrailingWordColumns(a->rowbytes, longs),
                                    size_t(columns) * 4);
                break;
            }
            case 8:
                ok = ApplyWordLongDelta(c, t, a->rowbytes, longs);
                break;
            case 100:
                ok = ApplyElementDelta(c, t, 4);
                break;
            default:
                ok = ApplyElementDelta(c, t, 2);
                break;
        }
        if (!ok) return false;
    }
    return true;
}

uint8_t *AllocatePlanes(iffanimreaderinfo *a) {
    return static_cast<uint8_t *>(AllocateMemory(a->planesize * size_t(a->planes), 1));
}

void RewindIFFAnim(iffanimreaderinfo *a) {
    size_t bytes = a->planesize * size_t(a->planes);
    memcpy(a->buffers[0], a->firstplanes, bytes);
    memcpy(a->buffers[1], a->firstplanes, bytes);
    if (a->fieldcopy) memcpy(a->fieldcopy, a->firstplanes, bytes);
    // Deltas after the first frame may load palettes of their own: decoding starts from the first one again.
    memcpy(a->palette, a->firstpalette, sizeof(a->palette));
    SeekCodecStream(a->stream, a->firstdelta, 1);
}

// Reads the next frame's chunks and applies its delta: the modified buffer, or NULL. The current frame
// number is that of the frame being decoded + 1.
uint8_t *DecodeIFFAnimDelta(iffanimreaderinfo *a) {
    codecstream *s = a->stream;
    anhdinfo h;
    uint8_t id[4];
    int64_t size;
    for (;;) {
        if (!ReadChunkHeader(s, id, &size)) return nullptr;
        if (memcmp(id, "FORM", 4) == 0) {
            if (!Skip(s, 4)) return nullptr;
            continue;
        }
        if (memcmp(id, "DLTA", 4) == 0) break;
        int64_t start = GetCodecStreamPosition(s);
        if (memcmp(id, "ANHD", 4) == 0) {
            uint8_t b[24];
            if (ReadCodecBytes(s, b, 24) != 24 || !IsDeltaOperation(b[0])) return nullptr;
            h.operation = b[0];
            if (!SetDelay(a, a->currentframe - 1, uint32_t(b[14]) << 24 | b[15] << 16 | b[16] << 8 | b[17]))
                return nullptr;
            h.interleave = b[18];
            h.bits = uint32_t(b[20]) << 24 | b[21] << 16 | b[22] << 8 | b[23];
        } else if (memcmp(id, "CMAP", 4) == 0) {
            ReadPalette(s, a->palette, size, a->ehb);
        }
        if (SeekCodecStream(s, start + Even(size), 1) < 0) return nullptr;
    }
    if (h.operation < 0) return nullptr;

    int64_t here = GetCodecStreamPosition(s), total = GetCodecStreamSize(s);
    int64_t length = Even(size);
    if (length > (total >= 0 ? total - here : MAXDELTABYTES) || length > INT32_MAX) return nullptr;
    auto *delta = static_cast<uint8_t *>(AllocateMemory(size_t(length) + 1, 0));
    if (!delta) return nullptr;
    if (ReadCodecBytes(s, delta, int(length)) != int(length)) {
        FreeMemory(delta);
        return nullptr;
    }

    uint8_t *target = a->buffers[a->bufferindex];
    if (h.interleave == 0) a->bufferindex ^= 1;
    const size_t bytes = a->planesize * size_t(a->planes);
    size_t rowstep = size_t(a->rowbytes);
    bool detect = false;
    if ((h.operation == 100 || h.operation == 101) && (h.bits & 0x40)) {
        if (!a->fieldcopy && !(a->fieldcopy = AllocatePlanes(a))) {
            FreeMemory(delta);
            return nullptr;
        }
        if (a->fieldparity == 0) {
            memcpy(a->fieldcopy, target, bytes);
            detect = true;
        } else if (a->deinterlace == DEINTERLACE_DEFAULT) {
            memcpy(a->fieldcopy, a->buffers[a->bufferindex], bytes);
        }
        rowstep *= 2;
    }
    bool ok = ApplyDelta(a, target, h, {delta, size_t(size), 0}, rowstep);
    FreeMemory(delta);
    if (!ok) return nullptr;
    if (detect)
        for (size_t row = 0; row * a->rowbytes < bytes; row++)
            if (memcmp(target + row * a->rowbytes, a->fieldcopy + row * a->rowbytes, size_t(a->rowbytes)) !=
                0) {
                a->fieldparity = 2 - int32_t(row % 2);
                break;
            }
    return target;
}

void FreeAnim(iffanimreaderinfo *a) {
    CloseCodecStream(a->stream);
    FreeMemory(a->firstplanes);
    FreeMemory(a->chunky);
    FreeMemory(a->fieldcopy);
    FreeMemory(a->fieldchunky);
    FreeMemory(a->buffers[0]);
    FreeMemory(a->buffers[1]);
    FreeMemory(a->delays);
    FreeMemory(a);
}

// The first frame's chunks up to its body: header, palette, display mode, frame count and delay.
bool ReadFirstFrame(iffanimreaderinfo *a, int32_t *dpanframes) {
    codecstream *s = a->stream;
    uint32_t mode = 0;
    uint8_t id[4];
    int64_t size;
    SeekCodecStream(s, 24, 1);  // behind "FORM", size, "ANIM", "FORM", size, "ILBM"
    for (;;) {
        if (!ReadChunkHeader(s, id, &size)) return false;
        if (memcmp(id, "BODY", 4) == 0) break;
        int64_t start = GetCodecStreamPosition(s);
        uint8_t b[24] = {};
        int32_t n = size < 24 ? int32_t(size) : 24;
        if (ReadCodecBytes(s, b, n) != n) return false;
        if (memcmp(id, "BMHD", 4) == 0) {
            a->width = b[0] << 8 | b[1];
            a->height = b[2] << 8 | b[3];
            a->planes = b[8];
            a->masking = b[9];
            a->compression = b[10];
            a->transparentcolor = b[12] << 8 | b[13];
            if (a->planes > 8) return false;
        } else if (memcmp(id, "ANHD", 4) == 0) {
            a->delays[0] = uint32_t(b[14]) << 24 | b[15] << 16 | b[16] << 8 | b[17];
        } else if (memcmp(id, "CMAP", 4) == 0) {
            SeekCodecStream(s, start, 1);
            ReadPalette(s, a->palette, size, false);
        } else if (memcmp(id, "DPAN", 4) == 0) {
            *dpanframes = b[2] << 8 | b[3];
        } else if (memcmp(id, "CAMG", 4) == 0) {
            mode = uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        }
        if (SeekCodecStream(s, start + Even(size), 1) < 0) return false;
    }
    a->ehb = mode & CAMG_EHB;
    a->ham6 = (mode & CAMG_HAM) && a->planes < 7;
    a->ham8 = (mode & CAMG_HAM) && a->planes >= 7;
    if (a->ehb)
        for (int i = 32; i < 64; i++)
            a->palette[i] = (a->palette[i - 32] >> 1) & 0x7F7F7F;
    if (a->planes < 1 || !PictureSizeAllowed(a->width, a->height)) return false;
    memcpy(a->firstpalette, a->palette, sizeof(a->palette));

    a->rowbytes = ILBMRowBytes(a->width);
    a->planesize = size_t(a->rowbytes) * a->height;
    int64_t body = GetCodecStreamPosition(s);
    if (!(a->firstplanes = AllocatePlanes(a)) || !(a->buffers[0] = AllocatePlanes(a)) ||
        !(a->buffers[1] = AllocatePlanes(a)) ||
        !(a->chunky = static_cast<uint8_t *>(AllocateMemory(size_t(a->width) * a->height, 1))))
        return false;
    int ok = a->compression == 0
                 ? ReadPlanarRows(s, a->firstplanes, a->width, a->height, a->planes, a->masking)
                 : UnpackByteRun1Planes(s, a->firstplanes, a->width, a->height, a->planes, a->masking);
    if (!ok) return false;

    // The second frame: behind the first frame's "FORM", or else behind its body.
    uint8_t form[4];
    SeekCodecStream(s, 16, 1);
    int64_t firstsize = ReadCodecBE32(s), total = GetCodecStreamSize(s);
    int64_t candidate = Even(firstsize + 20);
    bool found = false;
    if (firstsize >= 0 && total >= 0 && candidate != total && SeekCodecStream(s, candidate, 1) >= 0)
        found = ReadCodecBytes(s, form, 4) == 4 && memcmp(form, "FORM", 4) == 0;
    if (!found) {
        candidate = body + Even(size);
        found = SeekCodecStream(s, candidate, 1) >= 0 && ReadCodecBytes(s, form, 4) == 4 &&
                memcmp(form, "FORM", 4) == 0;
    }
    a->firstdelta = candidate;
    return found;
}

// The operation in the "ANHD" of the frame whose "FORM" id the stream stands behind; -1 without one.
int FrameOperation(codecstream *s) {
    uint8_t id[4];
    int64_t size;
    if (!Skip(s, 8)) return -1;  // the size and "ILBM"
    for (;;) {
        if (!ReadChunkHeader(s, id, &size)) return -1;
        if (memcmp(id, "ANHD", 4) == 0) return ReadCodecByte(s);
        if (memcmp(id, "DLTA", 4) == 0 || !Skip(s, Even(size))) return -1;
    }
}

// Counts the frames: the first one and every "FORM" behind it up to the end of the file.
bool CountFrames(iffanimreaderinfo *a) {
    codecstream *s = a->stream;
    int32_t count = 1;
    int64_t position = a->firstdelta;
    bool elements = false;
    for (;;) {
        uint8_t id[4];
        int64_t size;
        SeekCodecStream(s, position, 1);
        if (ReadCodecBytes(s, id, 4) != 4) break;
        if (memcmp(id, "FORM", 4) != 0 || (size = ReadCodecBE32(s)) < 0) return false;
        if (count == INT32_MAX - 1) return false;
        count++;
        if (count == 3) {
            SeekCodecStream(s, -4, 0);
            int op = FrameOperation(s);
            elements = op == 100 || op == 101;
        }
        position += 8 + Even(size);
    }
    if (elements) count -= 2;
    a->framecount = count < 1 ? 1 : count;
    return true;
}

}  // namespace

iffanimreaderinfo *OpenIFFAnim(codecstream *stream, int deinterlace, int32_t *width, int32_t *height,
                               int32_t *framecount, int loadtransparency) {
    auto *a = static_cast<iffanimreaderinfo *>(AllocateMemory(sizeof(iffanimreaderinfo), 1));
    if (!a) {
        CloseCodecStream(stream);
        return nullptr;
    }
    a->stream = stream;
    a->deinterlace = deinterlace;
    a->loadtransparency = loadtransparency;
    a->delaycapacity = DELAYGROWTH;
    int32_t dpanframes = 0;
    if (!(a->delays = static_cast<uint32_t *>(AllocateMemory(sizeof(uint32_t) * DELAYGROWTH, 1))) ||
        !ReadFirstFrame(a, &dpanframes)) {
        FreeAnim(a);
        return nullptr;
    }
    a->framecount = dpanframes;
    if (dpanframes < 1 && !CountFrames(a)) {
        FreeAnim(a);
        return nullptr;
    }

    // The first delta's operation must be one this reader knows.
    SeekCodecStream(stream, a->firstdelta + 4, 1);
    int op = FrameOperation(stream);
    if (!IsDeltaOperation(op)) {
        FreeAnim(a);
        return nullptr;
    }
    uint8_t bits[4];
    if ((op == 100 || op == 101) && SeekCodecStream(stream, 19, 0) >= 0 &&
        ReadCodecBytes(stream, bits, 4) == 4 && (bits[3] & 0x40)) {
        // Interlaced: decode until a delta shows which field it writes.
        RewindIFFAnim(a);
        int32_t decoded = 0;
        while (a->fieldparity == 0 && decoded < a->framecount - 1) {
            a->currentframe = decoded + 2;
            if (!DecodeIFFAnimDelta(a)) break;
            decoded++;
        }
        a->currentframe = 0;
        a->parityflip = (a->fieldparity == 1) != (decoded % 2 == 1);
        if (a->fieldparity && deinterlace == DEINTERLACE_DEFAULT &&
            !(a->fieldchunky = static_cast<uint8_t *>(AllocateMemory(size_t(a->width) * a->height, 1)))) {
            FreeAnim(a);
            return nullptr;
        }
    }
    RewindIFFAnim(a);
    a->currentframe = 0;
    if (width) *width = a->width;
    if (height) *height = a->height;
    if (framecount) *framecount = a->framecount;
    return a;
}

iffanimreaderinfo *OpenIFFAnim(streaminfo *stream, int deinterlace, int32_t *width, int32_t *height,
                               int32_t *framecount, int loadtransparency) {
    codecstream *s = WrapCodecStream(stream, 1);
    return s ? OpenIFFAnim(s, deinterlace, width, height, framecount, loadtransparency) : nullptr;
}

uint32_t *GetIFFAnimFrame(iffanimreaderinfo *a, int32_t n, int32_t *hastransparency) {
    if (n < 0 || n >= a->framecount) return nullptr;
    if (a->currentframe != n) {
        if (n < a->currentframe) {
            RewindIFFAnim(a);
            a->currentframe = 0;
        }
        for (int32_t k = a->currentframe; k < n; k++) {
            a->currentframe = k + 1;
            if (k != 0 && !DecodeIFFAnimDelta(a)) {
                a->currentframe = INT32_MAX;
                return nullptr;
            }
        }
    }
    a->currentframe = n + 1;
    const uint8_t *planes;
    if (n == 0) {
        planes = a->firstplanes;
        memcpy(a->palette, a->firstpalette, sizeof(a->palette));
    } else if (!(planes = DecodeIFFAnimDelta(a))) {
        a->currentframe = INT32_MAX;
        return nullptr;
    }

    const int32_t w = a->width, h = a->height;
    const size_t count = size_t(w) * h;
    memset(a->chunky, 0, count);
    PlanarToChunky(planes, w, h, a->planes, a->rowbytes, a->chunky, w);
    if (a->fieldparity) {
        if (a->deinterlace == DEINTERLACE_DEFAULT && a->fieldchunky) {
            memset(a->fieldchunky, 0, count);
            PlanarToChunky(a->fieldcopy, w, h, a->planes, a->rowbytes, a->fieldchunky, w);
        }
        const int32_t flip = (a->parityflip == 0) != (n % 2 == 1);
        for (int32_t y = 0; y < h; y++) {
            if (y % 2 == 1 - flip) continue;  // this frame's own field
            uint8_t *row = a->chunky + size_t(y) * w;
            if (a->deinterlace == DEINTERLACE_DEFAULT && a->fieldchunky) {
                memcpy(row, a->fieldchunky + size_t(y) * w, size_t(w));
            } else {
                int32_t from = flip ? y - 1 : y + 1;
                if (from >= 0 && from < h) memcpy(row, a->chunky + size_t(from) * w, size_t(w));
            }
        }
    }

    auto *pixels = static_cast<uint32_t *>(AllocateMemory(count * 4, 0));
    if (pixels) {
        if (a->ham6)
            DecodeHAM6Rows(a->chunky, pixels, a->palette, w, h);
        else if (a->ham8)
            DecodeHAM8Rows(a->chunky, pixels, a->palette, w, h);
        else
            MapChunkyPixels(a->chunky, pixels, a->palette, w, h);
        bool transparency = a->loadtransparency && a->masking == 2;
        if (transparency) {
            const uint32_t t = uint32_t(a->transparentcolor);
            for (size_t i = 0; i < count; i++) {
                bool clear =
                    a->ham6 || a->ham8 ? (pixels[i] & 0xFFFFFF) == (t << 12 | t) : a->chunky[i] == (t & 0xFF);
                pixels[i] = (pixels[i] & 0xFFFFFF) | (clear ? 0 : 0xFF000000);
            }
        }
        if (hastransparency) *hastransparency = transparency;
    }
    if (a->currentframe == a->framecount) {
        RewindIFFAnim(a);
        a->currentframe = 0;
    }
    return pixels;
}

int32_t GetIFFAnimFrameDelay(iffanimreaderinfo *a, int32_t n) {
    if (n < 0 || n >= a->framecount || n >= a->delaycapacity) return 0;
    return int32_t(int64_t(a->delays[n]) * 1000 / 60);
}

void CloseIFFAnim(iffanimreaderinfo *a) {
    if (a) FreeAnim(a);
}

}  // namespace qv

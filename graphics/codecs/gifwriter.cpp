#include "graphics/codecs/gifwriter.h"

#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

struct gifwriterinfo {
    codecstream *stream;
    int32_t width, height;
    int32_t framecount;
    int writeerror;          // a write came up short: the file is unusable
    uint8_t *previousframe;  // indices last shown at each pixel; NULL until the first optimised frame
    uint8_t *savedrect;      // the frame's indices inside its rectangle before unchanged pixels were replaced
    uint32_t previouspalette[256];
};

namespace {

constexpr int HASHSIZE = 5003;
constexpr int MAXCODES = 4096;
constexpr int BLOCKSIZE = 254;

void Put(gifwriterinfo *w, const void *data, int count) {
    if (!w->writeerror && !WriteCodecAll(w->stream, data, count)) w->writeerror = 1;
}

void PutLE16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The LZW encoder's state: an open-addressing string table and the bit packer writing data sub-blocks.
struct lzwencoder {
    gifwriterinfo *writer;
    uint16_t *codes;  // 0 = empty slot
    uint16_t *prefixes;
    uint8_t *appended;
    uint8_t *block;  // size byte + up to BLOCKSIZE data bytes
    int blockfill;
    uint32_t accumulator;
    int bits;
};

void FlushBlock(lzwencoder *e) {
    if (e->blockfill == 0) return;
    e->block[0] = uint8_t(e->blockfill);
    Put(e->writer, e->block, e->blockfill + 1);
    e->blockfill = 0;
}

void EmitCode(lzwencoder *e, int code, int size) {
    e->accumulator |= uint32_t(code) << e->bits;
    e->bits += size;
    while (e->bits >= 8) {
        e->block[1 + e->blockfill++] = uint8_t(e->accumulator);
        e->accumulator >>= 8;
        e->bits -= 8;
        if (e->blockfill == BLOCKSIZE) FlushBlock(e);
    }
}

void EncodeRect(lzwencoder *e, const uint8_t *indices, int32_t stride, int32_t left, int32_t top,
                int32_t width, int32_t height, int mincodesize) {
    const int clear = 1 << mincodesize, end = clear + 1;
    int size = mincodesize + 1, limit = (1 << size) - 1, next = clear + 2;
    memset(e->codes, 0, sizeof(uint16_t) * HASHSIZE);
    EmitCode(e, clear, size);
    const uint8_t *first = indices + size_t(top) * stride + left;
    int current = first[0];
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = indices + size_t(top + y) * stride + left;
        for (int32_t x = y == 0 ? 1 : 0; x < width; x++) {
            int c = row[x];
            int h = (c << 4) + current;
            if (h >= HASHSIZE) h -= HASHSIZE;
            int step = h == 0 ? 1 : HASHSIZE - h;
            while (e->codes[h] && !(e->prefixes[h] == current && e->appended[h] == c)) {
                h -= step;
                if (h < 0) h += HASHSIZE;
            }
            if (e->codes[h]) {
                current = e->codes[h];
                continue;
            }
            EmitCode(e, current, size);
            if (next > limit) {
                size++;
                limit = size == 12 ? MAXCODES : (1 << size) - 1;
            }
            if (next < MAXCODES) {
                e->codes[h] = uint16_t(next++);
                e->prefixes[h] = uint16_t(current);
                e->appended[h] = uint8_t(c);
            } else {
                memset(e->codes, 0, sizeof(uint16_t) * HASHSIZE);
                EmitCode(e, clear, size);
                size = mincodesize + 1;
                limit = (1 << size) - 1;
                next = clear + 2;
            }
            current = c;
        }
    }
    EmitCode(e, current, size);
    if (next > limit) size++;
    EmitCode(e, end, size);
    if (e->bits > 0) EmitCode(e, 0, 8 - e->bits);
    FlushBlock(e);
}

int TableBits(int32_t colorcount) {
    int bits = 1;
    while ((1 << bits) < colorcount)
        bits++;
    return bits;
}

struct rect {
    int32_t left, top, width, height;
};

// The bounding box of the pixels whose colour differs from the previous frame's; unchanged pixels inside
// it become the spare pen after their indices were saved. Nothing changed: a 2 x 1 rectangle of spare pen
// that keeps the frame's delay.
rect OptimiseFrame(gifwriterinfo *w, uint8_t *indices, const uint32_t *palette, int32_t spare) {
    int32_t same[256];  // per previous index: the first current index of the same colour, or -1
    for (int i = 0; i < 256; i++) {
        same[i] = -1;
        for (int j = 0; j < 256; j++)
            if (palette[j] == w->previouspalette[i]) {
                same[i] = j;
                break;
            }
    }
    const int32_t width = w->width, height = w->height;
    int32_t x1 = width, y1 = height, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = indices + size_t(y) * width, *prev = w->previousframe + size_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            if (row[x] == same[prev[x]]) continue;
            if (x < x1) x1 = x;
            if (x > x2) x2 = x;
            if (y < y1) y1 = y;
            y2 = y;
        }
    }
    rect r = x2 < 0 ? rect{0, 0, width > 1 ? 2 : 1, 1} : rect{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
    for (int32_t y = 0; y < r.height; y++) {
        uint8_t *row = indices + size_t(r.top + y) * width + r.left;
        const uint8_t *prev = w->previousframe + size_t(r.top + y) * width + r.left;
        memcpy(w->savedrect + size_t(y) * r.width, row, size_t(r.width));
        for (int32_t x = 0; x < r.width; x++)
            if (row[x] == same[prev[x]]) row[x] = uint8_t(spare);
    }
    return r;
}

// What the frame shows becomes the reference for the next one: every index as the caller gave it (the
// saved ones inside an optimised rectangle) with this frame's palette. Pixels outside the rectangle are
// unchanged in colour, but their indices may be another palette's, so they are taken too.
int RememberFrame(gifwriterinfo *w, const uint8_t *indices, const uint32_t *palette, const rect *optimised) {
    size_t pixels = size_t(w->width) * w->height;
    if (!w->previousframe) {
        w->previousframe = static_cast<uint8_t *>(AllocateMemory(pixels, 0));
        if (!w->previousframe) return ERR_MEM;
    }
    memcpy(w->previousframe, indices, pixels);
    if (optimised)
        for (int32_t y = 0; y < optimised->height; y++)
            memcpy(w->previousframe + size_t(optimised->top + y) * w->width + optimised->left,
                   w->savedrect + size_t(y) * optimised->width, size_t(optimised->width));
    memcpy(w->previouspalette, palette, sizeof(w->previouspalette));
    return 0;
}

}  // namespace

int CreateGIFStreamWriter(codecstream *stream, int32_t width, int32_t height, gifwriterinfo **writer) {
    int error = CheckSavedPictureSize(width, height);
    auto *w = error ? nullptr : static_cast<gifwriterinfo *>(AllocateMemory(sizeof(gifwriterinfo), 1));
    if (!error && w) w->savedrect = static_cast<uint8_t *>(AllocateMemory(size_t(width) * height, 0));
    if (!error && (!w || !w->savedrect)) error = ERR_MEM;
    if (error) {
        if (w) FreeMemory(w);
        CloseCodecStream(stream);
        return error;
    }
    w->stream = stream;
    w->width = width;
    w->height = height;
    uint8_t header[13 + 768] = {'G', 'I', 'F', '8', '9', 'a'};
    PutLE16(header + 6, uint32_t(width));
    PutLE16(header + 8, uint32_t(height));
    header[10] = 0xF7;
    memcpy(header + 13, "Amiga rules!", 12);
    Put(w, header, sizeof(header));
    if (w->writeerror) {
        CloseGIFWriter(w);
        return ERR_WRITE;
    }
    *writer = w;
    return 0;
}

int CreateGIFWriter(const char *name, int32_t width, int32_t height, gifwriterinfo **writer) {
    codecstream *s;
    int error = CreatePictureFile(name, width, height, &s);
    return error ? error : CreateGIFStreamWriter(s, width, height, writer);
}

int WriteGIFFrame(gifwriterinfo *w, uint8_t *indices, int32_t width, int32_t height, int32_t delay,
                  uint32_t *palette, int32_t colorcount, int32_t transparentpen, int optimise,
                  int animation) {
    if (w->writeerror) return ERR_WRITE;
    if (width != w->width || height != w->height || colorcount < 1 || colorcount > 256 ||
        transparentpen < -1 || transparentpen > 255)
        return ERR_OUTOFRANGE;
    const int bits = TableBits(colorcount);
    const size_t pixels = size_t(width) * height;
    for (size_t i = 0; i < pixels; i++)
        if (indices[i] >> bits) return ERR_OUTOFRANGE;  // would be read as a control code

    lzwencoder e = {w, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    e.codes = static_cast<uint16_t *>(AllocateMemory(sizeof(uint16_t) * HASHSIZE, 0));
    e.prefixes = static_cast<uint16_t *>(AllocateMemory(sizeof(uint16_t) * HASHSIZE, 0));
    e.appended = static_cast<uint8_t *>(AllocateMemory(HASHSIZE, 0));
    e.block = static_cast<uint8_t *>(AllocateMemory(256, 0));
    int error = e.codes && e.prefixes && e.appended && e.block ? 0 : ERR_MEM;
    if (!error) {
        for (int i = colorcount; i < 256; i++)
            palette[i] = 0xFFFFFFFF;
        const int32_t spare = colorcount - 1;
        bool optimising = transparentpen == -1 && optimise && w->previousframe;

        uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x04, 0, 0, uint8_t(spare), 0};
        if (transparentpen != -1) {
            gce[3] = 0x09;
            gce[6] = uint8_t(transparentpen);
        } else if (optimise && animation) {
            gce[3] = 0x05;
        }
        PutLE16(gce + 4, uint32_t(delay < 0 ? 0 : delay / 10 > 65535 ? 65535 : delay / 10));
        Put(w, gce, sizeof(gce));
        if (w->framecount == 0) {
            static constexpr uint8_t loop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                                 'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
            Put(w, loop, sizeof(loop));
        }

        rect r = optimising ? OptimiseFrame(w, indices, palette, spare) : rect{0, 0, width, height};
        uint8_t descriptor[10] = {0x2C};
        PutLE16(descriptor + 1, uint32_t(r.left));
        PutLE16(descriptor + 3, uint32_t(r.top));
        PutLE16(descriptor + 5, uint32_t(r.width));
        PutLE16(descriptor + 7, uint32_t(r.height));
        descriptor[9] = uint8_t(0x80 | (bits - 1));
        Put(w, descriptor, sizeof(descriptor));
        // 768 bytes are used (bits is at most 8); GCC's vectoriser cannot see that bound at -O3 and warns
        // of an overrun into the spare bytes, which are never written.
        uint8_t table[768 + 16];
        for (int i = 0; i < (1 << bits); i++) {
            uint32_t c = i < colorcount ? palette[i] : 0xFFFFFF;
            table[i * 3] = uint8_t(c >> 16);
            table[i * 3 + 1] = uint8_t(c >> 8);
            table[i * 3 + 2] = uint8_t(c);
        }
        Put(w, table, 3 << bits);
        uint8_t mincodesize = uint8_t(bits < 2 ? 2 : bits);
        Put(w, &mincodesize, 1);
        EncodeRect(&e, indices, width, r.left, r.top, r.width, r.height, mincodesize);
        uint8_t terminator = 0;
        Put(w, &terminator, 1);
        w->framecount++;
        // A frame with a transparent pen is cleared to the background after it is shown, and a frame the
        // caller did not optimise is not remembered: neither can be the reference the next frame leaves
        // unchanged pixels to.
        if (optimise && transparentpen == -1) {
            error = RememberFrame(w, indices, palette, optimising ? &r : nullptr);
        } else {
            FreeMemory(w->previousframe);
            w->previousframe = nullptr;
        }
        if (!error && w->writeerror) error = ERR_WRITE;
    }
    FreeMemory(e.codes);
    FreeMemory(e.prefixes);
    FreeMemory(e.appended);
    FreeMemory(e.block);
    return error;
}

int CloseGIFWriter(gifwriterinfo *w) {
    uint8_t trailer = 0x3B;
    Put(w, &trailer, 1);
    int error = w->writeerror ? (DiscardCodecStream(w->stream), ERR_WRITE)
                              : CloseCodecStream(w->stream) != 0 ? ERR_WRITE : 0;
    FreeMemory(w->previousframe);
    FreeMemory(w->savedrect);
    FreeMemory(w);
    return error;
}

}  // namespace qv

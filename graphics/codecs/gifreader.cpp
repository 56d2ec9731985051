#include "graphics/codecs/gifreader.h"

#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr int MAXCODES = 4096;
constexpr int TABLEGROWTH = 4096;

struct gifframeinfo {
    uint32_t delay;    // hundredths of a second
    bool keyframe;     // drawable without any earlier frame
    int64_t position;  // where the search for the frame's blocks begins
};

}  // namespace

struct gifreaderinfo {
    codecstream *stream;
    int32_t screenwidth, screenheight;
    uint32_t globalcolors[256];
    uint32_t localcolors[256];
    const uint32_t *colors;  // the global table, or the local one of the frame being decoded and disposed
    uint32_t *canvas;
    uint32_t *savebuffer;  // the area under a disposal-3 frame, rows a screen width apart
    int32_t backgroundindex;
    int32_t nextframe;  // -1 when the next fetch must restart
    int32_t framecount;
    int64_t datastart;
    gifframeinfo *frames;
    int32_t framecapacity;
    int32_t picturemode, alphawanted;
    // Of the frame decoded last:
    int32_t disposal, left, top, width, height;
    int32_t transparentindex;
    int32_t hastransparency;
    // LZW working space, reused by every frame.
    uint16_t prefix[MAXCODES];
    uint8_t suffix[MAXCODES];
    uint8_t stack[MAXCODES + 1];
    uint8_t block[256];
};

namespace {

// Frames may lie partly or wholly outside the logical screen: everything that touches the canvas works on
// the part inside it.
struct cliprect {
    int32_t x1, y1, x2, y2;  // x2, y2 exclusive
};

cliprect ClipFrame(const gifreaderinfo *r) {
    auto clamp = [](int64_t v, int32_t hi) { return int32_t(v < 0 ? 0 : v > hi ? hi : v); };
    return {clamp(r->left, r->screenwidth), clamp(r->top, r->screenheight),
            clamp(int64_t(r->left) + r->width, r->screenwidth),
            clamp(int64_t(r->top) + r->height, r->screenheight)};
}

void FillCanvasRect(gifreaderinfo *r, cliprect c, uint32_t value) {
    for (int32_t y = c.y1; y < c.y2; y++) {
        uint32_t *row = r->canvas + size_t(y) * r->screenwidth;
        for (int32_t x = c.x1; x < c.x2; x++)
            row[x] = value;
    }
}

void FillCanvas(gifreaderinfo *r, uint32_t value) {
    FillCanvasRect(r, {0, 0, r->screenwidth, r->screenheight}, value);
}

// The canvas before the first frame; the same whether it is the first opening or a restart.
void ResetCanvas(gifreaderinfo *r) {
    if (r->picturemode && r->alphawanted)
        FillCanvas(r, 0);
    else
        FillCanvas(r, r->globalcolors[r->backgroundindex]);
}

// The save buffer keeps row j of the rectangle at j screen widths from its start.
void CopySaveRect(gifreaderinfo *r, cliprect c, bool save) {
    int32_t n = c.x2 - c.x1;
    if (n <= 0) return;
    for (int32_t y = c.y1; y < c.y2; y++) {
        uint32_t *canvas = r->canvas + size_t(y) * r->screenwidth + c.x1;
        uint32_t *saved = r->savebuffer + size_t(y - c.y1) * r->screenwidth;
        if (save)
            memcpy(saved, canvas, size_t(n) * 4);
        else
            memcpy(canvas, saved, size_t(n) * 4);
    }
}

void DisposeGIFFrame(gifreaderinfo *r) {
    cliprect c = ClipFrame(r);
    if (r->disposal == 2) {
        int32_t index = r->transparentindex != -1 ? r->transparentindex : r->backgroundindex;
        FillCanvasRect(r, c, r->colors[index] & 0xFFFFFF);
    } else if (r->disposal == 3) {
        CopySaveRect(r, c, false);
    }
}

bool ReadColorTable(codecstream *s, uint32_t *table, int packed) {
    int n = 2 << (packed & 7);
    uint8_t rgb[768];
    if (ReadCodecBytes(s, rgb, n * 3) != n * 3) return false;
    for (int i = 0; i < n; i++)
        table[i] = uint32_t(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    return true;
}

// Skips data sub-blocks up to the terminating zero-size block; false at the end of the file.
bool SkipSubBlocks(codecstream *s) {
    for (;;) {
        int size = ReadCodecByte(s);
        if (size < 0) return false;
        if (size == 0) return true;
        if (SeekCodecStream(s, size, 0) < 0) return false;
    }
}

// The variable-length code reader over the image's data sub-blocks, least significant bit first.
struct bitreader {
    codecstream *stream;
    uint8_t *block;
    int blocksize, blockpos;
    uint32_t accumulator;
    int bits;
};

// The next code of size bits, or -1 when the data ends (a zero-size block or the end of the file).
int ReadCode(bitreader *b, int size, uint32_t mask) {
    while (b->bits < size) {
        if (b->blockpos == b->blocksize) {
            int n = ReadCodecByte(b->stream);
            if (n <= 0) return -1;
            if (ReadCodecBytes(b->stream, b->block, n) != n) return -1;
            b->blocksize = n;
            b->blockpos = 0;
        }
        b->accumulator |= uint32_t(b->block[b->blockpos++]) << b->bits;
        b->bits += 8;
    }
    int code = int(b->accumulator & mask);
    b->accumulator >>= size;
    b->bits -= size;
    return code;
}

// The row that the i-th decoded row of an interlaced frame of the given height lands on.
int32_t InterlacedRow(int32_t i, int32_t height) {
    static constexpr int32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        int32_t rows = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (i < rows) return start[pass] + i * step[pass];
        i -= rows;
    }
    return height;  // not reached: i < height
}

// Decodes the frame's pixels onto the canvas. A full code table without a clear code is frozen: codes go
// on referring to it and no new strings are added.
bool DecodePixels(gifreaderinfo *r, int mincodesize, bool interlaced) {
    const int clear = 1 << mincodesize, end = clear + 1;
    const int initialsize = mincodesize + 1;
    const uint32_t initialmask = (1u << initialsize) - 1;
    for (int c = 0; c < clear; c++) {
        r->prefix[c] = 0;
        r->suffix[c] = uint8_t(c);
    }
    int codesize = initialsize, next = clear + 2, previous = -1, stacksize = 0;
    uint32_t mask = initialmask;
    uint8_t firstchar = 0;
    bitreader bits = {r->stream, r->block, 0, 0, 0, 0};

    for (int32_t i = 0; i < r->height; i++) {
        int32_t row = interlaced ? InterlacedRow(i, r->height) : i;
        int64_t y = int64_t(r->top) + row;
        uint32_t *canvasrow = y < r->screenheight ? r->canvas + size_t(y) * r->screenwidth : nullptr;
        for (int32_t x = 0; x < r->width; x++) {
            while (stacksize == 0) {
                int code = ReadCode(&bits, codesize, mask);
                if (code < 0 || code > next || code == end) return false;
                if (code == clear) {
                    codesize = initialsize;
                    mask = initialmask;
                    next = clear + 2;
                    previous = -1;
                    continue;
                }
                if (previous < 0) {
                    if (code >= clear) return false;  // no string to extend yet
                    r->stack[stacksize++] = r->suffix[code];
                    firstchar = uint8_t(code);
                    previous = code;
                    continue;
                }
                int current = code;
                if (code == next) {
                    r->stack[stacksize++] = firstchar;
                    current = previous;
                }
                while (current >= clear) {
                    if (stacksize >= MAXCODES) return false;
                    r->stack[stacksize++] = r->suffix[current];
                    current = r->prefix[current];
                }
                firstchar = r->suffix[current];
                r->stack[stacksize++] = firstchar;
                if (next < MAXCODES) {
                    r->prefix[next] = uint16_t(previous);
                    r->suffix[next] = firstchar;
                    next++;
                    if ((next & mask) == 0 && next < MAXCODES) {
                        mask = mask * 2 + 1;
                        codesize++;
                    }
                }
                previous = code;
            }
            uint8_t value = r->stack[--stacksize];
            int64_t cx = int64_t(r->left) + x;
            if (value != r->transparentindex && canvasrow && cx < r->screenwidth)
                canvasrow[cx] = r->colors[value] | 0xFF000000;
        }
    }
    // Pass over the rest of the data (the end code, padding, the terminating block) here: searched for
    // block introducers, its bytes could pass for a trailer or an extension. A file may end inside it.
    SkipSubBlocks(r->stream);
    return true;
}

bool AppendFrameRow(gifreaderinfo *r, const gifframeinfo &row) {
    if (r->framecount == r->framecapacity) {
        int32_t capacity = r->framecapacity + TABLEGROWTH;
        auto *frames = static_cast<gifframeinfo *>(AllocateMemory(sizeof(gifframeinfo) * capacity, 1));
        if (!frames) return false;
        if (r->framecount) memcpy(frames, r->frames, sizeof(gifframeinfo) * r->framecount);
        FreeMemory(r->frames);
        r->frames = frames;
        r->framecapacity = capacity;
    }
    r->frames[r->framecount++] = row;
    return true;
}

// Decodes frames from the stream's position until frame target is done (its disposal not yet applied)
// or, for target -1, to the end of the file, noting every frame in the frame table.
bool DecodeGIFFrames(gifreaderinfo *r, int32_t target) {
    codecstream *s = r->stream;
    bool scanning = target == -1;
    for (;;) {
        r->colors = r->globalcolors;
        int64_t position = GetCodecStreamPosition(s);
        int32_t transparent = -1, disposal = 0;
        uint32_t delay = 0;
        int b;
        for (;;) {
            b = ReadCodecByte(s);
            if (b < 0 || b == 0x3B || b == 0x2C) break;
            if (b != 0x21) continue;  // stray bytes between blocks are passed over
            int label = ReadCodecByte(s);
            if (label < 0) return false;
            if (label != 0xF9) {
                if (!SkipSubBlocks(s)) return false;
                continue;
            }
            uint8_t gce[256] = {};
            for (;;) {
                int size = ReadCodecByte(s);
                if (size < 0) return false;
                if (size == 0) break;
                if (ReadCodecBytes(s, gce, size) != size) return false;
            }
            disposal = (gce[0] >> 2) & 7;
            delay = gce[1] | gce[2] << 8;
            if (gce[0] & 1) transparent = gce[3];
        }
        if (b != 0x2C) {  // the trailer, or a file that simply ends between blocks
            if (!scanning) return false;
            r->hastransparency = r->transparentindex != -1 && r->alphawanted;
            return true;
        }

        uint8_t d[9];
        if (ReadCodecBytes(s, d, 9) != 9) return false;
        r->left = d[0] | d[1] << 8;
        r->top = d[2] | d[3] << 8;
        r->width = d[4] | d[5] << 8;
        r->height = d[6] | d[7] << 8;
        int packed = d[8];
        if (scanning) {
            bool keyframe = r->left == 0 && r->top == 0 && r->width == r->screenwidth &&
                            r->height == r->screenheight && transparent == -1 && disposal != 3;
            if (!AppendFrameRow(r, {delay, keyframe, position})) return false;
        }
        if (packed & 0x80) {
            if (!ReadColorTable(s, r->localcolors, packed)) return false;
            r->colors = r->localcolors;
        }
        r->transparentindex = transparent;
        r->disposal = disposal;
        if (disposal == 2 && transparent != -1 && r->nextframe == 0)
            FillCanvas(r, r->colors[transparent] & 0xFFFFFF);
        if (disposal == 3 && r->height > 0) CopySaveRect(r, ClipFrame(r), true);

        int mincodesize = ReadCodecByte(s);
        if (mincodesize < 0 || mincodesize > 8) return false;
        if (!DecodePixels(r, mincodesize, packed & 0x40)) return false;

        int32_t done = r->nextframe++;
        if (done == target) {
            r->hastransparency = r->transparentindex != -1 && r->alphawanted;
            return true;
        }
        DisposeGIFFrame(r);
    }
}

void FreeReader(gifreaderinfo *r) {
    FreeMemory(r->frames);
    FreeMemory(r->canvas);
    FreeMemory(r->savebuffer);
    CloseCodecStream(r->stream);
    FreeMemory(r);
}

}  // namespace

gifreaderinfo *OpenGIFReader(codecstream *stream, int32_t *width, int32_t *height, int32_t *framecount,
                             int probe, int picturemode, int alphawanted) {
    auto *r = static_cast<gifreaderinfo *>(AllocateMemory(sizeof(gifreaderinfo), 1));
    if (!r) {
        CloseCodecStream(stream);
        return nullptr;
    }
    r->stream = stream;
    r->picturemode = picturemode;
    r->alphawanted = alphawanted;
    uint8_t h[13];
    if (ReadCodecBytes(stream, h, 13) != 13 || (memcmp(h, "GIF87", 5) != 0 && memcmp(h, "GIF89", 5) != 0)) {
        FreeReader(r);
        return nullptr;
    }
    r->screenwidth = h[6] | h[7] << 8;
    r->screenheight = h[8] | h[9] << 8;
    r->backgroundindex = h[11];
    if (probe) {
        *width = r->screenwidth;
        *height = r->screenheight;
        FreeReader(r);
        return nullptr;
    }
    size_t pixels = size_t(r->screenwidth) * r->screenheight;
    if (!PictureSizeAllowed(r->screenwidth, r->screenheight) ||
        !(r->frames = static_cast<gifframeinfo *>(AllocateMemory(sizeof(gifframeinfo) * TABLEGROWTH, 1))) ||
        !(r->canvas = static_cast<uint32_t *>(AllocateMemory(pixels * 4, 0))) ||
        !(r->savebuffer = static_cast<uint32_t *>(AllocateMemory(pixels * 4, 1))) ||
        ((h[10] & 0x80) && !ReadColorTable(stream, r->globalcolors, h[10]))) {
        FreeReader(r);
        return nullptr;
    }
    r->framecapacity = TABLEGROWTH;
    r->transparentindex = -1;
    ResetCanvas(r);
    r->datastart = GetCodecStreamPosition(stream);
    if (!DecodeGIFFrames(r, -1)) {
        FreeReader(r);
        return nullptr;
    }
    r->nextframe = -1;
    if (width) *width = r->screenwidth;
    if (height) *height = r->screenheight;
    if (framecount) *framecount = r->framecount;
    return r;
}

gifreaderinfo *OpenGIFReader(streaminfo *stream, int32_t *width, int32_t *height, int32_t *framecount,
                             int probe, int picturemode, int alphawanted) {
    codecstream *s = WrapCodecStream(stream, 1);
    return s ? OpenGIFReader(s, width, height, framecount, probe, picturemode, alphawanted) : nullptr;
}

uint32_t *GetGIFFrame(gifreaderinfo *r, int32_t index, int32_t *hastransparency) {
    if (index < 0 || index >= r->framecount) return nullptr;
    if (index != r->nextframe) {
        int32_t k = index;
        while (k >= 0 && !r->frames[k].keyframe)
            k--;
        int64_t position = r->datastart;
        if (k >= 0) {
            position = r->frames[k].position;
        } else {
            ResetCanvas(r);
            k = 0;
        }
        r->nextframe = k;
        if (SeekCodecStream(r->stream, position, 1) < 0) {
            r->nextframe = -1;
            return nullptr;
        }
    }
    if (!DecodeGIFFrames(r, index)) {
        r->nextframe = -1;  // the stream stands somewhere inside a frame
        return nullptr;
    }
    size_t pixels = size_t(r->screenwidth) * r->screenheight;
    auto *frame = static_cast<uint32_t *>(AllocateMemory(pixels * 4, 0));
    if (frame) memcpy(frame, r->canvas, pixels * 4);
    DisposeGIFFrame(r);
    r->colors = r->globalcolors;
    if (frame && hastransparency) *hastransparency = r->hastransparency;
    return frame;
}

int32_t GetGIFFrameDelay(gifreaderinfo *r, int32_t index) {
    if (index < 0 || index >= r->framecount) return 0;
    return int32_t(r->frames[index].delay) * 10;
}

void CloseGIFReader(gifreaderinfo *r) {
    if (r) FreeReader(r);
}

}  // namespace qv

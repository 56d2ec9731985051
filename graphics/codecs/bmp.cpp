#include "graphics/codecs/bmp.h"

#include <cstring>

#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr int HEADERSIZE = 54;  // the file header and a 40-byte information header
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_BITFIELDS = 3;

uint32_t LE16(const uint8_t *p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t LE32(const uint8_t *p) {
    return LE16(p + 2) << 16 | LE16(p);
}

struct bmpinfo {
    codecstream *stream;
    int64_t base;  // the stream position of the file's first byte
    int32_t width, height;
    uint32_t bitcount, compression;
    uint32_t dataoffset, headersize, colorsused;
    uint32_t masks[3];  // red, green, blue of a 16-bit picture
    int64_t dataend;    // where RLE8 data ends
    uint8_t *index;     // one palette index per pixel, rows top to bottom
    uint32_t *pixels;
};

// Exactly count bytes; what the file does not have reads as 0xFF.
void ReadPadded(bmpinfo *b, uint8_t *buffer, size_t count) {
    int n = ReadCodecBytes(b->stream, buffer, int(count));
    size_t got = n > 0 ? size_t(n) : 0;
    memset(buffer + got, 0xFF, count - got);
}

void Seek(bmpinfo *b, int64_t offset) {
    SeekCodecStream(b->stream, b->base + offset, 1);
}

// A component under mask, widened or narrowed to 8 bits by shifting.
uint32_t Component(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    int bits = 32 - __builtin_clz(mask >> shift);
    uint32_t v = (value & mask) >> shift;
    return bits <= 8 ? v << (8 - bits) : v >> (bits - 8);
}

// Rows run from the bottom line upwards, each padded to a multiple of 4 bytes.
int DecodeRows(bmpinfo *b) {
    size_t w = size_t(b->width);
    size_t rowbytes = (w * b->bitcount + 31) / 32 * 4;
    auto *row = static_cast<uint8_t *>(AllocateMemory(rowbytes, 0));
    if (!row) return ERR_MEM;
    for (int32_t line = b->height - 1; line >= 0; line--) {
        ReadPadded(b, row, rowbytes);
        uint8_t *index = b->index ? b->index + size_t(line) * w : nullptr;
        uint32_t *out = b->pixels + size_t(line) * w;
        for (size_t x = 0; x < w; x++) {
            switch (b->bitcount) {
                case 1:
                    index[x] = (row[x / 8] >> (7 - x % 8)) & 1;
                    break;
                case 4:
                    index[x] = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                    break;
                case 8:
                    index[x] = row[x];
                    break;
                case 16: {
                    uint32_t v = LE16(row + 2 * x);
                    out[x] = Component(v, b->masks[0]) << 16 | Component(v, b->masks[1]) << 8 |
                             Component(v, b->masks[2]);
                    break;
                }
                default: {
                    const uint8_t *p = row + 3 * x;
                    out[x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                }
            }
        }
    }
    FreeMemory(row);
    return 0;
}

// Run-length encoded 8-bit data up to the end of the data: the lines it does not reach stay index 0.
int DecodeRLE8(bmpinfo *b) {
    size_t w = size_t(b->width);
    size_t linesize = (w + 3) & ~size_t(3);
    auto *line = static_cast<uint8_t *>(AllocateMemory(linesize, 1));
    if (!line) return ERR_MEM;
    int64_t budget = b->dataend - b->dataoffset;
    int32_t y = b->height - 1;
    size_t column = 0;
    auto next = [&]() -> int {
        if (budget <= 0) return -1;
        budget--;
        return ReadCodecByte(b->stream);
    };
    auto store = [&]() { memcpy(b->index + size_t(y) * w, line, w); };
    auto clear = [&]() { memset(line, 0, linesize); };
    bool partial = false;  // the line holds decoded bytes not yet stored
    for (;;) {
        int count = next(), value = next();
        if (count < 0 || value < 0) break;
        if (count > 0) {
            for (int i = 0; i < count && column < linesize; i++)
                line[column++] = uint8_t(value);
            partial = true;
        } else if (value == 0 || value == 1) {  // end of line, end of bitmap
            store();
            clear();
            partial = false;
            column = 0;
            if (value == 1 || --y < 0) break;
        } else if (value == 2) {  // delta
            int dx = next(), dy = next();
            if (dx < 0 || dy < 0) break;
            if (dy) {
                store();
                clear();
                partial = false;
                y -= dy;
                if (y < 0) break;
            }
            column += size_t(dx);
        } else {  // an absolute run, padded to an even length
            for (int i = 0; i < value; i++) {
                int c = next();
                if (c < 0) break;
                if (column < linesize) line[column++] = uint8_t(c);
            }
            if (value & 1) next();
            partial = true;
        }
    }
    if (partial && y >= 0) store();
    FreeMemory(line);
    return 0;
}

int Decode(bmpinfo *b, uint32_t palette[256]) {
    if (b->bitcount <= 8) {
        // The palette follows the information header, whatever its size.
        uint32_t entries = b->colorsused ? b->colorsused : 1u << b->bitcount;
        if (entries > 256) entries = 256;
        uint8_t quads[256 * 4];
        Seek(b, 14 + int64_t(b->headersize));
        ReadPadded(b, quads, entries * 4);
        for (uint32_t i = 0; i < entries; i++)
            palette[i] = LE32(quads + 4 * i) & 0xFFFFFF;
    }
    Seek(b, b->dataoffset);
    int error = b->compression == BI_RLE8 ? DecodeRLE8(b) : DecodeRows(b);
    if (error || b->bitcount > 8) return error;
    size_t n = size_t(b->width) * size_t(b->height);
    for (size_t i = 0; i < n; i++)
        b->pixels[i] = palette[b->index[i]];
    return 0;
}

bool Supported(const bmpinfo *b) {
    switch (b->bitcount) {
        case 1:
        case 4:
        case 24:
            return b->compression == BI_RGB;
        case 8:
            return b->compression == BI_RGB || b->compression == BI_RLE8;
        case 16:
            return b->compression == BI_RGB || b->compression == BI_BITFIELDS;
        default:
            return false;
    }
}

}  // namespace

int ReadBMP(codecstream *stream, int probe, int32_t *width, int32_t *height, uint32_t **pixels) {
    bmpinfo b;
    memset(&b, 0, sizeof b);
    b.stream = stream;
    b.base = GetCodecStreamPosition(stream);
    uint8_t h[HEADERSIZE + 12];
    int n = ReadCodecBytes(stream, h, int(sizeof h));
    if (n < 2) return ERR_READ;
    memset(h + n, 0xFF, sizeof h - size_t(n));
    if (h[0] != 'B' || h[1] != 'M') return ERR_LOADPICTURE2;
    b.dataoffset = LE32(h + 10);
    b.headersize = LE32(h + 14);
    b.width = int32_t(LE32(h + 18));
    b.height = int32_t(LE32(h + 22));
    b.bitcount = LE16(h + 28);
    b.compression = LE32(h + 30);
    b.colorsused = LE32(h + 46);
    if (probe) {
        *width = b.width;
        *height = b.height;
        return 0;
    }
    if (b.headersize < 40 || !Supported(&b) || !PictureSizeAllowed(b.width, b.height))
        return ERR_LOADPICTURE2;
    if (b.compression == BI_BITFIELDS) {
        for (int i = 0; i < 3; i++)
            b.masks[i] = LE32(h + HEADERSIZE + 4 * i);
    } else {
        b.masks[0] = 0x7C00, b.masks[1] = 0x03E0, b.masks[2] = 0x001F;
    }
    // RLE8 data ends with the file; the header's file size only counts when the stream cannot tell.
    int64_t size = GetCodecStreamSize(stream);
    b.dataend = size >= 0 ? size - b.base : int64_t(LE32(h + 2));
    size_t count = size_t(b.width) * size_t(b.height);
    b.pixels = static_cast<uint32_t *>(AllocateMemory(count * 4, 1));
    if (b.bitcount <= 8) b.index = static_cast<uint8_t *>(AllocateMemory(count, 1));
    uint32_t palette[256] = {};
    int error = !b.pixels || (b.bitcount <= 8 && !b.index) ? ERR_MEM : Decode(&b, palette);
    FreeMemory(b.index);
    if (error) {
        FreeMemory(b.pixels);
        return error;
    }
    *pixels = b.pixels;
    if (width) *width = b.width;
    if (height) *height = b.height;
    return 0;
}

}  // namespace qv

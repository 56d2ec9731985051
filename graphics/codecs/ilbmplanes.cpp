/*
 * Turns the bitplane rows of IFF pictures into pixels and packs rows for writing. FindIFFChunk
 * leaves the stream just behind a chunk's id, then ReadPlanarRows or UnpackByteRun1Planes fills a
 * plane buffer, PlanarToChunky gathers each pixel's bits, and for up to 8 planes MapChunkyPixels
 * or a HAM decoder turns the bytes into colours. The stages share nothing but the stream's
 * position and the caller's buffers, so both sides must agree on the plane layout. PackByteRun1Row
 * is the counterpart of UnpackByteRun1Row.
 */
#include "graphics/codecs/ilbmplanes.h"

#include <cstring>

namespace qv {

namespace {

// Reads and drops count bytes; false when they are not all there.
bool SkipBytes(codecstream *s, int32_t count) {
    uint8_t scratch[256];
    while (count > 0) {
        int n = count < 256 ? count : 256;
        if (ReadCodecBytes(s, scratch, n) != n) return false;
        count -= n;
    }
    return true;
}

// Tests by reading a byte and stepping back over it, so the position is unchanged when data
// remains.
bool AtEnd(codecstream *s) {
    if (ReadCodecByte(s) < 0) return true;
    SeekCodecStream(s, -1, 0);
    return false;
}

}  // namespace

// Compares at every byte offset instead of stepping by chunk sizes, so chunk alignment and padding
// don't matter. The caller still has the chunk's size field to read.
int FindIFFChunk(codecstream *s, const char *id) {
    bool body = memcmp(id, "BODY", 4) == 0;
    for (int pass = 0; pass < 2; pass++) {
        if (AtEnd(s)) SeekCodecStream(s, 12, 1);  // behind "FORM", its size and the form type
        uint8_t window[4];
        if (ReadCodecBytes(s, window, 4) != 4) continue;
        for (;;) {
            if (memcmp(window, id, 4) == 0) return 1;
            // The stream now stands behind "BODY", so the second pass goes on from there; it
            // rewinds only if nothing follows.
            if (!body && memcmp(window, "BODY", 4) == 0) break;
            int c = ReadCodecByte(s);
            if (c < 0) break;
            memmove(window, window + 1, 3);
            window[3] = uint8_t(c);
        }
    }
    return 0;
}

int ReadPlanarRows(codecstream *s, uint8_t *planes, int32_t width, int32_t height, int32_t planecount,
                   int32_t masking) {
    const int32_t rowbytes = ILBMRowBytes(width);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t p = 0; p < planecount; p++) {
            // Row 4 of plane 2 in a picture 10 rows high is row 2 x 10 + 4 = 24 with 3 planes, but
            // row 4 x 24 + 2 = 98 with 24 planes.
            size_t row = planecount <= 8 ? size_t(p) * height + y : size_t(y) * planecount + p;
            if (ReadCodecBytes(s, planes + row * rowbytes, rowbytes) != rowbytes) return 0;
        }
        // The mask row has to be consumed even though it is unused, or the next row's first plane
        // would be read from it.
        if (masking == 1 && !SkipBytes(s, rowbytes)) return 0;
    }
    return 1;
}

// A control byte n of 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the next byte 1 - n
// times, and -128 does nothing. For example 0xFE is -2: three copies.
int UnpackByteRun1Row(codecstream *s, uint8_t *out, int32_t length) {
    int32_t done = 0;
    while (done < length) {
        // The end of the data reads as 0xFF bytes: a control byte of -1, then the value 0xFF.
        int n = int8_t(uint8_t(ReadCodecByte(s)));
        if (n >= 0) {
            uint8_t literal[128];
            // The literal is read whole even if the row takes only part of it, which keeps the
            // stream at the next control byte.
            if (ReadCodecBytes(s, literal, n + 1) != n + 1) return 0;
            int32_t take = n + 1 < length - done ? n + 1 : length - done;
            if (out) memcpy(out + done, literal, size_t(take));
            done += take;
        } else if (n != -128) {
            uint8_t value = uint8_t(ReadCodecByte(s));
            int32_t take = 1 - n < length - done ? 1 - n : length - done;
            if (out) memset(out + done, value, size_t(take));
            done += take;
        }
    }
    return 1;
}

int UnpackByteRun1Planes(codecstream *s, uint8_t *planes, int32_t width, int32_t height, int32_t planecount,
                         int32_t masking) {
    const int32_t rowbytes = ILBMRowBytes(width);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t p = 0; p < planecount; p++)
            if (!UnpackByteRun1Row(s, planes + (size_t(p) * height + y) * rowbytes, rowbytes)) return 0;
        if (masking == 1 && !UnpackByteRun1Row(s, nullptr, rowbytes)) return 0;
    }
    return 1;
}

void PlanarToChunky(const uint8_t *planes, int32_t width, int32_t height, int32_t planecount,
                    int32_t rowbytes, uint8_t *out, int32_t outstride) {
    if (planecount >= 1 && planecount <= 8) {
        for (int32_t p = 0; p < planecount; p++)
            for (int32_t y = 0; y < height; y++) {
                const uint8_t *row = planes + (size_t(p) * height + y) * rowbytes;
                uint8_t *o = out + size_t(y) * outstride;
                // Pixel 10 is in byte 1 under the mask 0x20.
                for (int32_t x = 0; x < width; x++)
                    if (row[x >> 3] & (0x80 >> (x & 7))) o[x] |= uint8_t(1 << p);
            }
    } else if (planecount == 24) {
        for (int32_t y = 0; y < height; y++) {
            const uint8_t *row = planes + size_t(y) * 24 * rowbytes;
            uint8_t *o = out + size_t(y) * outstride;
            for (int32_t x = 0; x < width; x++) {
                uint32_t value = 0;
                for (int32_t p = 0; p < 24; p++)
                    if (row[size_t(p) * rowbytes + (x >> 3)] & (0x80 >> (x & 7))) value |= 1u << p;
                // Stored byte by byte, so the order in memory is the same on any machine; unlike
                // the branch above, this one overwrites and needs no cleared buffer.
                o[x * 4] = 0;
                o[x * 4 + 1] = uint8_t(value);
                o[x * 4 + 2] = uint8_t(value >> 8);
                o[x * 4 + 3] = uint8_t(value >> 16);
            }
        }
    }
}

void MapChunkyPixels(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                     int32_t height) {
    size_t n = size_t(width) * height;
    for (size_t i = 0; i < n; i++)
        pixels[i] = palette[chunky[i]];
}

namespace {

// shift: bits of a code that are data (4 for HAM6, 6 for HAM8).
void DecodeHAMRows(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                   int32_t height, int shift) {
    const uint32_t low = (1u << shift) - 1;
    for (int32_t y = 0; y < height; y++) {
        uint32_t r = 0, g = 0, b = 0;
        const uint8_t *row = chunky + size_t(y) * width;
        uint32_t *out = pixels + size_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            uint32_t v = row[x];
            // Only HAM6 codes of 64 or more fail this test; they leave r, g and b alone. A HAM8
            // code is a byte and always passes.
            if (v >> (shift + 2) == 0) {
                // Moves the data bits to the top of the component: HAM6 code 0x1A has selector 1
                // and data 0xA, so blue becomes 0xA0.
                uint32_t data = (v & low) << (8 - shift);
                switch (v >> shift) {
                    case 0: {
                        uint32_t c = palette[v & low];
                        r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                        break;
                    }
                    case 1:
                        b = data;
                        break;
                    case 2:
                        r = data;
                        break;
                    default:
                        g = data;
                        break;
                }
            }
            out[x] = r << 16 | g << 8 | b;
        }
    }
}

}  // namespace

void DecodeHAM6Rows(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                    int32_t height) {
    DecodeHAMRows(chunky, pixels, palette, width, height, 4);
}

void DecodeHAM8Rows(const uint8_t *chunky, uint32_t *pixels, const uint32_t *palette, int32_t width,
                    int32_t height) {
    DecodeHAMRows(chunky, pixels, palette, width, height, 6);
}

int32_t PackByteRun1Row(const uint8_t *in, int32_t length, uint8_t *out) {
    int32_t written = 0;
    // n must be 1 to 128, giving control bytes 0 to 127.
    auto literal = [&](const uint8_t *bytes, int32_t n) {
        out[written++] = uint8_t(n - 1);
        memcpy(out + written, bytes, size_t(n));
        written += n;
    };
    // n is 2 to 128 here, giving control bytes -1 to -127, so the no-op -128 is never written.
    auto run = [&](uint8_t value, int32_t n) {
        out[written++] = uint8_t(1 - n);
        out[written++] = value;
    };
    // Pending bytes are in[start .. i]; a run of equal bytes begins at runstart.
    int32_t start = 0, runstart = 0;
    bool inrun = false;
    for (int32_t i = 1; i < length; i++) {
        uint8_t c = in[i];
        if (!inrun) {
            // 128 bytes are already pending, the most a literal can hold; they go out and byte i
            // starts afresh.
            if (i - start + 1 > 128) {
                literal(in + start, 128);
                start = runstart = i;
            } else if (c == in[i - 1]) {
                // Three equal bytes are worth ending a literal for. A B C C C becomes the literal
                // A B, then a run of three C: 01 A B FE C.
                if (i - runstart + 1 >= 3) {
                    if (runstart > start) literal(in + start, runstart - start);
                    start = runstart;
                    inrun = true;
                } else if (runstart == start) {
                    // With nothing pending before it, a pair already becomes a run: two bytes
                    // instead of the three of a literal. Behind pending bytes it stays in the
                    // literal.
                    inrun = true;
                }
            } else {
                runstart = i;
            }
        } else if (c != in[i - 1] || i - runstart + 1 > 128) {
            // Byte i isn't part of this run: it differs, or the run already has 128 bytes. It
            // becomes the first pending byte.
            run(in[i - 1], i - runstart);
            start = runstart = i;
            inrun = false;
        }
    }
    // The loop writes only when something ends, so the last run or literal is still pending; a row
    // of one byte gets here as a literal.
    if (inrun)
        run(in[runstart], length - runstart);
    else
        literal(in + start, length - start);
    return written;
}

}  // namespace qv

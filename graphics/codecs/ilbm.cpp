/*
 * Turns an IFF ILBM picture into 32-bit pixels and saves pixels as an uncomplicated 24-plane ILBM.
 * Reading goes from the header and display mode to the body's bitplanes, then to one index byte
 * per pixel, and from there through the palette or a HAM decoder; 24-plane pictures skip the index
 * and palette steps. Saving runs the other way, but first writes zero chunk sizes and patches them
 * once the packed length is known, so its stream has to allow seeking back. Reading from a
 * codecstream leaves that stream open, whereas saving ends it in every case.
 */
#include "graphics/codecs/ilbm.h"

#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/ilbmplanes.h"
#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr uint32_t CAMG_EHB = 0x80, CAMG_HAM = 0x800;

uint32_t BE16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}

// Stores only the low 16 bits of v, which PutBE32 relies on when it passes the whole value for its
// second half.
void PutBE16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void PutBE32(uint8_t *p, uint32_t v) {
    PutBE16(p, v >> 16);
    PutBE16(p + 2, v);
}

// The header values used here, widened to int32_t. transparentcolor comes from 16 bits, so it can
// lie beyond the 256 palette entries and must be checked before it indexes them.
struct bmhdinfo {
    int32_t width, height;
    int32_t planes, masking, compression;
    int32_t transparentcolor;
};

// The file's CMAP: size / 3 entries, at most 256; entries it does not give stay 0.
bool ReadCMAP(codecstream *s, uint32_t *palette) {
    // A missing chunk fails the picture, while one too small for a single entry succeeds and
    // leaves the palette as it was.
    if (!FindIFFChunk(s, "CMAP")) return false;
    int64_t size = ReadCodecBE32(s);
    if (size < 3) return true;
    int n = size / 3 > 256 ? 256 : int(size / 3);
    uint8_t rgb[768];
    // The count follows the bytes really read, and a partial entry is dropped: a size of 48 asks
    // for 16 entries, but 40 bytes yield 13.
    n = ReadCodecBytes(s, rgb, n * 3) / 3;
    for (int i = 0; i < n; i++)
        palette[i] = uint32_t(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
    return true;
}

// The transparency of a palette picture, which may also change the palette. Rules, first that applies:
// a palette override replaces the palette (completed from the file's); a pen colour or mode 1 or 2 on a
// one-plane or masking-2 picture makes the transparent index's colour the transparency and the other pen
// the pen colour (one plane, not mode 2), or (mode 1 or 2) puts a colour no entry holds at the transparent
// index and makes that the transparency. A transparent index beyond the palette is ignored.
int32_t ApplyTransparency(uint32_t *palette, const bmhdinfo &h, int32_t *override, int32_t pencolour,
                          int transpenmode, int loadtransparency) {
    if (override) {
        // The override ends at its first -1, and everything from there on is filled in the
        // caller's own array, which therefore needs room for 256 entries. With 16 colours and then
        // -1, entries 16 to 255 come from the file.
        int n = 0;
        while (n < 256 && override[n] != -1)
            n++;
        for (int i = n; i < 256; i++)
            override[i] = int32_t(palette[i]);
        for (int i = 0; i < 256; i++)
            palette[i] = uint32_t(override[i]);
        return -1;
    }
    const int32_t t = h.transparentcolor;
    if ((pencolour == -1 && !transpenmode && !loadtransparency) || (h.planes != 1 && h.masking != 2) ||
        t >= 256)
        return -1;
    if (h.planes == 1 && !loadtransparency) {
        palette[t == 0 ? 1 : 0] = uint32_t(pencolour);
        return int32_t(palette[t]);
    }
    if (!transpenmode && !loadtransparency) return -1;
    uint32_t colour = 0xA8A8A8;
    // Steps by 15 until no entry matches: if 0xA8A8A8 is taken, 0xA8A8B7 is tried next. The 256
    // entries can block at most 256 candidates, so the search ends and the colour stays within 24
    // bits.
    for (bool taken = true; taken; colour += 15) {
        taken = false;
        for (int i = 0; i < 256 && !taken; i++)
            taken = palette[i] == colour;
        if (!taken) break;
    }
    palette[t] = colour;
    return int32_t(colour);
}

}  // namespace

int ReadILBM(codecstream *s, int probe, int32_t *paletteoverride, int32_t pencolour, int transpenmode,
             int loadtransparency, int32_t *transparency, int32_t *width, int32_t *height, uint32_t **pixels,
             uint32_t **palettecopy) {
    uint8_t b[24];  // chunk size, then the 20-byte header
    if (!FindIFFChunk(s, "BMHD") || ReadCodecBytes(s, b, 8) != 8) return ERR_LOADPICTURE2;
    bmhdinfo h = {};
    h.width = int32_t(BE16(b + 4));
    h.height = int32_t(BE16(b + 6));
    if (h.width == 0 || h.height == 0) return ERR_LOADPICTURE2;
    // A probe stops before the plane count and the picture limit are checked, so its success does
    // not promise that the full read will succeed.
    if (probe) {
        *width = h.width;
        *height = h.height;
        return 0;
    }
    if (ReadCodecBytes(s, b + 8, 16) != 16) return ERR_LOADPICTURE2;
    h.planes = b[12];
    h.masking = b[13];
    h.compression = b[14];
    h.transparentcolor = int32_t(BE16(b + 16));

    bool ehb = false, ham6 = false, ham8 = false;
    // These modes reinterpret palette indices, so a 24-plane picture does not look for them.
    // Without the chunk the picture is read as a plain palette one.
    if (h.planes <= 23 && FindIFFChunk(s, "CAMG")) {
        ReadCodecBE32(s);
        int64_t mode = ReadCodecBE32(s);
        if (mode > 0) {
            ehb = mode & CAMG_EHB;
            ham6 = (mode & CAMG_HAM) && h.planes < 7;
            ham8 = (mode & CAMG_HAM) && h.planes >= 7;
        }
    }
    // Both checks come before the allocations, whose sizes are products of these header values.
    if ((h.planes < 1 || h.planes > 8) && h.planes != 24) return ERR_LOADPICTURE2;
    if (!PictureSizeAllowed(h.width, h.height)) return ERR_LOADPICTURE2;

    const int32_t rowbytes = ILBMRowBytes(h.width);
    const size_t count = size_t(h.width) * h.height;
    auto *out = static_cast<uint32_t *>(AllocateMemory(count * 4, 1));
    if (!out) return ERR_MEM;
    if (!FindIFFChunk(s, "BODY")) {
        FreeMemory(out);
        return ERR_LOADPICTURE2;
    }
    // The body's size is read only to step over it; the picture's dimensions decide how much is
    // decoded.
    ReadCodecBE32(s);
    auto *planes = static_cast<uint8_t *>(AllocateMemory(size_t(rowbytes) * h.height * h.planes, 1));
    auto *chunky = h.planes <= 8 ? static_cast<uint8_t *>(AllocateMemory(count, 1)) : nullptr;
    // A null chunky is an error only for palette depths, since 24 planes never allocate it.
    int error = !planes || (h.planes <= 8 && !chunky) ? ERR_MEM : 0;

    if (!error) {
        int ok;
        if (h.compression == 0) {
            ok = ReadPlanarRows(s, planes, h.width, h.height, h.planes, h.masking);
        } else if (h.planes == 24) {
            // The 24 plane rows of a picture row are one ByteRun1 row; runs may cross plane boundaries.
            ok = 1;
            for (int32_t y = 0; y < h.height && ok; y++) {
                ok = UnpackByteRun1Row(s, planes + size_t(y) * 24 * rowbytes, 24 * rowbytes);
                // Masking 1 adds a mask row after the picture's planes; it has to be consumed or
                // the next row would start at the wrong byte.
                if (ok && h.masking == 1) ok = UnpackByteRun1Row(s, nullptr, rowbytes);
            }
        } else {
            ok = UnpackByteRun1Planes(s, planes, h.width, h.height, h.planes, h.masking);
        }
        if (!ok) error = ERR_LOADPICTURE2;
    }

    int32_t transparent = -1;
    uint32_t palette[256] = {};
    bool palettepicture = false;
    if (!error && h.planes == 24) {
        // The output array doubles as the byte buffer. Each pixel's bytes are read before its own
        // value overwrites them, so the conversion works in place: bytes 1 to 3 of 0x12, 0x34,
        // 0x56 become 0x123456.
        auto *bytes = reinterpret_cast<uint8_t *>(out);
        PlanarToChunky(planes, h.width, h.height, 24, rowbytes, bytes, h.width * 4);
        for (size_t i = 0; i < count; i++)
            out[i] = uint32_t(bytes[i * 4 + 1]) << 16 | bytes[i * 4 + 2] << 8 | bytes[i * 4 + 3];
    } else if (!error) {
        PlanarToChunky(planes, h.width, h.height, h.planes, rowbytes, chunky, h.width);
        if (!ReadCMAP(s, palette)) error = ERR_LOADPICTURE2;
    }
    if (!error && h.planes <= 8) {
        // The upper 32 entries are the lower ones at half brightness; the mask removes bits
        // shifted in from the neighbouring channel, so 0xFF8001 gives 0x7F4000. This precedes the
        // transparency step, which must see the completed palette.
        if (ehb)
            for (int i = 32; i < 64; i++)
                palette[i] = (palette[i - 32] >> 1) & 0x7F7F7F;
        if (ham6) {
            DecodeHAM6Rows(chunky, out, palette, h.width, h.height);
        } else if (ham8) {
            DecodeHAM8Rows(chunky, out, palette, h.width, h.height);
        } else {
            palettepicture = true;
            // Runs before the mapping because it may change palette entries that the pixels are
            // about to take.
            transparent =
                ApplyTransparency(palette, h, paletteoverride, pencolour, transpenmode, loadtransparency);
            MapChunkyPixels(chunky, out, palette, h.width, h.height);
        }
    }
    FreeMemory(planes);
    FreeMemory(chunky);
    // Apart from a probe, the results are stored only after this point, so a failed read leaves
    // them untouched.
    if (error) {
        FreeMemory(out);
        return error;
    }
    *pixels = out;
    *width = h.width;
    *height = h.height;
    if (transparency) *transparency = transparent;
    if (palettecopy) {
        *palettecopy = nullptr;
        // Running out of memory here does not fail the read: the copy is then null, just as for
        // HAM and 24-plane pictures.
        if (palettepicture && (*palettecopy = static_cast<uint32_t *>(AllocateMemory(1024, 0))))
            memcpy(*palettecopy, palette, 1024);
    }
    return 0;
}

int ReadILBM(streaminfo *stream, int probe, int32_t *paletteoverride, int32_t pencolour, int transpenmode,
             int loadtransparency, int32_t *transparency, int32_t *width, int32_t *height, uint32_t **pixels,
             uint32_t **palettecopy) {
    codecstream *s = WrapCodecStream(stream, 0);
    if (!s) return ERR_MEM;
    int error = ReadILBM(s, probe, paletteoverride, pencolour, transpenmode, loadtransparency, transparency,
                         width, height, pixels, palettecopy);
    CloseCodecStream(s);
    return error;
}

int WriteILBM(const char *name, const uint32_t *pixels, int32_t width, int32_t height) {
    codecstream *s;
    int error = CreatePictureFile(name, width, height, &s);
    return error ? error : WriteILBMStream(s, pixels, width, height);
}

// Takes over the stream: closed on success, discarded on any error, even a refused size. Each step
// is skipped once error is set, so all paths reach the same cleanup.
int WriteILBMStream(codecstream *s, const uint32_t *pixels, int32_t width, int32_t height) {
    int error = CheckSavedPictureSize(width, height);
    const int32_t rowbytes = ILBMRowBytes(width);
    uint8_t *planes = nullptr, *packed = nullptr;
    if (!error) {
        planes = static_cast<uint8_t *>(AllocateMemory(size_t(rowbytes) * height * 24, 1));
        packed = static_cast<uint8_t *>(AllocateMemory(size_t(ByteRun1Bound(rowbytes)), 0));
        if (!planes || !packed) error = ERR_MEM;
    }
    uint8_t header[48] = {'F', 'O', 'R', 'M', 0,   0,   0, 0, 'I', 'L',
                          'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0,   20};
    if (!error) {
        uint8_t *bmhd = header + 20;
        PutBE16(bmhd, uint32_t(width));
        PutBE16(bmhd + 2, uint32_t(height));
        bmhd[8] = 24;  // planes; masking 0
        bmhd[10] = 1;  // ByteRun1
        bmhd[14] = 1;  // aspect 1:1
        bmhd[15] = 1;
        PutBE16(bmhd + 16, uint32_t(width));
        PutBE16(bmhd + 18, uint32_t(height));
        memcpy(header + 40, "BODY", 4);
        if (!WriteCodecAll(s, header, 48)) error = ERR_WRITE;
    }
    if (!error) {
        // Bit b of red goes to plane b, of green to plane 8 + b, of blue to plane 16 + b.
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                uint32_t p = pixels[size_t(y) * width + x];
                // Swaps red and blue so that bit numbers equal plane numbers, and drops alpha:
                // 0x123456 becomes 0x563412.
                uint32_t rgb = (p >> 16 & 0xFF) | (p >> 8 & 0xFF) << 8 | (p & 0xFF) << 16;
                // Bits are only ever set, so the buffer must start zeroed. The leftmost pixel is
                // the top bit: x = 10 lands in byte 1 with mask 0x20.
                for (int32_t plane = 0; plane < 24; plane++)
                    if (rgb >> plane & 1)
                        planes[(size_t(plane) * height + y) * rowbytes + (x >> 3)] |=
                            uint8_t(0x80 >> (x & 7));
            }
    }
    uint32_t body = 0;
    for (int32_t y = 0; y < height && !error; y++)
        for (int32_t plane = 0; plane < 24 && !error; plane++) {
            // The buffer holds whole planes one after another, but the body needs the 24 plane
            // rows of each picture row together. Each is packed separately, so no run crosses a
            // plane row.
            int32_t n = PackByteRun1Row(planes + (size_t(plane) * height + y) * rowbytes, rowbytes, packed);
            if (!WriteCodecAll(s, packed, n)) error = ERR_WRITE;
            body += uint32_t(n);
        }
    if (!error) {
        uint8_t pad = 0, size[4];
        // The pad byte keeps the chunk's length even; it counts in the FORM size but not in the
        // BODY size. With 101 packed bytes, BODY says 101 and FORM says 142, the 40 being the
        // header bytes behind the FORM size field.
        if ((body & 1) && !WriteCodecAll(s, &pad, 1)) error = ERR_WRITE;
        PutBE32(size, body);
        if (!error && (SeekCodecStream(s, 44, 1) < 0 || !WriteCodecAll(s, size, 4))) error = ERR_WRITE;
        PutBE32(size, body + (body & 1) + 40);
        if (!error && (SeekCodecStream(s, 4, 1) < 0 || !WriteCodecAll(s, size, 4))) error = ERR_WRITE;
    }
    FreeMemory(planes);
    FreeMemory(packed);
    // A failing close also counts as a write error, so success is reported only after the stream
    // has closed properly.
    if (error)
        DiscardCodecStream(s);
    else if (CloseCodecStream(s) != 0)
        error = ERR_WRITE;
    return error;
}

}  // namespace qv

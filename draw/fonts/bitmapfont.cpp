// The bitmap engine: disk-font contents and size files, colour fonts and the built-in topaz.
#include "draw/fonts/bitmapfont.h"

#include <cstring>

#include "draw/fonts/glyphclip.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/planes.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "system/os/chunkname.h"
#include "system/streams/linkedfile.h"
#include "system/streams/stream.h"

namespace qv {

// SeekFileStream from the start of the file.
constexpr int FROMSTART = 1;

namespace {

// A contents entry is 256 bytes of path followed by the big-endian size word; the last two of its
// 260 bytes are read past but not used.
constexpr int32_t CONTENTSENTRY = 260, ENTRYPATH = 256;
// A pointer p of a size file addresses file offset p + HUNKDATA.
constexpr int64_t HUNKDATA = 32;

// Closes the stream when the scope ends, so the early returns of OpenBitmapFont need no close of
// their own. A NULL stream from a failed open is skipped.
struct streamcloser {
    streaminfo *s;
    ~streamcloser() {
        if (s) CloseFileStream(s);
    }
};

// The length test comes first, since s + n - m would point before the text when the suffix is
// longer.
bool EndsWithNoCase(const char *s, const char *suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && CompareNoCase(s + n - m, suffix) == 0;
}

uint32_t BE32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
// The bytes are joined as unsigned and then reinterpreted, so FF FE gives -2.
int32_t BE16S(const uint8_t *p) {
    return int16_t(uint16_t(p[0] << 8 | p[1]));
}

// count bytes from pointer p of the size file (of filesize bytes) into a new block; NULL when the range
// leaves the file or the read comes short.
void *ReadTable(streaminfo *s, int64_t filesize, uint32_t p, int64_t count) {
    // Widened to 64 bits before adding, so that a pointer near the top of the 32-bit range cannot
    // wrap round to a small offset.
    int64_t at = int64_t(p) + HUNKDATA;
    // Subtracting on the right avoids an overflowing sum. In a file of 1000 bytes, 100 bytes at
    // pointer 868 (offset 900) just fit and pointer 869 is refused. A count of 0 also gives NULL,
    // so callers must test for empty tables themselves.
    if (count <= 0 || count > filesize || at > filesize - count) return nullptr;
    void *block = AllocateMemory(size_t(count), 0);
    if (!block) return nullptr;
    if (SeekFileStream(s, at, FROMSTART) < 0 ||
        ReadStreamBytes(s, block, uint32_t(count)) != uint32_t(count)) {
        FreeMemory(block);
        return nullptr;
    }
    return block;
}

// Frees the engine record and its tables, also a half-filled one from a failed load. The built-in
// font's strip and locations are static arrays, so they must not reach FreeMemory; its mask and
// the record were allocated and do.
void FreeEngineData(bitmapfontinfo *b) {
    if (!b) return;
    FreeMaskBitMap(b->stripmask);
    if (!b->builtin) {
        FreeMemory(b->chardata);
        FreeMemory(b->charloc);
    }
    FreeMemory(b->charspace);
    FreeMemory(b->charkern);
    FreeMemory(b);
}

// Characters outside the font's range get the last table entry, the one past hichar. With lochar
// 32 and hichar 126 the count is 96: 'A' (65) gives 33, and 200 gives 95. The result is a valid
// index for every byte value.
int32_t IndexOf(const bitmapfontinfo *b, uint8_t c) {
    return c >= b->lochar && c <= b->hichar ? c - b->lochar : b->count - 1;
}

// Decodes a colour font's planes into ARGB pixels; the font's colour strip or pending pixels.
bool ReadColourStrip(streaminfo *s, int64_t filesize, const uint8_t *header, bitmapfontinfo *b,
                     fontinfo *font) {
    // At most 8 planes, because a pixel's index is one byte and the 186 header bytes end with the
    // eighth plane pointer. The number of bits set in pick below depth is the number of plane
    // pointers read.
    int32_t depth = header[144] > 8 ? 8 : header[144], pick = header[148];
    uint32_t colourrecord = BE32(header + 150);
    int32_t used = 0;
    for (int32_t i = 0; i < depth; i++)
        used += (pick >> i) & 1;
    // The palette: unknown indices stay black, index 0 is always the transparent key.
    uint32_t palette[256] = {};
    // The colour record holds the number of colours at offset 2 and the pointer to their table at
    // offset 4.
    uint8_t *record = static_cast<uint8_t *>(ReadTable(s, filesize, colourrecord, 8));
    if (!record) return false;
    int32_t colours = BE16S(record + 2);
    uint32_t table = BE32(record + 4);
    FreeMemory(record);
    if (colours > 256) colours = 256;
    // A count of 0 or less skips the table, which ReadTable would otherwise report as a failure;
    // the palette then stays black.
    if (colours > 0) {
        auto *entries = static_cast<uint8_t *>(ReadTable(s, filesize, table, int64_t(colours) * 2));
        if (!entries) return false;
        for (int32_t k = 0; k < colours; k++) {
            uint32_t v = uint32_t(entries[2 * k] << 8 | entries[2 * k + 1]);
            // Four bits per component, multiplied by 17 to fill eight: 0x0F80 becomes 0xFF8800.
            palette[k] = ((v >> 8) & 15) * 17 << 16 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17;
        }
        FreeMemory(entries);
    }
    // Must follow the table loop, which may have stored the file's own colour 0 here.
    palette[0] = BITMAPFONT_KEYCOLOUR;

    int64_t planebytes = int64_t(b->modulo) * b->ysize;
    int32_t width = b->modulo * 8, height = b->ysize;
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 1));
    if (!pixels) return false;
    // The loop below only sets bits, so the indices have to start at 0.
    uint8_t *indices = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 1));
    bool ok = indices != nullptr;
    for (int32_t j = 0; ok && j < used; j++) {
        uint32_t pointer = BE32(header + 154 + 4 * j);
        if (!pointer) continue;  // a plane without data reads as 0
        // The planes hold no padding beyond modulo and width is modulo * 8, so one running pixel
        // number covers all rows. Pixel 10 is in byte 1 under mask 0x20, the leftmost pixel being
        // the highest bit. Plane j supplies bit j of the index.
        auto *plane = static_cast<uint8_t *>(ReadTable(s, filesize, pointer, planebytes));
        if (!plane) {
            ok = false;
            break;
        }
        for (int64_t i = 0; i < int64_t(width) * height; i++)
            if (plane[i >> 3] & (0x80 >> (i & 7))) indices[i] |= uint8_t(1 << j);
        FreeMemory(plane);
    }
    if (ok)
        for (int64_t i = 0; i < int64_t(width) * height; i++)
            pixels[i] = palette[indices[i]];
    FreeMemory(indices);
    if (!ok) {
        FreeMemory(pixels);
        return false;
    }
    // During startup no bitmap is made: the font takes over the pixel block, and FreeBitmapFont
    // frees it if it is still pending. While colourstrip is NULL, RenderBitmapFontText moves the
    // pen but draws nothing.
    if (StartupPhase) {
        font->pendingpixels = pixels;
        font->pendingwidth = width;
        font->pendingheight = height;
        return true;
    }
    int error = CreateBitMapFromARGB(pixels, int32_t(BITMAPFONT_KEYCOLOUR), width, height, width * 4, 0,
                                     &font->colourstrip, &font->colourstripmask, nullptr);
    FreeMemory(pixels);
    return error == 0;
}

// Cuts the display name of a linked entry path (after its prefix) into display; the offset and size in
// front of it. False when the entry is malformed.
bool ParseLinkedEntry(const char *entry, bool chunkform, int64_t *offset, int64_t *size, char *display,
                      size_t displaysize) {
    // The entry reads as offset, one separator character, size, '*', name. "1200/340*Demo/8" gives
    // offset 1200 and size 340; the name is "Demo" in chunk form, where it ends at the slash, else
    // "Demo/8".
    const char *p = entry;
    auto number = [&p](int64_t *out) {
        if (*p < '0' || *p > '9') return false;
        int64_t v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            // Tested before the multiplication, so v is at most 2^40 there and ten times that
            // still fits in 64 bits.
            if (v > (int64_t(1) << 40)) return false;
            v = v * 10 + (*p - '0');
        }
        *out = v;
        return true;
    };
    if (!number(offset) || !*p) return false;
    p++;
    if (!number(size) || *p != '*') return false;
    p++;
    size_t n = chunkform ? strcspn(p, "/") : strlen(p);
    // Equality is refused too, as the NUL needs a byte. A name that is too long fails rather than
    // being cut.
    if (n >= displaysize) return false;
    memcpy(display, p, n);
    display[n] = 0;
    return true;
}

// The size file's path for a contents entry.
bool SizeFilePath(const char *contents, const char *entry, char *out, size_t size) {
    // An entry without a known prefix is a path relative to the folder of the contents file. A
    // prefixed one names a byte range in a linked file, and the result is a chunk name that
    // OpenFileStream gets like a path.
    const char *prefix = nullptr;
    if (!strncmp(entry, ":::chunk", 8))
        prefix = ":::chunk";
    else if (!strncmp(entry, "::linkedfont", 12))
        prefix = "::linkedfont";
    if (!prefix) {
        if (strlen(contents) >= size) return false;
        strcpy(out, contents);
        *FindFilePart(out) = 0;
        // A result that fills the buffer to its last byte is refused as well.
        return JoinPath(out, entry, size) && strlen(out) + 1 < size;
    }
    // A linked entry has no host file of its own; it is taken from the chunk name of the contents,
    // so a plain contents file cannot use one.
    if (!IsChunkFileName(contents)) return false;
    int64_t offset, length;
    char display[ENTRYPATH + 1], host[1024];
    if (!ParseLinkedEntry(entry + strlen(prefix), prefix[1] == ':', &offset, &length, display,
                          sizeof display))
        return false;
    if (!ParseChunkFileName(contents, nullptr, nullptr, nullptr, 0, host, sizeof host, nullptr, 0, nullptr))
        return false;
    return MakeChunkFileName(display, out, size, offset, uint64_t(length), GetLinkedFilesBaseOffset(), host);
}

}  // namespace

// Reads on from the stream's current position and stops at the first entry of exactly the wanted
// size; a near size is not accepted. entry needs ENTRYPATH + 1 bytes and is overwritten by each
// entry tried, so it means something only when 1 is returned.
int32_t ReadBitmapFontContents(streaminfo *s, int32_t size, char *entry) {
    int id = ReadStreamBE16Unsigned(s);
    if (id != 0x0F00 && id != 0x0F02) return 0;
    uint8_t count[2];
    if (ReadStreamBytes(s, count, 2) != 2) return 0;
    // The count is signed: a negative one runs no loop and ends as not found.
    int32_t n = BE16S(count);
    for (int32_t i = 0; i < n; i++) {
        uint8_t e[CONTENTSENTRY];
        if (ReadStreamBytes(s, e, CONTENTSENTRY) != CONTENTSENTRY) return 0;
        memcpy(entry, e, ENTRYPATH);
        entry[ENTRYPATH] = 0;  // a path without its NUL ends at 256 bytes
        if (BE16S(e + ENTRYPATH) == size && strcmp(entry, "::incomplete") != 0) return 1;
    }
    return 0;
}

// Loads in the order header, tables, strip, because the table sizes and limits come from the
// header. On 1 the font owns the engine record. A failure after the record is attached goes
// through FreeBitmapFont, so the font must arrive with its strip, mask and pending pointers NULL
// or owned.
int32_t ReadBitmapSizeFile(streaminfo *s, fontinfo *font) {
    int64_t filesize = GetStreamSize(s);
    uint8_t h[186];
    if (filesize < 142 || SeekFileStream(s, 0, FROMSTART) < 0) return 0;
    // 142 bytes reach the end of the kerning pointer, enough for a plain font. The colour fields
    // need all 186, so a shorter file is refused below if its style says colour.
    uint32_t want = filesize >= int64_t(sizeof h) ? uint32_t(sizeof h) : 142;
    if (ReadStreamBytes(s, h, want) != want) return 0;
    if (BE16S(h + 50) != 0x0F80) return 0;
    auto *b = static_cast<bitmapfontinfo *>(AllocateMemory(sizeof(bitmapfontinfo), 1));
    if (!b) return 0;
    b->ysize = BE16S(h + 110);
    b->style = h[112];
    b->flags = h[113];
    b->xsize = BE16S(h + 114);
    b->baseline = BE16S(h + 116);
    b->boldsmear = BE16S(h + 118);
    b->accessors = BE16S(h + 120);
    b->lochar = h[122];
    b->hichar = h[123];
    b->modulo = BE16S(h + 128);
    // One entry more than the range has characters: the last is the glyph for characters the font
    // lacks, as IndexOf expects.
    b->count = b->hichar - b->lochar + 2;
    uint32_t strip = BE32(h + 124), loc = BE32(h + 130), space = BE32(h + 134), kern = BE32(h + 138);
    bool colour = b->style & BITMAPFONT_COLOUR;
    int64_t stripbytes = int64_t(b->modulo) * b->ysize;
    // A colour font's strip is made from planes that may all be absent: its size is bounded by the file
    // as a plain strip is, so that a crafted header cannot ask for an unbounded picture.
    bool ok = b->ysize > 0 && b->xsize > 0 && b->modulo > 0 && b->lochar <= b->hichar &&
              stripbytes <= filesize && (!colour || want == sizeof h);
    // Attached before any table is read, so that the single failure exit can free whatever was
    // loaded.
    font->enginedata = b;
    font->kind = FONTKIND_BITMAP;
    // A colour font leaves chardata NULL; its pixels come from the planes in ReadColourStrip.
    if (ok && !colour) ok = (b->chardata = static_cast<uint8_t *>(ReadTable(s, filesize, strip, stripbytes)));
    if (ok) ok = (b->charloc = static_cast<uint32_t *>(ReadTable(s, filesize, loc, int64_t(b->count) * 4)));
    // Spacing and kerning are optional, and a pointer of 0 means the font has none. A nonzero
    // pointer that cannot be read fails the load.
    if (ok && space)
        ok = (b->charspace = static_cast<int16_t *>(ReadTable(s, filesize, space, int64_t(b->count) * 2)));
    if (ok && kern)
        ok = (b->charkern = static_cast<int16_t *>(ReadTable(s, filesize, kern, int64_t(b->count) * 2)));
    // Turns the tables from big-endian to native order in place, so it must run exactly once.
    for (int32_t i = 0; ok && i < b->count; i++) {
        b->charloc[i] = BE32(reinterpret_cast<uint8_t *>(b->charloc + i));
        // The high word is the glyph's x in the strip and the low word its width. 0x00400008
        // starts at 64 and ends at 72, so it needs a modulo of at least 9. The renderer relies on
        // this and does not check again.
        if ((b->charloc[i] >> 16) + (b->charloc[i] & 0xFFFF) > uint32_t(b->modulo) * 8) ok = false;
        if (b->charspace) b->charspace[i] = int16_t(BE16S(reinterpret_cast<uint8_t *>(b->charspace + i)));
        if (b->charkern) b->charkern[i] = int16_t(BE16S(reinterpret_cast<uint8_t *>(b->charkern + i)));
    }
    if (ok && colour) {
        // The kind changes only once the strip has been decoded, as the colour kind makes the
        // renderer use colourstrip instead of stripmask.
        ok = ReadColourStrip(s, filesize, h, b, font);
        if (ok) font->kind = FONTKIND_COLOURBITMAP;
    }
    if (ok && !colour)
        ok = (b->stripmask = AllocMaskBitMap(nullptr, b->modulo * 8, b->ysize, 0, b->chardata, b->modulo));
    if (!ok) {
        FreeBitmapFont(font);
        return 0;
    }
    font->height = b->ysize;
    font->baseline = b->baseline;
    font->antialiascapable = 0;
    return 1;
}

// Works in two steps: the contents file names the size file for the wanted size, and that file
// fills the font. Returns 0 when either cannot be opened or read. With name NULL the font's name
// comes from the chunk's display name, or is empty for an ordinary path.
int32_t OpenBitmapFont(const char *path, int32_t size, fontinfo *font, const char *name) {
    char contents[1024], fallback[1024] = "";
    if (IsChunkFileName(path)) {
        if (strlen(path) >= sizeof contents) return 0;
        strcpy(contents, path);
        if (ParseChunkFileName(path, nullptr, nullptr, fallback, sizeof fallback, nullptr, 0, nullptr, 0,
                               nullptr))
            snprintf(fallback, sizeof fallback, "%s", GetDisplayFilePart(fallback));
    } else {
        // "fonts/demo" becomes "fonts/demo.font", while a path already ending so in any case is
        // kept. A cut-off path is refused rather than opened.
        int n = snprintf(contents, sizeof contents, EndsWithNoCase(path, ".font") ? "%s" : "%s.font", path);
        if (n < 0 || size_t(n) >= sizeof contents) return 0;
    }
    char entry[ENTRYPATH + 1], sizefile[2048];
    {
        // The inner scope closes the contents stream before the size file is opened.
        streamcloser c{OpenFileStream(contents, STREAM_READ, nullptr)};
        if (!c.s || !ReadBitmapFontContents(c.s, size, entry)) return 0;
    }
    if (!SizeFilePath(contents, entry, sizefile, sizeof sizefile)) return 0;
    streamcloser c{OpenFileStream(sizefile, STREAM_READ, nullptr)};
    if (!c.s || !ReadBitmapSizeFile(c.s, font)) return 0;
    font->size = size;
    snprintf(font->name, sizeof font->name, "%s", name ? name : fallback);
    return 1;
}

// Frees what the font holds but not the fontinfo itself, which stays with the caller. The pointers
// are cleared, so a later render or measure call finds no engine data and returns at once.
void FreeBitmapFont(fontinfo *font) {
    if (!font) return;
    FreePixelBitMap(font->colourstrip);
    FreeMaskBitMap(font->colourstripmask);
    FreeMemory(font->pendingpixels);
    font->colourstrip = font->colourstripmask = nullptr;
    font->pendingpixels = nullptr;
    FreeEngineData(static_cast<bitmapfontinfo *>(font->enginedata));
    font->enginedata = nullptr;
}

namespace {

// UTF-8 text as ISO-8859-1 in a new buffer (*owned), else the text itself.
int32_t Latin1Text(const char *text, int32_t *length, int32_t encoding, char **owned) {
    *owned = nullptr;
    // Other encodings are used byte for byte, with *owned left NULL. For UTF-8 a buffer of the
    // input's length suffices, since a character takes at least as many bytes there as in
    // ISO-8859-1; *length then becomes the converted length.
    if (encoding != FONTENCODING_UTF8) return 0;
    *owned = static_cast<char *>(AllocateMemory(size_t(*length) + 1, 0));
    if (!*owned) return ERR_MEM;
    *length = int32_t(ConvertToLatin1BufN(text, *owned, size_t(*length)));
    return 0;
}

}  // namespace

// With colour -1 the glyph shapes are combined into a mask and clip is not applied: a plain font
// writes the mask to target, a colour font its pixels to target and its mask to second. Any other
// colour draws normally within clip, though a colour font keeps its own colours. Only a failed
// text conversion returns an error.
int32_t RenderBitmapFontText(fontinfo *font, bitmapinfo *target, bitmapinfo *second, int32_t x, int32_t y,
                             const char *text, int32_t length, int32_t encoding, const textcliprectinfo *clip,
                             int32_t colour) {
    auto *b = static_cast<bitmapfontinfo *>(font->enginedata);
    if (!b || !text || length <= 0) return 0;
    char *owned;
    if (int32_t error = Latin1Text(text, &length, encoding, &owned)) return error;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(owned ? owned : text);
    // Kept in 64 bits so that a long text cannot overflow it. Glyphs beyond the 32-bit range are
    // not drawn, but the pen still moves on.
    int64_t pen = x;
    for (int32_t i = 0; i < length; i++) {
        int32_t index = IndexOf(b, p[i]);
        uint32_t loc = b->charloc[index];
        // Kerning moves the pen before the glyph and spacing after it. From pen 10 with kerning 1
        // and spacing 8, the glyph lands at 11 and the next pen is 19.
        if (b->charkern) pen += b->charkern[index];
        int32_t sx = int32_t(loc >> 16), sy = 0, w = int32_t(loc & 0xFFFF), tx = int32_t(pen), ty = y;
        if (pen > INT32_MIN && pen < INT32_MAX && target) {
            if (font->kind == FONTKIND_BITMAP) {
                int32_t h = b->ysize;
                if (colour == -1) {
                    if (ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, nullptr, target->width, target->height))
                        CombineMaskRect(b->stripmask, sx, sy, target, tx, ty, w, h, MASKVISIBLE, nullptr, 0);
                } else if (ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, clip, target->width, target->height)) {
                    FillThroughMask(b->stripmask, sx, sy, target, tx, ty, w, h, uint32_t(colour), nullptr, 0);
                }
            } else if (font->colourstrip) {
                // The strip has ysize rows, so a larger font height must not read past them; a
                // smaller one cuts the glyph.
                int32_t h = font->height > b->ysize ? b->ysize : font->height;
                if (colour == -1) {
                    if (ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, nullptr, target->width, target->height)) {
                        BlitMasked(font->colourstrip, sx, sy, target, tx, ty, w, h, font->colourstripmask);
                        if (second)
                            CombineMaskRect(font->colourstripmask, sx, sy, second, tx, ty, w, h, MASKVISIBLE,
                                            nullptr, 0);
                    }
                } else if (ClipGlyphRect(&sx, &sy, &tx, &ty, &w, &h, clip, target->width, target->height)) {
                    BlitMasked(font->colourstrip, sx, sy, target, tx, ty, w, h, font->colourstripmask);
                }
            }
        }
        pen += b->charspace ? b->charspace[index] : b->xsize;
    }
    FreeMemory(owned);
    return 0;
}

// Follows the same pen steps as RenderBitmapFontText, so a change to one must be made in the
// other. Without engine data it returns 0 and leaves extent as it was.
int32_t MeasureBitmapFontText(fontinfo *font, const char *text, int32_t length, int32_t encoding,
                              textextentinfo *extent) {
    auto *b = static_cast<bitmapfontinfo *>(font->enginedata);
    if (!b) return 0;
    // A missing text or negative length is measured as empty, which still fills in the height and
    // the vertical extent.
    if (!text || length < 0) length = 0;
    char *owned;
    if (int32_t error = Latin1Text(text, &length, encoding, &owned)) return error;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(owned ? owned : text);
    int64_t advance, low = 0, high = 0;
    // With a fixed pitch the width needs no loop: 5 characters of xsize 8 give advance 40, left 0
    // and right 39.
    if (!(b->flags & BITMAPFONT_PROPORTIONAL) && !b->charkern && !b->charspace) {
        advance = int64_t(length) * b->xsize;
        high = advance;
    } else {
        int64_t pen = 0;
        for (int32_t i = 0; i < length; i++) {
            int32_t index = IndexOf(b, p[i]);
            int64_t kern = b->charkern ? b->charkern[index] : 0;
            int64_t step = b->charspace ? b->charspace[index] : b->xsize;
            // The extent covers the glyph's left edge, its right edge and the pen after it. From
            // pen 0 with kerning -2, width 10 and spacing 8 these are -2, 8 and 6, giving left -2,
            // right 7 and advance 6.
            for (int64_t v :
                 {pen + kern, pen + kern + int64_t(b->charloc[index] & 0xFFFF), pen + kern + step}) {
                if (v < low) low = v;
                if (v > high) high = v;
            }
            pen += kern + step;
        }
        advance = pen;
    }
    FreeMemory(owned);
    auto clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    extent->advance = clamp(advance);
    extent->left = clamp(low);
    // right is the last column inside the extent, so an empty text gives -1.
    extent->right = clamp(high - 1);
    extent->height = b->ysize;
    // Relative to the baseline, with both ends included: ysize 8 and baseline 6 give top -6 and
    // bottom 1.
    extent->top = -b->baseline;
    extent->bottom = b->ysize - b->baseline - 1;
    return 0;
}

// Maps characters 32 to 255 and the fallback glyph to the 188 cells of the strip; loc must have
// room for 225 entries. Some characters share a cell, which is why the ranges are not one straight
// run.
void GetTopazLocations(uint32_t *loc) {
    // Builds a location word like those of a size file: cell 16 gives x 128 and width 8.
    auto cell = [](int32_t c) { return uint32_t(c * 8) << 16 | 8; };
    for (int32_t c = 32; c <= 127; c++)
        loc[c - 32] = cell(c - 32);
    // Characters 128 to 159 share one cell, and 160 uses the cell of the space.
    for (int32_t c = 128; c <= 159; c++)
        loc[c - 32] = cell(96);
    loc[160 - 32] = cell(0);
    for (int32_t c = 161; c <= 241; c++)
        loc[c - 32] = cell(c - 161 + 97);
    // These four reuse the cells of the characters 32 below them, so 242 takes cell 146, the same
    // as 210.
    for (int32_t c : {242, 243, 245, 246})
        loc[c - 32] = cell(c - 32 - 161 + 97);
    loc[244 - 32] = cell(178);
    loc[247 - 32] = cell(179);
    // 248 uses the cell of the digit 0.
    loc[248 - 32] = cell(16);
    for (int32_t c = 249; c <= 255; c++)
        loc[c - 32] = cell(c - 249 + 180);
    // Entry 224 is the one IndexOf returns for characters below 32; it uses the last cell.
    loc[224] = cell(187);
}

namespace {
// Shared by every topaz font and refilled with the same values on each creation, so it must not be
// changed for one font or freed.
uint32_t TopazLocations[225];
}

// Builds the font without reading a file. On success *out owns the record, to be freed by
// FreeTopazFont; on failure *out is not written.
int32_t CreateTopazFont(fontinfo **out) {
    auto *font = static_cast<fontinfo *>(AllocateMemory(sizeof(fontinfo), 1));
    auto *b = static_cast<bitmapfontinfo *>(AllocateMemory(sizeof(bitmapfontinfo), 1));
    if (font && b) {
        // The initializer below goes by position, so it has to follow the field order of
        // bitmapfontinfo. Its count of 225 is the 224 characters from 32 to 255 plus the fallback,
        // and the closing 1 marks the tables as built in for FreeEngineData.
        GetTopazLocations(TopazLocations);
        *b = bitmapfontinfo{8,       0,
                            0x40,    8,
                            6,       1,
                            0,       32,
                            255,     const_cast<uint8_t *>(TopazStrip),
                            188,     TopazLocations,
                            nullptr, nullptr,
                            225,     nullptr,
                            1};
        b->stripmask = AllocMaskBitMap(nullptr, 188 * 8, 8, 0, b->chardata, 188);
    }
    // Either allocation may have failed alone, so both blocks are released here.
    if (!font || !b || !b->stripmask) {
        FreeMemory(b);
        FreeMemory(font);
        return ERR_MEM;
    }
    strcpy(font->name, "topaz");
    font->size = 8;
    font->height = font->baseheight = 8;
    font->baseline = font->basebaseline = 6;
    font->kind = FONTKIND_BITMAP;
    font->scalex = font->scaley = 1.0;
    font->enginedata = b;
    *out = font;
    return 0;
}

// Unlike FreeBitmapFont this also frees the fontinfo, which CreateTopazFont allocated.
void FreeTopazFont(fontinfo *font) {
    if (!font) return;
    FreeEngineData(static_cast<bitmapfontinfo *>(font->enginedata));
    FreeMemory(font);
}

}  // namespace qv

// The font layer: opening, freeing and dispatching to the engines.
#include "draw/fonts/fontengine.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/displaylist.h"
#include "draw/fonts/bitmapfont.h"
#include "draw/fonts/fontdiscovery.h"
#include "draw/fonts/inbuiltfont.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "platform/platformops.h"
#include "system/os/chunkname.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

// Opens, measures, draws and frees fonts by passing each call to the engine named by the font's
// kind: bitmap, native or inbuilt. LoadFont starts the engines on first use, fills a new record
// through one of them and hands it to the caller, who gives it back through DisposeFont. The
// default font is the exception: one shared record, made by StartEngines, given out by
// InitFontEngines and LoadFont, and freed only by CloseFontEngines. Platform functions are
// optional, and a missing one makes its operation do nothing or return 0.
fontinfo *DefaultFont = nullptr;
// Searched from head to tail, both by FindBitmapFontFile and by the directory scan, so earlier
// paths take precedence.
fontpathinfo *FontPathList = nullptr;

namespace {

bool EnginesStarted = false;

bool EndsWithNoCase(const char *s, const char *suffix) {
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && CompareNoCase(s + n - m, suffix) == 0;
}

// Can be called before each operation. The flag is set only after the steps have succeeded; if the
// native engine fails, the default font is kept and the next call tries again from there.
int32_t StartEngines() {
    if (EnginesStarted) return 0;
    if (!DefaultFont)
        if (int32_t error = CreateTopazFont(&DefaultFont)) return error;
    if (Platform && Platform->InitNativeFontEngine)
        if (int32_t error = Platform->InitNativeFontEngine()) return error;
    // FreeType is made when the first font of the engine opens: the default font is a bitmap font.
    InitInbuiltFontEngineLater();
    EnginesStarted = true;
    return 0;
}

// What the header of a font linked into the applet says.
enum class linkedkind { none, bitmap, outline };

// Reads the header of a linked font and builds the name of what follows it into out.
int32_t ReadLinkedHeader(const char *name, char *out, size_t size, linkedkind *kind) {
    // The header is a big-endian word of flags. Bit 2 marks an outline font; with bits 2 and 4
    // both set, a length and that many bytes stand before the font itself.
    streaminfo *s = OpenFileStream(name, STREAM_READ, nullptr);
    if (!s) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    uint8_t word[4];
    int32_t error = 0;
    int64_t skip = 4;
    if (ReadStreamBytes(s, word, 4) != 4) error = ERR_READ;
    uint32_t flags = uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
    *kind = flags & 2 ? linkedkind::outline : linkedkind::bitmap;
    if (!error && (flags & 6) == 6) {
        // The length is checked against the chunk and the bytes skipped, never read into memory.
        int64_t total = GetStreamSize(s);
        if (ReadStreamBytes(s, word, 4) != 4) error = ERR_READ;
        uint32_t n = uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
        // The 8 bytes are the flags and the length, both already read; n may cover at most the
        // rest of the chunk.
        if (!error && (total < 8 || int64_t(n) > total - 8)) error = ERR_READ;
        // With n = 20 the font starts 28 bytes in: a chunk at offset 100 of length 500 is renamed
        // to offset 128, length 472.
        skip = 8 + int64_t(n);
    }
    CloseFileStream(s);
    if (error) return error;
    int64_t offset, length;
    char display[1024], host[1024];
    if (!ParseChunkFileName(name, &offset, &length, display, sizeof display, host, sizeof host, nullptr, 0,
                            nullptr) ||
        length < skip ||
        !MakeChunkFileName(display, out, size, offset + skip, uint64_t(length - skip), 0, host))
        return ERR_MEM;
    return 0;
}

// Puts the font name and size into the error string and returns the code, so that LoadFont can
// return the call itself.
int32_t OpenFailed(const char *name, int32_t size) {
    char text[1300];
    char message[] = "Cannot open font %s with size %d!";
    FormatMessageText(text, sizeof text, message, name, size);
    SetErrorString(text);
    return ERR_OPENFONT;
}

}  // namespace

// The font handed out is the shared one and stays owned by this layer.
int32_t InitFontEngines(fontinfo **font) {
    if (int32_t error = StartEngines()) return error;
    *font = DefaultFont;
    return 0;
}

void CloseFontEngines() {
    // Freed directly because DisposeFont refuses the default font.
    FreeTopazFont(DefaultFont);
    DefaultFont = nullptr;
    if (Platform && Platform->FreeNativeFontEngine) Platform->FreeNativeFontEngine();
    if (EnginesStarted) DoneInbuiltFontEngine();
    FreeAvailableFonts();
    // With the flag cleared, a later LoadFont or InitFontEngines starts everything again.
    EnginesStarted = false;
}

int32_t LoadFont(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                 int32_t linked, fontinfo **out) {
    if (int32_t error = StartEngines()) return error;
    char chunk[2048];
    linkedkind kind = linkedkind::none;
    // From here on name is the chunk without its header. Fonts that are not linked keep the kind
    // none, which leaves both the bitmap and the native way open to them.
    if (linked && IsChunkFileName(name)) {
        if (int32_t error = ReadLinkedHeader(name, chunk, sizeof chunk, &kind)) return error;
        name = chunk;
    }
    // Done before the record is allocated, so an error here needs no cleanup and reaches the
    // caller with its own code instead of ERR_OPENFONT.
    if (engine == FONTENGINE_INBUILT)
        if (int32_t error = ReadyFreeType()) return error;
    auto *font = static_cast<fontinfo *>(AllocateMemory(sizeof(fontinfo), 1));
    if (!font) return ERR_MEM;
    // The engines start from an unscaled font, and SetFontScale compares new factors with these to
    // tell whether anything changes.
    font->scalex = font->scaley = 1.0;
    font->usepoints = usepoints;
    int32_t opened = 0;
    if (engine == FONTENGINE_INBUILT) {
        opened = OpenInbuiltFont(name, size, cache, font);
    } else if (engine == FONTENGINE_NATIVE) {
        // The new record is dropped in favour of the shared font. Callers cannot tell the two
        // cases apart, which is why DisposeFont has to ignore the default font.
        if (size == 8 && CompareNoCase(name, "topaz") == 0) {
            FreeMemory(font);
            *out = DefaultFont;
            return 0;
        }
        // Disk bitmap fonts come first, but only for sizes in pixels and not for a linked outline
        // font.
        if (!usepoints && kind != linkedkind::outline) {
            char path[1024];
            if (IsChunkFileName(name))
                opened = OpenBitmapFont(name, size, font, nullptr);
            else if (FindBitmapFontFile(name, path, sizeof path))
                opened = OpenBitmapFont(path, size, font, name);
        }
        // The native engine is the fallback when no bitmap font opened. A linked bitmap font is
        // not offered to it.
        if (!opened && kind != linkedkind::bitmap && Platform && Platform->OpenNativeFont)
            opened = Platform->OpenNativeFont(name, size, 0, font);
    }
    if (!opened) {
        FreeMemory(font);
        return OpenFailed(name, size);
    }
    *out = font;
    return 0;
}

void DisposeFont(fontinfo *font) {
    // The default font is shared by its users, so one of them disposing of it must not free it for
    // the others.
    if (!font || font == DefaultFont) return;
    switch (font->kind) {
        case FONTKIND_BITMAP:
        case FONTKIND_COLOURBITMAP:
            FreeBitmapFont(font);
            break;
        case FONTKIND_NATIVE:
            if (Platform && Platform->CloseNativeFont) Platform->CloseNativeFont(font);
            break;
        case FONTKIND_INBUILT:
            CloseInbuiltFont(font);
            break;
    }
    // The record goes last because the engines need it to find their own data.
    FreeMemory(font);
}

int32_t RenderFontText(fontinfo *font, bitmapinfo *target, bitmapinfo *second, int32_t x, int32_t y,
                       const char *text, int32_t length, int32_t flags, int32_t encoding,
                       const textcliprectinfo *clip, int32_t colour) {
    // NULL stands for the default font here; before the engines have started there is none, and
    // nothing is drawn.
    if (!font) font = DefaultFont;
    if (!font) return 0;
    // Only the bitmap engine takes the second bitmap, and it gets no flags; the native engine gets
    // no encoding.
    switch (font->kind) {
        case FONTKIND_BITMAP:
        case FONTKIND_COLOURBITMAP:
            return RenderBitmapFontText(font, target, second, x, y, text, length, encoding, clip, colour);
        case FONTKIND_NATIVE:
            return Platform && Platform->RenderNativeText
                       ? Platform->RenderNativeText(font, target, x, y, text, length, flags, colour, clip)
                       : 0;
        case FONTKIND_INBUILT:
            return RenderInbuiltFontText(font, target, x, y, text, length, flags, encoding, clip, colour);
    }
    return 0;
}

int32_t MeasureFontText(fontinfo *font, const char *text, int32_t length, int32_t flags, int32_t encoding,
                        textextentinfo *extent) {
    // Unlike RenderFontText there is no fallback: font must not be NULL.
    switch (font->kind) {
        case FONTKIND_BITMAP:
        case FONTKIND_COLOURBITMAP:
            return MeasureBitmapFontText(font, text, length, encoding, extent);
        case FONTKIND_NATIVE:
            return Platform && Platform->GetNativeTextExtent
                       ? Platform->GetNativeTextExtent(font, text, length, flags, 0, extent)
                       : 0;
        case FONTKIND_INBUILT:
            return MeasureInbuiltFontText(font, text, length, flags, encoding, extent);
    }
    return 0;
}

void StartTextMeasure(textmeasureinfo *measure, int32_t flags, int32_t encoding) {
    *measure = {};
    // Kept in the record because MeasureMoreFontText takes neither as an argument and reads them
    // from here.
    measure->flags = flags;
    measure->encoding = encoding;
    measure->left = measure->top = 10000;
}

int32_t MeasureMoreFontText(fontinfo *font, const char *text, int32_t length, textmeasureinfo *measure,
                            textextentinfo *extent) {
    // Only the inbuilt engine is given the running measure. For the other kinds each piece is
    // measured by itself and nothing carries over from the one before.
    if (font->kind == FONTKIND_INBUILT)
        return MeasureMoreInbuiltFontText(font, text, length, measure, extent);
    return MeasureFontText(font, text, length, measure->flags, measure->encoding, extent);
}

void SetFontScale(fontinfo *font, double sx, double sy) {
    if (!font->scalable || (sx == font->scalex && sy == font->scaley)) return;
    // Stored before the engines are told, since SetNativeFontScale is passed nothing but the font.
    font->scalex = sx;
    font->scaley = sy;
    auto ceiling = [](double v) {
        v = std::ceil(v);
        // Converting a double outside the range of int32_t is undefined, so infinities, NaN and
        // anything from 1e9 up become 0.
        return std::isfinite(v) && std::fabs(v) < 1e9 ? int32_t(v) : 0;
    };
    // Computed from the unscaled height, so repeated calls do not add up rounding: 13 at 1.5 is
    // 19.5 and gives 20, and going back to 1.0 gives 13 again.
    font->height = ceiling(font->baseheight * sy);
    font->baseline = ceiling(font->basebaseline * sy);
    if (font->kind == FONTKIND_INBUILT)
        SetInbuiltFontScale(font, sx, sy);
    else if (font->kind == FONTKIND_NATIVE && Platform && Platform->SetNativeFontScale)
        Platform->SetNativeFontScale(font);
}

// The style argument is ignored: the platform answers for its native fonts as a whole.
int32_t FontHasNativeStyle(fontinfo *font, int32_t) {
    return font && font->kind == FONTKIND_NATIVE && Platform && Platform->HasNativeFontStyle
               ? Platform->HasNativeFontStyle()
               : 0;
}

int32_t GetFontKerning(fontinfo *font, const char *pair, int32_t encoding) {
    if (!font) return 0;
    switch (font->kind) {
        case FONTKIND_NATIVE:
            return Platform && Platform->GetNativeFontKerning ? Platform->GetNativeFontKerning(font, pair)
                                                              : 0;
        case FONTKIND_INBUILT:
            return GetInbuiltFontKerning(font, pair, encoding);
    }
    return GetBitmapFontKerning();
}

void FreeFontGlyphCache(fontinfo *font) {
    if (font && font->kind == FONTKIND_INBUILT) FreeInbuiltGlyphCache(font);
}

int32_t FindBitmapFontFile(const char *name, char *buffer, size_t size) {
    // An absolute path is not looked up in the font paths; LoadFont then turns to the native
    // engine.
    if (IsAbsolutePath(name)) return 0;
    char candidate[1024];
    // "topaz" becomes "topaz.font", while a name that has the suffix stays as it is. A name too
    // long for the buffer is refused below rather than cut.
    int n = snprintf(candidate, sizeof candidate, EndsWithNoCase(name, ".font") ? "%s" : "%s.font", name);
    if (n < 0 || size_t(n) >= sizeof candidate) return 0;
    // A file counts as found when it can be opened for reading. The caller's buffer is written
    // only then.
    auto tryPath = [&](const char *path) {
        streaminfo *s = OpenFileStream(path, STREAM_READ, nullptr);
        if (!s) return false;
        CloseFileStream(s);
        snprintf(buffer, size, "%s", path);
        return true;
    };
    char path[2048];
    for (fontpathinfo *p = FontPathList; p; p = p->next) {
        snprintf(path, sizeof path, "%s", p->path);
        if (JoinPath(path, candidate, sizeof path) && tryPath(path)) return 1;
    }
    // After the font paths the name is tried relative to the current directory, and last inside
    // "Fonts".
    if (tryPath(candidate)) return 1;
    snprintf(path, sizeof path, "Fonts/%s", candidate);
    return tryPath(path) ? 1 : 0;
}

int32_t DecodeCodepoints(const char *text, int32_t length, int32_t utf8, uint32_t *buffer, size_t bufferbytes,
                         uint32_t **codes, int32_t *count, int32_t *owned) {
    // A result of 0 means no code array was made: the text is not marked as UTF-8, is malformed,
    // or memory ran out. The output arguments are then untouched.
    if (!utf8 || length < 0) return 0;
    uint32_t *array = buffer;
    bool mine = false;
    // Each code takes at least one byte of text, so length entries are enough. The extra 4 bytes
    // keep the allocation from being empty for a length of 0.
    if (size_t(length) * 4 > bufferbytes || !buffer) {
        array = static_cast<uint32_t *>(AllocateMemory(size_t(length) * 4 + 4, 0));
        if (!array) return 0;
        mine = true;
    }
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    int32_t n = 0;
    for (int32_t i = 0; i < length;) {
        uint8_t lead = p[i++];
        if (lead < 0x80) {
            array[n++] = lead;
            continue;
        }
        int32_t more = 0;
        // Counts the set bits after the top one, which is the number of bytes to follow: 0xE2 is
        // 11100010 and gives 2.
        while (more < 5 && (lead << (more + 1)) & 0x80)
            more++;
        // A count of 0 is a continuation byte without a lead. The last test keeps the loop below
        // from reading past the end of the text.
        if (more == 0 || more == 5 || length - i < more) {
            if (mine) FreeMemory(array);
            return 0;
        }
        static constexpr uint8_t payload[5] = {0, 0x1F, 0x0F, 0x07, 0x03};
        uint32_t code = lead & payload[more];
        for (int32_t k = 0; k < more; k++, i++) {
            if (!(p[i] & 0x80)) {
                if (mine) FreeMemory(array);
                return 0;
            }
            // E2 82 AC starts with 0x02 from the lead, becomes 0x82 and ends as 0x20AC, the euro
            // sign.
            code = code << 6 | (p[i] & 0x3F);
        }
        array[n++] = code;
    }
    *codes = array;
    *count = n;
    *owned = mine ? 1 : 0;
    // With *owned 1 the caller releases the array through FreeCodepoints; with 0 it is the
    // caller's own buffer and must not be freed that way.
    return 1;
}

void FreeCodepoints(uint32_t *codes) {
    FreeMemory(codes);
}

}  // namespace qv

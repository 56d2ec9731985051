// The text settings and the font cache.
#include "draw/text/textsettings.h"

#include <cstring>

#include "draw/fonts/fontengine.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "system/os/chunkname.h"

namespace qv {
namespace {

constexpr size_t kCacheNameSize = 1024;

// One opened font and the request that led to it. The name and the four numbers together are the
// key; the entry owns its font until CloseFontCache disposes it.
struct fontcacheinfo {
    fontcacheinfo *next;
    char name[kCacheNameSize];
    int32_t size, engine, cache, usepoints;
    fontinfo *font;
};

textsettingsinfo Settings = {{TEXTSTYLE_NORMAL, 0x00FFFFFF, 0, 0x000093DD, 4, TEXTSHADOW_SOUTHEAST, 2},
                             nullptr};
// Head of the list. New entries go to the tail, so every walk meets the fonts in the order they
// were opened.
fontcacheinfo *FontCache = nullptr;

// Nothing is released before the vector graphics library installs its release.
void ReleaseNothing(fontpathcacheinfo *) {}
// Never null, so FreeFontPathCaches can call it without a test.
freevectorfonthandlefunc FreeVectorFontHandle = ReleaseNothing;

struct symbolicfont {
    const char *name, *becomes;
    int32_t engine;  // -1: as given
};
constexpr symbolicfont kSymbolicFonts[] = {
    {":::default_bitmap", "topaz", -1},
    {":::default_truetype", "Bitstream Vera Sans", FONTENGINE_INBUILT},
    {":::default_sans", "Bitstream Vera Sans", FONTENGINE_INBUILT},
    {":::default_serif", "Bitstream Vera Serif", FONTENGINE_INBUILT},
    {":::default_mono", "Bitstream Vera Sans Mono", FONTENGINE_INBUILT},
};

// Cuts source to size - 1 bytes and always terminates the copy. size must be at least 1, because
// size - 1 would wrap at 0.
void CopyName(char *target, size_t size, const char *source) {
    size_t n = strlen(source);
    if (n >= size) n = size - 1;
    memcpy(target, source, n);
    target[n] = 0;
}

fontinfo *LookUp(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints) {
    for (fontcacheinfo *e = FontCache; e; e = e->next)
        if (e->size == size && e->engine == engine && e->cache == cache && e->usepoints == usepoints &&
            CompareNoCase(e->name, name) == 0)
            return e->font;
    return nullptr;
}

}  // namespace

void ResetTextSettings() {
    // Only the style is replaced; the current font stays selected.
    Settings.style = {TEXTSTYLE_NORMAL, 0x00FFFFFF, 0, 0x000093DD, 4, TEXTSHADOW_SOUTHEAST, 2};
}

textsettingsinfo *GetTextSettings() {
    return &Settings;
}

fontinfo *GetCurrentFont() {
    return Settings.font;
}

void ClampTextStyle(textstyleinfo *style) {
    auto clamp = [](int32_t v) { return v < 1 ? 1 : v > 64 ? 64 : v; };
    style->shadowsize = clamp(style->shadowsize);
    style->edgesize = clamp(style->edgesize);
    // As unsigned, a direction of -1 becomes 4294967295, so the one comparison catches negative
    // values too.
    if (uint32_t(style->shadowdir) > 7) style->shadowdir = TEXTSHADOW_SOUTHEAST;
}

// Settles the name first, then looks it up and loads it only on a miss. linked is merely passed on
// to LoadFont and takes no part in the lookup.
int32_t OpenFontCached(const char *name, int32_t size, int32_t engine, int32_t cache, int32_t usepoints,
                       int32_t linked, fontinfo **font) {
    char looked[kCacheNameSize];
    bool symbolic = false;
    for (const symbolicfont &s : kSymbolicFonts) {
        if (strcmp(name, s.name) != 0) continue;
        if (s.engine < 0 && usepoints) return ERR_WRONGUSAGE;  // the bitmap font has no point sizes
        CopyName(looked, sizeof looked, s.becomes);
        if (s.engine >= 0) engine = s.engine;
        symbolic = true;
        break;
    }
    if (!symbolic) {
        if (!IsChunkFileName(name)) {
            // A file part that begins later than name itself means there is a path in front of it.
            if (engine != FONTENGINE_INBUILT && GetDisplayFilePart(name) != name) return ERR_FONTPATH;
            CopyName(looked, 512, name);
            size_t n = strlen(looked);
            // "Topaz.font" and "topaz" thus share one entry: the ending is cut here and LookUp
            // ignores case. The length test keeps the pointer from going below the start of the
            // buffer.
            if (n >= 5 && CompareNoCase(looked + n - 5, ".font") == 0) looked[n - 5] = 0;
        } else {
            CopyName(looked, sizeof looked, name);
        }
    }
    // Runs at most twice: the second round has the native engine, for which any load error
    // returns.
    for (;;) {
        if (fontinfo *hit = LookUp(looked, size, engine, cache, usepoints)) {
            // The record is shared, so a scale set by an earlier user is undone before it is
            // handed out again.
            SetFontScale(hit, 1, 1);
            *font = hit;
            return 0;
        }
        fontinfo *opened = nullptr;
        int32_t error = LoadFont(looked, size, engine, cache, usepoints, linked, &opened);
        if (error) {
            // FreeType that cannot start is no font the built-in engine cannot open: said as it is.
            if (engine != FONTENGINE_INBUILT || error == ERR_FT2) return error;
            engine = FONTENGINE_NATIVE;  // a name the built-in engine cannot open may be a bitmap font
            continue;
        }
        auto *entry = static_cast<fontcacheinfo *>(AllocateMemory(sizeof(fontcacheinfo), 1));
        if (!entry) {
            // The font is not in the cache yet, so nothing else would dispose it.
            DisposeFont(opened);
            return ERR_MEM;
        }
        CopyName(opened->requestedname, sizeof opened->requestedname, looked);
        CopyName(entry->name, sizeof entry->name, looked);
        entry->size = size;
        // This is the engine that really opened the font. After a fallback the entry is native:
        // the same built-in request later misses in its first round, fails to load again, and
        // finds this entry in the second.
        entry->engine = engine;
        entry->cache = cache;
        entry->usepoints = usepoints;
        entry->font = opened;
        // Walking the links rather than the entries lets an empty list take the same path, with
        // FontCache itself as the link to fill.
        fontcacheinfo **tail = &FontCache;
        while (*tail)
            tail = &(*tail)->next;
        *tail = entry;
        *font = opened;
        return 0;
    }
}

void CloseFontCache() {
    // Has to come first, since it reaches the path caches through the list and the fonts that the
    // loop below takes apart.
    FreeFontPathCaches();
    while (fontcacheinfo *e = FontCache) {
        FontCache = e->next;
        // Cleared before the font is disposed, so GetCurrentFont cannot return a dead record.
        if (Settings.font == e->font) Settings.font = nullptr;
        DisposeFont(e->font);
        FreeMemory(e);
    }
}

void FreeCachedGlyphCaches() {
    for (fontcacheinfo *e = FontCache; e; e = e->next)
        FreeFontGlyphCache(e->font);
}

// Stops at the first failure. That font keeps its pixels, while those already converted have none
// left and are skipped if this is called again.
int32_t CreatePendingFontBitmaps() {
    // Every font object's font is a cached one, so walking the cache reaches them all.
    for (fontcacheinfo *e = FontCache; e; e = e->next) {
        fontinfo *f = e->font;
        if (!f->pendingpixels) continue;
        bitmapinfo *bitmap = nullptr, *mask = nullptr;
        // The row length is in bytes, four for each ARGB pixel: a strip 100 pixels wide has rows
        // of 400.
        if (int error = CreateBitMapFromARGB(f->pendingpixels, 0xEEE6D2, f->pendingwidth, f->pendingheight,
                                             f->pendingwidth * 4, 0, &bitmap, &mask, nullptr))
            return error;
        f->colourstrip = bitmap;
        f->colourstripmask = mask;
        FreeMemory(f->pendingpixels);
        f->pendingpixels = nullptr;
    }
    return 0;
}

void SetFreeVectorFontHandle(freevectorfonthandlefunc release) {
    FreeVectorFontHandle = release ? release : ReleaseNothing;
}

void FreeFontPathCaches() {
    for (fontcacheinfo *e = FontCache; e; e = e->next) {
        auto *p = static_cast<fontpathcacheinfo *>(e->font->pathcache);
        while (p) {
            // Read before the node is freed. The handle is released while its node still exists,
            // because the release function takes the node.
            fontpathcacheinfo *next = p->next;
            FreeVectorFontHandle(p);
            FreeMemory(p);
            p = next;
        }
        // An emptied cache reads as null, so a second call finds nothing to free.
        e->font->pathcache = nullptr;
    }
}

fontinfo *FindFontByPathCache(const void *handle) {
    for (fontcacheinfo *e = FontCache; e; e = e->next)
        for (auto *p = static_cast<fontpathcacheinfo *>(e->font->pathcache); p; p = p->next)
            if (handle && p->handle == handle) return e->font;
    // Also the answer for a null handle, which matches no entry, not even one whose own handle is
    // null.
    return nullptr;
}

}  // namespace qv

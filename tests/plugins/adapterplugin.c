/* A display-adapter plug-in for the tests, as a real one is built: it registers its adapter through the
 * host's graphics table when it is activated (its RequirePlugin), opens windows that only exist in its
 * log, keeps video bitmaps as 0xAARRGGBB words in its own memory, and writes one line per call that
 * concerns them (the tag lists and blits it receives) to the file named by QV_VIDADAPTER_LOG.
 * The environment chooses what it declares and where it fails:
 *   QV_VIDADAPTER_FLAGS     the display flags it registers with (default 0x56: video bitmaps, also per
 *                           display, a software fallback and hardware double buffering; with 0x20 it owns
 *                           every bitmap and keeps them in its own memory)
 *   QV_VIDADAPTER_DRAWCAPS  the drawing capabilities it registers (default 0x3F)
 *   QV_VIDADAPTER_FAILWIDTH AllocVideoBitMap answers NULL for bitmaps of this width
 * Built with MODULE as its module name. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/qvplugin.h"
#include "tests/plugins/pluginrecord.h"

#define EXPORT __attribute__((visibility("default")))

static const pluginapitable *HostApi;
static plugininfo *Self;

static void Log(const char *format, ...) {
    const char *path = getenv("QV_VIDADAPTER_LOG");
    FILE *f = path ? fopen(path, "a") : NULL;
    va_list args;
    if (!f) return;
    fprintf(f, "%s ", MODULE);
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

static unsigned long EnvNumber(const char *name, unsigned long fallback) {
    const char *text = getenv(name);
    return text && *text ? strtoul(text, NULL, 0) : fallback;
}

EXPORT int32_t InitPlugin(plugininfo *info, const pluginapitable *api, const char *path) {
    (void)path;
    HostApi = api;
    Self = info;
    DescribeTestPlugin(info, PLUGINCAPS_DISPLAYADAPTER | PLUGINCAPS_REQUIRE, "Test display adapter " MODULE,
                       MODULE, "Keeps video bitmaps and logs them");
    return 1;
}

QV_TESTPLUGIN_PLAIN_ENTRIES

/* Activation: the adapter registers here, which the host allows only while the start-up activates. */
EXPORT int32_t RequirePlugin(void *vm, int32_t version, int32_t revision, int32_t reserved,
                             const plugintagitem *tags) {
    const gfxbaseinfo *gfx = (const gfxbaseinfo *)HostApi->subtables[QVP_GFXBASE];
    plugintagitem words[2];
    int32_t result;
    (void)vm, (void)version, (void)revision, (void)reserved, (void)tags;
    words[0].tag = 3;
    words[0].value = EnvNumber("QV_VIDADAPTER_DRAWCAPS", 0x3F);
    words[1].tag = 0;
    words[1].value = 0;
    result = gfx->SetDisplayAdapter(Self, (uint32_t)EnvNumber("QV_VIDADAPTER_FLAGS", 0x56), words);
    Log("register %d", (int)result);
    return 0;
}

/* ---- Windows: numbered, nothing on screen ---- */

typedef struct window {
    int number, open;
} window;
static window Windows[4];

static int WindowNumber(const void *handle) {
    int i;
    for (i = 0; i < 4; i++)
        if (handle == &Windows[i]) return Windows[i].number;
    return 0;
}

EXPORT void *OpenDisplay(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                         uint32_t flags, const plugintagitem *tags) {
    int i;
    (void)title, (void)x, (void)y, (void)flags, (void)tags;
    for (i = 0; i < 4 && Windows[i].open; i++) {
    }
    if (i == 4) return NULL;
    Windows[i].number = i + 1;
    Windows[i].open = 1;
    Log("open window %d %dx%d", i + 1, (int)width, (int)height);
    return &Windows[i];
}

EXPORT int32_t CloseDisplay(void *handle) {
    Log("close window %d", WindowNumber(handle));
    ((window *)handle)->open = 0;
    return 0;
}

EXPORT int32_t HandleEvents(intptr_t reserved) {
    (void)reserved;
    return 0;
}
EXPORT int32_t WaitEvents(intptr_t reserved) {
    (void)reserved;
    return 0;
}
EXPORT int32_t ForceEventLoopIteration(intptr_t reserved) {
    (void)reserved;
    return 0;
}
EXPORT int32_t Sleep(void *vm, int32_t ms) {
    (void)vm, (void)ms;
    return 0;
}
EXPORT int32_t VWait(void *handle, const plugintagitem *tags) {
    (void)handle, (void)tags;
    return 0;
}
EXPORT int32_t DetermineBorderSizes(uint32_t flags, int32_t *left, int32_t *right, int32_t *top,
                                    int32_t *bottom) {
    (void)flags;
    *left = *right = *top = *bottom = 0;
    return 0;
}
EXPORT int32_t ChangeBufferSize(void *handle, int32_t width, int32_t height, intptr_t a, intptr_t b) {
    (void)handle, (void)width, (void)height, (void)a, (void)b;
    return 0;
}
EXPORT int32_t ShowHideDisplay(void *handle, int32_t show) {
    (void)handle, (void)show;
    return 0;
}
EXPORT int32_t SizeMoveDisplay(void *handle, int32_t x, int32_t y, int32_t width, int32_t height,
                               int32_t flags, intptr_t reserved) {
    (void)handle, (void)x, (void)y, (void)width, (void)height, (void)flags, (void)reserved;
    return 0;
}
EXPORT int32_t SetDisplayTitle(void *handle, const char *title) {
    (void)handle, (void)title;
    return 0;
}
EXPORT int32_t ActivateDisplay(void *handle, int32_t flags) {
    (void)handle, (void)flags;
    return 0;
}
EXPORT int32_t SetDisplayAttributes(void *handle, const plugintagitem *tags) {
    (void)handle, (void)tags;
    return 0;
}

/* ---- Pointers ---- */

static int PointerToken;
EXPORT void *CreatePointer(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx, int32_t hoty,
                           intptr_t reserved) {
    (void)pixels, (void)width, (void)height, (void)hotx, (void)hoty, (void)reserved;
    return &PointerToken;
}
EXPORT void FreePointer(void *pointer) {
    (void)pointer;
}
EXPORT int32_t SetPointer(void *handle, int32_t kind, void *pointer) {
    (void)handle, (void)kind, (void)pointer;
    return 0;
}
EXPORT int32_t ShowHidePointer(void *handle, int32_t show) {
    (void)handle, (void)show;
    return 0;
}
EXPORT int32_t MovePointer(void *handle, int32_t x, int32_t y) {
    (void)handle, (void)x, (void)y;
    return 0;
}
EXPORT int32_t GetMousePos(void *handle, int32_t *x, int32_t *y) {
    (void)handle;
    *x = *y = 0;
    return 0;
}
EXPORT uint32_t GetQualifiers(void *handle) {
    (void)handle;
    return 0;
}

/* ---- Video bitmaps: numbered in allocation order ---- */

typedef struct videobitmap {
    int number, width, height;
    uint32_t *words;
} videobitmap;
static int VideoCount, VideoLive;

static videobitmap *AsVideo(void *handle) {
    return (videobitmap *)handle;
}

static const void *TagPointer(const plugintagitem *t) {
    return (const void *)(uintptr_t)t->value;
}

/* To millionths, so that a turn's sine and cosine read as the numbers they stand for. */
static double Rounded(double value) {
    return (double)(long long)(value * 1e6 + (value < 0 ? -0.5 : 0.5)) / 1e6;
}

/* " 6 window 1 1 video 3 2 0 3 4 5 matrix 0 -1 1 0 4 6": every tag, with what a pointer points at. */
static void DescribeTags(char *out, size_t size, int32_t flags, const plugintagitem *tags) {
    size_t used = 0;
    const plugintagitem *t;
    out[0] = 0;
    for (t = tags; t && t->tag && used < size; t++) {
        char part[160];
        if (t->tag == 6) {
            snprintf(part, sizeof part, " 6 window %d", WindowNumber(TagPointer(t)));
        } else if (t->tag == 1 && (flags & 2)) {
            snprintf(part, sizeof part, " 1 video %d", AsVideo((void *)(uintptr_t)t->value)->number);
        } else if (t->tag == 1) {
            snprintf(part, sizeof part, " 1 pixels");
        } else if (t->tag == 5) {
            const double *m = (const double *)TagPointer(t);
            snprintf(part, sizeof part, " 5 matrix %g %g %g %g", Rounded(m[0]), Rounded(m[1]), Rounded(m[2]),
                     Rounded(m[3]));
        } else {
            snprintf(part, sizeof part, " %u %ld", (unsigned)t->tag, (long)(int64_t)t->value);
        }
        snprintf(out + used, size - used, "%s", part);
        used += strlen(out + used);
    }
}

static const plugintagitem *FindTag(const plugintagitem *tags, uint32_t tag) {
    for (; tags && tags->tag; tags++)
        if (tags->tag == tag) return tags;
    return NULL;
}

/* The range of alpha bytes and of colours of count words, as "alpha 00-ff rgb ff0000-ff0000". */
static void DescribeWords(char *out, size_t size, const uint32_t *words, size_t count) {
    uint32_t alow = 0xFF, ahigh = 0, clow = 0xFFFFFF, chigh = 0;
    size_t i;
    for (i = 0; i < count; i++) {
        uint32_t a = words[i] >> 24, c = words[i] & 0xFFFFFF;
        if (a < alow) alow = a;
        if (a > ahigh) ahigh = a;
        if (c < clow) clow = c;
        if (c > chigh) chigh = c;
    }
    snprintf(out, size, "alpha %02x-%02x rgb %06x-%06x", (unsigned)alow, (unsigned)ahigh, (unsigned)clow,
             (unsigned)chigh);
}

/* A scaled copy, nearest pixel: of the caller's words (tags 3 and 4 their size) or of a video bitmap. */
static void ScaleWords(videobitmap *v, const plugintagitem *source, int32_t flags, const plugintagitem *w,
                       const plugintagitem *h) {
    const uint32_t *from = flags & 2 ? AsVideo((void *)(uintptr_t)source->value)->words : TagPointer(source);
    int sw = flags & 2 ? AsVideo((void *)(uintptr_t)source->value)->width : w ? (int)w->value : 0;
    int sh = flags & 2 ? AsVideo((void *)(uintptr_t)source->value)->height : h ? (int)h->value : 0;
    int x, y;
    if (sw < 1 || sh < 1) return;
    for (y = 0; y < v->height; y++)
        for (x = 0; x < v->width; x++)
            v->words[(size_t)y * v->width + x] = from[(size_t)(y * sh / v->height) * sw + x * sw / v->width];
}

EXPORT void *AllocVideoBitMap(int32_t width, int32_t height, int32_t flags, const plugintagitem *tags) {
    char described[512], words[80] = "";
    const plugintagitem *source = FindTag(tags, 1);
    const plugintagitem *scaled = FindTag(tags, 2);
    videobitmap *v;
    size_t count = (size_t)width * (size_t)height;
    DescribeTags(described, sizeof described, flags, tags);
    /* Pixels handed over as a copy: the bitmap's own size (a scale or transform names the source's). */
    if (source && !(flags & 2) && !scaled) DescribeWords(words, sizeof words, TagPointer(source), count);
    if ((long)width == (long)EnvNumber("QV_VIDADAPTER_FAILWIDTH", 0)) {
        Log("alloc %dx%d flags %d tags%s -> none", (int)width, (int)height, (int)flags, described);
        return NULL;
    }
    v = (videobitmap *)calloc(1, sizeof *v);
    if (!v) return NULL;
    v->words = (uint32_t *)calloc(count ? count : 1, 4);
    if (!v->words) {
        free(v);
        return NULL;
    }
    v->number = ++VideoCount;
    v->width = width;
    v->height = height;
    if (source && !(flags & 2) && !scaled)
        memcpy(v->words, TagPointer(source), count * 4);
    else if (source && scaled && !FindTag(tags, 5))
        ScaleWords(v, source, flags, FindTag(tags, 3), FindTag(tags, 4));
    VideoLive++;
    Log("alloc %dx%d flags %d tags%s -> video %d%s%s", (int)width, (int)height, (int)flags, described,
        v->number, words[0] ? " " : "", words);
    return v;
}

EXPORT void FreeVideoBitMap(void *handle) {
    videobitmap *v = AsVideo(handle);
    VideoLive--;
    Log("free video %d (%d left)", v->number, VideoLive);
    free(v->words);
    free(v);
}

/* The words as they are: format 10 (0xAARRGGBB) with alpha. */
EXPORT void *ReadVideoPixels(void *handle, const plugintagitem *tags) {
    videobitmap *v = AsVideo(handle);
    const plugintagitem *alpha = FindTag(tags, 1), *format = FindTag(tags, 2);
    size_t bytes = (size_t)v->width * (size_t)v->height * 4;
    void *copy = malloc(bytes ? bytes : 1);
    if (!copy) return NULL;
    memcpy(copy, v->words, bytes);
    if (alpha) *(int32_t *)(uintptr_t)alpha->value = 1;
    if (format) *(int32_t *)(uintptr_t)format->value = 10;
    Log("read video %d", v->number);
    return copy;
}

EXPORT void FreeVideoPixels(void *pixels) {
    free(pixels);
}

EXPORT int32_t DoVideoBitMapMethod(void *handle, int32_t method, int32_t value, intptr_t argument) {
    (void)argument;
    Log("method video %d %d %d", AsVideo(handle)->number, (int)method, (int)value);
    return 0;
}

/* Blits of video bitmaps (onto windows: the display blit record), with what the source holds. */
typedef struct displayblit {
    int32_t sourcex, sourcey, targetx, targety, width, height, scaledwidth, scaledheight, smooth;
} displayblit;

EXPORT int32_t BltBitMap(void *source, void *target, const void *info, uint32_t flags,
                         const plugintagitem *tags) {
    const displayblit *b = (const displayblit *)info;
    int onwindow = WindowNumber(target);
    char words[80];
    (void)tags;
    if (!(flags & 1)) return 0; /* software pictures of the display: not what the tests look at */
    DescribeWords(words, sizeof words, AsVideo(source)->words,
                  (size_t)AsVideo(source)->width * (size_t)AsVideo(source)->height);
    if (onwindow)
        Log("blit video %d to window %d at %d,%d %dx%d flags %u (%s)", AsVideo(source)->number, onwindow,
            (int)b->targetx, (int)b->targety, (int)b->width, (int)b->height, (unsigned)flags, words);
    else
        Log("blit video %d flags %u (%s)", AsVideo(source)->number, (unsigned)flags, words);
    return 0;
}

EXPORT int32_t RectFill(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                        uint32_t flags, const plugintagitem *tags) {
    (void)handle, (void)x, (void)y, (void)width, (void)height, (void)colour, (void)flags, (void)tags;
    return 0;
}
EXPORT int32_t WritePixel(void *handle, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                          const plugintagitem *tags) {
    (void)handle, (void)x, (void)y, (void)colour, (void)flags, (void)tags;
    return 0;
}
EXPORT int32_t Line(void *handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                    uint32_t flags, const plugintagitem *tags) {
    (void)handle, (void)x1, (void)y1, (void)x2, (void)y2, (void)colour, (void)flags, (void)tags;
    return 0;
}

/* ---- What this adapter does not offer ---- */

EXPORT int32_t GetMonitorInfo(int32_t type, int32_t monitor, void **array, intptr_t reserved) {
    (void)type, (void)monitor, (void)reserved;
    *array = NULL;
    return 1;
}
EXPORT void FreeMonitorInfo(int32_t type, void *array) {
    (void)type, (void)array;
}
EXPORT void *GrabScreenPixels(void *handle, int32_t x, int32_t y, int32_t width, int32_t height, intptr_t a,
                              intptr_t b) {
    (void)handle, (void)x, (void)y, (void)width, (void)height, (void)a, (void)b;
    return NULL;
}
EXPORT void FreeGrabScreenPixels(void *pixels) {
    (void)pixels;
}
/* Hardware double buffering: where the runtime draws hardware brushes onto a display. */
EXPORT int32_t BeginDoubleBuffer(void *handle, const plugintagitem *tags) {
    (void)tags;
    Log("begin double buffer window %d", WindowNumber(handle));
    return 0;
}
EXPORT int32_t EndDoubleBuffer(void *handle) {
    Log("end double buffer window %d", WindowNumber(handle));
    return 0;
}
EXPORT int32_t Flip(void *handle, const plugintagitem *tags) {
    (void)tags;
    Log("flip window %d", WindowNumber(handle));
    return 0;
}
EXPORT int32_t Cls(void *handle, uint32_t colour) {
    (void)handle, (void)colour;
    return 0;
}
/* Bitmaps of its own, when registered with flag 0x20 (it owns every bitmap): kind 0 32-bit pixels, 1 alpha
 * bytes, 2 mask bits; memory it was handed (tag 2, with tag 3 its bytes per row) stays the caller's. */
typedef struct ownbitmap {
    int kind, width, height, bpr, foreign;
    unsigned char *mem;
} ownbitmap;
typedef struct ownlock {
    void *pixels;
    int32_t rowstride, width, height;
} ownlock;
EXPORT void *AllocBitMap(int32_t kind, int32_t width, int32_t height, int32_t clear,
                         const plugintagitem *tags) {
    const plugintagitem *mem = FindTag(tags, 2), *bpr = FindTag(tags, 3), *friendly = FindTag(tags, 1);
    ownbitmap *b;
    (void)clear;
    if (!(EnvNumber("QV_VIDADAPTER_FLAGS", 0x56) & 0x20)) return NULL;
    b = (ownbitmap *)calloc(1, sizeof *b);
    if (!b) return NULL;
    b->kind = kind, b->width = width, b->height = height;
    if (mem) {
        b->mem = (unsigned char *)(uintptr_t)mem->value;
        b->bpr = bpr ? (int)bpr->value : 0;
        b->foreign = 1;
    } else {
        int w = kind == 2 && friendly ? ((ownbitmap *)(uintptr_t)friendly->value)->width : width;
        b->bpr = kind == 0 ? width * 4 : kind == 1 ? (width + 3) & ~3 : ((w + 15) >> 3) & ~1;
        b->mem = (unsigned char *)calloc((size_t)b->bpr * (size_t)(height ? height : 1) + 1, 1);
    }
    Log("allocbitmap kind %d %dx%d", (int)kind, (int)width, (int)height);
    return b;
}
EXPORT void FreeBitMap(void *handle) {
    ownbitmap *b = (ownbitmap *)handle;
    if (!b) return;
    Log("freebitmap kind %d %dx%d", b->kind, b->width, b->height);
    if (!b->foreign) free(b->mem);
    free(b);
}
EXPORT void *LockBitMap(void *handle, int32_t readonly, void *lock, void *reserved) {
    ownbitmap *b = (ownbitmap *)handle;
    ownlock *l = (ownlock *)lock;
    (void)readonly, (void)reserved;
    if (!b || !l) return NULL;
    l->pixels = b->mem;
    l->rowstride = b->kind == 0 ? b->bpr / 4 : b->bpr;
    l->width = b->width, l->height = b->height;
    return b;
}
EXPORT void UnLockBitMap(void *lock) {
    (void)lock;
}
EXPORT intptr_t GetBitMapAttr(void *handle, int32_t attribute, void *reserved) {
    const ownbitmap *b = (const ownbitmap *)handle;
    (void)reserved;
    if (!b) return 0;
    return attribute == 0 ? b->width : attribute == 1 ? b->height : attribute == 2 ? b->bpr : 0;
}

/* A plug-in for the tests, built once per variant with its own definitions:
 *   MODULE (text), CAPS, HOSTVERSION, HOSTREVISION, INITRESULT, CONVENTION, EXTWORD (what GetExtensions
 *   answers), NOCLOSE, HAVE_<group> for the groups it exports (HAVE_IMAGE_NOTRANSFORM: all but
 *   TransformImage), HAVE_HOSTCALLS for the calls of the host tables below, and HAVE_TIMER for a timer
 *   adapter whose timers the tests fire through the host table. With RAISING, the file and directory
 *   adapters raise error 4321 in the host's VM for names that begin with "raise:", and when reading
 *   "plug:raise" or listing "plugdir:raise"; listing "plugdir:call" calls the script's ondirentry().
 * It appends one line per call it receives to the file named by QV_TESTPLUGIN_LOG. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/qvplugin.h"

#ifndef HOSTVERSION
#define HOSTVERSION 8
#endif
#ifndef HOSTREVISION
#define HOSTREVISION 0
#endif
#ifndef INITRESULT
#define INITRESULT 1
#endif
#ifndef CONVENTION
#define CONVENTION 0
#endif
#ifndef EXTWORD
#define EXTWORD 0
#endif

#define EXPORT __attribute__((visibility("default")))
#define STUB(name)          \
    EXPORT int name(void) { \
        return 0;           \
    }

static void Log(const char *what, unsigned value) {
    const char *path = getenv("QV_TESTPLUGIN_LOG");
    FILE *f = path ? fopen(path, "a") : NULL;
    if (!f) return;
    fprintf(f, "%s %s %x\n", MODULE, what, value);
    fclose(f);
}

static const pluginapitable *HostApi;
static plugininfo *Self;

EXPORT int32_t InitPlugin(plugininfo *info, const pluginapitable *api, const char *path) {
    (void)path;
    HostApi = api;
    Self = info;
    Log("InitPlugin",
        (unsigned)(info->hostversion * 16 + info->hostrevision + (api->version == 8 ? 0 : 0x100)));
    info->capabilities = CAPS;
    info->version = 1;
    info->revision = 9;
    info->hostversion = HOSTVERSION;
    info->hostrevision = HOSTREVISION;
    info->name = "Test plug-in " MODULE;
    info->modulename = MODULE;
    info->author = "Test author";
    info->description = "Logs its calls";
    info->copyright = "none";
    info->convention = CONVENTION;
#ifdef HAVE_DIR
    /* A directory adapter serves every listing, not only those whose adapter list names it. */
    ((const sysbaseinfo *)api->subtables[QVP_SYSBASE])->AddPluginToCapability(info, PLUGINCAPS_DIRADAPTER);
#endif
    return INITRESULT;
}

#ifndef NOCLOSE
EXPORT void ClosePlugin(void) {
    Log("ClosePlugin", 0);
}
#endif

EXPORT uint32_t GetExtensions(uint32_t capability, int32_t reserved) {
    Log("GetExtensions", capability | (reserved ? 0x80000000u : 0));
    return EXTWORD;
}

#ifdef RAISING
/* Raises 4321 for a "raise:" name: the host's VM comes from runtime tag 45. Returns 0 for other names. */
static int RaiseFor(const char *name) {
    struct vmstateinfo *vm = NULL;
    plugintagitem tags[] = {{45, 0}, {0, 0}};
    if (strncmp(name, "raise:", 6) != 0) return 0;
    tags[0].value = (uint64_t)(uintptr_t)&vm;
    ((const sysbaseinfo *)HostApi->subtables[QVP_SYSBASE])->ApplyRuntimeTags(tags);
    Log("Raise", 0);
    ((const vmbaseinfo *)HostApi->subtables[QVP_VMBASE])->RaisePluginError(vm, 4321);
    return 1; /* not reached */
}
/* Calls the script's global ondirentry(), protected: script code that a listing runs. */
static void CallScript(void) {
    struct vmstateinfo *vm = NULL;
    plugintagitem tags[] = {{45, 0}, {0, 0}};
    const vmbaseinfo *v = (const vmbaseinfo *)HostApi->subtables[QVP_VMBASE];
    tags[0].value = (uint64_t)(uintptr_t)&vm;
    ((const sysbaseinfo *)HostApi->subtables[QVP_SYSBASE])->ApplyRuntimeTags(tags);
    v->PushString(vm, "ondirentry");
    v->GetTableValue(vm, QVP_GLOBALSINDEX);
    v->CallProtected(vm, 0, 0, 0);
}
#else
#define RaiseFor(name) ((void)(name), 0)
#endif

#if defined(HAVE_IMAGE) || defined(HAVE_IMAGE_NOTRANSFORM)
/* Reads the text pictures "TPIC <width> <height>" followed by width x height hex ARGB values, top row
 * first. The parameter record is the picture loader's. */
typedef struct {
    int32_t width, height, rowlength, alpha, forcealpha, type, flags;
    int32_t requestedwidth, requestedheight, naturalwidth, naturalheight, smooth;
    const char *adapters;
} imageparams;
typedef struct {
    int32_t width, height;
    uint32_t pixels[64 * 64];
} textpicture;
static FILE *OpenPicture(const char *name, int *width, int *height) {
    FILE *f = fopen(name, "r");
    char magic[5] = {0};
    if (!f) return NULL;
    if (fscanf(f, "%4s %d %d", magic, width, height) != 3 || strcmp(magic, "TPIC") != 0 || *width < 1 ||
        *width > 64 || *height < 1 || *height > 64) {
        fclose(f);
        return NULL;
    }
    return f;
}
EXPORT int IsImage(const char *name, imageparams *params) {
    int width, height;
    FILE *f = OpenPicture(name, &width, &height);
    if (!f) return 0;
    fclose(f);
    params->width = width;
    params->height = height;
    return 1;
}
EXPORT void *LoadImage(const char *name, imageparams *params) {
    int width, height, i;
    FILE *f = OpenPicture(name, &width, &height);
    textpicture *picture = f ? (textpicture *)calloc(1, sizeof(textpicture)) : NULL;
    if (!picture) {
        if (f) fclose(f);
        return NULL;
    }
    for (i = 0; i < width * height; i++) {
        unsigned value;
        if (fscanf(f, "%x", &value) != 1) break;
        picture->pixels[i] = value;
    }
    fclose(f);
    if (i < width * height) {
        free(picture);
        return NULL;
    }
    Log("LoadImage", (unsigned)(width * 16 + height));
    picture->width = params->width = params->rowlength = width;
    picture->height = params->height = height;
    params->alpha = 1;
    return picture;
}
EXPORT uint32_t *GetImage(void *handle, imageparams *params) {
    textpicture *picture = (textpicture *)handle;
    params->rowlength = picture->width;
    params->alpha = 1;
    return picture->pixels;
}
EXPORT void FreeImage(void *handle) {
    free(handle);
}
#ifdef HAVE_IMAGE
STUB(TransformImage)
#endif
#endif

#ifdef HAVE_DIR
/* Lists "plugdir:<anything>" as the file "alpha.txt" of 5 bytes and the folder "sub". The stat record is
 * the directory adapters' one: the dates are preset by the host and left alone. */
typedef struct {
    uint32_t type;
    int64_t size;
    uint32_t flags;
    int32_t dates[18];
    const char *name;
    const char *comment;
    uint32_t adapterword;
    uint64_t adapterlong;
} statrecord;
typedef struct {
    int next, raising, calling;
} dirhandle;
EXPORT void *OpenDir(const char *name, int reserved, void *tags) {
    static dirhandle handle;
    (void)reserved;
    (void)tags;
    if (RaiseFor(name) || strncmp(name, "plugdir:", 8) != 0) return NULL;
    handle.next = 0;
    handle.raising = strcmp(name, "plugdir:raise") == 0;
    handle.calling = strcmp(name, "plugdir:call") == 0;
    Log("OpenDir", 0);
    return &handle;
}
EXPORT void CloseDir(void *handle) {
    (void)handle;
    Log("CloseDir", 0);
}
EXPORT int NextDirEntry(void *handle, statrecord *out, void *tags) {
    dirhandle *d = (dirhandle *)handle;
    (void)tags;
    if (d->raising) (void)RaiseFor("raise:");
#ifdef RAISING
    if (d->calling) CallScript();
#endif
    if (d->next > 1) return 0;
    out->type = d->next == 1 ? 1 : 0;
    out->size = d->next == 1 ? -1 : 5;
    out->flags = 0;
    out->name = d->next == 1 ? "sub" : "alpha.txt";
    out->comment = NULL;
    d->next++;
    return 1;
}
#endif

#ifdef HAVE_SAVEIMAGE
/* Three formats, enumerated again from the first after the last (which lacks the more-bit 8). */
EXPORT void RegisterImageSaver(saverformatrecord *record) {
    static const char *const names[] = {"foo", "bar", "baz"};
    static int next;
    Log("RegisterImageSaver", (unsigned)next);
    record->formatid = 42u + (unsigned)next;
    record->name = names[next];
    record->flags = next < 2 ? 8u : 0u;
    next = (next + 1) % 3;
}
STUB(SaveImage)
#endif

#ifdef HAVE_LIBRARY
static int Answer(vmstateinfo *vm) {
    (void)vm;
    return 0;
}
static const commandinfo Commands[] = {{"DoThing", Answer}, {"OtherThing", Answer}, {NULL, NULL}};
static const constantinfo Constants[] = {{"#TESTPLUGINCONST", NULL, 7}, {NULL, NULL, 0}};
EXPORT const char *GetBaseTable(void) {
    return BASENAME;
}
EXPORT const commandinfo *GetCommands(void) {
    return Commands;
}
EXPORT const constantinfo *GetConstants(void) {
    return Constants;
}
EXPORT int32_t InitLibrary(void *vm) {
    (void)vm;
    Log("InitLibrary", 0);
    return 0;
}
EXPORT void FreeLibrary(void *vm) {
    (void)vm;
    Log("FreeLibrary", 0);
}
#endif

#ifdef HAVE_REQUIRE
/* Answers 5 through tag 1. */
EXPORT int32_t RequirePlugin(void *vm, int32_t version, int32_t revision, int32_t reserved,
                             const plugintagitem *tags) {
    (void)vm;
    (void)reserved;
    Log("RequirePlugin", (unsigned)(version * 16 + revision));
    for (; tags && tags->tag; tags++)
        if (tags->tag == 1) *(int *)(uintptr_t)tags->value = 5;
    return 0;
}
#endif

#ifdef HAVE_FILE
/* Serves "plug:<anything>" as the five bytes "hello". */
typedef struct {
    long position;
    int raising;
} filehandle;
static const char Content[] = "hello";
EXPORT void *FOpen(const char *name, int mode, const void *tags) {
    static filehandle handle;
    (void)tags;
    if (RaiseFor(name) || mode != 4 || strncmp(name, "plug:", 5) != 0) return NULL;
    handle.position = 0;
    handle.raising = strcmp(name, "plug:raise") == 0;
    Log("FOpen", 0);
    return &handle;
}
EXPORT int FClose(void *h) {
    (void)h;
    return 0;
}
/* A position outside the data (a seek may put it anywhere) has nothing to read. */
static uint32_t BytesLeft(const filehandle *f) {
    return f->position >= 0 && f->position < 5 ? (uint32_t)(5 - f->position) : 0;
}
EXPORT uint32_t FRead(void *h, void *buffer, uint32_t count) {
    filehandle *f = (filehandle *)h;
    uint32_t left = BytesLeft(f);
    if (f->raising) (void)RaiseFor("raise:");
    if (count > left) count = left;
    if (count == 0) return 0;
    memcpy(buffer, Content + f->position, count);
    f->position += count;
    return count;
}
EXPORT int FGetC(void *h) {
    filehandle *f = (filehandle *)h;
    if (f->raising) (void)RaiseFor("raise:");
    return BytesLeft(f) ? Content[f->position++] : -1;
}
EXPORT int FEof(void *h) {
    return ((filehandle *)h)->position >= 5;
}
EXPORT int64_t FSeek(void *h, int64_t offset, int mode) {
    filehandle *f = (filehandle *)h;
    int64_t old = f->position;
    if (mode == 1) f->position = (long)offset;
    if (mode == 0) f->position += (long)offset;
    return old;
}
STUB(FWrite)
STUB(FPutC)
STUB(FFlush)
STUB(FStat)
STUB(Stat)
#endif

#ifdef HAVE_HOSTCALLS
/* The master table as InitPlugin received it, for the tests to call its slots. */
EXPORT const pluginapitable *HostTable(void) {
    return HostApi;
}

/* Empty slots of the host tables that are built, walked as the arrays of entry points they are. */
EXPORT int32_t CountEmptyHostSlots(void) {
    static const struct {
        int index, slots;
    } tables[] = {{QVP_CRTBASE, QVP_CRTBASE_SLOTS},
                  {QVP_SYSBASE, QVP_SYSBASE_SLOTS},
                  {QVP_VMBASE, QVP_VMBASE_SLOTS},
                  {QVP_PLUGINBASE, QVP_PLUGINBASE_SLOTS},
                  {QVP_CRYPTBASE, QVP_CRYPTBASE_SLOTS},
                  {QVP_UNICODEBASE, QVP_UNICODEBASE_SLOTS},
                  {QVP_LOCALEBASE, QVP_LOCALEBASE_SLOTS},
                  {QVP_FONTBASE, QVP_FONTBASE_SLOTS},
                  {QVP_DOSBASE, QVP_DOSBASE_SLOTS},
                  {QVP_GFXBASE, QVP_GFXBASE_SLOTS},
                  {QVP_AUDIOBASE, QVP_AUDIOBASE_SLOTS},
                  {QVP_REQUESTERBASE, QVP_REQUESTERBASE_SLOTS},
                  {QVP_FTBASE, QVP_FTBASE_SLOTS},
                  {QVP_ZBASE, QVP_ZBASE_SLOTS},
                  {QVP_JPEGBASE, QVP_JPEGBASE_SLOTS}};
    int32_t empty = 0;
    size_t t;
    int i;
    for (t = 0; t < sizeof tables / sizeof tables[0]; t++) {
        const unsigned char *table = (const unsigned char *)HostApi->subtables[tables[t].index];
        if (!table) {
            empty += tables[t].slots;
            continue;
        }
        for (i = 0; i < tables[t].slots; i++) {
            void (*slot)(void);
            memcpy(&slot, table + (size_t)i * sizeof slot, sizeof slot);
            empty += slot == NULL;
        }
    }
    {
        /* The font data record's pointers and sizes. */
        const fontdatainfo *fonts = (const fontdatainfo *)HostApi->subtables[QVP_FONTDATA];
        if (!fonts) return empty + 6;
        empty += (fonts->sans == NULL) + (fonts->mono == NULL) + (fonts->serif == NULL);
        empty += (fonts->sanssize <= 0) + (fonts->monosize <= 0) + (fonts->serifsize <= 0);
    }
    return empty;
}

/* The graphics table, as image and display plug-ins use it. */
static const gfxbaseinfo *Gfx(void) {
    return (const gfxbaseinfo *)HostApi->subtables[QVP_GFXBASE];
}

/* Locks a brush for writing, inverts the colour of every pixel whose mask bit is set (all pixels of a brush
 * without a mask) and unlocks it; 1, or 0 when the lock is refused. */
EXPORT int32_t GfxInvertBrush(const pluginidinfo *brush) {
    pluginbrushlock lock;
    int32_t x, y;
    void *handle = Gfx()->LockBrushForPlugin(brush, NULL, &lock);
    if (!handle) return 0;
    for (y = 0; y < lock.height; y++) {
        unsigned char *row = (unsigned char *)lock.pixels + (size_t)y * (size_t)lock.bytesperrow;
        const unsigned char *mask =
            lock.mask ? (const unsigned char *)lock.mask + (size_t)y * (size_t)lock.maskbytesperrow : NULL;
        for (x = 0; x < lock.width; x++) {
            unsigned char *pixel = row + (size_t)x * (size_t)lock.bytesperpixel;
            uint32_t value = 0;
            if (mask && !((mask[x >> 3] >> (7 - (x & 7))) & 1)) continue;
            memcpy(&value, pixel, (size_t)lock.bytesperpixel);
            value = Gfx()->FromNativePixel(value, lock.format);
            value = Gfx()->ToNativePixel(value ^ 0xFFFFFFu, lock.format);
            memcpy(pixel, &value, (size_t)lock.bytesperpixel);
        }
    }
    Gfx()->UnLockBrushForPlugin(handle);
    return 1;
}

/* Loads a picture (raw: the bytes R, G, B, A; scale: the factor) into the caller's buffer of size words;
 * the pixel count, -1 when the host gives no picture, or -2 when the buffer is too small. */
EXPORT int32_t GfxLoadPicture(const char *name, int32_t raw, double scale, uint32_t *buffer, int32_t size,
                              int32_t *width, int32_t *height, int32_t *alpha) {
    plugintagitem tags[3];
    void *image;
    int32_t count;
    tags[0].tag = 1;
    tags[0].value = (uint64_t)raw;
    tags[1].tag = 2;
    memcpy(&tags[1].value, &scale, sizeof scale);
    tags[2].tag = 0;
    tags[2].value = 0;
    image = Gfx()->LoadImageForPlugin(name, tags, width, height, alpha);
    if (!image) return -1;
    count = *width * *height;
    if (count > size) {
        Gfx()->FreeImageForPlugin(image);
        return -2;
    }
    memcpy(buffer, Gfx()->GetImagePixelsForPlugin(image), (size_t)count * sizeof *buffer);
    Gfx()->FreeImageForPlugin(image);
    return count;
}

/* The module names of GetPluginList's entries, each followed by a blank. */
EXPORT void HostPluginNames(char *buffer, size_t size) {
    const pluginbaseinfo *base = (const pluginbaseinfo *)HostApi->subtables[QVP_PLUGINBASE];
    pluginlistentry *list = base->GetPluginList(), *entry;
    buffer[0] = 0;
    for (entry = list; entry; entry = entry->next) {
        size_t used = strlen(buffer);
        snprintf(buffer + used, size - used, "%s ", entry->plugin->modulename);
    }
    base->FreePluginList(list);
}
#endif

#ifdef HAVE_TIMER
/* Up to 16 timers; a handle is its slot + 1. A fired time-out is freed by the host, an interval stays. */
static int TimerPeriods[16];
static int TimerLive[16];
EXPORT void *RegisterTimer(void *vm, int milliseconds, int oneshot) {
    int i;
    (void)vm;
    for (i = 0; i < 16; i++)
        if (!TimerLive[i]) {
            TimerLive[i] = 1;
            TimerPeriods[i] = oneshot ? -milliseconds : milliseconds;
            Log("RegisterTimer", (unsigned)(i + 1));
            return (void *)(uintptr_t)(i + 1);
        }
    return NULL;
}
EXPORT void FreeTimer(void *handle) {
    int i = (int)(uintptr_t)handle - 1;
    Log("FreeTimer", (unsigned)(i + 1));
    if (i >= 0 && i < 16) TimerLive[i] = 0;
}
/* Installs the plug-in as timer adapter through the system table: 0 or the host's error code. */
EXPORT int32_t InstallTimerAdapter(uint32_t flags) {
    return ((const sysbaseinfo *)HostApi->subtables[QVP_SYSBASE])->SetTimerAdapter(Self, flags);
}
/* Reports every live timer as fired, in handle order: the number fired. */
EXPORT int FireTimers(void *vm) {
    const sysbaseinfo *sys = (const sysbaseinfo *)HostApi->subtables[QVP_SYSBASE];
    int i, fired = 0;
    for (i = 0; i < 16; i++)
        if (TimerLive[i]) {
            sys->FireAdapterTimer((struct vmstateinfo *)vm, (void *)(uintptr_t)(i + 1), NULL);
            fired++;
        }
    return fired;
}
/* Waits through the system table: which 0 = WaitEventForPlugin, 1 = ProcessEventsForPlugin with flag 1,
 * 2 = CheckEventForPlugin with flag 0x10. The slot's result. */
EXPORT int32_t WaitThroughHost(void *vm, int which) {
    const sysbaseinfo *sys = (const sysbaseinfo *)HostApi->subtables[QVP_SYSBASE];
    int32_t quit = 0;
    if (which == 0) return sys->WaitEventForPlugin((struct vmstateinfo *)vm, 0);
    if (which == 1) return sys->ProcessEventsForPlugin((struct vmstateinfo *)vm, 1);
    return sys->CheckEventForPlugin((struct vmstateinfo *)vm, 0x10, &quit);
}
#endif

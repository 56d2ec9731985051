/* An anim-saver plug-in for the tests, built with CONVENTION 0 (native) or 2 (the foreign calling
 * convention). It offers two formats, 31 (true colour with alpha) and 32 (palette frames), and writes a text
 * file: "begin <width> <height> <flags> <quality> <fps>", one line per frame with the record's fields and
 * its pixels as 0xAARRGGBB (palette frames through their palette), and "finish". The frame record is laid
 * out here from the interface's description, not from the host's headers. */
#include <stdio.h>

#include "sdk/qvplugin.h"

#ifndef CONVENTION
#define CONVENTION 0
#endif

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    const void *pixels;
    const uint32_t *palette;
    int32_t rowlength, colorcount, transparentpen, delay, flags, formatid;
} framerecord;
typedef char framerecord_is_40_bytes[sizeof(framerecord) == 40 ? 1 : -1];

typedef struct {
    FILE *file;
    int32_t width, height;
} savestream;

EXPORT int32_t InitPlugin(plugininfo *info, const pluginapitable *api, const char *path) {
    (void)api, (void)path;
    info->capabilities = 0x100; /* anim saver */
    info->version = 1;
    info->revision = 0;
    info->hostversion = 8;
    info->hostrevision = 0;
    info->name = "Test anim saver";
    info->modulename = CONVENTION == 2 ? "foreignsaver" : "animsaver";
    info->author = "Test author";
    info->description = "Writes the frames it gets as text";
    info->copyright = "none";
    info->convention = CONVENTION;
    return 1;
}

EXPORT void ClosePlugin(void) {}

/* Two formats, enumerated again from the first after the last (which lacks the more-bit 16). */
EXPORT void RegisterAnimSaver(saverformatrecord *record) {
    static int next;
    record->formatid = next ? 32u : 31u;
    record->name = next ? "textpal" : "textrgb";
    record->flags = next ? 0u : 1u | 4u | 16u;
    next = !next;
}

static savestream Streams[4];

EXPORT void *BeginAnimStream(const char *name, int32_t width, int32_t height, int32_t flags, int32_t quality,
                             int32_t fps) {
    savestream *s = NULL;
    int i;
    for (i = 0; i < 4 && !s; i++)
        if (!Streams[i].file) s = &Streams[i];
    if (!s || !(s->file = fopen(name, "w"))) return NULL;
    s->width = width, s->height = height;
    fprintf(s->file, "begin %d %d %d %d %d\n", width, height, flags, quality, fps);
    return s;
}

EXPORT int WriteAnimFrame(void *handle, const framerecord *r) {
    savestream *s = handle;
    int32_t x, y;
    fprintf(s->file, "frame %d %d %d %d %d %d", r->rowlength, r->colorcount, r->transparentpen, r->delay,
            r->flags, r->formatid);
    for (y = 0; y < s->height; y++)
        for (x = 0; x < s->width; x++) {
            const unsigned char *row = (const unsigned char *)r->pixels + (size_t)y * (size_t)r->rowlength;
            uint32_t argb = r->palette ? r->palette[row[x]] : ((const uint32_t *)(const void *)row)[x];
            fprintf(s->file, " %08x", (unsigned)argb);
        }
    fputc('\n', s->file);
    return 1;
}

EXPORT void FinishAnimStream(void *handle) {
    savestream *s = handle;
    fputs("finish\n", s->file);
    fclose(s->file);
    s->file = NULL;
}

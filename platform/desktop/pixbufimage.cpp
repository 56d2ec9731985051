// The native image decoder over gdk-pixbuf's incremental loader, fed from the stream layer.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/desktop/nativeimage.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t FEEDSIZE = 64 * 1024;

struct pixbufloadinfo {
    int64_t limit;
    int32_t probe;
    int32_t width, height;  // announced by the loader, 0 before
    int32_t stopped;        // the loader was told to make nothing
};

// The loaders announce the size before they allocate anything. A size of 0 x 0 makes them stop there: a
// probe above the limit needs no more, and no picture above the limit is made.
void SizePrepared(GdkPixbufLoader *loader, gint width, gint height, gpointer data) {
    auto *info = static_cast<pixbufloadinfo *>(data);
    info->width = width;
    info->height = height;
    if (width < 1 || height < 1 || width > info->limit / height) {
        info->stopped = 1;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

// Feeds the whole stream; the loader's picture, or NULL when it could not make one. The picture belongs to
// the loader.
GdkPixbuf *Feed(GdkPixbufLoader *loader, streaminfo *stream, pixbufloadinfo *info, uint8_t *buffer) {
    bool ok = true;
    GError *error = nullptr;
    for (uint32_t n; ok && !info->stopped && (n = ReadStreamBytes(stream, buffer, FEEDSIZE)) > 0;)
        ok = gdk_pixbuf_loader_write(loader, buffer, n, &error);
    if (error) g_clear_error(&error);
    ok = gdk_pixbuf_loader_close(loader, &error) && ok;
    if (error) g_clear_error(&error);
    return ok && !info->stopped ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
}

bool IsPlainRGB(GdkPixbuf *pixbuf) {
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    return gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
           gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
           channels == (gdk_pixbuf_get_has_alpha(pixbuf) ? 4 : 3);
}

// Some loaders give every picture an alpha channel: it counts only when a pixel is not opaque.
bool UsesAlpha(GdkPixbuf *pixbuf) {
    if (!gdk_pixbuf_get_has_alpha(pixbuf)) return false;
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8 *rows = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (rows[ptrdiff_t(y) * stride + 4 * x + 3] != 255) return true;
    return false;
}

// Words 0xAARRGGBB; the alpha bytes are 0 unless alpha is set.
uint32_t *ConvertPixbuf(GdkPixbuf *pixbuf, bool alpha) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8 *rows = gdk_pixbuf_read_pixels(pixbuf);
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(w) * size_t(h) * 4, 0));
    if (!pixels) return nullptr;
    for (int y = 0; y < h; y++) {
        const guint8 *s = rows + ptrdiff_t(y) * stride;
        uint32_t *out = pixels + size_t(y) * size_t(w);
        for (int x = 0; x < w; x++, s += channels)
            out[x] = (alpha ? uint32_t(s[3]) << 24 : 0) | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    }
    return pixels;
}

}  // namespace

int DecodeNativeImage(streaminfo *stream, int probe, void **nativeimage, uint32_t **palette,
                      int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha,
                      int64_t pixellimit) {
    pixbufloadinfo info = {pixellimit, probe, 0, 0, 0};
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(FEEDSIZE, 0));
    GdkPixbufLoader *loader = buffer ? gdk_pixbuf_loader_new() : nullptr;
    if (!loader) {
        FreeMemory(buffer);
        return ERR_MEM;
    }
    g_signal_connect(loader, "size-prepared", G_CALLBACK(SizePrepared), &info);
    GdkPixbuf *pixbuf = Feed(loader, stream, &info, buffer);
    FreeMemory(buffer);
    int error = 0;
    int32_t w = info.width, h = info.height, hasalpha = 0;
    uint32_t *pixels = nullptr;
    if (pixbuf && IsPlainRGB(pixbuf)) {
        w = gdk_pixbuf_get_width(pixbuf);
        h = gdk_pixbuf_get_height(pixbuf);
        hasalpha = UsesAlpha(pixbuf);
        if (!probe && !(pixels = ConvertPixbuf(pixbuf, hasalpha))) error = ERR_MEM;
    } else if (!(probe && info.stopped && w > 0 && h > 0)) {
        error = ERR_LOADPICTURE2;
    }
    g_object_unref(loader);
    if (error) return error;
    if (!probe) *nativeimage = pixels;
    if (palette) *palette = nullptr;
    if (transparency) *transparency = -1;
    *width = w;
    *height = h;
    if (alpha) *alpha = hasalpha;
    return 0;
}

void FreeNativeImage(void *image) {
    FreeMemory(image);
}

uint32_t *GetNativeImagePixels(void *image) {
    return static_cast<uint32_t *>(image);
}

const nativedecoderfuncs NativeImageDecoder = {DecodeNativeImage, FreeNativeImage, GetNativeImagePixels};

}  // namespace qv

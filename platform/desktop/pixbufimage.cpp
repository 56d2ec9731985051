// The native image decoder over gdk-pixbuf's incremental loader, fed from the stream layer or from memory,
// and the native encoder over the codecs' PNG and JPEG writers.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/png.h"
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

// The picture's bytes: the rest of a stream, read through a buffer, or bytes in memory.
struct pixbufsourceinfo {
    streaminfo *stream;
    uint8_t *buffer;  // FEEDSIZE bytes for the stream
    const uint8_t *bytes;
    size_t size;
};

// The next piece of the source; its size, 0 at the end.
size_t NextPiece(pixbufsourceinfo *source, const uint8_t **piece) {
    if (source->stream) {
        *piece = source->buffer;
        return ReadStreamBytes(source->stream, source->buffer, FEEDSIZE);
    }
    size_t n = source->size < FEEDSIZE ? source->size : FEEDSIZE;
    *piece = source->bytes;
    source->bytes += n;
    source->size -= n;
    return n;
}

// Feeds the whole source; the loader's picture, or NULL when it could not make one. The picture belongs to
// the loader.
GdkPixbuf *Feed(GdkPixbufLoader *loader, pixbufsourceinfo *source, pixbufloadinfo *info) {
    bool ok = true;
    GError *error = nullptr;
    const uint8_t *piece = nullptr;
    for (size_t n; ok && !info->stopped && (n = NextPiece(source, &piece)) > 0;)
        ok = gdk_pixbuf_loader_write(loader, piece, n, &error);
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

// Words 0xAARRGGBB; the alpha bytes are 0 unless alpha is set. With plane, the alpha bytes go there
// instead and the top bytes stay 0.
void ConvertPixbuf(GdkPixbuf *pixbuf, bool alpha, uint32_t *pixels, uint8_t *plane) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8 *rows = gdk_pixbuf_read_pixels(pixbuf);
    bool merge = alpha && !plane;
    for (int y = 0; y < h; y++) {
        const guint8 *s = rows + ptrdiff_t(y) * stride;
        uint32_t *out = pixels + size_t(y) * size_t(w);
        for (int x = 0; x < w; x++, s += channels) {
            out[x] = (merge ? uint32_t(s[3]) << 24 : 0) | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
            if (alpha && plane) plane[size_t(y) * size_t(w) + size_t(x)] = s[3];
        }
    }
}

// What a decode made.
struct nativepictureinfo {
    int32_t width, height, alpha;
    uint32_t *pixels;
    uint8_t *plane;
};

// Decodes the source with gdk-pixbuf. wantplane: a separate alpha plane for a picture with alpha.
int DecodePixbuf(pixbufsourceinfo *source, int probe, int wantplane, int64_t pixellimit,
                 nativepictureinfo *out) {
    pixbufloadinfo info = {pixellimit, probe, 0, 0, 0};
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    if (!loader) return ERR_MEM;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(SizePrepared), &info);
    GdkPixbuf *pixbuf = Feed(loader, source, &info);
    int error = 0;
    nativepictureinfo made = {info.width, info.height, 0, nullptr, nullptr};
    if (pixbuf) {
        made.width = gdk_pixbuf_get_width(pixbuf);
        made.height = gdk_pixbuf_get_height(pixbuf);
        bool plain = IsPlainRGB(pixbuf);
        // Grey, paletted and other layouts are drawn: they count as pictures without alpha.
        made.alpha = plain && UsesAlpha(pixbuf);
        if (!probe) {
            size_t n = size_t(made.width) * size_t(made.height);
            made.pixels = static_cast<uint32_t *>(AllocateMemory(n * 4, 0));
            if (made.pixels && made.alpha && wantplane &&
                !(made.plane = static_cast<uint8_t *>(AllocateMemory(n, 0))))
                error = ERR_ALLOCALPHA;
            else if (!made.pixels)
                error = ERR_MEM;
            else if (plain)
                ConvertPixbuf(pixbuf, made.alpha, made.pixels, made.plane);
            else
                error = DrawImageToPixels(pixbuf, made.width, made.height, made.pixels);
        }
    } else if (!(probe && info.stopped && made.width > 0 && made.height > 0)) {
        error = ERR_LOADPICTURE2;
    }
    g_object_unref(loader);
    if (error) {
        FreeMemory(made.pixels);
        FreeMemory(made.plane);
        return error;
    }
    *out = made;
    return 0;
}

}  // namespace

int DecodeNativeImage(streaminfo *stream, int probe, void **nativeimage, uint32_t **palette,
                      int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha,
                      int64_t pixellimit) {
    pixbufsourceinfo source = {stream, static_cast<uint8_t *>(AllocateMemory(FEEDSIZE, 0)), nullptr, 0};
    if (!source.buffer) return ERR_MEM;
    nativepictureinfo made;
    int error = DecodePixbuf(&source, probe, 0, pixellimit, &made);
    FreeMemory(source.buffer);
    if (error) return error;
    if (!probe) *nativeimage = made.pixels;
    if (palette) *palette = nullptr;
    if (transparency) *transparency = -1;
    *width = made.width;
    *height = made.height;
    if (alpha) *alpha = made.alpha;
    return 0;
}

int DecodeNativeImageFromMemory(const void *bytes, size_t size, int probe, uint32_t **pixels, int32_t *width,
                                int32_t *height, int32_t *alpha, uint8_t **alphaplane, int64_t pixellimit) {
    if (!bytes && size) return ERR_COREFOUNDATION;
    pixbufsourceinfo source = {nullptr, nullptr, static_cast<const uint8_t *>(bytes), size};
    nativepictureinfo made;
    int error = DecodePixbuf(&source, probe, alphaplane != nullptr, pixellimit, &made);
    if (error) return error;
    if (!probe) *pixels = made.pixels;
    if (!probe && alphaplane) *alphaplane = made.plane;
    *width = made.width;
    *height = made.height;
    if (alpha) *alpha = made.alpha;
    return 0;
}

int DrawImageToPixels(GdkPixbuf *image, int32_t width, int32_t height, uint32_t *buffer) {
    int channels = gdk_pixbuf_get_n_channels(image), bits = gdk_pixbuf_get_bits_per_sample(image);
    bool hasalpha = gdk_pixbuf_get_has_alpha(image);
    int colours = channels - (hasalpha ? 1 : 0);
    if (gdk_pixbuf_get_colorspace(image) != GDK_COLORSPACE_RGB || bits != 8 || (colours != 1 && colours != 3))
        return ERR_LOADPICTURE2;
    int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    if (w > width) w = width;
    if (h > height) h = height;
    const guint8 *rows = gdk_pixbuf_read_pixels(image);
    for (int y = 0; y < h; y++) {
        const guint8 *s = rows + ptrdiff_t(y) * stride;
        uint32_t *out = buffer + size_t(y) * size_t(width);
        for (int x = 0; x < w; x++, s += channels) {
            uint32_t a = hasalpha ? s[channels - 1] : 255, word = 0;
            for (int c = 0; c < 3; c++)
                word = word << 8 | (uint32_t(s[colours == 3 ? c : 0]) * a + 127) / 255;
            out[x] = word;
        }
    }
    return 0;
}

namespace {

// A growing memory block behind a codecstream, for the encoder's memory destination. The writers close
// their stream; the block stays the encoder's until it hands it out.
struct memorysinkinfo {
    uint8_t *data;
    size_t size, capacity;
};

int SinkWrite(void *handle, const void *buffer, int count) {
    auto *sink = static_cast<memorysinkinfo *>(handle);
    if (count <= 0) return 0;
    if (sink->capacity - sink->size < size_t(count)) {
        size_t capacity = sink->capacity ? sink->capacity : 4096;
        while (capacity - sink->size < size_t(count))
            capacity *= 2;
        auto *grown = static_cast<uint8_t *>(AllocateMemory(capacity, 0));
        if (!grown) return 0;
        if (sink->size) memcpy(grown, sink->data, sink->size);
        FreeMemory(sink->data);
        sink->data = grown;
        sink->capacity = capacity;
    }
    memcpy(sink->data + sink->size, buffer, size_t(count));
    sink->size += size_t(count);
    return count;
}

int SinkRead(void *, void *, int) {
    return -1;
}
int64_t SinkSeek(void *, int64_t, int) {
    return -1;
}
int64_t SinkSize(void *handle) {
    return int64_t(static_cast<memorysinkinfo *>(handle)->size);
}
int SinkClose(void *) {
    return 0;
}

const codecstreamops MemorySinkOps = {SinkRead, SinkWrite, SinkSeek, SinkSize, SinkClose};

// Reverses the byte order of each pixel word in place.
void ReversePixelBytes(uint32_t *pixels, int32_t width, int32_t height, int32_t bytesperrow) {
    for (int32_t y = 0; y < height; y++) {
        auto *row =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + ptrdiff_t(y) * bytesperrow);
        for (int32_t x = 0; x < width; x++)
            row[x] = __builtin_bswap32(row[x]);
    }
}

// Writes the pixels (words in the machine's order, or bytes A, R, G, B with bytesorder) into the stream,
// which it closes. 0, ERR_MEM or the type's error.
int WriteEncoded(codecstream *stream, const uint32_t *pixels, int32_t width, int32_t height,
                 int32_t bytesperrow, int32_t type, int32_t alpha, int32_t quality, int32_t byteorder) {
    int failed = type == NATIVEIMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG;
    int error = 0;
    if (type == NATIVEIMAGE_PNG) {
        // The PNG writer takes words: bytes A, R, G, B are turned into a copy of that order first.
        uint32_t *copy = nullptr;
        if (byteorder) {
            copy = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
            if (!copy) {
                DiscardCodecStream(stream);
                return ERR_MEM;
            }
            for (int32_t y = 0; y < height; y++)
                memcpy(copy + size_t(y) * size_t(width),
                       reinterpret_cast<const uint8_t *>(pixels) + ptrdiff_t(y) * bytesperrow,
                       size_t(width) * 4);
            ReversePixelBytes(copy, width, height, width * 4);
        }
        pngwriteinfo job = {
            nullptr, copy ? copy : pixels, copy ? width * 4 : bytesperrow, width, height, alpha ? 1 : 0, 0};
        error = WritePNGStream(stream, &job);
        FreeMemory(copy);
    } else {
        jpegencodeinfo job{};
        job.pixels = pixels;
        job.stride = bytesperrow;
        job.width = width;
        job.height = height;
        job.quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
        job.byteorder = byteorder;
        EncodeJPEG(&job);
        error = job.error;
        if (!error && !WriteCodecAll(stream, job.data, job.size)) error = failed;
        FreeJPEGBuffer(job.result);
        int closed = error ? DiscardCodecStream(stream) : CloseCodecStream(stream);
        if (!error) error = closed;
    }
    return error == 0 || error == ERR_MEM ? error : failed;
}

}  // namespace

int EncodeNativeImage(const char *filename, uint32_t *pixels, int32_t width, int32_t height,
                      int32_t bytesperrow, int32_t type, int32_t alpha, int32_t quality, int32_t prepared,
                      uint8_t **data, size_t *size) {
    int failed = type == NATIVEIMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG;
    if (!pixels || width < 1 || height < 1 || bytesperrow < int64_t(width) * 4) return failed;
    memorysinkinfo sink = {nullptr, 0, 0};
    codecstream *stream;
    if (filename) {
        if (!(stream = OpenCodecFile(filename, STREAM_WRITE | STREAM_REPLACE, nullptr))) return failed;
    } else {
        stream = static_cast<codecstream *>(AllocateMemory(sizeof(codecstream), 1));
        if (!stream) return ERR_MEM;
        stream->ops = &MemorySinkOps;
        stream->handle = &sink;
    }
    int error = WriteEncoded(stream, pixels, width, height, bytesperrow, type, alpha, quality, prepared);
    // Callers that pass words find bytes A, R, G, B afterwards, as they would had the encoder read them so.
    if (!prepared) ReversePixelBytes(pixels, width, height, bytesperrow);
    if (error || filename) {
        FreeMemory(sink.data);
        return error;
    }
    *data = sink.data;
    *size = sink.size;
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

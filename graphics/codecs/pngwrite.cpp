// Writing 8-bit RGB and RGBA PNG files with libpng, through the codec stream.
#include <climits>
#include <cstring>

#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/png.h"
#include "graphics/codecs/pngerror.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

struct pngwritejob {
    png_structp png;
    png_infop info;
    codecstream *stream;
    const pngwriteinfo *job;
    uint8_t *row;        // freed when libpng jumps back
    int32_t shortwrite;  // the stream took fewer bytes than it was given (a full disk)
};

void WritePNGData(png_structp png, png_bytep data, size_t length) {
    auto *w = static_cast<pngwritejob *>(png_get_io_ptr(png));
    if (length > INT_MAX || !WriteCodecAll(w->stream, data, int(length))) {
        w->shortwrite = 1;
        png_error(png, "Write error!");
    }
}

// The stream's close writes out what is buffered and reports a failure then.
void FlushPNGData(png_structp) {}

void PackRow(const uint8_t *source, uint8_t *row, int32_t width, bool rgba) {
    const auto *words = reinterpret_cast<const uint32_t *>(source);
    for (int32_t x = 0; x < width; x++) {
        uint32_t c = words[x];
        *row++ = uint8_t(c >> 16);
        *row++ = uint8_t(c >> 8);
        *row++ = uint8_t(c);
        if (rgba) *row++ = uint8_t(c >> 24);
    }
}

// Everything from the header to the end of the file; a libpng error jumps back here. Holds no C++ objects;
// what the jump needs lives in the job. The caller destroys the structures and closes the stream.
int RunWriter(pngwritejob *w) {
    png_structp png = w->png;
    const pngwriteinfo *job = w->job;
    if (setjmp(png_jmpbuf(png))) {
        FreeMemory(w->row);
        w->row = nullptr;
        return w->shortwrite ? ERR_WRITE : ERR_MEM;
    }
    png_set_write_fn(png, w, WritePNGData, FlushPNGData);
    bool rgba = job->alpha != 0;
    png_set_IHDR(png, w->info, png_uint_32(job->width), png_uint_32(job->height), 8,
                 rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, w->info);
    w->row = static_cast<uint8_t *>(AllocateMemory(size_t(job->width) * 4, 0));
    if (!w->row) return ERR_MEM;
    const auto *source = static_cast<const uint8_t *>(job->pixels);
    for (int32_t y = 0; y < job->height; y++, source += job->stride) {
        PackRow(source, w->row, job->width, rgba);
        png_write_row(png, w->row);
    }
    png_write_end(png, nullptr);
    FreeMemory(w->row);
    w->row = nullptr;
    return 0;
}

}  // namespace

int WritePNGStream(codecstream *stream, pngwriteinfo *job) {
    pngwritejob w;
    memset(&w, 0, sizeof w);
    w.stream = stream;
    w.job = job;
    int error = ERR_MEM;
    if (job->pixels && job->width > 0 && job->height > 0) {
        w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorExit, PNGWarning);
        if (w.png) w.info = png_create_info_struct(w.png);
        if (w.info) error = RunWriter(&w);
        png_destroy_write_struct(w.png ? &w.png : nullptr, w.info ? &w.info : nullptr);
    }
    int closed = error ? DiscardCodecStream(stream) : CloseCodecStream(stream);
    job->error = error ? error : closed;
    return job->error;
}

int WritePNG(pngwriteinfo *job) {
    codecstream *stream = OpenCodecFile(job->filename, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, nullptr);
    if (!stream) {
        SetErrorString(job->filename);
        job->error = ERR_WRITEFILE;
        return job->error;
    }
    return WritePNGStream(stream, job);
}

}  // namespace qv

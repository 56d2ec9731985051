// Decoding JPEG files with libjpeg, read through the codec stream.
#include <jerror.h>

#include <bit>
#include <cstring>
#include <utility>

#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/jpegerror.h"
#include "graphics/codecs/picturelimit.h"
#include "graphics/codecs/pictureprobe.h"
#include "graphics/kernels/pixelkernels.h"
#include "graphics/kernels/quarterturn.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr size_t INPUTBUFFERSIZE = 4096;
// A progressive file is decoded scan by scan; thousands of tiny crafted scans would take ages.
constexpr int MAXSCANS = 500;

struct jpegsourceinfo {
    jpeg_source_mgr pub;
    codecstream *stream;
    JOCTET *buffer;
    int32_t startoffile;  // nothing has been read yet
};

struct jpegdecodejob {
    jpeg_decompress_struct cinfo;
    jpegerrorinfo error;
    jpeg_progress_mgr progress;
    codecstream *stream;
    int32_t probe;
    int32_t created;  // cinfo must be destroyed
    int32_t width, height;
    uint32_t *pixels;  // freed when a library error jumps back
};

const JOCTET FakeEndOfImage[2] = {0xFF, JPEG_EOI};

jpegsourceinfo *Source(j_decompress_ptr cinfo) {
    return reinterpret_cast<jpegsourceinfo *>(cinfo->src);
}

void JPEGInitSource(j_decompress_ptr cinfo) {
    Source(cinfo)->startoffile = 1;
}

// An empty file is an error; a file that ends early gets an end-of-image marker, and the library finishes
// the picture with what it has.
boolean JPEGFillInputBuffer(j_decompress_ptr cinfo) {
    jpegsourceinfo *src = Source(cinfo);
    int n = ReadCodecBytes(src->stream, src->buffer, int(INPUTBUFFERSIZE));
    if (n > 0) {
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = size_t(n);
        src->startoffile = 0;
        return TRUE;
    }
    if (src->startoffile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = FakeEndOfImage;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
}

void JPEGSkipInputData(j_decompress_ptr cinfo, long count) {
    jpegsourceinfo *src = Source(cinfo);
    if (count <= 0) return;
    size_t n = size_t(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        JPEGFillInputBuffer(cinfo);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

void JPEGTermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, codecstream *stream) {
    auto alloc = cinfo->mem->alloc_small;
    auto common = reinterpret_cast<j_common_ptr>(cinfo);
    auto *src = static_cast<jpegsourceinfo *>(alloc(common, JPOOL_PERMANENT, sizeof(jpegsourceinfo)));
    src->buffer = static_cast<JOCTET *>(alloc(common, JPOOL_PERMANENT, INPUTBUFFERSIZE));
    src->stream = stream;
    src->startoffile = 1;
    src->pub.init_source = JPEGInitSource;
    src->pub.fill_input_buffer = JPEGFillInputBuffer;
    src->pub.skip_input_data = JPEGSkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = JPEGTermSource;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    cinfo->src = &src->pub;
}

void JPEGProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAXSCANS) {
        cinfo->err->msg_code = JERR_NOT_COMPILED;
        cinfo->err->error_exit(cinfo);
    }
}

bool HasAdobeMarker(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 14 && m->data_length >= 12 && memcmp(m->data, "Adobe", 5) == 0)
            return true;
    return false;
}

// Adobe writes CMYK inverted.
void ConvertCMYK(const JSAMPLE *s, uint32_t *out, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; x++, s += 4) {
        uint32_t c = s[0], m = s[1], y = s[2], k = s[3];
        if (inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        uint32_t r = (255 - c) * (255 - k) / 255, g = (255 - m) * (255 - k) / 255,
                 b = (255 - y) * (255 - k) / 255;
        out[x] = r << 16 | g << 8 | b;
    }
}

// libjpeg-turbo writes colour pictures straight into the words; its filler byte becomes the alpha 0. Kept
// out of the function that saves the jump point, which the compiler optimises little.
constexpr J_COLOR_SPACE WORDCOLORSPACE =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
constexpr uint32_t ROWBATCH = 16;

// Eight words at a time while the rows are still in the cache.
void ClearAlphaBytes(uint32_t *p, size_t count) {
    using eightwords = uint32_t __attribute__((vector_size(32)));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        eightwords v;
        memcpy(&v, p + i, sizeof v);
        v &= 0x00FFFFFF;
        memcpy(p + i, &v, sizeof v);
    }
    for (; i < count; i++)
        p[i] &= 0x00FFFFFF;
}

[[gnu::noinline]] void ReadWordRows(j_decompress_ptr cinfo, uint32_t *pixels) {
    uint32_t width = cinfo->output_width;
    JSAMPROW rows[ROWBATCH];
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t first = cinfo->output_scanline, n = cinfo->output_height - first;
        if (n > ROWBATCH) n = ROWBATCH;
        for (uint32_t i = 0; i < n; i++)
            rows[i] = reinterpret_cast<JSAMPROW>(pixels + size_t(first + i) * width);
        uint32_t got = jpeg_read_scanlines(cinfo, rows, n);
        if (got == 0) return;
        ClearAlphaBytes(pixels + size_t(first) * width, size_t(got) * width);
    }
}

[[gnu::noinline]] void ReadCMYKRows(j_decompress_ptr cinfo, uint32_t *pixels, bool inverted) {
    uint32_t width = cinfo->output_width;
    JSAMPARRAY row =
        cinfo->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, width * 4, 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t *out = pixels + size_t(cinfo->output_scanline) * width;
        if (jpeg_read_scanlines(cinfo, row, 1) != 1) return;
        ConvertCMYK(row[0], out, width, inverted);
    }
}

// Everything from the library's first call to its last; a fatal library error jumps back here. Holds no
// C++ objects; what the jump needs lives in the job.
int RunDecoder(jpegdecodejob *job) {
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = InitJPEGErrors(&job->error);
    if (setjmp(job->error.jump)) {
        if (job->created) jpeg_destroy_decompress(cinfo);
        job->created = 0;
        FreeMemory(job->pixels);
        job->pixels = nullptr;
        return ERR_LOADPICTURE2;
    }
    jpeg_create_decompress(cinfo);
    job->created = 1;
    InstallSource(cinfo, job->stream);
    jpeg_save_markers(cinfo, JPEG_APP0 + 14, 256);
    jpeg_read_header(cinfo, TRUE);
    bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : WORDCOLORSPACE;
    job->width = int32_t(cinfo->image_width);
    job->height = int32_t(cinfo->image_height);
    if (job->probe || !PictureSizeAllowed(job->width, job->height)) {
        jpeg_destroy_decompress(cinfo);
        job->created = 0;
        return job->probe ? 0 : ERR_LOADPICTURE2;
    }
    job->progress.progress_monitor = JPEGProgress;
    cinfo->progress = &job->progress;
    jpeg_start_decompress(cinfo);
    bool inverted = cmyk && HasAdobeMarker(cinfo);
    uint32_t width = cinfo->output_width;
    job->pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * cinfo->output_height * 4, 0));
    if (!job->pixels) {
        jpeg_destroy_decompress(cinfo);
        job->created = 0;
        return ERR_MEM;
    }
    if (cmyk)
        ReadCMYKRows(cinfo, job->pixels, inverted);
    else
        ReadWordRows(cinfo, job->pixels);
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    job->created = 0;
    return 0;
}

void Flip(uint32_t *pixels, int32_t width, int32_t height, int32_t horizontal) {
    flipjobinfo job = {};
    job.pixels = pixels;
    job.width = width;
    job.height = height;
    job.stride = width;
    job.horizontal = horizontal;
    job.bytesperpixel = 4;
    FlipPixels(&job);
}

// Turns a picture upright by its EXIF orientation: mirrors in place, quarter turns into a new buffer.
// 0 or ERR_MEM (the picture is then still the caller's).
int OrientPixels(uint32_t **pixels, int32_t *width, int32_t *height, int32_t orientation) {
    int32_t w = *width, h = *height;
    if (orientation == 2 || orientation == 3) Flip(*pixels, w, h, 1);
    if (orientation == 3 || orientation == 4) Flip(*pixels, w, h, 0);
    if (!OrientationTurns(orientation)) return 0;
    auto *turned = static_cast<uint32_t *>(AllocateMemory(size_t(w) * size_t(h) * 4, 0));
    if (!turned) return ERR_MEM;
    quarterturninfo job = {};
    job.sourcepixels = *pixels;
    job.targetpixels = turned;
    job.sourcewidth = w;
    job.sourceheight = h;
    job.sourcerowlength = w;
    job.targetwidth = h;
    job.targetheight = w;
    job.targetrowlength = h;
    job.bytesperpixel = 4;
    // 6 is a clockwise turn and 8 a counter-clockwise one; 5 and 7 are those turns mirrored.
    job.direction = orientation == 5 || orientation == 6 ? 2 : 1;
    RotateQuarter(&job);
    if (orientation == 5 || orientation == 7) Flip(turned, h, w, 1);
    FreeMemory(*pixels);
    *pixels = turned;
    *width = h;
    *height = w;
    return 0;
}

}  // namespace

int DecodeJPEG(codecstream *stream, int probe, int32_t orientation, int32_t *width, int32_t *height,
               uint32_t **pixels) {
    jpegdecodejob job;
    memset(&job, 0, sizeof job);
    job.stream = stream;
    job.probe = probe;
    int error = RunDecoder(&job);
    if (error) return error;
    int32_t w = job.width, h = job.height;
    uint32_t *decoded = job.pixels;
    if (probe) {
        if (OrientationTurns(orientation)) std::swap(w, h);
    } else {
        error = OrientPixels(&decoded, &w, &h, orientation);
        if (error) {
            FreeMemory(decoded);
            return error;
        }
        *pixels = decoded;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

}  // namespace qv

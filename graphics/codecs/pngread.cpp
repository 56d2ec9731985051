// Reading PNG files with libpng, through the codec stream.
#include <bit>
#include <climits>
#include <cstring>

#include "graphics/codecs/picturelimit.h"
#include "graphics/codecs/png.h"
#include "graphics/codecs/pngerror.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

struct pngreadjob {
    png_structp png;
    png_infop info, endinfo;
    codecstream *stream;
    int32_t probe;
    uint32_t *pixels;  // freed when libpng jumps back
    // Results:
    int32_t width, height, alpha;
};

constexpr bool LITTLEENDIAN = std::endian::native == std::endian::little;

// Exactly length bytes, or a libpng error.
void ReadPNGData(png_structp png, png_bytep data, size_t length) {
    auto *stream = static_cast<codecstream *>(png_get_io_ptr(png));
    while (length > 0) {
        int n = ReadCodecBytes(stream, data, length > INT_MAX ? INT_MAX : int(length));
        if (n <= 0) png_error(png, "Read error!");
        data += n;
        length -= size_t(n);
    }
}

// Every picture becomes 8-bit samples laid out as the words 0xAARRGGBB in the machine's order, a filler
// byte 0 standing in for the alpha of pictures without it. true when the words carry alpha.
bool AskForWords(png_structp png, png_infop info) {
    int depth = png_get_bit_depth(png, info), colourtype = png_get_color_type(png, info);
    bool alpha = (colourtype & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (colourtype == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourtype == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colourtype == PNG_COLOR_TYPE_GRAY || colourtype == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (LITTLEENDIAN) png_set_bgr(png);
    if (!alpha) png_set_filler(png, 0, LITTLEENDIAN ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    if (alpha && !LITTLEENDIAN) png_set_swap_alpha(png);
    return alpha;
}

// Straight into the picture: libpng merges the passes of an interlaced one into the rows already read. Kept
// out of the function that saves the jump point, which the compiler optimises little.
[[gnu::noinline]] void ReadRows(png_structp png, uint32_t *pixels, png_uint_32 width, png_uint_32 height,
                                int passes) {
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < height; y++)
            png_read_row(png, reinterpret_cast<png_bytep>(pixels + size_t(y) * width), nullptr);
}

// Everything from png_read_info to png_read_end; a libpng error jumps back here. Holds no C++ objects; what
// the jump needs lives in the job. The caller destroys the structures.
int RunReader(pngreadjob *job) {
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png))) {
        FreeMemory(job->pixels);
        job->pixels = nullptr;
        return ERR_LOADPICTURE2;
    }
    png_set_read_fn(png, job->stream, ReadPNGData);
    // Only tRNS of the ancillary chunks counts; the others are skipped unread, so that a crafted text or
    // profile chunk cannot make libpng allocate or inflate anything.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, reinterpret_cast<png_const_bytep>("tRNS"),
                                1);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    bool alpha = AskForWords(png, info);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != size_t(width) * 4)
        return ERR_LOADPICTURE2;
    job->width = int32_t(width);
    job->height = int32_t(height);
    job->alpha = alpha;
    if (job->probe) return 0;
    if (!PictureSizeAllowed(width, height)) return ERR_LOADPICTURE2;
    job->pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * height * 4, 0));
    if (!job->pixels) return ERR_MEM;
    ReadRows(png, job->pixels, width, height, passes);
    png_read_end(png, job->endinfo);
    return 0;
}

}  // namespace

int ReadPNG(codecstream *stream, int probe, int32_t *width, int32_t *height, uint32_t **pixels,
            int32_t *alpha) {
    pngreadjob job;
    memset(&job, 0, sizeof job);
    job.stream = stream;
    job.probe = probe;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGErrorExit, PNGWarning);
    if (job.png) job.info = png_create_info_struct(job.png);
    if (job.info) job.endinfo = png_create_info_struct(job.png);
    int error = job.endinfo ? RunReader(&job) : ERR_MEM;
    png_destroy_read_struct(job.png ? &job.png : nullptr, job.info ? &job.info : nullptr,
                            job.endinfo ? &job.endinfo : nullptr);
    if (error) return error;
    if (!probe) *pixels = job.pixels;
    if (width) *width = job.width;
    if (height) *height = job.height;
    if (alpha) *alpha = job.alpha;
    return 0;
}

}  // namespace qv

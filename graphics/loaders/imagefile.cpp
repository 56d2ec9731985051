/*
 * Turns 32-bit pixel arrays into picture files. WriteImageFile picks a writer by format: BMP is
 * laid out here, JPEG and GIF are encoded by their codecs and stored from here, PNG and ILBM are
 * handed on, and other format ids go to an enabled saver plug-in that lists them. SaveBitMap first
 * converts a bitmap to such an array and then takes the same path. GIF, and plug-ins that take no
 * ARGB, get palette indices from Quantise. The writers only borrow the pixels; whoever made the
 * array frees it.
 */
#include "graphics/loaders/imagefile.h"

#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/gifwriter.h"
#include "graphics/codecs/ilbm.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/codecs/png.h"
#include "graphics/kernels/pixelexport.h"
#include "graphics/kernels/quantize.h"
#include "graphics/transform/transform.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// The 14-byte file header plus the 40-byte information header; there is no palette, so the pixels
// follow directly.
constexpr uint32_t BMPHEADER = 54;

// Opens name for writing with file adapters allowed; NULL after recording the name.
streaminfo *OpenOutput(const char *name) {
    streaminfo *stream = OpenFileStream(name, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, nullptr);
    if (!stream) SetErrorString(name);
    return stream;
}

// Ends a write with a single result: an earlier error discards the stream and is returned
// unchanged, otherwise a close that fails becomes ERR_CLOSEFILE.
int CloseOutput(streaminfo *stream, int error) {
    if (error) {
        DiscardFileStream(stream);
        return error;
    }
    return CloseFileStream(stream) ? 0 : ERR_CLOSEFILE;
}

int WriteBMP(const uint32_t *pixels, int32_t width, int32_t height, const char *name) {
    // BMP rows are padded to a multiple of 4 bytes, and width % 4 happens to be the padding
    // needed: width 5 gives 15 + 1 = 16, width 6 gives 18 + 2 = 20. The sum is done in 64 bits so
    // that the check below sees the true size.
    const uint64_t rowsize = 3 * uint64_t(width) + uint64_t(width) % 4;
    const uint64_t filesize = rowsize * uint64_t(height) + BMPHEADER;
    // The header keeps the size in 32 bits: a larger picture cannot be described.
    if (filesize > 0xFFFFFFFFu) return ERR_OUTOFRANGE;
    // Allocated before the file is opened, so running out of memory leaves an existing file of
    // that name alone. The pixel loop does not write the padding bytes; they keep what the
    // allocation put there.
    auto *row = static_cast<uint8_t *>(AllocateMemory(rowsize, 1));
    if (!row) return ERR_MEM;
    streaminfo *stream = OpenOutput(name);
    if (!stream) {
        FreeMemory(row);
        return ERR_WRITEFILE;
    }
    int error = 0;
    if (WriteStreamBytes(stream, "BM", 2) != 2) error = ERR_WRITE;
    if (!error) {
        WriteStreamLE32(stream, uint32_t(filesize));
        WriteStreamLE32(stream, 0);
        WriteStreamLE32(stream, BMPHEADER);
        WriteStreamLE32(stream, 40);
        WriteStreamLE32(stream, uint32_t(width));
        WriteStreamLE32(stream, uint32_t(height));
        WriteStreamLE16(stream, 1);
        WriteStreamLE16(stream, 24);
        // The remaining fields: compression (0, none), image size (may be 0 for uncompressed
        // data), two resolutions and two palette counts.
        for (int i = 0; i < 6; i++)
            WriteStreamLE32(stream, 0);
        // A header that did not all get out leaves the position short of the pixels' offset.
        if (SeekFileStream(stream, 0, 0) != BMPHEADER) error = ERR_MEM;
    }
    // A positive height in the header means rows are stored bottom up, so the last picture row
    // goes out first. Each pixel is stored as blue, green, red; its alpha byte is dropped.
    for (int32_t y = height - 1; !error && y >= 0; y--) {
        const uint32_t *source = pixels + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++) {
            row[3 * x] = uint8_t(source[x]);
            row[3 * x + 1] = uint8_t(source[x] >> 8);
            row[3 * x + 2] = uint8_t(source[x] >> 16);
        }
        if (WriteStreamBytes(stream, row, uint32_t(rowsize)) != rowsize) error = ERR_WRITE;
    }
    FreeMemory(row);
    return CloseOutput(stream, error);
}

int WriteJPEGFile(const uint32_t *pixels, int32_t width, int32_t height, const char *name, int32_t quality) {
    streaminfo *stream = OpenOutput(name);
    if (!stream) return ERR_WRITEFILE;
    jpegencodeinfo job{};
    job.pixels = pixels;
    job.stride = width * 4;
    job.width = width;
    job.height = height;
    // ParseSaveOptions passes numbers on without limiting them, so the range is enforced here: -5
    // becomes 0 and 250 becomes 100.
    job.quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    EncodeJPEG(&job);
    int error = job.error;
    if (!error && WriteStreamBytes(stream, job.data, uint32_t(job.size)) != uint32_t(job.size))
        error = ERR_WRITE;
    FreeJPEGBuffer(job.result);
    return CloseOutput(stream, error);
}

}  // namespace

int Quantise(const uint32_t *pixels, int32_t width, int32_t height, int32_t colours, int32_t transparent,
             int32_t dither, uint8_t *indices, uint32_t *palette, int32_t *count, int32_t *pen,
             int32_t reservepen) {
    // The count goes in as the limit, clamped to 1-256 so that it fits the caller's 256-word
    // palette, and is handed on by address; callers read it afterwards as the number of palette
    // entries.
    quantizeinfo job{};
    job.reservepen = reservepen;
    *count = colours < 1 ? 1 : colours > 256 ? 256 : colours;
    job.pixels = pixels;
    job.format = 10;
    job.bytesperpixel = 4;
    job.width = width;
    job.height = height;
    job.rowlength = width;
    job.indexes = indices;
    job.palette = palette;
    job.colourcount = count;
    job.transparent = transparent;
    job.dither = dither;
    QuantizePalette(&job);
    *pen = job.transparentpen;
    return job.success ? 0 : ERR_MEM;
}

namespace {

int WriteGIFFile(const uint32_t *pixels, int32_t width, int32_t height, const char *name, int32_t transparent,
                 int32_t colours, int32_t dither) {
    auto *indices = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 0));
    if (!indices) return ERR_MEM;
    uint32_t palette[256];
    int32_t count, pen;
    int error = Quantise(pixels, width, height, colours, transparent, dither, indices, palette, &count, &pen);
    gifwriterinfo *writer = nullptr;
    if (!error) error = CreateGIFWriter(name, width, height, &writer);
    if (!error) {
        error = WriteGIFFrame(writer, indices, width, height, 0, palette, count, pen, 0, 0);
        // The writer is closed even after a failed frame, because it was created successfully; the
        // first error is the one returned.
        int closed = CloseGIFWriter(writer);
        if (!error) error = closed;
    }
    FreeMemory(indices);
    return error;
}

// The first enabled picture saver that lists the format, and its record of the format.
const saverformatrecord *FindSaver(int32_t format, saveimagefunc *saver) {
    for (loaderentryinfo *node = *GetLoadedPluginList(); node; node = node->next) {
        const plugininfo *plugin = node->plugin;
        if (plugin->disabled || !(plugin->capabilities & PLUGINCAPS_SAVEIMAGE) ||
            !plugin->imagesaverformats || !plugin->SaveImage)
            continue;
        // The list carries no count: it ends at a record whose flags, id and name are all zero, so
        // a record with any one of them set is still examined.
        for (const saverformatrecord *entry = plugin->imagesaverformats;
             entry->flags || entry->formatid || entry->name; entry++) {
            if (int32_t(entry->formatid) != format) continue;
            *saver = reinterpret_cast<saveimagefunc>(plugin->SaveImage);
            return entry;
        }
    }
    return nullptr;
}

int SaveThroughPlugin(int32_t format, const uint32_t *pixels, int32_t width, int32_t height, const char *name,
                      int32_t transparent, int32_t hasalpha, int32_t quality, int32_t colours,
                      int32_t dither) {
    saveimagefunc saver = nullptr;
    const saverformatrecord *entry = FindSaver(format, &saver);
    if (!entry) return ERR_UNKNOWNIMGOUT;
    saveimageinfo request{};
    request.width = width;
    request.height = height;
    request.quality = quality;
    request.format = format;
    request.transparentindex = -1;
    uint8_t *indices = nullptr;
    // The plug-in is handed all 256 entries: those after the picture's colours are black, not stack bytes.
    uint32_t palette[256] = {};
    if (entry->flags & 1) {
        request.pixels = pixels;
        request.bytesperrow = width * 4;
        // Alpha is announced only if the caller wants it kept and the saver declares that it takes
        // it; otherwise transparency stays 0, though the array still holds its alpha bytes.
        if (hasalpha && (entry->flags & 4)) request.transparency = 1;
    } else {
        indices = static_cast<uint8_t *>(AllocateMemory(size_t(width) * size_t(height), 0));
        if (!indices) return ERR_MEM;
        int32_t count, pen;
        int error =
            Quantise(pixels, width, height, colours, transparent, dither, indices, palette, &count, &pen);
        if (error) {
            FreeMemory(indices);
            return error;
        }
        request.pixels = indices;
        request.palette = palette;
        request.bytesperrow = width;
        request.quantised = 1;
        request.colours = count;
        request.transparentindex = pen;
        if (pen >= 0) request.transparency = 2;
    }
    // The palette and request are on this stack frame and the indices are freed next, so a saver
    // must be done with them when it returns. On the ARGB path indices is still NULL.
    int saved = saver(name, &request);
    FreeMemory(indices);
    return saved ? 0 : ERR_SAVEIMAGE;
}

}  // namespace

int WriteImageFile(int32_t format, const uint32_t *pixels, int32_t width, int32_t height, const char *name,
                   int32_t transparent, int32_t hasalpha, int32_t quality, int32_t colours, int32_t dither) {
    // Checked before a writer is chosen, so those below need no handling of their own for an empty
    // picture.
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    switch (format) {
        case IMGFMT_BMP:
            return WriteBMP(pixels, width, height, name);
        case IMGFMT_PNG:
            return WritePNGImage(name, pixels, width, height, hasalpha);
        case IMGFMT_JPEG:
            return WriteJPEGFile(pixels, width, height, name, quality);
        case IMGFMT_GIF:
            return WriteGIFFile(pixels, width, height, name, transparent, colours, dither);
        case IMGFMT_ILBM:
            return WriteILBM(name, pixels, width, height);
        default:
            return SaveThroughPlugin(format, pixels, width, height, name, transparent, hasalpha, quality,
                                     colours, dither);
    }
}

int SaveBitMap(int32_t format, bitmapinfo *bitmap, int32_t width, int32_t height, const char *name,
               bitmapinfo *mask, int32_t transparent, bitmapinfo *alpha, int32_t quality, int32_t colours,
               int32_t dither, int32_t usereader) {
    uint32_t *pixels = nullptr;
    int32_t hasalpha = alpha != nullptr;
    if (usereader) {
        // hasalpha goes in by address, so the reader's answer replaces the guess made from the
        // alpha argument; mask and alpha do not shape the pixels on this path.
        int error = ReadBitmapPixels(bitmap, 0, 0, width, height, &hasalpha, &pixels);
        if (error) return error;
    } else {
        pixels = ExportBitMapARGB(bitmap, 0, 0, width, height, mask, alpha, transparent, 0, 0);
        if (!pixels) return ERR_MEM;
    }
    int error =
        WriteImageFile(format, pixels, width, height, name, transparent, hasalpha, quality, colours, dither);
    FreeMemory(pixels);
    return error;
}

int WritePNGImage(const char *name, const uint32_t *pixels, int32_t width, int32_t height, int32_t hasalpha) {
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    pngwriteinfo job{};
    job.filename = name;
    job.pixels = pixels;
    job.stride = width * 4;
    job.width = width;
    job.height = height;
    job.alpha = hasalpha;
    int error = WritePNG(&job);
    if (error) SetErrorString(name);
    return error;
}

void ParseSaveOptions(vmstateinfo *vm, int index, int32_t *quality, int32_t *colours, int32_t *dither) {
    // Nothing is touched unless index is the last argument, so callers set their defaults first,
    // as SaveSnapshot does with 90, 256 and 0.
    if (GetStackTop(vm) != index) return;
    if (GetValueType(vm, index) != VT_TABLE) {
        *quality = int32_t(GetOptionalNumberArg(vm, index, 90));
        return;
    }
    // The readers raise their own errors.
    int found;
    GetTableFieldInt(vm, index, "quality", quality, &found);
    GetTableFieldInt(vm, index, "colors", colours, &found);
    GetTableFieldInt(vm, index, "dither", dither, &found);
}

uint32_t MixColors(uint32_t colour1, uint32_t colour2, int32_t weight) {
    uint32_t result = 0;
    // The shift rounds down, also for a negative difference: from 200 to 100 at weight 128, -12800
    // >> 8 is -50 and the result is 150. Weight 0 gives colour1 and 256 gives colour2; outside
    // that range a channel can wrap in the byte mask, as nothing clamps it.
    for (int shift = 0; shift <= 16; shift += 8) {
        int64_t c1 = (colour1 >> shift) & 0xFF, c2 = (colour2 >> shift) & 0xFF;
        // In 64 bits: a script's weight times 255 overflows an int.
        int64_t c = c1 + (((c2 - c1) * weight) >> 8);
        result |= (uint32_t(c) & 0xFF) << shift;
    }
    return result;
}

}  // namespace qv

/*
 * Turns a picture file into pixels, or only its size, by trying decoders in stages that share one
 * pictureloadinfo record. A probe first asks the header alone; otherwise, or when that fails, the
 * leading bytes choose a built-in decoder, and if it fails the platform's decoder gets the same
 * file. Each stage reads from the start, so Rewind runs between them. Results collect in the
 * record and reach the caller's outputs mostly at the end, after a stage has succeeded. The image
 * functions at the end release or read a picture according to its format, which tells whose memory
 * it is.
 */
#include "graphics/codecs/pictureload.h"

#include "graphics/codecs/bmp.h"
#include "graphics/codecs/codecfile.h"
#include "graphics/codecs/gifreader.h"
#include "graphics/codecs/ilbm.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/nativedecoder.h"
#include "graphics/codecs/picturelimit.h"
#include "graphics/codecs/pictureprobe.h"
#include "graphics/codecs/png.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/fileadapter.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t OPENFLAGS = STREAM_READ | STREAM_ADAPTERS | STREAM_SEEKEMULATION;

// Native pictures are read and freed through this pointer, so the table that decoded one must stay
// installed as long as that picture lives.
const nativedecoderfuncs *NativeDecoder = nullptr;

// One call's file and what the stages found out.
struct pictureloadinfo {
    // Name and adapters are kept because Rewind may have to open the file again in the middle of a
    // load.
    const char *name;
    const char *adapters;
    // NULL until Rewind first opens the file, and again after CloseStream.
    streaminfo *stream;
    int32_t probe, mode;
    int32_t *paletteoverride;
    int32_t pencolour;
    int32_t kind;
    int32_t width, height, alpha;
    int32_t transparency;
    int32_t orientation;
    uint32_t *palettecopy;  // asked for only when the caller wants one
    int32_t wantpalette;
};

// Puts the stream at the file's start: seeks back, or opens the file again when the stream cannot seek
// (or is not open yet). 0 or ERR_READFILE with the file name.
int Rewind(pictureloadinfo *p) {
    if (p->stream && SeekFileStream(p->stream, 0, 1) >= 0) return 0;
    if (p->stream) CloseFileStream(p->stream);
    // A failed open stores NULL here, so after ERR_READFILE no stream is left for the caller to
    // close.
    p->stream = OpenFileStream(p->name, OPENFLAGS, p->adapters);
    if (p->stream) return 0;
    SetErrorString(p->name);
    return ERR_READFILE;
}

// Runs fn with a codecstream over the open stream that leaves the stream open; ERR_MEM without memory.
template <typename F>
int WithCodecStream(pictureloadinfo *p, F fn) {
    codecstream *s = WrapCodecStream(p->stream, 0);
    if (!s) return ERR_MEM;
    int error = fn(s);
    CloseCodecStream(s);
    return error;
}

// The header probe alone: 0 when it knew the file, with the caller's size and alpha outputs written.
int QuickProbe(pictureloadinfo *p, int32_t *width, int32_t *height, int32_t *alpha, int32_t *transparency,
               int32_t *format) {
    int32_t flag = 0;
    int error = WithCodecStream(p, [&](codecstream *s) {
        return ProbePictureHeader(s, &p->kind, width, height, alpha, &flag, &p->orientation);
    });
    if (error) return error;
    if (format) *format = p->kind;
    if (flag && transparency) *transparency = 1;
    return 0;
}

// The kind that the first bytes announce, and for a JPEG its EXIF orientation. TIFF has no built-in decoder.
int Sniff(pictureloadinfo *p) {
    // Zeroed because the read's count is not checked: in a file shorter than SNIFFSIZE the
    // signature tests see zeros instead of stray stack bytes.
    uint8_t head[SNIFFSIZE] = {};
    ReadStreamBytes(p->stream, head, SNIFFSIZE);
    p->kind = SniffPictureKind(head);
    // As unknown, a TIFF reaches DecodeBuiltin's default case, whose error passes it on to the
    // platform's decoder if that is selected.
    if (p->kind == IMGFMT_TIFF) p->kind = IMGFMT_UNKNOWN;
    int error = 0;
    if (p->kind == IMGFMT_JPEG && !(error = Rewind(p))) {
        int32_t kind, width, height, alpha, transparency;
        // The probe stores an orientation only while this is 0, so a value left by an earlier
        // quick probe is cleared first.
        p->orientation = 0;
        WithCodecStream(p, [&](codecstream *s) {
            ProbePictureHeader(s, &kind, &width, &height, &alpha, &transparency, &p->orientation);
            // A failed header probe is ignored: it only costs the orientation, and DecodeJPEG
            // still gets to judge the file.
            return 0;
        });
    }
    return error ? error : Rewind(p);
}

// The first frame; the reader gets a codecstream of its own and closes it, the stream stays open.
int DecodeGIF(pictureloadinfo *p, uint32_t **pixels) {
    codecstream *s = WrapCodecStream(p->stream, 0);
    if (!s) return ERR_MEM;
    // Cleared so that the test after a failed open can tell whether the reader got as far as the
    // size.
    p->width = p->height = 0;
    gifreaderinfo *reader = OpenGIFReader(s, &p->width, &p->height, nullptr, p->probe, 1, p->mode == 2);
    // A probe needs no reader, only the size: a NULL reader with 320 x 200 stored counts as
    // success, while in a load it is an error.
    if (!reader) return p->probe && p->width > 0 && p->height > 0 ? 0 : ERR_LOADPICTURE2;
    int32_t hastransparency = 0;
    *pixels = GetGIFFrame(reader, 0, &hastransparency);
    CloseGIFReader(reader);
    if (!*pixels) return ERR_LOADPICTURE2;
    if (hastransparency) p->transparency = -2;
    return 0;
}

// Expects the kind from Sniff and the stream at the file's start. Sizes go into the record, not to
// the caller, so a decoder that fails halfway leaves the caller's outputs alone.
int DecodeBuiltin(pictureloadinfo *p, uint32_t **pixels) {
    int probe = p->probe;
    switch (p->kind) {
        case IMGFMT_BMP:
            return WithCodecStream(
                p, [&](codecstream *s) { return ReadBMP(s, probe, &p->width, &p->height, pixels); });
        case IMGFMT_PNG:
            return WithCodecStream(p, [&](codecstream *s) {
                return ReadPNG(s, probe, &p->width, &p->height, pixels, &p->alpha);
            });
        case IMGFMT_JPEG:
            return WithCodecStream(p, [&](codecstream *s) {
                return DecodeJPEG(s, probe, p->orientation, &p->width, &p->height, pixels);
            });
        case IMGFMT_GIF:
            return DecodeGIF(p, pixels);
        case IMGFMT_ILBM:
            return WithCodecStream(p, [&](codecstream *s) {
                return ReadILBM(s, probe, p->paletteoverride, p->pencolour, p->mode == 1, p->mode == 2,
                                &p->transparency, &p->width, &p->height, pixels,
                                p->wantpalette ? &p->palettecopy : nullptr);
            });
        default:
            return ERR_LOADPICTURE2;
    }
}

void CloseStream(pictureloadinfo *p) {
    if (p->stream) CloseFileStream(p->stream);
    // Cleared so that a second call does nothing.
    p->stream = nullptr;
}

}  // namespace

int DecodePictureFile(const char *name, const char *loaders, const char *adapters, int32_t *paletteoverride,
                      int32_t pencolour, int32_t mode, decodedimageinfo **result, uint32_t **palette,
                      int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha, void **loader,
                      int32_t *format) {
    // The native stage counts only when a table is installed, so the code below calls
    // NativeDecoder without another check.
    const bool inbuilt = IsLoaderSelected(loaders, "inbuilt", 0),
               native = NativeDecoder && IsLoaderSelected(loaders, "native", 0);
    pictureloadinfo p = {};
    p.name = name;
    p.adapters = adapters;
    p.probe = !result;
    p.mode = mode;
    p.paletteoverride = paletteoverride;
    p.pencolour = pencolour;
    p.kind = IMGFMT_UNKNOWN;
    p.transparency = -1;
    p.wantpalette = palette != nullptr;
    auto *image = static_cast<decodedimageinfo *>(AllocateMemory(sizeof(decodedimageinfo), 1));
    if (!image) return ERR_MEM;
    image->format = IMGFMT_UNKNOWN;

    // Stands when the built-in stage is not selected: the native stage then runs at once, or the
    // call fails if that is out too.
    int error = ERR_LOADPICTURE2;
    if (inbuilt) {
        error = Rewind(&p);
        if (!error && p.probe && QuickProbe(&p, width, height, alpha, transparency, format) == 0) {
            CloseStream(&p);
            FreeMemory(image);
            return 0;
        }
        // A failed quick probe has moved the stream, and Sniff must see the first bytes.
        if (!error) error = Rewind(&p);
        if (!error) error = Sniff(&p);
        // Only Rewind's errors arrive here, and after those no stream is open, so the record is
        // all there is to free.
        if (error) {  // the file cannot be read
            FreeMemory(image);
            return error;
        }
        if (p.kind != IMGFMT_UNKNOWN && loader) *loader = nullptr;
        error = DecodeBuiltin(&p, &image->pixels);
        if (!error) image->format = p.kind;
    }
    // Without a native stage every built-in failure, ERR_MEM included, is reported as
    // ERR_LOADPICTURE2.
    if (error && !native) {
        CloseStream(&p);
        FreeMemory(p.palettecopy);
        FreeMemory(image);
        SetErrorString(name);
        return ERR_LOADPICTURE2;
    }
    if (error) {
        // A built-in decoder that failed late may have left a palette or transparency behind; they
        // must not be reported with the platform's picture.
        FreeMemory(p.palettecopy);
        p.palettecopy = nullptr;
        p.alpha = 0;
        p.transparency = -1;
        // Also opens the file for the first time when the built-in stage was skipped.
        error = Rewind(&p);
        if (!error) {
            error = NativeDecoder->decode(p.stream, p.probe, &image->nativeimage, nullptr, nullptr, &p.width,
                                          &p.height, &p.alpha, GetPicturePixelLimit());
            // Rewind has already set the file name for its own error, and ERR_MEM goes back
            // without one.
            if (error == ERR_LOADPICTURE2) SetErrorString(name);
        }
        if (error) {
            CloseStream(&p);
            FreeMemory(image);
            return error;
        }
        image->format = IMGFMT_NATIVE;
        if (loader) *loader = NativeLoaderHandle();
    }
    CloseStream(&p);

    // Must be read before a probe frees the record below.
    if (format) *format = image->format;
    if (p.probe)
        FreeDecodedImage(image);
    else
        *result = image;
    *width = p.width;
    *height = p.height;
    if (alpha) *alpha = p.alpha;
    if (palette) *palette = p.palettecopy;
    if (transparency) *transparency = p.transparency;
    return 0;
}

void FreeDecodedImage(decodedimageinfo *image) {
    if (!image) return;
    // Replacing the pixels with NULL frees whichever kind of image the record holds.
    ReplaceDecodedImagePixels(image, nullptr);
    FreeMemory(image);
}

// The record takes over the new block and later releases it with FreeMemory, so it must come from
// AllocateMemory. Passing the record's current pixels would store a block that has just been
// freed.
void ReplaceDecodedImagePixels(decodedimageinfo *image, uint32_t *pixels) {
    if (image->format == IMGFMT_NATIVE)
        NativeDecoder->free(image->nativeimage);
    else
        FreeMemory(image->pixels);
    image->pixels = pixels;
    image->nativeimage = nullptr;
    // Reset last, because the old format decides above who frees the image; from here on the
    // record is handled through pixels.
    image->format = IMGFMT_UNKNOWN;
}

uint32_t *GetDecodedImagePixels(const decodedimageinfo *image) {
    // For formats other than native this is the record's own block: it stays valid only until the
    // pixels are replaced or the image is freed.
    return image->format == IMGFMT_NATIVE ? NativeDecoder->pixels(image->nativeimage) : image->pixels;
}

void SetNativeDecoder(const nativedecoderfuncs *funcs) {
    NativeDecoder = funcs;
}

const nativedecoderfuncs *GetNativeDecoder() {
    return NativeDecoder;
}

}  // namespace qv

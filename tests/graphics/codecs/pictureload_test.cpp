/*
 * Checks which decoder DecodePictureFile picks for a file, what it reports and how it fails, on
 * files made by the project's own writers, command-line tools and Pillow. Load makes one call with
 * the outputs preset to marker values, so a test can tell an output that was written from one left
 * alone. The loader list selects the built-in and the native stage, and the native one has a
 * decoder only while a PlatformDecoder object lives. The error string is shared state: tests clear
 * it before a call and then look for the file's name in it.
 */
#include "graphics/codecs/pictureload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/codecs/ilbm.h"
#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/png.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "platform/desktop/nativeimage.h"
#include "system/streams/stream.h"
#include "tests/graphics/codecs/codectest.h"
#include "tests/graphics/codecs/pictureoracle.h"

namespace qv::pictureloadtest {
namespace {

using namespace codectest;

// Must differ from every value the tests expect in an output, such as the transparencies -1, -2
// and 1, or an untouched output would look like an answer.
constexpr int32_t UNSET = -7;

// The two pointers start as 7 and 8 rather than null because null is a real answer for both: no
// loader handle, no palette. They are markers to compare with and must not be dereferenced.
struct loaded {
    int error = -1;
    int32_t format = UNSET, width = UNSET, height = UNSET, alpha = UNSET, transparency = UNSET;
    void *loader = reinterpret_cast<void *>(uintptr_t(7));
    uint32_t *palette = reinterpret_cast<uint32_t *>(uintptr_t(8));
    std::vector<uint32_t> pixels;
};

// With probe set, the call gets no place for an image and only measures, so pixels stays empty.
loaded Load(const std::string &name, const char *loaders = nullptr, int32_t mode = 0, bool probe = false) {
    loaded l;
    decodedimageinfo *image = nullptr;
    l.error =
        DecodePictureFile(name.c_str(), loaders, nullptr, nullptr, -1, mode, probe ? nullptr : &image,
                          &l.palette, &l.transparency, &l.width, &l.height, &l.alpha, &l.loader, &l.format);
    if (image) {
        EXPECT_EQ(image->format, l.format);
        // The words are copied while the record still owns its pixels; FreeDecodedImage comes
        // right after.
        l.pixels = Words(GetDecodedImagePixels(image), size_t(l.width) * size_t(l.height));
        FreeDecodedImage(image);
    }
    // A palette that was delivered belongs to the caller, but the marker 8 must never reach
    // FreeMemory. The pointer in the returned struct is dangling after this, so tests may compare
    // it with null and nothing more.
    if (l.error == 0 && l.palette != reinterpret_cast<uint32_t *>(uintptr_t(8))) FreeMemory(l.palette);
    return l;
}

// The top byte stays 0 and each colour fits its byte up to 29 columns (28 * 9 = 252) and 20 rows
// (19 * 13 = 247). Pictures whose pixels are compared have to keep within that.
std::vector<uint32_t> Busy(int32_t w, int32_t h) {
    std::vector<uint32_t> p;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            p.push_back(uint32_t(x * 9) << 16 | uint32_t(y * 13) << 8 | (x ^ y) * 5 % 256);
    return p;
}

std::string WritePNGFile(const std::string &name, int32_t w, int32_t h) {
    std::string path = TempPath(name);
    std::vector<uint32_t> pixels = Busy(w, h);
    // The stride is in bytes, four for each word. The job points into path and pixels, so both
    // must live until WritePNG returns.
    pngwriteinfo job = {path.c_str(), pixels.data(), w * 4, w, h, 0, -1};
    EXPECT_EQ(WritePNG(&job), 0);
    return path;
}

TEST(PictureLoad, ChoosesTheDecoderByTheFirstBytesNotTheName) {
    std::string path = WritePNGFile("really-a-png.jpg", 21, 13);
    loaded l = Load(path);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_PNG);
    EXPECT_EQ(l.loader, nullptr) << "inbuilt";
    EXPECT_EQ(l.palette, nullptr);
    EXPECT_EQ(l.transparency, -1);
    EXPECT_EQ(l.alpha, 0);
    EXPECT_EQ(l.pixels, Busy(21, 13));
}

// The platform's decoder, installed as the start-up installs it, for one test.
struct PlatformDecoder {
    PlatformDecoder() { SetNativeDecoder(&NativeImageDecoder); }
    ~PlatformDecoder() { SetNativeDecoder(nullptr); }
};

// A TIFF has no built-in decoder: "inbuilt" alone refuses it, the default list hands it to the platform.
TEST(PictureLoad, DecodesTIFFThroughThePlatformOnlyWhenItIsSelected) {
    std::string ppm = TempPath("tiff.ppm"), tiff = TempPath("picture.tif");
    WritePPM(ppm, 19, 11, Busy(19, 11));
    ASSERT_EQ(Shell("pnmtotiff '" + ppm + "' > '" + tiff + "' 2>/dev/null"), 0);
    // Cleared first, so that the name found below can only come from this call and not from an
    // earlier failure.
    SetErrorString("");
    loaded l = Load(tiff, "inbuilt");
    EXPECT_EQ(l.error, ERR_LOADPICTURE2);
    EXPECT_EQ(std::string(GetErrorString()), tiff);
    EXPECT_EQ(l.width, UNSET) << "no output on failure";
    // Until the platform layer installs its decoder, nothing reads a TIFF.
    EXPECT_EQ(Load(tiff, nullptr).error, ERR_LOADPICTURE2);
    // Has to come after the two refusals above, which rely on no decoder being installed.
    PlatformDecoder platform;
    // The cast gives the list one element type, as a bare nullptr would not match the strings. The
    // order of the two stages makes no difference here, because the built-in one passes a TIFF on.
    for (const char *list :
         {static_cast<const char *>(nullptr), "", "default", "native|inbuilt", "inbuilt|native"}) {
        SCOPED_TRACE(list ? list : "none");
        l = Load(tiff, list);
        ASSERT_EQ(l.error, 0);
        EXPECT_EQ(l.format, IMGFMT_NATIVE);
        EXPECT_EQ(l.loader, NativeLoaderHandle());
        EXPECT_EQ(l.transparency, -1);
        EXPECT_EQ(l.alpha, 0);
        // The mask drops the top byte, which the platform's decoder may fill in its own way; Busy
        // has 0 there.
        EXPECT_EQ(Words(l.pixels.data(), l.pixels.size(), 0xFFFFFF), Busy(19, 11));
    }
    // The quick probe reads the TIFF header itself.
    l = Load(tiff, nullptr, 0, true);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_TIFF);
    EXPECT_EQ(l.width, 19);
    EXPECT_EQ(l.height, 11);
    EXPECT_EQ(l.loader, reinterpret_cast<void *>(uintptr_t(7))) << "a quick probe names no loader";
}

TEST(PictureLoad, RunsOnlyTheSelectedStages) {
    PlatformDecoder platform;
    std::string png = WritePNGFile("stages.png", 8, 5);
    // "native" alone skips the built-in decoders: the platform decodes even a PNG.
    loaded l = Load(png, "native");
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_NATIVE);
    EXPECT_EQ(l.loader, NativeLoaderHandle());
    EXPECT_EQ(Words(l.pixels.data(), l.pixels.size(), 0xFFFFFF), Busy(8, 5));
    // Plug-ins only: neither stage runs.
    for (const char *list : {"plugin", "someplugin", "inbuiltx"}) {
        SetErrorString("");
        EXPECT_EQ(Load(png, list).error, ERR_LOADPICTURE2) << list;
        EXPECT_EQ(std::string(GetErrorString()), png);
    }
    SetErrorString("");
    // A file that cannot be opened has its own error, distinct from one that no decoder reads, and
    // gives it with the native stage alone as well.
    EXPECT_EQ(Load(TempPath("missing.png")).error, ERR_READFILE);
    EXPECT_EQ(std::string(GetErrorString()), TempPath("missing.png"));
    EXPECT_EQ(Load(TempPath("missing.png"), "native").error, ERR_READFILE);
}

// A file shorter than the sniffer's 64 bytes that no stage reads, and a truncated PNG that the built-in
// decoder refuses and the platform may read as far as it goes.
TEST(PictureLoad, RefusesWhatNoSelectedStageReads) {
    std::string tiny = TempPath("tiny.bin"), png = WritePNGFile("cut.png", 40, 40);
    // Starts with the letters of a BMP but ends after three bytes, so a matching beginning must
    // not lead to reads past the end.
    WriteFile(tiny, {'B', 'M', 1});
    bytes cut = ReadFile(png);
    // Half the file still holds the PNG signature, so the built-in decoder is chosen and has to
    // notice the missing data itself.
    cut.resize(cut.size() / 2);
    WriteFile(png, cut);
    for (const char *list : {static_cast<const char *>(nullptr), "inbuilt", "native"}) {
        SetErrorString("");
        EXPECT_EQ(Load(tiny, list).error, ERR_LOADPICTURE2) << (list ? list : "");
        EXPECT_EQ(std::string(GetErrorString()), tiny);
    }
    SetErrorString("");
    EXPECT_EQ(Load(png, "inbuilt").error, ERR_LOADPICTURE2);
    EXPECT_EQ(std::string(GetErrorString()), png);
    loaded l = Load(png);
    // Refusal and success both pass, but a success may only come from the native stage, since the
    // built-in one has just refused the same file.
    if (l.error == 0) {
        EXPECT_EQ(l.format, IMGFMT_NATIVE);
    }
}

TEST(PictureLoad, TurnsJPEGsByTheirEXIFOrientationWhenProbingAndLoading) {
    // Orientation 6 is a quarter turn, so 40 x 30 becomes 30 x 40. Probe and load must both report
    // the turned size, or a caller would lay out the picture wrongly after probing.
    std::string path = PillowJPEG("dispatch-orient", 40, 30, 6, "rgb");
    picture oracle = PillowDecode(path, true);
    loaded l = Load(path);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_JPEG);
    EXPECT_EQ(l.width, 30);
    EXPECT_EQ(l.height, 40);
    EXPECT_EQ(l.pixels, Words(oracle.pixels.data(), oracle.pixels.size(), 0xFFFFFF));
    l = Load(path, nullptr, 0, true);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.width, 30);
    EXPECT_EQ(l.height, 40);
    EXPECT_EQ(l.transparency, UNSET) << "a JPEG's probe leaves the transparency";
}

// GIF: the first frame, with its transparency in the alpha bytes when asked for.
TEST(PictureLoad, ReadsTheFirstGIFFrameAndILBMPictures) {
    std::string text =
        "screen width 3\nscreen height 2\nscreen colors 2\nscreen background 0\nscreen map\n"
        "\trgb 255 0 0 is a\n\trgb 0 0 255 is b\nend\ngraphics control\n\tdisposal mode 0\n"
        "\tuser input flag off\n\tdelay 0\n\ttransparent index 1\nend\nimage\nimage bits 3 by 2\n"
        "aba\nbab\nimage\nimage bits 3 by 2\nbbb\nbbb\n";
    std::string spec = TempPath("frames.txt"), gif = TempPath("frames.gif");
    WriteFile(spec, bytes(text.begin(), text.end()));
    ASSERT_EQ(Shell("gifbuild '" + spec + "' > '" + gif + "'"), 0);
    loaded l = Load(gif, nullptr, 2);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_GIF);
    EXPECT_EQ(l.transparency, -2);
    ASSERT_EQ(l.pixels.size(), 6u);
    EXPECT_EQ(l.pixels[0], 0xFFFF0000u);
    EXPECT_EQ(l.pixels[1] >> 24, 0u);
    // The same file reports its transparency differently here: 1 from the probe, where the full
    // load above gave -2.
    l = Load(gif, nullptr, 2, true);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.transparency, 1) << "the quick probe's flag";
    EXPECT_EQ(l.width, 3);

    std::string ilbm = TempPath("picture.iff");
    std::vector<uint32_t> pixels = Busy(5, 4);
    // Compared without a mask below, so the ILBM decoder also has to leave the top byte 0.
    ASSERT_EQ(WriteILBM(ilbm.c_str(), pixels.data(), 5, 4), 0);
    l = Load(ilbm);
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.format, IMGFMT_ILBM);
    EXPECT_EQ(l.transparency, -1);
    EXPECT_EQ(l.palette, nullptr) << "a 24-plane picture has no palette";
    EXPECT_EQ(l.pixels, pixels);
}

// Memory files decode like OS files; a record whose pixels are replaced forgets its decoder.
TEST(PictureLoad, ReadsMemoryFilesAndReplacesPixels) {
    bytes file = ReadFile(WritePNGFile("memory.png", 6, 6));
    memfiledescinfo desc;
    // The descriptor takes the place of a path: its address is passed as the file name, so desc
    // and the bytes in file stay alive during the decode.
    MakeMemoryFileName(&desc, file.data(), file.size());
    decodedimageinfo *image = nullptr;
    int32_t w = 0, h = 0;
    // Palette, transparency, alpha, loader and format are passed as null, which shows that a
    // caller may leave out outputs it does not need.
    ASSERT_EQ(DecodePictureFile(reinterpret_cast<const char *>(&desc), "inbuilt", nullptr, nullptr, -1, 0,
                                &image, nullptr, nullptr, &w, &h, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(Words(GetDecodedImagePixels(image), 36), Busy(6, 6));
    // The replacement comes from AllocateMemory and is handed over to the record; afterwards the
    // test releases only the record, never other itself.
    auto *other = static_cast<uint32_t *>(AllocateMemory(4, 1));
    ReplaceDecodedImagePixels(image, other);
    EXPECT_EQ(image->format, IMGFMT_UNKNOWN);
    EXPECT_EQ(GetDecodedImagePixels(image), other);
    FreeDecodedImage(image);
}

}  // namespace
}  // namespace qv::pictureloadtest

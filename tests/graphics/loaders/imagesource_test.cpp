/*
 * Exercises picture loading through the built-in codecs, a fake vector plug-in and custom callback
 * sources, and then the cache that shares loaded sources. The fixture registers the plug-in,
 * writes a PNG, a BMP and a JPEG from one pixel pattern, and keeps the result of the latest load
 * in one member. A successful load is released before the next one, since its alpha plane and
 * source belong to the test. The fake callbacks report through global counters and strings, which
 * the tests read to see which path a load took.
 */
#include "graphics/loaders/imagesource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/vm/errorslots.h"
#include "system/os/chunkname.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "tests/graphics/codecs/pictureoracle.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

using namespace codectest;

// A fake image-loader plug-in: it takes names that begin with "fake:", a vector picture of 8 x 4 that it
// renders at any size (each pixel its x in the red byte), and counts what it is asked.
struct fakeimage {
    // The size of the present rendering, which changes with each transform; the picture's natural
    // size stays 8 x 4.
    int32_t width, height;
    std::vector<uint32_t> pixels;
};
// Globals, because the plug-in callbacks are plain functions; SetUp sets them to 0 before each
// test.
int Probes, Loads, Transforms, Frees;
std::string LoadedName;      // the name the last load was handed
std::string LoadedOverride;  // LoaderFileOverride during that load ("" when NULL)

// Pixel i lies in column i % width, and that column goes to bits 16 to 23 under a fixed alpha of
// 0x80. In a rendering 16 wide, pixel 15 is 0x800F0000. Widths above 256 would carry the column
// into the alpha byte.
void Render(fakeimage *image, int32_t width, int32_t height) {
    image->width = width;
    image->height = height;
    image->pixels.assign(size_t(width) * size_t(height), 0);
    for (int32_t i = 0; i < width * height; i++)
        image->pixels[size_t(i)] = 0x80000000u | uint32_t(i % width) << 16;
}

// Answers 0 without touching params for a foreign name, so the caller can go on to another loader.
int FakeIsImage(const char *name, imageloaderparaminfo *params) {
    Probes++;
    if (std::strncmp(name, "fake:", 5) != 0) return 0;
    params->width = 8;
    params->height = 4;
    params->type = 1;
    return 1;
}

// Counts the call and records the name and override before it looks at the prefix, so even a
// refused load leaves its traces; the chunk-name test reads them after loads that fail.
void *FakeLoad(const char *name, imageloaderparaminfo *params) {
    Loads++;
    LoadedName = name;
    // Copied into a string because the override is set only for the length of the load and is NULL
    // again afterwards.
    LoadedOverride = LoaderFileOverride ? LoaderFileOverride : "";
    if (std::strncmp(name, "fake:", 5) != 0) return nullptr;
    auto *image = new fakeimage;
    Render(image, 8, 4);
    params->width = 8;
    params->height = 4;
    params->rowlength = 8;
    params->alpha = 1;
    params->type = 1;
    return image;
}

// The pointer leads into the vector, so it holds only until the next Render refills the vector or
// FakeFree deletes the image.
uint32_t *FakeGet(void *handle, imageloaderparaminfo *params) {
    auto *image = static_cast<fakeimage *>(handle);
    params->width = image->width;
    params->height = image->height;
    params->rowlength = image->width;
    params->alpha = 1;
    return image->pixels.data();
}

// Ignores the matrix and renders anew in place, so the handle stays the same while size and pixels
// change. The result 1 means success, unlike the host functions tested here, which return 0.
int FakeTransform(void *handle, const imagetransforminfo *, int32_t width, int32_t height) {
    Transforms++;
    Render(static_cast<fakeimage *>(handle), width, height);
    return 1;
}

void FakeFree(void *handle) {
    Frees++;
    delete static_cast<fakeimage *>(handle);
}

// The initialisers go by position: probe, load, get, free, transform.
const imageloaderfuncs FakeFuncs{FakeIsImage, FakeLoad, FakeGet, FakeFree, FakeTransform};

class ImageSource : public ::testing::Test {
  protected:
    void SetUp() override {
        Probes = Loads = Transforms = Frees = 0;
        fake.modulename = "fakevector";
        fake.capabilities = PLUGINCAPS_IMAGE;
        *ImageLoaderFuncs(&fake) = FakeFuncs;
        SetLoadedPlugins({&fake});
        ASSERT_EQ(AddPluginToCapability(&fake, PLUGINCAPS_IMAGE), 0);
        // Pixel i has alpha 4 * i and blue i. With 60 pixels the highest alpha is 59 * 4 = 236, so
        // it fits its byte and no two pixels are equal.
        px.clear();
        for (int i = 0; i < 10 * 6; i++)
            px.push_back(uint32_t(i * 4) << 24 | uint32_t(i));
        png = TempPath("alpha.png");
        bmp = TempPath("plain.bmp");
        jpg = TempPath("plain.jpg");
        // The PNG is the one file written with a 1 after the -1, and it is the one in which the
        // tests below find an alpha channel.
        ASSERT_EQ(WriteImageFile(IMGFMT_PNG, px.data(), 10, 6, png.c_str(), -1, 1, 90, 256, 0), 0);
        ASSERT_EQ(WriteImageFile(IMGFMT_BMP, px.data(), 10, 6, bmp.c_str(), -1, 0, 90, 256, 0), 0);
        ASSERT_EQ(WriteImageFile(IMGFMT_JPEG, px.data(), 10, 6, jpg.c_str(), -1, 0, 90, 256, 0), 0);
    }
    void TearDown() override {
        // The plug-in record is a member of this fixture, so the host's lists must let go of it
        // before the fixture is destroyed.
        SetLoadedPlugins({});
        FreeCapabilityLists();
    }
    // Returns 0 on success with the result in out. A size of 0 keeps the picture's own, a negative
    // one is a percentage of it. For loadalpha, 1 demands an alpha channel and 2 takes one if
    // present; transparency 1 demands a transparent colour.
    int Load(const std::string &name, int32_t width, int32_t height, int32_t loadalpha = 0,
             int32_t transparency = 0, const char *loaders = nullptr) {
        return LoadImageSource(name.c_str(), loaders, nullptr, nullptr, -1, 0, loadalpha, transparency, width,
                               height, 0, 1, &out);
    }
    // The alpha plane is freed apart from the source, and it may be null, as after a load without
    // alpha. Clearing out keeps stale pointers from reaching the next check.
    void Release() {
        FreeAlphaBitMap(out.alpha);
        ReleaseImageSource(out.source);
        out = {};
    }
    plugininfo fake{};
    std::vector<uint32_t> px;
    std::string png, bmp, jpg;
    loadedimageinfo out{};
};

// Without a size the pixels are the source's own buffer; with one they are a scaled copy that the
// source owns, so releasing the source is enough in both cases.
TEST_F(ImageSource, NegativeSizesArePercentsAndScaleIntoAnOwnedCopy) {
    ASSERT_EQ(Load(png, 0, 0), 0);
    EXPECT_EQ(out.source->scaled, nullptr);
    EXPECT_EQ(out.pixels, out.source->pixels);
    EXPECT_EQ(FirstDifference(Words(out.pixels, 60), px), -1);
    EXPECT_STREQ(GetLoaderName(out.loader), "inbuilt");
    Release();
    // 50% of 10 columns gives 5, and the height of 0 keeps the 6 rows.
    ASSERT_EQ(Load(png, -50, 0), 0);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 6);
    EXPECT_EQ(out.rowlength, 5);
    ASSERT_NE(out.source->scaled, nullptr);
    // Once scaled, the source hands out the scaled pixels, yet its reported size remains the
    // original 10 x 6.
    EXPECT_EQ(GetImageSourcePixels(out.source), out.source->scaled);
    int32_t w, h;
    GetImageSourceSize(out.source, &w, &h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    Release();
    // Each direction is read by itself: 3 is a plain width, while -150 takes 150% of 6 rows and
    // gives 9.
    ASSERT_EQ(Load(png, 3, -150), 0);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 9);
    Release();
    EXPECT_EQ(Load(png, -1, 0), ERR_BADDIMENSIONS);  // 1% of 10 pixels is none
}

TEST_F(ImageSource, AlphaAndTransparencyErrorsNameTheFile) {
    ASSERT_EQ(Load(png, 0, 0, 1), 0);
    ASSERT_NE(out.alpha, nullptr);
    EXPECT_EQ(out.hasalpha, 1);
    Release();
    // Emptied first, so that the name found afterwards must come from the load that follows.
    SetErrorString("");
    EXPECT_EQ(Load(bmp, 0, 0, 1), ERR_NOALPHA);
    EXPECT_EQ(std::string(GetErrorString()), bmp);
    // A failed load leaves no source behind, so no Release is needed before the next one.
    EXPECT_EQ(out.source, nullptr);
    ASSERT_EQ(Load(bmp, 0, 0, 2), 0);  // alpha only when present
    EXPECT_EQ(out.alpha, nullptr);
    Release();
    EXPECT_EQ(Load(bmp, 0, 0, 0, 1), ERR_NOTRANSPARENCY);
    EXPECT_EQ(std::string(GetErrorString()), bmp);
    EXPECT_NE(Load(TempPath("missing.png"), 0, 0), 0);
}

TEST_F(ImageSource, BuiltInRasterPicturesCannotBeTransformed) {
    ASSERT_EQ(Load(jpg, 0, 0), 0);
    // The identity matrix at the picture's own size: even a transform that would change nothing is
    // refused for a raster picture.
    const double unit[4] = {1, 0, 0, 1};
    uint32_t *pixels = nullptr;
    int32_t rowlength = 0;
    EXPECT_EQ(TransformImageSource(out.source, unit, 0, 0, 10, 6, 1, &pixels, &rowlength, nullptr, nullptr),
              ERR_TFIMAGE);
    Release();
}

TEST_F(ImageSource, VectorPluginPicturesRenderAgainAtTheRequestedSize) {
    // Width 16 is absolute and -100 keeps the 4 rows, so the 8 x 4 picture needs one new rendering
    // at 16 x 4.
    ASSERT_EQ(Load("fake:star", 16, -100), 0);
    EXPECT_EQ(Transforms, 1);
    EXPECT_EQ(out.width, 16);
    EXPECT_EQ(out.height, 4);
    EXPECT_EQ(out.vector, 1);
    EXPECT_EQ(out.source->scaled, nullptr);
    // The last of 16 columns holds 15 in its red byte. Stretching the first rendering, 8 columns
    // wide, could give no more than 7.
    EXPECT_EQ(out.pixels[15] >> 16 & 0xFF, 15u);  // rendered, not stretched
    EXPECT_STREQ(GetLoaderName(out.loader), "fakevector");
    int32_t w, h;
    GetImageSourceSize(out.source, &w, &h);
    EXPECT_EQ(w, 8);  // the size first delivered
    Release();
    EXPECT_EQ(Frees, 1);
    // "inbuilt" keeps the plug-in out of both the probe and the load.
    Loads = 0;
    EXPECT_NE(Load("fake:star", 0, 0, 0, 0, "inbuilt"), 0);
    EXPECT_EQ(Loads, 0);
    int32_t vector = 0, format = -1;
    EXPECT_EQ(ProbePicture("fake:star", "inbuilt", nullptr, &vector, &format, &w, &h, nullptr, nullptr), 0);
    // The counter has not been reset in this test, so 0 also shows that the first load went to
    // FakeLoad without asking FakeIsImage.
    EXPECT_EQ(Probes, 0);
    EXPECT_EQ(ProbePicture("fake:star", nullptr, nullptr, &vector, &format, &w, &h, nullptr, nullptr), 1);
    EXPECT_EQ(format, IMGFMT_PLUGIN);
    EXPECT_EQ(vector, 1);
    int32_t alpha = -1, transparency = -1;
    // Both kinds of loader are allowed, but the fake one refuses a name without its prefix, so the
    // built-in codec answers.
    EXPECT_EQ(
        ProbePicture(png.c_str(), "plugin|inbuilt", nullptr, &vector, &format, &w, &h, &alpha, &transparency),
        1);
    EXPECT_EQ(format, IMGFMT_PNG);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(vector, 0);
    EXPECT_EQ(alpha, 1);
}

int CustomFrees;
// Ignores the handle, so any pointer will do for one; the test passes the counter's address.
void CustomFree(void *) {
    CustomFrees++;
}

TEST_F(ImageSource, ReferenceCountsReachZeroOnce) {
    CustomFrees = 0;
    // A new source starts with one reference. Retaining makes two, the first release leaves one
    // and the second reaches zero, and only then does the free callback run.
    imagesourceinfo *source =
        CreateCustomImageSource(&CustomFrees, nullptr, CustomFree, nullptr, nullptr, 4, 4, 0);
    ASSERT_NE(source, nullptr);
    RetainImageSource(source);
    ReleaseImageSource(source);
    EXPECT_EQ(CustomFrees, 0);
    ReleaseImageSource(source);
    EXPECT_EQ(CustomFrees, 1);
    imagesourceinfo *owned = CreateImageSource(3, 2);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(ImageSourceOwnsPixels(owned), 1);
    owned->pixels[5] = 1;  // the buffer holds 3 x 2 pixels
    ReleaseImageSource(owned);
    // An empty size gives no source at all, so callers must check for null.
    EXPECT_EQ(CreateImageSource(0, 2), nullptr);
}

// A render source (as vector brushes make): a bitmap of the asked size whose pixel x is x in the blue
// byte, left half covered (alpha 255), right half clear. It fails when handed no place for its results.
int RenderCalls;
// Reads the asked size through the width and height pointers and leaves them unchanged. Both
// bitmaps are new on each call and pass to the caller.
int RenderHalf(void *, const imagetransforminfo *, bitmapinfo **bitmap, bitmapinfo **alpha, int32_t *width,
               int32_t *height) {
    RenderCalls++;
    if (!bitmap || !alpha) return ERR_WRONGUSAGE;
    *bitmap = AllocPixelBitMap(*width, *height, 0, nullptr);
    *alpha = AllocAlphaBitMap(*width, *height, 1, nullptr, 0);
    // Only the left half is filled, so the clear right half relies on the alpha plane starting at
    // 0. At width 8, columns 0 to 3 are covered.
    for (int32_t y = 0; y < *height; y++)
        for (int32_t x = 0; x < *width; x++) {
            WriteBitMapPixel(*bitmap, x, y, uint32_t(x), 0);
            if (x < *width / 2) FillAlphaRect(*alpha, x, y, 1, 1, 255);
        }
    return 0;
}

TEST_F(ImageSource, RenderSourcesGetPlacesForTheirResultsAlsoForRawPixels) {
    RenderCalls = 0;
    imagesourceinfo *source =
        CreateCustomImageSource(nullptr, nullptr, nullptr, nullptr, RenderHalf, 4, 2, 0);
    ASSERT_NE(source, nullptr);
    static constexpr double twice[4] = {2, 0, 0, 2};
    uint32_t *pixels = nullptr;
    int32_t rowlength = 0;
    // Raw pixels are asked for and no bitmaps, yet RenderHalf needs both places. The source must
    // supply them itself and then join colour and alpha into 32-bit pixels.
    ASSERT_EQ(TransformImageSource(source, twice, 0, 0, 8, 4, 1, &pixels, &rowlength, nullptr, nullptr), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(rowlength, 8);
    // Row 3, column 2: blue 2 under alpha 255. Column 7 of the same row lies in the clear half, so
    // its top byte is 0.
    EXPECT_EQ(pixels[3 * 8 + 2], 0xFF000002u);
    EXPECT_EQ(pixels[3 * 8 + 7] >> 24, 0u);
    // Asked again, the source gives the new rendering; the old one is its own to free.
    ASSERT_EQ(TransformImageSource(source, twice, 0, 0, 6, 2, 1, &pixels, &rowlength, nullptr, nullptr), 0);
    EXPECT_EQ(rowlength, 6);
    // Row 1, column 1 of the 6 x 2 rendering, covered because 1 is less than 6 / 2.
    EXPECT_EQ(pixels[6 + 1], 0xFF000001u);
    // Bitmaps asked for without an alpha channel: the callback still gets both places.
    bitmapinfo *bitmap = nullptr;
    ASSERT_EQ(TransformImageSource(source, twice, 0, 0, 8, 4, 0, nullptr, nullptr, &bitmap, nullptr), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 8);
    // A bitmap handed out this way belongs to the caller, unlike the raw pixels, which stay with
    // the source.
    FreePixelBitMap(bitmap);
    // One call for each transform, so a rendering is not reused, even when the size of 8 x 4 comes
    // back.
    EXPECT_EQ(RenderCalls, 3);
    ReleaseImageSource(source);
}

// A source that transforms and hands out its pixels (as a vector picture of a loader plug-in does):
// asked for bitmaps, it gives the pixel bitmap, and the alpha channel when its pixels have one.
uint32_t TransformedPixels[6 * 3];
int32_t TransformedWidth;
// Writes into a fixed buffer of 18 pixels, so width times height must not exceed 6 x 3. Even
// pixels are opaque and odd ones have alpha 0x80, each with its index in the low bits.
int TransformTo(void *, const imagetransforminfo *, int32_t width, int32_t height) {
    TransformedWidth = width;
    for (int32_t i = 0; i < width * height; i++)
        TransformedPixels[i] = (i % 2 ? 0x80000000u : 0xFF000000u) | uint32_t(i);
    return 1;
}
// Setting alpha tells the host that the top bytes count, which is what makes it give an alpha
// bitmap too.
uint32_t *TransformedPixelsOf(void *, imageloaderparaminfo *params) {
    params->alpha = 1;
    return TransformedPixels;
}

TEST_F(ImageSource, TransformedCustomSourcesGiveTheirPixelsAsBitmaps) {
    imagesourceinfo *source =
        CreateCustomImageSource(nullptr, TransformedPixelsOf, nullptr, TransformTo, nullptr, 3, 1, 0);
    ASSERT_NE(source, nullptr);
    static constexpr double twice[4] = {2, 0, 0, 2};
    bitmapinfo *bitmap = nullptr, *alpha = nullptr;
    ASSERT_EQ(TransformImageSource(source, twice, 0, 0, 6, 3, 0, nullptr, nullptr, &bitmap, &alpha), 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(TransformedWidth, 6);
    // The top byte is masked off because the alpha travels in its own bitmap. The last pixel, (5,
    // 2), must read 2 * 6 + 5 = 17.
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 6; x++)
            EXPECT_EQ(ReadBitMapPixel(bitmap, x, y, 0) & 0xFFFFFF, uint32_t(y * 6 + x));
    FreePixelBitMap(bitmap);
    FreeAlphaBitMap(alpha);
    ReleaseImageSource(source);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Names that differ only in case are different files on this file system, so they are different entries.
TEST(ImageCache, FindsTheEntryOfItsExactNameAndHoldsItsOwnReferences) {
    imagesourceinfo *first = CreateImageSource(2, 2), *second = CreateImageSource(4, 4);
    bitmapinfo *alpha = AllocAlphaBitMap(2, 2, 1, nullptr, 0);
    ASSERT_EQ(AddImageCacheEntry("Pics/Logo.png", 2, 2, 1, first, alpha, 7), 0);
    ASSERT_EQ(AddImageCacheEntry("pics/logo.PNG", 4, 4, 2, second, nullptr, 8), 0);
    FreeAlphaBitMap(alpha);  // the cache keeps a copy
    // From here only the cache keeps this source alive, and the lookup below must still find the
    // same pointer.
    ReleaseImageSource(second);
    int32_t width, height, flags, value;
    imagesourceinfo *found = nullptr;
    bitmapinfo *copy = nullptr;
    EXPECT_EQ(FindImageCacheEntry("PICS/LOGO.PNG", 1, &width, &height, &flags, &found, &copy, &value),
              ERR_CACHEERROR);
    ASSERT_EQ(FindImageCacheEntry("pics/logo.PNG", 0, &width, &height, &flags, &found, &copy, &value), 0);
    EXPECT_EQ(found, second);
    // Each successful lookup adds a reference for the caller, to be released separately from the
    // cache's own.
    ReleaseImageSource(found);
    ASSERT_EQ(FindImageCacheEntry("Pics/Logo.png", 1, &width, &height, &flags, &found, &copy, &value), 0);
    EXPECT_EQ(found, first);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(value, 7);
    ASSERT_NE(copy, nullptr);
    // The alpha plane from a lookup is a copy that the caller frees.
    FreeAlphaBitMap(copy);
    EXPECT_EQ(first->refcount, 3);  // the test's, the cache's and the lookup's
    ReleaseImageSource(found);
    EXPECT_EQ(FindImageCacheEntry("other.png", 0, &width, &height, &flags, &found, &copy, &value),
              ERR_CACHEERROR);
    // Emptying the cache drops its reference but not the test's, so the count of first falls to 1
    // and the pointer may still be read.
    FreeImageCache();
    EXPECT_EQ(first->refcount, 1);
    ReleaseImageSource(first);
    EXPECT_EQ(FindImageCacheEntry("pics/logo.png", 0, &width, &height, &flags, &found, &copy, &value),
              ERR_CACHEERROR);
}

// Releases 1.0 and 1.1 of the vector-image plug-in read linked copies by an older form of their name.
TEST_F(ImageSource, OldVectorImagePluginsGetTheOlderChunkName) {
    char chunk[2048];
    // The old form expected below drops the folder, and its 1100 is the sum of the 1000 and the
    // 100 given here, followed by the 42.
    ASSERT_EQ(MakeChunkFileName("pics/star.svg", chunk, sizeof chunk, 100, 42, 1000, "/apps/demo.qva"), 1);
    // The module name is matched without regard to case. Versions 1.0 and 1.1 get the old form;
    // 1.2, 2.0 and a plug-in of another name get the chunk name unchanged.
    struct {
        const char *name;
        int32_t version, revision;
        std::string expected;
    } cases[] = {
        {"VectorImage", 1, 1, ":::chunk1100:42*star.svg//apps/demo.qva"},
        {"vectorimage", 1, 0, ":::chunk1100:42*star.svg//apps/demo.qva"},
        {"vectorimage", 1, 2, chunk},
        {"vectorimage", 2, 0, chunk},
        {"fakevector", 1, 1, chunk},
    };
    for (const auto &c : cases) {
        fake.modulename = c.name;
        fake.version = c.version;
        fake.revision = c.revision;
        EXPECT_NE(Load(chunk, 0, 0), 0);  // no such file behind the chunk
        EXPECT_EQ(LoadedName, c.expected) << c.name << " " << c.version << "." << c.revision;
        // The host's file slots open the linked file itself for the releases that get the old form.
        EXPECT_EQ(LoadedOverride, c.expected == chunk ? "" : chunk) << c.name;
        // The override must not outlast the load, or it would apply to the next file opened.
        EXPECT_EQ(LoaderFileOverride, nullptr);
    }
    fake.modulename = "vectorimage";
    // Version 1.1 would get the old form for a chunk name, so this shows that the name decides as
    // well as the version.
    fake.version = fake.revision = 1;
    EXPECT_EQ(Load("fake:star", 0, 0), 0);  // other names pass as they are
    EXPECT_EQ(LoadedName, "fake:star");
    Release();
}

}  // namespace
}  // namespace qv

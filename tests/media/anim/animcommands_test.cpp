// The anim library as scripts reach it so far: LoadSprite reading anim files and pictures, and
// GetAttribute's answers for anims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/brushrecord.h"
#include "graphics/codecs/nativedecoder.h"
#include "graphics/library/gfxlib.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/sprites.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "media/anim/animload.h"
#include "media/anim/animobjects.h"
#include "media/anim/library/animlib.h"
#include "scene/sprite/spritelib.h"
#include "scene/sprite/spritestore.h"
#include "tests/media/anim/animdata.h"
#include "tests/support/calltest.h"
#include "tests/support/runcommand.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

using calltest::value;

// The numbers a script passes to GetAttribute: object types here, attributes below.
constexpr int32_t ANIMTYPE = 4, SPRITETYPE = 32;
constexpr int32_t ATTRWIDTH = 0, ATTRNUMFRAMES = 11, ATTRHASALPHA = 17, ATTRFRAMEDELAY = 37, ATTRLOADER = 91,
                  ATTRCOUNT = 60;

// Runs commands by name through Call, as a script would, with the graphics, sprite and anim
// libraries set up. Pictures and anims come from the test data directory.
class AnimCommands : public calltest::CallTest {
  public:
    // FindAnim returns nonzero when there is no such anim, which becomes null here so that a test
    // can assert on the pointer.
    static animinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        animinfo *a = nullptr;
        return FindAnim(&id, &a, 0) ? nullptr : a;
    }

  protected:
    void SetUp() override {
        // The base class goes first because the steps after it use its VM, and for the same reason
        // it goes last in TearDown.
        CallTest::SetUp();
        InitLibrary(InitGraphicsLibrary);
        InitLibrary(InitSpriteLibrary);
        InitLibrary(InitAnimLibrary);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
    }
    void TearDown() override {
        FreeAnimLibrary(vm);
        FreeImageCache();
        FreeSpriteLibrary(vm);
        FreeObjectTypes();
        CallTest::TearDown();
    }
    // Asks for one attribute and returns the first result as a number. The parameter is passed on
    // only when it is not nil, so the command sees three or four arguments. A call without results
    // gives -1, which none of the expected values equals.
    double Attribute(int32_t type, value id, int32_t attribute, value parameter = value::Nil()) {
        std::vector<value> results;
        std::vector<value> args = {type, id, attribute};
        if (parameter.type != VT_NIL) args.push_back(parameter);
        EXPECT_EQ(Call("GetAttribute", args, &results), 0);
        return results.empty() ? -1 : results[0].number;
    }
};

TEST_F(AnimCommands, LoadSpriteReadsAnimFilesAndPictures) {
    EXPECT_EQ(Call("LoadSprite", {1, AnimDataPath("mjpeg.avi")}), 0);
    EXPECT_EQ(Call("LoadSprite", {2, AnimDataPath("frames3.anim")}), 0);
    // The picture is cut into 8 frames of 32 x 32, which is its full width of 256.
    EXPECT_EQ(Call("LoadSprite", {3, AnimDataPath("strip.png"),
                                  value::Table({{"width", 32}, {"height", 32}, {"frames", 8}})}),
              0);
    std::vector<value> results;
    // With nil as the number the command returns an identifier of its own, a light userdata, which
    // is then used in place of a number to ask for the frame count.
    ASSERT_EQ(Call("LoadSprite", {value::Nil(), AnimDataPath("two.png"), -1}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, VT_LIGHTUSERDATA);
    EXPECT_EQ(Attribute(SPRITETYPE, 1, ATTRNUMFRAMES), 3);
    EXPECT_EQ(Attribute(SPRITETYPE, 1, ATTRWIDTH), 32);
    EXPECT_EQ(Attribute(SPRITETYPE, 2, ATTRNUMFRAMES), 3);
    EXPECT_EQ(Attribute(SPRITETYPE, 3, ATTRNUMFRAMES), 8);
    EXPECT_EQ(Attribute(SPRITETYPE, results[0], ATTRNUMFRAMES), 2);
    // Sprite 4 is never made, so the next call can use the number again.
    EXPECT_EQ(Call("LoadSprite", {4, AnimDataPath("wave.avi")}), ERR_OPENANIM2);
    // The same picture loads above without options, so the error comes from asking for an alpha
    // channel and a transparent colour together.
    EXPECT_EQ(Call("LoadSprite",
                   {4, AnimDataPath("two.png"), value::Table({{"loadalpha", 1}, {"transparency", 255}})}),
              ERR_MASKNALPHA);
}

TEST_F(AnimCommands, GetAttributeAnswersForAnims) {
    qvidinfo id{5, nullptr};
    // Loads through the C++ function and not through a command, with default load options.
    ASSERT_EQ(LoadAnimFile(vm, ANIMREQUEST_ANIM, &id, AnimDataPath("two.png").c_str(), animloadinfo{}), 0);
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRNUMFRAMES), 2);
    // The frame delay takes a frame number as its parameter. Frame 2 is the last one here, and 3
    // is refused further down.
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRFRAMEDELAY, 2), 130);
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRHASALPHA), 0);
    // The count belongs to the type and not to one anim, so the id is 0.
    EXPECT_EQ(Attribute(ANIMTYPE, 0, ATTRCOUNT), 1);
    std::vector<value> results;
    ASSERT_EQ(Call("GetAttribute", {ANIMTYPE, 5, ATTRLOADER}, &results), 0);
    EXPECT_EQ(results.at(0), value("inbuilt"));
    EXPECT_EQ(Call("GetAttribute", {ANIMTYPE, 5, ATTRFRAMEDELAY, 3}), ERR_ANIMFRAME);
    EXPECT_EQ(Call("GetAttribute", {ANIMTYPE, 6, ATTRWIDTH}), ERR_FINDANIM);
}

// Anims loaded before the first display keep pixels, from the reader or the picture (or the image cache),
// and become bitmaps once it opens.
TEST_F(AnimCommands, AnimsDeclaredBeforeTheFirstDisplayAreRealisedWhenItOpens) {
    // The start-up tag is what makes the loads below keep raw pixels instead of creating bitmaps.
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("LoadAnim", {1, AnimDataPath("two.png")}), 0);
    // Cuts the strip into frames and also stores the picture under the name strip for the next
    // load.
    ASSERT_EQ(
        Call("LoadAnim", {2, AnimDataPath("strip.png"),
                          value::Table({{"width", 32}, {"height", 32}, {"frames", 8}, {"cache", "strip"}})}),
        0);
    // The path names no file, so the picture can only come from the cache. No frame size is given,
    // hence the single frame of width 256 checked below.
    ASSERT_EQ(Call("LoadAnim", {3, "no such file", value::Table({{"cachedload", "strip"}})}), 0);
    // An unknown cache name is an error of its own.
    EXPECT_EQ(Call("LoadAnim", {4, "no such file", value::Table({{"cachedload", "other"}})}), ERR_CACHEERROR);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    animinfo *reader = Find(1), *cut = Find(2), *cached = Find(3);
    ASSERT_TRUE(reader && cut && cached);
    EXPECT_NE(reader->reader, nullptr);  // kept for the raw frames
    // Before the display opens each anim has raw pixels and no bitmap; after RealizeAnimFrames it
    // is the other way round.
    for (animinfo *a : {reader, cut, cached}) {
        ASSERT_NE(a->frames[0].raw, nullptr);
        EXPECT_EQ(a->frames[0].image, nullptr);
    }
    EXPECT_EQ(cut->framecount, 8);
    EXPECT_EQ(cached->framecount, 1);
    EXPECT_EQ(cached->width, 256);
    ASSERT_EQ(RealizeAnimFrames(), 0);
    // With the frames turned into bitmaps the reader is no longer needed, and it is gone.
    EXPECT_EQ(reader->reader, nullptr);
    // The mask drops the top byte, so only red, green and blue are compared.
    EXPECT_EQ(ReadBitMapPixel(reader->frames[1].image, 0, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(cut->frames[1].image, 0, 0, 0) & 0xFFFFFF, 0x1EE107u);  // (30, 225, 7)
    // Frame 1 of the cut anim starts at x = 1 * 32 in the strip, so the uncut picture must show
    // the same colour at (32, 0).
    EXPECT_EQ(ReadBitMapPixel(cached->frames[0].image, 32, 0, 0) & 0xFFFFFF, 0x1EE107u);
    for (animinfo *a : {reader, cut, cached})
        EXPECT_EQ(a->frames[0].raw, nullptr);
}

// Sprites loaded before the first display keep the reader's pixels, and the reader, until it opens.
TEST_F(AnimCommands, SpritesDeclaredBeforeTheFirstDisplayBecomeBitmapsWhenItOpens) {
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("LoadSprite", {1, AnimDataPath("raw.avi")}), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    qvidinfo id{1, nullptr};
    spriteinfo *s = nullptr;
    ASSERT_EQ(FindSprite(&id, &s, 0), 0);
    // The pixels wait in the sprite and the image slot is still empty. ConvertSpriteFrames fills
    // the slot and clears both pending fields.
    ASSERT_NE(s->pendingpixels, nullptr);
    EXPECT_NE(s->pendingloader, nullptr);
    EXPECT_EQ(s->images[0], nullptr);
    ASSERT_EQ(ConvertSpriteFrames(), 0);
    EXPECT_EQ(s->pendingpixels, nullptr);
    EXPECT_EQ(s->pendingloader, nullptr);
    // ffmpeg's decoding of the same frames, rgb24.
    const testfiles::bytes rgb = testfiles::ReadFile(AnimDataPath("raw.rgb"));
    // Three bytes for each pixel of every frame. The check also keeps the loop below inside the
    // buffer.
    ASSERT_EQ(rgb.size(), size_t(s->framecount) * s->width * s->height * 3);
    // Counts differing pixels so that a bad decoding gives one failure and not thousands. The
    // index i is not reset between frames, since the file holds them one after the other.
    int32_t wrong = 0;
    for (int32_t f = 0, i = 0; f < s->framecount; f++)
        for (int32_t y = 0; y < s->height; y++)
            for (int32_t x = 0; x < s->width; x++, i += 3)
                wrong += ReadBitMapPixel(s->images[f], x, y, 0) !=
                         (uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    EXPECT_EQ(wrong, 0);
}

// Declared brushes and sprites of one file share one decoded picture through the image cache: the first
// stores it under a name, later ones take it by that name, also when the name is no file.
class StartupCache : public AnimCommands {
  protected:
    void SetUp() override {
        // Adds the brush library to the three that the base fixture opens; TearDown frees it
        // before them.
        AnimCommands::SetUp();
        InitLibrary(InitBrushLibrary);
    }
    void TearDown() override {
        FreeBrushLibrary(vm);
        AnimCommands::TearDown();
    }
    // The pixels of the rectangle as 0xAARRGGBB, alpha 0xFF without an alpha plane.
    static std::vector<uint32_t> Pixels(bitmapinfo *image, bitmapinfo *alpha, int32_t left, int32_t width,
                                        int32_t height) {
        std::vector<uint32_t> out;
        // alpha may be null. The plane then has no pixels, and each pixel counts as opaque.
        const planeinfo plane = GetPlane(alpha);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                // The alpha plane has one byte per pixel, and its rows are bytesperrow apart,
                // which need not equal the width.
                const uint32_t a = plane.pixels ? plane.pixels[y * plane.bytesperrow + left + x] : 0xFF;
                out.push_back(a << 24 | ReadBitMapPixel(image, left + x, y, 0));
            }
        return out;
    }
};

TEST_F(StartupCache, SpritesAndBrushesShareThePictureByName) {
    // 12 x 8 with alpha from 40 to 255, written and then decoded by Pillow.
    const std::string png = testfiles::TempPath("shared.png");
    // The colour formulas give neighbouring pixels different values, so a shifted row or column
    // shows up. Red reaches 11 * 21 = 231 and green 7 * 31 = 217, both within a byte; blue needs
    // the modulo.
    ASSERT_EQ(
        testfiles::Shell("/usr/bin/python3 -c 'from PIL import Image\n"
                         "im = Image.new(\"RGBA\", (12, 8))\n"
                         "im.putdata([(x * 21, y * 31, (x * y * 9) % 256, 40 + (x * 7 + y * 13) % 216)\n"
                         "            for y in range(8) for x in range(12)])\n"
                         "im.save(\"" +
                         png + "\")'"),
        0);
    const std::string hex = RunCommand(
        "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
        "sys.stdout.write(Image.open(\"" +
        png + "\").convert(\"RGBA\").tobytes().hex())'");
    // 12 x 8 pixels with 8 hex digits each.
    ASSERT_EQ(hex.size(), 12u * 8 * 8);
    std::vector<uint32_t> oracle;
    for (size_t i = 0; i < hex.size(); i += 8) {
        const uint32_t rgba = uint32_t(std::stoul(hex.substr(i, 8), nullptr, 16));
        // Turns RRGGBBAA into AARRGGBB. Pixel (1, 0) is (21, 0, 0, 47), read as 0x1500002F; the
        // shifts give 0x2F000000 and 0x00150000, together 0x2F150000.
        oracle.push_back(rgba << 24 | rgba >> 8);
    }
    struct load {
        const char *command;  // "LoadBrush" or "LoadSprite"
        bool file;            // the picture's path, else a name that is no file
        value options;
    };
    // One case is two loads in a row: the first runs in the start-up phase and must succeed, the
    // second takes the picture from the cache, fails with error, or reads the file.
    struct cachecase {
        const char *what;
        int32_t startup, error;  // of the second load
        bool alpha;              // the second object has an alpha plane (the first never does)
        int32_t frames;          // of the second object: 2 are 6 x 8 each
        load first, second;
    };
    // These are the options of the first loads, each storing the picture as pic. Only alphacache
    // keeps the alpha plane as well, which a later loadalpha needs.
    const value spritecache = value::Table({{"frames", 1}, {"cache", "pic"}});
    const value brushcache = value::Table({{"cache", "pic"}}),
                alphacache = value::Table({{"cache", "pic"}, {"cachealpha", 1}});
    // clang-format off
    const cachecase cases[] = {
        {"sprite caches, brush takes", 1, 0, false, 1, {"LoadSprite", true, spritecache},
         {"LoadBrush", false, value::Table({{"cachedload", "pic"}})}},
        {"brush caches, sprite takes a name that is no file", 1, 0, false, 1,
         {"LoadBrush", true, brushcache},
         {"LoadSprite", false, value::Table({{"frames", 1}, {"cachedload", "pic"}})}},
        {"sprite cuts frames from the cached picture", 1, 0, false, 2, {"LoadBrush", true, brushcache},
         {"LoadSprite", false,
          value::Table({{"width", 6}, {"height", 8}, {"frames", 2}, {"cachedload", "pic"}})}},
        {"a name nobody cached", 1, ERR_CACHEERROR, false, 0, {"LoadBrush", true, brushcache},
         {"LoadSprite", false, value::Table({{"frames", 1}, {"cachedload", "other"}})}},
        {"sprite caches the alpha plane for a brush", 1, 0, true, 1, {"LoadSprite", true, alphacache},
         {"LoadBrush", false, value::Table({{"cachedload", "pic"}, {"loadalpha", 1}})}},
        {"brush caches the alpha plane for a sprite", 1, 0, true, 2, {"LoadBrush", true, alphacache},
         {"LoadSprite", false,
          value::Table({{"width", 6}, {"height", 8}, {"frames", 2}, {"cachedload", "pic"},
                        {"loadalpha", 1}})}},
        {"alpha asked of an entry without one", 1, ERR_CACHEERROR, false, 0,
         {"LoadSprite", true, spritecache},
         {"LoadSprite", false, value::Table({{"cachedload", "pic"}, {"loadalpha", 1}})}},
        {"outside start-up the file is loaded", 0, 0, false, 1, {"LoadSprite", true, spritecache},
         {"LoadSprite", true, value::Table({{"cachedload", "other"}})}},
    };
    // clang-format on
    for (const cachecase &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t id = 1;
        // The loads get the numbers 1 and 2. They must run in this order, because the second
        // depends on what the first has cached.
        for (const load *l : {&c.first, &c.second}) {
            const bool second = l == &c.second;
            // In the last case the second load runs with the phase off. Its cache name was never
            // stored, yet the load succeeds from the file.
            SetRuntimeTags(vm, RTAG_STARTUPPHASE, second ? c.startup : 1, 0);
            const int error = Call(l->command, {id, l->file ? png : "no such file", l->options});
            // Cleared before the assert, which would otherwise leave the test with the phase still
            // on.
            SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
            ASSERT_EQ(error, second ? c.error : 0) << l->command;
            id++;
        }
        // What the start-up does once the declared objects are made and the first display opens.
        FreeImageCache();
        // The cache is already empty here, so the objects must have kept the pixels they need.
        // Both calls are made for each case, whichever kinds of object it has.
        ASSERT_EQ(CreatePendingBrushBitmaps(vm, 0), 0);
        ASSERT_EQ(ConvertSpriteFrames(), 0);
        for (int32_t n = 1; n <= 2; n++) {
            const bool second = n == 2;
            const load &l = second ? c.second : c.first;
            qvidinfo oid{n, nullptr};
            spriteinfo *failed = nullptr;
            // A load that was refused must not leave an object behind, and there are no pixels to
            // compare.
            if (second && c.error) {
                EXPECT_NE(FindSprite(&oid, &failed, 0), 0);
                continue;
            }
            // The first object never asks for alpha itself, even when it caches the plane for the
            // second.
            const bool alpha = second && c.alpha;
            std::vector<std::vector<uint32_t>> frames;
            // The fifth letter tells LoadBrush from LoadSprite.
            if (l.command[4] == 'B') {
                brushinfo *b = nullptr;
                ASSERT_EQ(FindBrush(vm, &oid, &b, 0), 0);
                EXPECT_EQ(b->alpha != nullptr, alpha);
                frames.push_back(Pixels(b->bitmap, b->alpha, 0, 12, 8));
            } else {
                spriteinfo *s = nullptr;
                ASSERT_EQ(FindSprite(&oid, &s, 0), 0);
                EXPECT_EQ(s->pendingpixels, nullptr);
                ASSERT_EQ(s->framecount, second ? c.frames : 1);
                for (int32_t f = 0; f < s->framecount; f++) {
                    EXPECT_EQ(s->alphas[f] != nullptr, alpha);
                    // Each frame is a bitmap of its own, so the left edge is 0 for all of them.
                    frames.push_back(Pixels(s->images[f], s->alphas[f], 0, s->width, 8));
                }
            }
            for (size_t f = 0; f < frames.size(); f++) {
                const int32_t width = frames.size() == 2 ? 6 : 12;
                // Cuts the expected frame out of the oracle: in frame 1 the pixel (3, 2) is entry
                // 2 * 12 + 1 * 6 + 3 = 33. Without an alpha plane the top byte is set to 0xFF, as
                // Pixels does.
                std::vector<uint32_t> expected;
                for (int32_t y = 0; y < 8; y++)
                    for (int32_t x = 0; x < width; x++)
                        expected.push_back(oracle[size_t(y) * 12 + f * 6 + x] | (alpha ? 0 : 0xFF000000));
                EXPECT_EQ(frames[f], expected) << n << " frame " << f;
            }
        }
        // Frees the numbers 1 and 2 for the next case. The result is ignored, since after an
        // expected error object 2 does not exist.
        for (int32_t n = 1; n <= 2; n++)
            Call((n == 1 ? c.first : c.second).command[4] == 'B' ? "FreeBrush" : "FreeSprite", {n});
    }
}

// A stand-in for the platform's decoder: every file the built-in decoders refuse is a 2 x 2 grey picture.
uint32_t StandInPixels[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
// The first function reports the size and, unless it is only probing, hands out the static array
// as the image. The second does nothing because that array is not allocated, and the third returns
// the image pointer as the pixels.
const nativedecoderfuncs StandInDecoder = {
    [](streaminfo *, int probe, void **image, uint32_t **palette, int32_t *transparency, int32_t *width,
       int32_t *height, int32_t *alpha, int64_t) {
        // The palette and transparency pointers may be null, so each is tested before it is
        // written.
        if (!probe) *image = StandInPixels;
        if (palette) *palette = nullptr;
        if (transparency) *transparency = -1;
        *width = *height = 2;
        *alpha = 0;
        return 0;
    },
    [](void *) {}, [](void *image) { return static_cast<uint32_t *>(image); }};

// The loader that decoded a picture is the one every object made of it names: an anim that no anim loader
// reads, its copy, and what takes the picture from the image cache during start-up.
TEST_F(StartupCache, ObjectsNameTheLoaderThatDecodedTheirPicture) {
    SetNativeDecoder(&StandInDecoder);
    const std::string file = testfiles::TempPath("platform-only.pic");
    testfiles::WriteFile(file, testfiles::bytes(32, 'x'));
    // Loaded and copied with the start-up phase off, so these two do not involve the image cache.
    ASSERT_EQ(Call("LoadAnim", {1, file}), 0);
    ASSERT_EQ(Call("CopyAnim", {1, 2}), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    // Has to come first in the phase, as it stores pic for the brush and the anim after it. Their
    // path names no file.
    ASSERT_EQ(Call("LoadBrush", {1, file, value::Table({{"cache", "pic"}})}), 0);
    ASSERT_EQ(Call("LoadBrush", {2, "no such file", value::Table({{"cachedload", "pic"}})}), 0);
    ASSERT_EQ(Call("LoadAnim", {3, "no such file", value::Table({{"cachedload", "pic"}})}), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    FreeImageCache();
    // Brushes and anims are realised separately, and both must be done before the attributes are
    // read.
    ASSERT_EQ(CreatePendingBrushBitmaps(vm, 0), 0);
    ASSERT_EQ(RealizeAnimFrames(), 0);
    const int32_t brush = 3;
    const struct {
        int32_t type, id;
    } objects[] = {{ANIMTYPE, 1}, {ANIMTYPE, 2}, {ANIMTYPE, 3}, {brush, 1}, {brush, 2}};
    for (const auto &o : objects) {
        std::vector<value> results;
        ASSERT_EQ(Call("GetAttribute", {o.type, o.id, ATTRLOADER}, &results), 0) << o.type << " " << o.id;
        // The anim test above gets inbuilt for a picture of the built-in decoders; here the name
        // must survive the copy and the cache.
        EXPECT_EQ(results.at(0), value("native")) << o.type << " " << o.id;
    }
    EXPECT_EQ(Attribute(ANIMTYPE, 1, ATTRNUMFRAMES), 1);
    // The decoder is process-wide, so it is taken out again for the tests that follow.
    SetNativeDecoder(nullptr);
}

}  // namespace
}  // namespace qv

// LoadAnim's and LoadSprite's loading: anim files through the reader chain, pictures cut into frames.
#include "media/anim/animload.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animobjects.h"
#include "media/anim/animplugin.h"
#include "scene/sprite/spritestore.h"
#include "system/streams/pluginrecord.h"
#include "tests/media/anim/animdata.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

// An anim-loader plug-in that only counts the files offered to it.
int Offered;
const animloaderfuncs Counting = {
    [](const char *, AnimOpenRecord *) -> void * { return Offered++, nullptr; },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// An anim-loader plug-in of 2 frames of 4 x 3 for names ending ".served", whose frames are its own memory
// and must come back to its FreeFrame.
int Opened, Given, Returned, Closed;
const animloaderfuncs Serving = {
    [](const char *name, AnimOpenRecord *r) -> void * {
        if (!std::string(name).ends_with(".served")) return nullptr;
        r->width = 4, r->height = 3, r->frames = 2;
        return Opened++, &Given;
    },
    [](void *, int32_t frame, AnimLoadRecord *) -> uint32_t * {
        Given++;
        auto *pixels = new uint32_t[12];
        for (int i = 0; i < 12; i++)
            pixels[i] = 0xFF000000u | uint32_t(frame + 1) << 16 | uint32_t(i);
        return pixels;
    },
    [](void *, uint32_t *pixels) { Returned++, delete[] pixels; },
    [](void *, int32_t) -> int32_t { return 40; },
    [](void *) { Closed++; },
};

uint32_t PixelAt(bitmapinfo *b, int32_t x, int32_t y) {
    uint32_t *pixels = nullptr;
    int32_t hasalpha;
    EXPECT_EQ(ReadBitmapPixels(b, x, y, 1, 1, &hasalpha, &pixels), 0);
    uint32_t p = pixels ? pixels[0] & 0xFFFFFF : 0xDEADBEEF;
    FreeMemory(pixels);
    return p;
}

class AnimLoad : public testing::Test {
  protected:
    void SetUp() override {
        Offered = Opened = Given = Returned = Closed = 0;
        plugin.name = plugin.modulename = "counting";
        plugin.capabilities = PLUGINCAPS_ANIM;
        *AnimLoaderFuncs(&plugin) = Counting;
        SetLoadedPlugins({&plugin});
        ASSERT_EQ(AddPluginToCapability(&plugin, PLUGINCAPS_ANIM), 0);
        RegisterAnimServices();
    }
    void TearDown() override {
        SetRuntimeTags(nullptr, RTAG_STARTUPPHASE, 0, 0);
        FreeAllAnims(nullptr);
        FreeAllSprites(nullptr);
        SetLoadedPlugins({});
        FreeCapabilityLists();
        SetAnimServices(nullptr);
    }
    // Loads the file as anim 1; the anim or NULL, the error in error.
    animinfo *Load(const char *file, const animloadinfo &o, int32_t requester = ANIMREQUEST_ANIM) {
        qvidinfo id{1, nullptr};
        error = LoadAnimFile(nullptr, requester, &id, AnimDataPath(file).c_str(), o);
        animinfo *a = nullptr;
        return error || FindAnim(&id, &a, 0) ? nullptr : a;
    }
    plugininfo plugin{};
    int32_t error = 0;
};

TEST_F(AnimLoad, PicturesAreCutIntoFramesOrGiveOne) {
    animloadinfo o;
    o.width = o.height = 32, o.frames = 8;
    animinfo *a = Load("strip.png", o);
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(Offered, 0);  // "frames" skips the anim loaders
    EXPECT_EQ(a->framecount, 8);
    EXPECT_EQ(a->width, 32);
    for (int32_t k : {0, 3, 7})
        EXPECT_EQ(PixelAt(a->frames[k].image, 31, 31), uint32_t(k * 30 << 16 | (255 - k * 30) << 8 | 7));
    EXPECT_EQ(GetAnimFrameDelay(a, 3), 0);
    // No geometry: one frame of the picture's size, after the anim loaders said no.
    a = Load("strip.png", animloadinfo{});
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(Offered, 1);
    EXPECT_EQ(a->framecount, 1);
    EXPECT_EQ(a->width, 256);
    EXPECT_EQ(a->frames[0].image->width, 256);
    // A size but no frame count.
    o.frames = 0;
    EXPECT_EQ(Load("strip.png", o), nullptr);
    EXPECT_EQ(error, ERR_WRONGUSAGE);
}

TEST_F(AnimLoad, TheGridMustFitThePicture) {
    struct grid {
        const char *file;
        int32_t x, frames, perrow, width, error;
    };
    const grid cases[] = {
        {"grid128.png", 0, 10, 4, 32, 0},  // 4 x 3 frames of 32 x 32 in 128 x 96
        {"grid127.png", 0, 10, 4, 32, ERR_BRUSHSIZE},
        {"grid128.png", 1, 10, 4, 32, ERR_BRUSHSIZE},
        {"grid128.png", -1, 1, 1, 32, ERR_NEGCOORDS},
        {"grid128.png", 0, 0x7FFFFFFF, 0x7FFFFFFF, 32, ERR_BRUSHSIZE},  // wraps in 32 bits
        {"grid128.png", 0, 3, 0, 0x7FFFFFFF, ERR_BRUSHSIZE},
    };
    for (const grid &c : cases) {
        animloadinfo o;
        o.x = c.x, o.frames = c.frames, o.fpr = c.perrow, o.width = c.width, o.height = 32;
        animinfo *a = Load(c.file, o);
        EXPECT_EQ(error, c.error) << c.file << " " << c.x << " " << c.frames;
        if (!c.error) {
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->framecount, c.frames);
        }
    }
}

TEST_F(AnimLoad, OptionsThatExcludeEachOtherAreRefused) {
    struct refusal {
        int32_t transparency, loadalpha, loadtransparency, frames, fromdisk, error;
    };
    const refusal cases[] = {
        {0xFF, 0, 1, 0, 0, ERR_WRONGUSAGE},
        {-1, 1, 1, 0, 0, ERR_WRONGUSAGE},
        {0xFF, 1, 0, 0, 0, ERR_MASKNALPHA},
        {-1, 0, 0, 2, 1, ERR_WRONGUSAGE},
    };
    for (const refusal &c : cases) {
        animloadinfo o;
        o.transparency = c.transparency, o.loadalpha = c.loadalpha, o.loadtransparency = c.loadtransparency;
        o.frames = c.frames, o.fromdisk = c.fromdisk;
        EXPECT_EQ(Load("two.png", o), nullptr);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(AnimList, nullptr);
}

TEST_F(AnimLoad, SkipLoopFramesDropsTheIFFAnimsLastTwo) {
    animloadinfo o;
    o.skiploopframes = 1;
    animinfo *a = Load("frames3.anim", o);
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(a->framecount, 1);
    EXPECT_EQ(Load("frames2.anim", o), nullptr);
    EXPECT_EQ(error, ERR_WRONGUSAGE);
    a = Load("two.png", o);  // not an IFF ANIM: nothing dropped
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->framecount, 2);
}

TEST_F(AnimLoad, FilesBecomeMemoryDiskAndSpriteFrames) {
    animinfo *a = Load("two.png", animloadinfo{});
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(a->fromdisk, 0);
    EXPECT_EQ(a->reader, nullptr);
    EXPECT_EQ(GetAnimFrameDelay(a, 1), 130);
    EXPECT_EQ(PixelAt(a->frames[1].image, 0, 0), 0xFF0000u);
    animloadinfo disk;
    disk.fromdisk = 1;
    a = Load("mjpeg.avi", disk);
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(a->fromdisk, 1);
    EXPECT_NE(a->reader, nullptr);
    EXPECT_STREQ(a->filename, AnimDataPath("mjpeg.avi").c_str());
    // Sprites of an AVI's and an IFF ANIM's frames.
    for (const char *file : {"mjpeg.avi", "frames3.anim"}) {
        qvidinfo id{2, nullptr};
        ASSERT_EQ(LoadAnimFile(nullptr, ANIMREQUEST_SPRITE, &id, AnimDataPath(file).c_str(), animloadinfo{}),
                  0)
            << file;
        spriteinfo *s = nullptr;
        ASSERT_EQ(FindSprite(&id, &s, 0), 0);
        EXPECT_EQ(s->framecount, 3);
        EXPECT_NE(s->images[2], nullptr);
        FreeSpriteIfExists(nullptr, &id, 1);
    }
}

// A GIF that holds no image (giftext reads its screen and colour table, Pillow refuses it) is no anim in any
// form: the readers refuse it and the picture fallback finds no picture in it.
TEST_F(AnimLoad, AFileWithoutFramesIsInAnUnsupportedFormat) {
    animloadinfo disk;
    disk.fromdisk = 1;
    for (auto [o, requester] :
         {std::pair{animloadinfo{}, ANIMREQUEST_ANIM}, std::pair{disk, ANIMREQUEST_ANIM},
          std::pair{animloadinfo{}, ANIMREQUEST_SPRITE}}) {
        EXPECT_EQ(Load("noimage.gif", o, requester), nullptr);
        EXPECT_EQ(error, ERR_OPENANIM2) << o.fromdisk << " " << requester;
        EXPECT_EQ(AnimList, nullptr);
    }
}

TEST_F(AnimLoad, AFailedLoadLeavesNoPartialAnim) {
    for (const char *file : {"mjpeg.avi", "strip.png"}) {
        animloadinfo o;
        if (file[0] == 's') o.width = o.height = 32, o.frames = 8;
        for (long n = 0;; n++) {
            FailAllocationAfter(n);
            animinfo *a = Load(file, o);
            FailAllocationAfter(-1);
            if (a) break;
            EXPECT_EQ(AnimList, nullptr) << file << " " << n;
            ASSERT_LT(n, 500);
        }
        FreeAllAnims(nullptr);
    }
}

// Before the first display a sprite keeps a reader's frames as they came; they go back to the reader, which
// is closed then, when they become bitmaps or the sprite goes first, and when the load fails.
TEST_F(AnimLoad, PendingSpriteFramesGoBackToTheirReader) {
    *AnimLoaderFuncs(&plugin) = Serving;
    SetRuntimeTags(nullptr, RTAG_STARTUPPHASE, 1, 0);
    qvidinfo id{2, nullptr};
    for (const bool convert : {true, false}) {
        ASSERT_EQ(LoadAnimFile(nullptr, ANIMREQUEST_SPRITE, &id, "x.served", animloadinfo{}), 0);
        spriteinfo *s = nullptr;
        ASSERT_EQ(FindSprite(&id, &s, 0), 0);
        EXPECT_EQ(Given - Returned, 2);
        EXPECT_EQ(Closed, convert ? 0 : 1);
        if (convert) {
            ASSERT_EQ(ConvertSpriteFrames(), 0);
            EXPECT_EQ(PixelAt(s->images[1], 3, 2), 0x02000Bu);
        }
        EXPECT_EQ(FreeSpriteIfExists(nullptr, &id, 1), 0);
        EXPECT_EQ(Given, Returned);
        EXPECT_EQ(Closed, convert ? 1 : 2);
    }
    for (long n = 0;; n++) {
        FailAllocationAfter(n);
        const int32_t error = LoadAnimFile(nullptr, ANIMREQUEST_SPRITE, &id, "x.served", animloadinfo{});
        FailAllocationAfter(-1);
        if (!error) break;
        EXPECT_EQ(Given, Returned) << n;
        EXPECT_EQ(Closed, Opened) << n;
        EXPECT_EQ(SpriteList, nullptr) << n;
        ASSERT_LT(n, 100);
    }
}

// An anim keeps the loader that read it, in memory as on disk: the plug-in, or none (built-in) for a picture
// the built-in decoders read.
TEST_F(AnimLoad, AnAnimKeepsThePluginThatReadIt) {
    *AnimLoaderFuncs(&plugin) = Serving;
    for (const int32_t fromdisk : {0, 1}) {
        animloadinfo o;
        o.fromdisk = fromdisk;
        qvidinfo id{1, nullptr};
        ASSERT_EQ(LoadAnimFile(nullptr, ANIMREQUEST_ANIM, &id, "x.served", o), 0);
        animinfo *a = nullptr;
        ASSERT_EQ(FindAnim(&id, &a, 0), 0);
        EXPECT_EQ(a->loader, &plugin) << fromdisk;
    }
    animinfo *a = Load("strip.png", animloadinfo{});
    ASSERT_NE(a, nullptr) << error;
    EXPECT_EQ(a->loader, nullptr);
}

}  // namespace
}  // namespace qv

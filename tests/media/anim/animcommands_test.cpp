// The anim library as scripts reach it so far: LoadSprite reading anim files and pictures, and
// GetAttribute's answers for anims.
#include <gtest/gtest.h>

#include <string>

#include "graphics/library/gfxlib.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/primitives.h"
#include "graphics/sprites.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "media/anim/animload.h"
#include "media/anim/animobjects.h"
#include "media/anim/library/animlib.h"
#include "scene/sprite/spritelib.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t ANIMTYPE = 4, SPRITETYPE = 32;
constexpr int32_t ATTRWIDTH = 0, ATTRNUMFRAMES = 11, ATTRHASALPHA = 17, ATTRFRAMEDELAY = 37, ATTRLOADER = 91,
                  ATTRCOUNT = 60;

std::string Data(const char *name) {
    return std::string(QV_SOURCE_DIR) + "/tests/media/anim/data/" + name;
}

class AnimCommands : public calltest::CallTest {
  public:
    static animinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        animinfo *a = nullptr;
        return FindAnim(&id, &a, 0) ? nullptr : a;
    }

  protected:
    void SetUp() override {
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
    double Attribute(int32_t type, value id, int32_t attribute, value parameter = value::Nil()) {
        std::vector<value> results;
        std::vector<value> args = {type, id, attribute};
        if (parameter.type != VT_NIL) args.push_back(parameter);
        EXPECT_EQ(Call("GetAttribute", args, &results), 0);
        return results.empty() ? -1 : results[0].number;
    }
};

TEST_F(AnimCommands, LoadSpriteReadsAnimFilesAndPictures) {
    EXPECT_EQ(Call("LoadSprite", {1, Data("mjpeg.avi")}), 0);
    EXPECT_EQ(Call("LoadSprite", {2, Data("frames3.anim")}), 0);
    EXPECT_EQ(Call("LoadSprite",
                   {3, Data("strip.png"), value::Table({{"width", 32}, {"height", 32}, {"frames", 8}})}),
              0);
    std::vector<value> results;
    ASSERT_EQ(Call("LoadSprite", {value::Nil(), Data("two.png"), -1}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, VT_LIGHTUSERDATA);
    EXPECT_EQ(Attribute(SPRITETYPE, 1, ATTRNUMFRAMES), 3);
    EXPECT_EQ(Attribute(SPRITETYPE, 1, ATTRWIDTH), 32);
    EXPECT_EQ(Attribute(SPRITETYPE, 2, ATTRNUMFRAMES), 3);
    EXPECT_EQ(Attribute(SPRITETYPE, 3, ATTRNUMFRAMES), 8);
    EXPECT_EQ(Attribute(SPRITETYPE, results[0], ATTRNUMFRAMES), 2);
    EXPECT_EQ(Call("LoadSprite", {4, Data("wave.avi")}), ERR_OPENANIM2);
    EXPECT_EQ(
        Call("LoadSprite", {4, Data("two.png"), value::Table({{"loadalpha", 1}, {"transparency", 255}})}),
        ERR_MASKNALPHA);
}

TEST_F(AnimCommands, GetAttributeAnswersForAnims) {
    qvidinfo id{5, nullptr};
    ASSERT_EQ(LoadAnimFile(vm, ANIMREQUEST_ANIM, &id, Data("two.png").c_str(), animloadinfo{}), 0);
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRNUMFRAMES), 2);
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRFRAMEDELAY, 2), 130);
    EXPECT_EQ(Attribute(ANIMTYPE, 5, ATTRHASALPHA), 0);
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
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("LoadAnim", {1, Data("two.png")}), 0);
    ASSERT_EQ(
        Call("LoadAnim", {2, Data("strip.png"),
                          value::Table({{"width", 32}, {"height", 32}, {"frames", 8}, {"cache", "strip"}})}),
        0);
    ASSERT_EQ(Call("LoadAnim", {3, "no such file", value::Table({{"cachedload", "strip"}})}), 0);
    EXPECT_EQ(Call("LoadAnim", {4, "no such file", value::Table({{"cachedload", "other"}})}), ERR_CACHEERROR);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    animinfo *reader = Find(1), *cut = Find(2), *cached = Find(3);
    ASSERT_TRUE(reader && cut && cached);
    EXPECT_NE(reader->reader, nullptr);  // kept for the raw frames
    for (animinfo *a : {reader, cut, cached}) {
        ASSERT_NE(a->frames[0].raw, nullptr);
        EXPECT_EQ(a->frames[0].image, nullptr);
    }
    EXPECT_EQ(cut->framecount, 8);
    EXPECT_EQ(cached->framecount, 1);
    EXPECT_EQ(cached->width, 256);
    ASSERT_EQ(RealizeAnimFrames(), 0);
    EXPECT_EQ(reader->reader, nullptr);
    EXPECT_EQ(ReadBitMapPixel(reader->frames[1].image, 0, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(ReadBitMapPixel(cut->frames[1].image, 0, 0, 0) & 0xFFFFFF, 0x1EE107u);  // (30, 225, 7)
    EXPECT_EQ(ReadBitMapPixel(cached->frames[0].image, 32, 0, 0) & 0xFFFFFF, 0x1EE107u);
    for (animinfo *a : {reader, cut, cached})
        EXPECT_EQ(a->frames[0].raw, nullptr);
}

}  // namespace
}  // namespace qv

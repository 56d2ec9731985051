/*
 * Checks how a list of loader names such as "inbuilt|png" decides which loaders may serve. The
 * first two tests call the matching and naming functions directly with fixed inputs. The others
 * use a fixture with a current applet and two loaded plug-ins, and follow a plug-in from being
 * named in a list, through joining the chain for its capability, to being passed over or used by
 * later loads.
 */
#include "system/streams/loaderselect.h"

#include <gtest/gtest.h>

#include "graphics/codecs/pictureload.h"
#include "kernel/applet.h"
#include "kernel/hooks.h"
#include "system/streams/pluginrecord.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

// A plug-in's name need only begin with an entry, but the reserved names "inbuilt" and "native"
// must match as a whole. In "xinbuilt|inbuilt" the first hit lies inside "xinbuilt", and the
// proper entry after it no longer counts.
TEST(LoaderSelect, ListsAdmitAsTheRulesSay) {
    struct row {
        const char *list, *name;
        int wildcard, selected;
    } rows[] = {
        {nullptr, "png", 0, 1},
        {"", "native", 0, 1},
        {"DEFAULT", "anything", 0, 1},
        {"inbuilt", "inbuilt", 1, 1},
        {"inbuilt", "native", 1, 0},
        {"inbuilt", "pngx", 1, 0},
        {"png", "pngx", 0, 1},  // a plug-in name against a longer one
        {"png", "apng", 0, 0},  // the entry must begin the name
        {"PNG", "pngx", 0, 1},  // case-insensitive
        {"pngx", "png", 0, 0},  // an entry longer than the name
        {"plugin", "anything", 1, 1},
        {"plugin", "anything", 0, 0},
        {"plug", "anything", 1, 1},  // the beginning of "plugin" is the wildcard too
        {"plugin", "inbuilt", 1, 0},
        {"plugin", "native", 1, 0},
        {"xinbuilt|inbuilt", "inbuilt", 0, 0},  // only the first occurrence is judged
        {"jpegx|inbuilt", "inbuilt", 0, 1},
        {"inbuilt|native", "native", 0, 1},
        {"nativex", "native", 0, 0},
        {"unknown|inbuilt", "inbuilt", 0, 1},  // an unknown entry first
        {"unknown|pngx", "pngx2", 0, 1},
        {"a||b", "zz", 0, 1},  // an empty entry admits every plug-in
        // Reserved names, as a user spells the constants, are matched without regard to case too.
        {"INBUILT", "inbuilt", 0, 1},
        {"png|Native", "native", 0, 1},
        {"XINBUILT|inbuilt", "inbuilt", 0, 0},
        {"PLUGIN", "anything", 1, 1},
    };
    for (const row &r : rows)
        EXPECT_EQ(IsLoaderSelected(r.list, r.name, r.wildcard), r.selected) << r.list << " / " << r.name;
    // Being named is stricter than being selected: an empty list, "default" and the wildcard let
    // plug-ins through without naming one. The beginning of a name still counts, as "png" does for
    // "pngx".
    EXPECT_EQ(IsLoaderNamed("default", "png"), 0);
    EXPECT_EQ(IsLoaderNamed("", "png"), 0);
    EXPECT_EQ(IsLoaderNamed("plugin", "png"), 0);
    EXPECT_EQ(IsLoaderNamed("inbuilt|png", "pngx"), 1);
}

TEST(LoaderSelect, NamesAndBits) {
    plugininfo plugin{};
    plugin.modulename = "fakeloader";
    EXPECT_STREQ(GetLoaderName(nullptr), "inbuilt");
    EXPECT_STREQ(GetLoaderName(NativeLoaderHandle()), "native");
    EXPECT_STREQ(GetLoaderName(&plugin), "fakeloader");
    EXPECT_EQ(FindLowestSetBit(0x4000), 14);
    EXPECT_EQ(FindLowestSetBit(0), -1);
    EXPECT_EQ(FindLowestSetBit(0x80000000u), 31);
    // Bits 6 and 14 are set, and the lower one is the answer.
    EXPECT_EQ(FindLowestSetBit(0x40 | 0x4000), 6);
}

// The applet and the plug-ins are members, so TearDown must take them out of the global lists and
// reset CurrentApplet before the fixture is destroyed.
class NamedLoaders : public ::testing::Test {
  protected:
    void SetUp() override {
        applet.headerloaded = 1;
        // Named loading needs this version: with 5, as a later test shows, naming a plug-in adds
        // nothing.
        applet.vermajor = 6;
        CurrentApplet = &applet;
        fake.modulename = "FakeLoader";
        fake.capabilities = PLUGINCAPS_IMAGE;
        sound.modulename = "fakesound";
        sound.capabilities = PLUGINCAPS_SOUND;
        SetLoadedPlugins({&sound, &fake});
    }
    void TearDown() override {
        SetLoadedPlugins({});
        FreeCapabilityLists();
        CurrentApplet = nullptr;
    }
    int ChainLength(uint32_t capability) {
        int n = 0;
        for (loaderentryinfo *node = *GetLoaderList(capability); node; node = node->next)
            n++;
        return n;
    }
    plugininfo fake{}, sound{};
    appletinfo applet{};
};

TEST_F(NamedLoaders, NamingAPluginBringsItIntoTheChainForNamedUseOnly) {
    AddNamedLoaders("default", PLUGINCAPS_IMAGE);
    // Joining the chain takes the whole name, unlike the matching of a list against a loader,
    // where a beginning is enough.
    AddNamedLoaders("fake", PLUGINCAPS_IMAGE);  // a prefix names no plug-in
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 0);
    AddNamedLoaders("inbuilt|fakesound|fakeloader", PLUGINCAPS_IMAGE);
    ASSERT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);  // the sound plug-in lacks the capability
    EXPECT_EQ((*GetLoaderList(PLUGINCAPS_IMAGE))->plugin, &fake);
    // This mark is what makes later loads skip the plug-in unless their list names it; even the
    // wildcard "plugin" does not bring it back.
    EXPECT_EQ(fake.namedloader, 1);
    AddNamedLoaders("fakeloader", PLUGINCAPS_IMAGE);  // already there
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);
    AddNamedLoaders("fakeloader", 2);  // no such chain
    // A later load with the list "default" skips it; one that names it does not.
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), "default"), 1);
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), "plugin"), 1);
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), "fakeloader"), 0);
}

TEST_F(NamedLoaders, DisabledOldAppletAndInactivePluginsStayOut) {
    fake.disabled = 1;
    AddNamedLoaders("fakeloader", PLUGINCAPS_IMAGE);
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 0);
    fake.disabled = 0;
    applet.vermajor = 5;
    AddNamedLoaders("fakeloader", PLUGINCAPS_IMAGE);
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 0);
    // A refused plug-in must not be marked either, or it would be skipped wherever it is already
    // in use.
    EXPECT_EQ(fake.namedloader, 0);
    SetPluginCapabilityFlags(&fake, PLUGINCAPS_IMAGE, PLUGINUSE_AFTERACTIVATION);
    // A null list admits every loader, so the skip can only come from the missing activation.
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), nullptr), 1);
    fake.activated = 1;
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), nullptr), 0);
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), "inbuilt"), 1);
    // The plug-in is active and the list admits it, so the calling convention alone keeps it out.
    fake.convention = 2;
    EXPECT_EQ(SkipChainPlugin(&fake, WaitsForActivation(&fake, PLUGINCAPS_IMAGE), nullptr), 1);
}

}  // namespace
}  // namespace qv

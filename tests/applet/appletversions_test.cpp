// Fields that applets carry from some version on: an older applet's records keep their defaults, and the
// reader stays in step with the file whatever the version.
#include <gtest/gtest.h>

#include <string>

#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

// Every object with version-dependent fields, each followed by a plain object that must read back intact.
const char *const OBJECTS = R"(
objects
    bgpic 1 name "bg" fillstyle 2 fillcolor 5 scalewidth 7
        gradient style 1
        stop 1 2
    end
    music 101 name "after-bgpic"
    end
    brush 2 name "br" width 3 globalalpha 9 hardware 1 scalewidth 4 display 6
    end
    music 102 name "after-brush"
    end
    anim 3 name "an" fromdisk 1 width 8 deinterlace 1
    end
    music 103 name "after-anim"
    end
    display 4 title "d" width 100 fillstyle 3 text52 "x" orientation 2 monitor 1 menu 5 text80 "y" flags2 3
        gradient style 1
        backfill type 4 brush 1 scalepicture 1 smoothscale 1
    end
    music 104 name "after-display" loader "ld"
    end
    plugin 5 name "pl"
        tag a #1
        tag b "text"
    end
    music 105 name "after-plugin"
    end
end
)";

struct versioncase {
    int major, minor;
};

// True when v is at least major.minor. The minor number counts only for equal majors: 5.0 is from
// 4.7 on because 5 > 4, while 4.1 is not because 1 < 7.
bool From(versioncase v, int major, int minor) {
    return v.major > major || (v.major == major && v.minor >= minor);
}

TEST_F(AppletTest, OlderAppletsKeepTheDefaultsOfFieldsTheyDoNotCarry) {
    // The list has versions on both sides of the steps checked below, for example 4.1 and 4.7 for
    // the fill style, or 5.2 and 5.3 for the scaled width.
    for (versioncase v : {versioncase{2, 0},
                          {3, 0},
                          {3, 2},
                          {4, 1},
                          {4, 7},
                          {5, 0},
                          {5, 2},
                          {5, 3},
                          {6, 0},
                          {7, 9},
                          {8, 0}}) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
        Reset();
        // OBJECTS begins with the line break after its opening bracket, and that break ends the
        // version line.
        std::string description =
            "version " + std::to_string(v.major) + " " + std::to_string(v.minor) + OBJECTS;
        int code = LoadDescription(description);
        ASSERT_EQ(code, 0) << ErrorText(code);
        // Were a record read one field too long or too short for its version, the object after it
        // would be read from the wrong place. Each music object stands behind such a record to
        // show this.
        for (int i = 101; i <= 105; i++) {
            declaredobjectinfo *marker = Find(DECL_MUSIC, i);
            ASSERT_NE(marker, nullptr) << i;
            EXPECT_EQ(marker->name[0], 'a');
        }
        EXPECT_STREQ(Find(DECL_MUSIC, 104)->loader, From(v, 6, 0) ? "ld" : "");

        auto *bg = static_cast<bgpicdeclinfo *>(Find(DECL_BGPIC, 1)->payload);
        EXPECT_EQ(bg->fillstyle, From(v, 4, 7) ? 2 : 0);
        // The default gradient style is 2, not 0, so an older applet's record has to be preset
        // rather than merely cleared.
        EXPECT_EQ(bg->gradient.style, From(v, 5, 0) ? 1 : 2);
        EXPECT_EQ(bg->gradient.numcolors, From(v, 5, 0) ? 1 : 0);
        // The description never sets the centre, so 0.5 must hold in every version, whether the
        // field was carried or preset.
        EXPECT_EQ(bg->gradient.centerx, 0.5);
        EXPECT_EQ(bg->scalewidth, From(v, 5, 3) ? 7 : 0);

        auto *br = static_cast<brushdeclinfo *>(Find(DECL_BRUSH, 2)->payload);
        EXPECT_EQ(br->width, 3);
        EXPECT_EQ(br->globalalpha, 9);
        EXPECT_EQ(br->hardware, From(v, 5, 0) ? 1 : 0);
        EXPECT_EQ(br->scalewidth, From(v, 5, 3) ? 4 : 0);
        EXPECT_EQ(br->display, From(v, 6, 0) ? 6 : 0);

        auto *an = static_cast<animdeclinfo *>(Find(DECL_ANIM, 3)->payload);
        EXPECT_EQ(an->fromdisk, From(v, 3, 0) ? 1 : 0);
        EXPECT_EQ(an->width, From(v, 4, 1) ? 8 : 0);
        EXPECT_EQ(an->deinterlace, From(v, 5, 3) ? 1 : 0);

        auto *d = static_cast<displaysettingsinfo *>(Find(DECL_DISPLAY, 4)->payload);
        EXPECT_STREQ(d->title, "d");
        EXPECT_EQ(d->width, 100);
        // The fill style of a display falls back to 1, while that of a background picture above
        // falls back to 0.
        EXPECT_EQ(d->fillstyle, From(v, 4, 7) ? 3 : 1);
        EXPECT_EQ(d->gradient.style, From(v, 5, 0) ? 1 : 2);
        EXPECT_STREQ(d->text52, From(v, 5, 2) ? "x" : "");
        EXPECT_EQ(d->orientation, From(v, 5, 3) ? 2 : 0);
        EXPECT_EQ(d->monitor, From(v, 6, 0) ? 1 : 0);
        // Without the field the menu is -1 and not 0, so the defaults of a display cannot come
        // from zeroing its record either.
        EXPECT_EQ(d->menu, From(v, 6, 0) ? 5 : -1);
        EXPECT_EQ(d->dispmode.backfill.type, From(v, 6, 0) ? BACKFILL_PICTURE : BACKFILL_NONE);
        // The picture backfill's own flags come from 3.2 and 6.0; the record itself from 6.0.
        EXPECT_EQ(d->dispmode.backfill.scalepicture, From(v, 6, 0) ? 1 : 0);
        EXPECT_STREQ(d->text80, From(v, 8, 0) ? "y" : "");
        EXPECT_EQ(d->flags2, From(v, 8, 0) ? 3u : 0u);

        // The payload of a plug-in is the head of its tag list itself. Before 6.0 the list is
        // empty and the payload null, so the else branch must not look inside it.
        auto *tag = static_cast<plugintaginfo *>(Find(DECL_PLUGIN, 5)->payload);
        if (From(v, 6, 0)) {
            ASSERT_NE(tag, nullptr);
            ASSERT_NE(tag->next, nullptr);
            EXPECT_STREQ(tag->next->string, "text");
        } else {
            EXPECT_EQ(tag, nullptr);
        }
    }
}

TEST_F(AppletTest, RunFlagsCarryTheirFurtherValuesFromSixOn) {
    // The title after the flags shows that the reader took exactly as many bytes as version 5.9
    // carries; a wrong count would spoil the next section.
    ASSERT_EQ(LoadDescription("version 5 9\nrunflags 8 1 2 3\ntitle \"next\"\n"), 0);
    EXPECT_EQ(AppletRun.runflags, 8u);
    // Version 5.9 does not carry the three values, so the first one still holds its preset -1
    // although the description gives 1.
    EXPECT_EQ(AppletRun.runvalues[0], -1);
    EXPECT_STREQ(applet.title, "next");
    Reset();
    ASSERT_EQ(LoadDescription("version 6 0\nrunflags 16 1 2 3\ntitle \"next\"\n"), 0);
    EXPECT_EQ(AppletRun.runflags, 16u);
    EXPECT_EQ(AppletRun.runvalues[2], 3);
    EXPECT_STREQ(applet.title, "next");
}

}  // namespace
}  // namespace qv::test

/*
 * Exercises the icon commands and the application icon list from three sides: through script
 * calls, by reading the icon records directly, and through files that Python writes or reads. The
 * fixture fills brushes with a pixel pattern computed from a seed, and a test recomputes that
 * pattern to know which picture ended up where. Brushes must exist before an icon can name them,
 * because icon entries refer to them by number. Files go to a temporary directory made for the
 * single test. The application icon list and table are globals that the last test fills and
 * releases itself.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/loaders/imagecache.h"
#include "images/appicons.h"
#include "images/brushlib.h"
#include "images/iconcommands.h"
#include "images/icons.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// GetAttribute(type, id, attribute, [parameter]) as far as the icon's answer goes.
int IconAttr(vmstateinfo *vm) {
    // The third argument, the attribute, is handed on explicitly, while the answer function gets
    // the whole call through vm and so can reach the optional fourth argument too. The countable
    // result is required by the lookup but not used here.
    int32_t countable = 0;
    return FindAttributeAnswer(ICON, &countable)(vm, CheckIntegerArg(vm, 3));
}
// The null pair marks the end, since RegisterCommands is given no count.
constexpr commandinfo AttrCommands[] = {{"GetAttribute", IconAttr}, {nullptr, nullptr}};
int InitAttrCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, AttrCommands, 0);
    return 0;
}

class Icons : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitIconLibrary);
        InitLibrary(InitAttrCommands);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qviconXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Libraries go in the reverse order of SetUp, and the object types only after the
        // libraries whose objects use them.
        FreeIconLibrary(vm);
        FreeBrushLibrary(vm);
        FreeImageCache();
        FreeObjectTypes();
        std::system(("rm -rf " + dir).c_str());
        CallTest::TearDown();
    }
    std::string File(const std::string &name) const { return dir + "/" + name; }
    // A failed ASSERT leaves only this function, so the calling test runs on after a failed
    // command and is still reported as failed.
    static void Shell(const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // Brush number of width x height pixels, each different; with alpha an alpha channel of varying alpha.
    static std::vector<uint32_t> Pixels(int32_t width, int32_t height, uint32_t seed, bool alpha) {
        // The low 24 bits of the step are odd, so colours do not repeat within a brush of these
        // sizes. With seed 1 pixel 0 is 0x3779B9 and pixel 1 is 0x3A7EC0. Alpha advances by 37
        // modulo 256: pixel 1 gets 37, pixel 7 gets 259 - 256 = 3, and a 16 x 16 brush meets each
        // of the 256 alpha values once.
        std::vector<uint32_t> words;
        for (int32_t i = 0; i < width * height; i++) {
            uint32_t p = (seed * 0x9E3779B9u + uint32_t(i) * 0x01030507u) & 0xFFFFFF;
            words.push_back(p | (alpha ? uint32_t(i * 37 % 256) << 24 : 0xFF000000u));
        }
        return words;
    }
    void Brush(int32_t number, int32_t width, int32_t height, bool alpha, uint32_t seed = 1) {
        // The table is indexed from 0. Words travel as doubles because those with a high alpha do
        // not fit a signed 32-bit integer, while a double holds them exactly. The trailing 30 goes
        // along only when the brush is to have an alpha channel.
        value table = value::Array({});
        int i = 0;
        for (uint32_t w : Pixels(width, height, seed, alpha))
            table.fields.emplace_back(value(i++), value(double(w)));
        std::vector<value> args = {number, table, width, height};
        if (alpha) args.push_back(30);
        ASSERT_EQ(Call("RGBArrayToBrush", args), 0);
    }
    static value Entry(int32_t brush, int32_t selected = 0, int32_t standard = 0) {
        // Optional fields are left out when 0 instead of being written as 0, so the commands also
        // meet tables without them.
        value e = value::Table({{"image", brush}});
        if (selected) e.fields.emplace_back(value("selimage"), value(selected));
        if (standard) e.fields.emplace_back(value("standard"), value(1));
        return e;
    }
    static iconinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        iconinfo *icon = nullptr;
        // EXPECT is needed here because ASSERT cannot be used in a function that returns a value;
        // after a failed search the caller gets null. The record still belongs to the icon library
        // and is not freed by the caller.
        EXPECT_EQ(FindIcon(&id, &icon), 0);
        return icon;
    }
    // Runs a Python script with Pillow given on standard input, arguments after it.
    void Python(const std::string &script, const std::string &args) {
        const std::string path = File("script.py");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Python opens the file.
        std::ofstream(path) << script;
        Shell("/usr/bin/python3 " + path + " " + args);
    }
    std::string dir;
};

TEST_F(Icons, SavedFileHasTheFormatAndLoadsBack) {
    Brush(1, 16, 16, true, 1);
    Brush(2, 16, 16, true, 2);
    Brush(3, 32, 32, false, 3);
    // Given out of order: the list is kept by width.
    ASSERT_EQ(Call("CreateIcon", {5, value::Array({Entry(3, 0, 1), Entry(1, 2)})}), 0);
    // The picture's expected size is 32 x 51: one signature row, then a header row plus 16 rows,
    // then a header row plus 32 rows. The small entry is 32 wide as well, because its selected
    // picture lies to the right of the normal one. The headers therefore sit in rows 1 and 18. In
    // their third word 1 means a selected picture, 2 transparency and 4 the standard entry.
    ASSERT_EQ(Call("SaveIcon", {5, File("i.png")}), 0);
    Shell("pngcheck -q " + File("i.png") + " > /dev/null");
    // Pillow reads the rows as the format says: size, signature, header rows, pictures.
    Python(R"(import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
assert im.size == (32, 51), im.size
px = im.load()
assert px[0, 0] == (ord('Q'), ord('U'), ord('A'), 0), px[0, 0]
assert px[1, 0] == (ord('R'), ord('V'), ord('E'), 0) and px[2, 0] == (ord('L'), ord('L'), ord('E'), 0)
word = lambda x, y: px[x, y][3] << 24 | px[x, y][0] << 16 | px[x, y][1] << 8 | px[x, y][2]
assert [word(i, 1) for i in range(3)] == [16, 16, 1 | 2], [word(i, 1) for i in range(3)]
assert [word(i, 18) for i in range(3)] == [32, 32, 4], [word(i, 18) for i in range(3)]
)",
           File("i.png"));
    ASSERT_EQ(Call("LoadIcon", {6, File("i.png")}), 0);
    const iconentryinfo *a = Find(5)->entries, *b = Find(6)->entries;
    // Both lists are walked in step until either ends. The comparison of a and b after the loop
    // then holds only if both are null, which means equal length.
    for (; a && b; a = a->next, b = b->next) {
        EXPECT_EQ(b->width, a->width);
        EXPECT_EQ(b->height, a->height);
        EXPECT_EQ(b->transparent, a->transparent);
        EXPECT_EQ(b->standard, a->standard);
        const size_t n = size_t(a->width) * size_t(a->height);
        EXPECT_EQ(std::vector<uint32_t>(b->pixels, b->pixels + n),
                  std::vector<uint32_t>(a->pixels, a->pixels + n));
        // This has to be an ASSERT: the comparison below reads b->selected whenever a has a
        // selected picture.
        ASSERT_EQ(b->selected != nullptr, a->selected != nullptr);
        if (a->selected) {
            EXPECT_EQ(std::vector<uint32_t>(b->selected, b->selected + n),
                      std::vector<uint32_t>(a->selected, a->selected + n));
        }
    }
    EXPECT_EQ(a, b);
    // The pixels are the brushes': the alpha brush keeps its alpha, the opaque one is opaque.
    EXPECT_EQ(std::vector<uint32_t>(Find(6)->entries->pixels, Find(6)->entries->pixels + 256),
              Pixels(16, 16, 1, true));
    EXPECT_EQ(Find(6)->entries->next->pixels[5], Pixels(32, 32, 3, false)[5]);
}

// Icon files written by Python from the format description: the entries they hold, or ERR_LOADICON.
TEST_F(Icons, FilesFromTheFormatDescription) {
    // A pixel word records the entry's width, its row and its column, so a picture read from the
    // wrong place shows up as a wrong number. The width and height parameters cut the finished
    // rows short, which makes files whose headers promise more than the picture holds.
    Python(R"(import sys, struct
from PIL import Image
def write(path, entries, width=None, mode='RGBA', height=None):
    rows = [[0x00515541, 0x00525645, 0x004C4C45]]
    for w, h, flags in entries:
        rows.append([w & 0xFFFFFFFF, h & 0xFFFFFFFF, flags])
        for y in range(max(h, 0)):
            span = 2 * w if flags & 1 else w
            rows.append([0x80000000 | (w << 16) | (y << 8) | x for x in range(span)])
    width = width or max(len(r) for r in rows)
    rows = rows[:height or len(rows)]
    im = Image.new('RGBA', (width, len(rows)))
    for y, r in enumerate(rows):
        for x, v in enumerate(r[:width]):
            im.putpixel((x, y), (v >> 16 & 255, v >> 8 & 255, v & 255, v >> 24 & 255))
    im.convert(mode).save(path)
d = sys.argv[1]
write(d + '/two.png', [(16, 8, 1 | 2), (24, 24, 4)])
write(d + '/empty.png', [])
write(d + '/down.png', [(32, 32, 0), (16, 16, 0)])
write(d + '/equal.png', [(16, 16, 0), (16, 8, 0)])
write(d + '/negative.png', [(16, -4, 0), (24, 2, 0)])
write(d + '/zero.png', [(0, 2, 0)], width=4)
write(d + '/tall.png', [(4, 40, 0)], height=3)
write(d + '/opaque.png', [(16, 16, 0)], mode='RGB')
write(d + '/wide.png', [(4, 2, 1)], width=6)
)",
           dir);
    ASSERT_EQ(Call("LoadIcon", {1, File("two.png")}), 0);
    const iconentryinfo *e = Find(1)->entries;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 16);
    EXPECT_EQ(e->height, 8);
    EXPECT_EQ(e->transparent, 1);
    EXPECT_EQ(e->standard, 0);
    ASSERT_NE(e->selected, nullptr);
    EXPECT_EQ(e->pixels[3 * 16 + 5], 0x80000000u | 16 << 16 | 3 << 8 | 5);
    // Row 3, column 5 of the selected picture is column 16 + 5 = 21 in the file, since it starts
    // where the 16 pixels of the normal picture end.
    EXPECT_EQ(e->selected[3 * 16 + 5], 0x80000000u | 16 << 16 | 3 << 8 | 21);
    ASSERT_NE(e->next, nullptr);
    EXPECT_EQ(e->next->standard, 1);
    EXPECT_EQ(e->next->selected, nullptr);
    EXPECT_EQ(e->next->next, nullptr);

    // A file holding nothing but the signature row loads as an icon without entries, although
    // CreateIcon refuses an empty list.
    ASSERT_EQ(Call("LoadIcon", {2, File("empty.png")}), 0);
    EXPECT_EQ(Find(2)->entries, nullptr);
    // The reasons in order: widths fall from 32 to 16; two entries share the width 16; a height is
    // -4; a width is 0; the header announces 40 rows in a picture 3 rows high; the picture has no
    // alpha channel; and a 4 pixel entry with a selected picture needs 8 columns where the file
    // has 6.
    for (const char *name :
         {"down.png", "equal.png", "negative.png", "zero.png", "tall.png", "opaque.png", "wide.png"})
        EXPECT_EQ(Call("LoadIcon", {3, File(name)}), ERR_LOADICON) << name;
    EXPECT_EQ(Call("LoadIcon", {3, File("missing.png")}), ERR_READFILE);
}

TEST_F(Icons, CommandRules) {
    Brush(1, 32, 32, false);
    Brush(2, 32, 32, false, 2);
    Brush(3, 48, 48, false);
    Brush(4, 16, 16, false);
    Brush(5, 64, 64, false);
    Brush(6, 16, 16, true);
    EXPECT_EQ(Call("CreateIcon", {value::Nil(), value::Array({})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateIcon", {value::Nil(), value::Array({1})}), ERR_TABLEORNIL);
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({Entry(1, 0, 1), Entry(3, 0, 1)})}), ERR_ICONSTANDARD);
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({Entry(1), Entry(2)})}), ERR_ICONSIZE);
    // Brushes 4 and 6 are both 16 x 16 but only 6 has an alpha channel, so a matching size alone
    // does not make a valid pair.
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({Entry(4, 6)})}), ERR_ICONPARMS);
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({value::Table({{"selimage", 4}})})}), ERR_MISSINGFIELD);
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({value::Table({{"type", 7}, {"image", 4}})})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateIcon", {1, value::Array({Entry(9)})}), ERR_FINDBRUSH);
    // None of the refused calls may leave a partly built icon behind.
    EXPECT_EQ(CountObjectsOfType(ICON), 0);

    // Entries are numbered from 1 by rising width, whatever order they are given in. The icon
    // starts as 32, 48; adding 16 puts it at place 1, and adding 64 puts that at place 4.
    ASSERT_EQ(Call("CreateIcon", {1, value::Array({Entry(3), Entry(1, 2)})}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("AddIconImage", {1, Entry(4)}, &results), 0);
    EXPECT_EQ(results.at(0).number, 1);
    ASSERT_EQ(Call("AddIconImage", {1, Entry(5, 0, 1)}, &results), 0);
    EXPECT_EQ(results.at(0).number, 4);
    EXPECT_EQ(Call("AddIconImage", {1, Entry(2)}), ERR_ICONSIZE);
    EXPECT_EQ(Call("AddIconImage", {7, Entry(2)}), ERR_FINDICON);
    // Attribute 99 answers the place of the standard entry, or 0 when there is none, as after
    // SetStandardIconImage with 0 below.
    EXPECT_EQ(Call("GetAttribute", {ICON, 1, 99}, &results), 0);
    EXPECT_EQ(results.at(0).number, 4);
    EXPECT_EQ(Call("GetAttribute", {ICON, 1, 11, 2}, &results), 0);
    EXPECT_EQ(results.at(0).number, 2);  // the 32 x 32 entry has its selected picture
    EXPECT_EQ(Call("SetStandardIconImage", {1, 5}), ERR_ICONENTRY);
    EXPECT_EQ(Call("SetStandardIconImage", {1, 2}), 0);
    EXPECT_EQ(Call("GetAttribute", {ICON, 1, 99}, &results), 0);
    EXPECT_EQ(results.at(0).number, 2);
    EXPECT_EQ(Call("SetStandardIconImage", {1, 0}), 0);
    EXPECT_EQ(Call("GetAttribute", {ICON, 1, 99}, &results), 0);
    EXPECT_EQ(results.at(0).number, 0);
    EXPECT_EQ(Call("RemoveIconImage", {1, 5}), ERR_ICONENTRY);
    EXPECT_EQ(Call("RemoveIconImage", {1, 2}), 0);
    EXPECT_EQ(Call("GetAttribute", {ICON, 1, 98}, &results), 0);
    EXPECT_EQ(results.at(0).number, 3);

    ASSERT_EQ(Call("CreateIcon", {2, value::Array({Entry(4)})}), 0);
    // The last remaining entry cannot be removed. Place 2 does not exist in this icon and gets the
    // entry error instead, so the range of the place is judged first.
    EXPECT_EQ(Call("RemoveIconImage", {2, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("RemoveIconImage", {2, 2}), ERR_ICONENTRY);
    // An explicit id replaces the icon; an automatic one is returned.
    ASSERT_EQ(Call("CreateIcon", {2, value::Array({Entry(5)})}), 0);
    EXPECT_EQ(Find(2)->entries->width, 64);
    ASSERT_EQ(Call("CreateIcon", {value::Nil(), value::Array({Entry(5)})}, &results), 0);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(CountObjectsOfType(ICON), 3);
    EXPECT_EQ(Call("FreeIcon", {2}), 0);
    EXPECT_EQ(Call("FreeIcon", {2}), ERR_FINDICON);

    // The record lives on this test's stack, so CurrentApplet must be put back before the test
    // ends; the checks between are EXPECTs, which never return early. x.png was not created, which
    // shows that the applet's version is checked before the file is read.
    appletinfo old{};
    old.headerloaded = 1;
    old.vermajor = 7;
    appletinfo *saved = CurrentApplet;
    CurrentApplet = &old;
    EXPECT_EQ(Call("CreateIcon", {3, value::Array({Entry(4)})}), ERR_OLDAPPLET);
    EXPECT_EQ(Call("LoadIcon", {3, File("x.png")}), ERR_OLDAPPLET);
    CurrentApplet = saved;
}

TEST_F(Icons, PluginPicturesAndApplicationIcons) {
    Brush(1, 64, 64, false, 1);
    Brush(2, 32, 32, true, 2);
    Brush(3, 32, 32, true, 3);
    ASSERT_EQ(Call("CreateIcon", {1, value::Array({Entry(1, 0, 1), Entry(2, 3)})}), 0);
    const qvidinfo id{1, nullptr};
    // Half the standard size is an entry of its own: its pixels as they are.
    const double half = 0.5;
    // The scale is relative to the standard entry: 64 x 0.5 = 32, which entry 32 meets exactly.
    // The caller owns the returned image and has to free it.
    appiconimageinfo *image = GetIconImageForPlugin(&id, &half, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(std::vector<uint32_t>(image->pixels, image->pixels + 32 * 32), Pixels(32, 32, 2, true));
    FreeIconImageForPlugin(image);
    image = GetIconImageForPlugin(&id, &half, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->flags, APPICONF_SELECTED);
    EXPECT_EQ(image->pixels[7], Pixels(32, 32, 3, true)[7]);
    FreeIconImageForPlugin(image);
    // Scaled, or refused with "exact size only"; a target below one pixel is none.
    const double quarter = 0.25, zero = 0, negative = -1;
    // 64 x 0.25 = 16 has no entry, so this one is produced by scaling.
    image = GetIconImageForPlugin(&id, &quarter, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 16);
    FreeIconImageForPlugin(image);
    EXPECT_EQ(GetIconImageForPlugin(&id, &quarter, 4), nullptr);
    // "Nearest size unscaled" gives the 32 x 32 entry; "exact size only" outranks it.
    image = GetIconImageForPlugin(&id, &quarter, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    FreeIconImageForPlugin(image);
    EXPECT_EQ(GetIconImageForPlugin(&id, &quarter, 2 | 4), nullptr);
    EXPECT_EQ(GetIconImageForPlugin(&id, &zero, 0), nullptr);
    EXPECT_EQ(GetIconImageForPlugin(&id, &negative, 0), nullptr);
    // The list runs by rising width with the normal picture ahead of the selected one: 32, 32
    // selected, 64. One call frees the whole chain.
    appiconimageinfo *all = GetIconImagesForPlugin(&id);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(all->next, nullptr);
    EXPECT_EQ(all->next->flags, APPICONF_SELECTED);
    ASSERT_NE(all->next->next, nullptr);
    EXPECT_EQ(all->next->next->flags, APPICONF_STANDARD | APPICONF_OPAQUE);
    FreeAppIconsForPlugin(all);

    // The declared icon file fills the table's 32 x 32 slots; a table file of the wrong size is refused.
    ASSERT_EQ(Call("SaveIcon", {1, File("app.png")}), 0);
    ASSERT_EQ(LoadDeclaredIconFile(File("app.png").c_str(), 1), 0);
    ASSERT_EQ(BuildApplicationIcons(0), 0);
    int count = 0;
    // Only the 32 pixel pictures are compared, with seed 3 for the selected and seed 2 for the
    // normal one; for other widths both sides are 0 and the picture is just counted.
    for (const appiconimageinfo *a = ApplicationIconList; a; a = a->next, count++)
        EXPECT_EQ(a->width == 32 ? a->pixels[7] : 0u,
                  a->width != 32 ? 0u : Pixels(32, 32, a->flags & APPICONF_SELECTED ? 3 : 2, true)[7]);
    EXPECT_EQ(count, 3);  // 32 normal and selected, 64 normal
    all = GetAppIconsForPlugin();
    EXPECT_NE(all, nullptr);
    FreeAppIconsForPlugin(all);
    ASSERT_EQ(Call("SaveBrush", {2, File("b32.png"), 0, 1}), 0);
    const std::string path = File("b32.png");
    // string::copy writes no terminating zero, so the text ends at the extra byte allocated here.
    // Slot 0 wants 16 x 16, and the file put in it is 32 x 32.
    ApplicationIconTable[0].file = static_cast<char *>(AllocateMemory(path.size() + 1, 1));
    path.copy(ApplicationIconTable[0].file, path.size());
    EXPECT_EQ(BuildApplicationIcons(0), ERR_ICONDIMS);
    EXPECT_STREQ(GetErrorString(), "16x16");
    EXPECT_NE(ApplicationIconList, nullptr);  // the list built before stays
    FreeApplicationIcons();
}

}  // namespace
}  // namespace qv

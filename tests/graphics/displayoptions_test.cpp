/*
 * Feeds option tables to ReadDisplayOptions and compares the matrix, effect settings and error
 * codes that come out. A test builds a table with T and L, and the fixture's Read pushes it inside
 * a command and leaves the results in the members t and o, which the expectations then inspect.
 * The defaults and the current output are global state, so the fixture sets them up before a test
 * and detaches its own output afterwards. ReadBorderOptions, ReadFilterTable and
 * InitDisplayOptions are also called directly where the caller's own starting values matter.
 */
#include "graphics/displayoptions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/outputselection.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;
using scripttable::value;

// A 40 x 20 object read with the defaults unless a case says otherwise.
struct readcall {
    // Cases that need other flags repeat DISPOPT_DEFAULTS in their OR, because assigning flags
    // replaces this value.
    int32_t flags = DISPOPT_DEFAULTS;
    // A target of 0 asks for no size change on that axis.
    int32_t targetwidth = 0, targetheight = 0, smoothscale = 0;
    // Makes Read pass a null displayoptionsinfo, so only t is filled and o keeps what it held.
    bool geometryonly = false;
};

class DisplayOptions : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        // One test writes to the global DefaultTransformOptions. Resetting here means that an
        // ASSERT which leaves that test early cannot pass its defaults on to the next test of this
        // fixture.
        ResetDefaultDisplayOptions();
        SetCurrentOutput(&output);
    }
    void TearDown() override {
        // The current output points at a member of this fixture, so it must be detached before the
        // fixture is destroyed.
        SetCurrentOutput(nullptr);
        CommandTest::TearDown();
    }
    // Reads the table as the command's last argument: 0, the code returned, or the code raised.
    int Read(const value &table, const readcall &c = {}) {
        int returned = 0;
        // The first lambda pushes the arguments and returns how many there are; the second is the
        // command body. InCommand gives the code raised in the body, or 0.
        int raised = InCommand(
            [&] {
                scripttable::Push(vm, table);
                return 1;
            },
            [&] {
                returned = ReadDisplayOptions(vm, 1, 40, 20, c.targetwidth, c.targetheight, c.smoothscale, &t,
                                              c.geometryonly ? nullptr : &o, c.flags);
            });
        // An error can arrive in two ways. When one is raised, the assignment to returned never
        // completes and it is still 0, so the raised code has to be looked at first.
        return raised ? raised : returned;
    }
    void ExpectMatrix(double m0, double m1, double m2, double m3) {
        // The tolerance is needed for rotated matrices: the cosine of 90 degrees computed in
        // floating point is close to 0 but not exactly 0.
        const double *m = t.matrix.m;
        EXPECT_NEAR(m[0], m0, 1e-12);
        EXPECT_NEAR(m[1], m1, 1e-12);
        EXPECT_NEAR(m[2], m2, 1e-12);
        EXPECT_NEAR(m[3], m3, 1e-12);
    }
    // Both structures live as long as the test, so a reference into o taken after one Read shows
    // the values of the next one.
    transforminfo t{};
    displayoptionsinfo o{};
    bgpicinfo output{};
};

// Each row has one fault, and the expected code tells which check found it. The first matrix, {0,
// 1, 1, 1}, has determinant 0 x 1 - 1 x 1 = -1, so it is refused although it could be inverted.
// Shadow and border rows also switch their effect on, because the dependent keys are otherwise not
// read.
TEST_F(DisplayOptions, BadOptionsGiveTheirErrors) {
    struct row {
        value table;
        int code;
    };
    // One character more than the longest accepted name; the 255 character case is in
    // InsertPositionsAndNames.
    const std::string name256(256, 'n');
    const row rows[] = {
        {T({{"transform", L({0, 1, 1, 1})}}), ERR_WRONGUSAGE},
        {T({{"transform", L({1, 0, 0, 0})}}), ERR_WRONGUSAGE},
        {T({{"transform", L({1, 0, 0})}}), ERR_MISSINGPARAMTR},
        {T({{"transform", L({1, "x", 0, 1})}}), ERR_NUMTABLEARG},
        {T({{"transform", 5}}), ERR_TABEXPECTED},
        {T({{"transform", L({1, 0, 0, HUGE_VAL})}}), ERR_WRONGUSAGE},
        {T({{"scalex", 0}}), ERR_WRONGUSAGE},
        {T({{"scaley", 0}}), ERR_WRONGUSAGE},
        {T({{"scalex", NAN}}), ERR_WRONGUSAGE},
        {T({{"rotate", HUGE_VAL}}), ERR_WRONGUSAGE},
        {T({{"width", "wide"}}), ERR_NUMTABLEARG},
        {T({{"anchorx", 1.5}}), ERR_WRONGUSAGE},
        {T({{"anchory", -0.1}}), ERR_WRONGUSAGE},
        {T({{"anchorx", NAN}}), ERR_WRONGUSAGE},
        {T({{"transparency", "abc"}}), ERR_PERCENTFORMAT},
        {T({{"transparency", "150%"}}), ERR_PERCENTFORMAT},
        {T({{"transparency", "-5%"}}), ERR_PERCENTFORMAT},
        {T({{"transparency", L({})}}), ERR_STRORNUM},
        {T({{"tint", "x%"}}), ERR_PERCENTFORMAT},
        {T({{"insertpos", -1}}), ERR_INVINSERT},
        {T({{"insertpos", "nolayer"}}), ERR_FINDLAYER},
        {T({{"insertpos", L({})}}), ERR_WRONGUSAGE},
        {T({{"shadow", 1}, {"shadowradius", 0.5}}), ERR_WRONGUSAGE},
        {T({{"shadow", 1}, {"shadowsize", -1}}), ERR_WRONGUSAGE},
        {T({{"shadow", 1}, {"shadowsigma", 0}}), ERR_WRONGUSAGE},
        {T({{"shadow", 1}, {"shadowcolor", "red"}}), ERR_NUMTABLEARG},
        {T({{"border", 1}, {"bordersize", 0}}), ERR_WRONGUSAGE},
        {T({{"filters", 5}}), ERR_TABEXPECTED2},
        {T({{"filters", L({5})}}), ERR_TABEXPECTED2},
        {T({{"filters", L({T({{"priority", 1}})})}}), ERR_NOFILTERNAME},
        {T({{"filters", L({T({{"name", "foo"}})})}}), ERR_UNKNOWNFILTER},
        {T({{"filters", L({T({{"name", L({})}})})}}), ERR_STRTABLEARG},
        {T({{"filters", L({T({{"name", "blur"}, {"args", L({"x"})}})})}}), ERR_NUMTABLEARG},
        {T({{"filters", L({T({{"name", "invert"}, {"args", 1}})})}}), ERR_TABEXPECTED2},
        {T({{"name", name256}}), ERR_NAMETOOLONG},
        {T({{"name", L({})}}), ERR_STRTABLEARG},
    };
    for (const row &r : rows) {
        // The pointer difference is the row's index from 0, which identifies a failing row without
        // having to print its table.
        SCOPED_TRACE(testing::Message() << "case " << (&r - rows));
        EXPECT_EQ(Read(r.table), r.code);
    }
    // The options of a bad entry are named by the error's text.
    EXPECT_EQ(Read(T({{"filters", L({T({{"name", "blur"}}), T({{"priority", 1}})})}})), ERR_NOFILTERNAME);
    // The nameless entry is the second in the list, which is index 1 counted from 0.
    EXPECT_NE(Message(ERR_NOFILTERNAME).find("1"), std::string::npos) << Message(ERR_NOFILTERNAME);
    // A bad level names the table's argument, not the stack slot its value was read into.
    EXPECT_EQ(Read(T({{"transparency", "150%"}})), ERR_PERCENTFORMAT);
    EXPECT_EQ(Message(ERR_PERCENTFORMAT), "Invalid percent format in argument 1!");
    EXPECT_EQ(Read(T({{"tint", L({})}})), ERR_STRORNUM);
    EXPECT_EQ(Message(ERR_STRORNUM), "String or number expected in argument 1!");
    EXPECT_EQ(Read(T({{"insertpos", "nolayer"}})), ERR_FINDLAYER);
    EXPECT_NE(Message(ERR_FINDLAYER).find("nolayer"), std::string::npos);
}

TEST_F(DisplayOptions, TheTableIsReadOnlyAsATableInTheLastArgument) {
    readcall needtable;
    needtable.flags = DISPOPT_DEFAULTS | DISPOPT_NEEDTABLE;
    // The same number 5 is an error when the caller demands a table and is passed over when it
    // does not.
    EXPECT_EQ(Read(5, needtable), ERR_TABEXPECTED);
    EXPECT_EQ(Read(5), 0);
    // A bad table that is not the last argument is not looked at.
    int returned = -1;
    // A scalex of 0 gives ERR_WRONGUSAGE when it is read, so a result of 0 shows that the table
    // was skipped. Starting returned at -1 proves that the call really finished.
    EXPECT_EQ(InCommand(
                  [&] {
                      scripttable::Push(vm, T({{"scalex", 0}}));
                      PushNumber(vm, 1);
                      return 2;
                  },
                  [&] { returned = ReadDisplayOptions(vm, 1, 40, 20, 0, 0, 0, &t, &o, DISPOPT_DEFAULTS); }),
              0);
    EXPECT_EQ(returned, 0);
    // Without options a target size equal to the object's is no change: the caller's matrix stays.
    t.matrix = {{7, 7, 7, 7}};
    // No arguments are pushed and the flags leave out DISPOPT_DEFAULTS, so nothing replaces the
    // matrix of sevens.
    EXPECT_EQ(InCommand([&] { returned = ReadDisplayOptions(vm, 1, 40, 20, 40, 20, 0, &t, &o, 0); }), 0);
    EXPECT_EQ(returned, 0);
    ExpectMatrix(7, 7, 7, 7);
    // Only the width differs from the object's: 80 / 40 gives the factor 2. The target height of
    // 20 is the natural one, so t.height comes out as 0 and its factor as 1.
    EXPECT_EQ(InCommand([&] { ReadDisplayOptions(vm, 1, 40, 20, 80, 20, 0, &t, &o, DISPOPT_DEFAULTS); }), 0);
    EXPECT_EQ(t.width, 80);
    EXPECT_EQ(t.height, 0);
    ExpectMatrix(2, 0, 0, 1);
}

TEST_F(DisplayOptions, GeometryKeys) {
    // "width" is not read when a scale factor is given.
    ASSERT_EQ(Read(T({{"scalex", 2}, {"width", 50}})), 0);
    // Had the width been read, the first factor would be 50 / 40 = 1.25.
    ExpectMatrix(2, 0, 0, 1);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.explicitflag, 0);

    ASSERT_EQ(Read(T({{"width", 80}, {"height", 10}})), 0);
    // 80 / 40 = 2 and 10 / 20 = 0.5.
    ExpectMatrix(2, 0, 0, 0.5);

    // An explicit matrix stops every scale key and the rotation.
    ASSERT_EQ(Read(T({{"transform", L({2, 0.5, 0, 2})}, {"rotate", 45}, {"scalex", 3}})), 0);
    ExpectMatrix(2, 0.5, 0, 2);
    EXPECT_EQ(t.explicitflag, 1);
    EXPECT_EQ(t.rotate, 0);
    EXPECT_EQ(t.scalex, 1);

    // Scale keys over a default explicit matrix: the matrix they build is the one that holds.
    DefaultTransformOptions.explicitmatrix = {{2, 0, 0, 2}};
    DefaultTransformOptions.explicitflag = 1;
    ASSERT_EQ(Read(T({{"scalex", 3}})), 0);
    ExpectMatrix(3, 0, 0, 1);
    EXPECT_EQ(t.explicitflag, 0);
    ResetDefaultDisplayOptions();

    ASSERT_EQ(Read(T({{"rotate", 370}})), 0);
    // Whole turns are removed and the sign is kept: 370 becomes 10, while -30 below stays -30 and
    // does not become 330.
    EXPECT_EQ(t.rotate, 10);
    ASSERT_EQ(Read(T({{"rotate", -30}})), 0);
    EXPECT_EQ(t.rotate, -30);
    // A positive angle turns counter-clockwise on the screen (y down).
    ASSERT_EQ(Read(T({{"rotate", 90}, {"scaley", 2}})), 0);
    // With factors 1 and 2, the sine 1 and the cosine 0, the entries are 1 x 0, -1 x 1, 2 x 1 and
    // 2 x 0.
    ExpectMatrix(0, -1, 2, 0);

    readcall nosize, norotate;
    nosize.flags = DISPOPT_DEFAULTS | DISPOPT_NOSIZE;
    norotate.flags = DISPOPT_DEFAULTS | DISPOPT_NOROTATE;
    ASSERT_EQ(Read(T({{"width", 80}}), nosize), 0);
    // Without DISPOPT_NOSIZE the width of 80 would have given a factor of 2.
    ExpectMatrix(1, 0, 0, 1);
    ASSERT_EQ(Read(T({{"rotate", 90}}), norotate), 0);
    EXPECT_EQ(t.rotate, 0);
    ExpectMatrix(1, 0, 0, 1);

    ASSERT_EQ(Read(T({{"smoothscale", 1}, {"anchorx", 0.5}, {"anchory", 1}})), 0);
    EXPECT_EQ(t.smoothscale, 1);
    EXPECT_EQ(t.anchorx, 0.5);
    EXPECT_EQ(t.anchory, 1);
}

// The caller's smoothscale is only a default. DISPOPT_SMOOTHIFROTATED limits it to rotated
// objects, and a smoothscale key in the table overrides both.
TEST_F(DisplayOptions, SmoothScaleDefaults) {
    readcall plain, rotatedonly;
    plain.smoothscale = 1;
    rotatedonly.smoothscale = 1;
    rotatedonly.flags = DISPOPT_DEFAULTS | DISPOPT_SMOOTHIFROTATED;
    ASSERT_EQ(Read(T({}), plain), 0);
    EXPECT_EQ(t.smoothscale, 1);
    ASSERT_EQ(Read(T({}), rotatedonly), 0);
    EXPECT_EQ(t.smoothscale, 0);
    ASSERT_EQ(Read(T({{"rotate", 30}}), rotatedonly), 0);
    EXPECT_EQ(t.smoothscale, 1);
    ASSERT_EQ(Read(T({{"rotate", 30}, {"smoothscale", 0}}), rotatedonly), 0);
    EXPECT_EQ(t.smoothscale, 0);  // the key wins

    // The Read before this had an angle of 30. The expected 0 shows that an angle from an earlier
    // read does not count as rotation here.
    InitDisplayOptions(&t, &o, 30, 0, 1, DISPOPT_SMOOTHIFROTATED);
    EXPECT_EQ(t.width, 30);
    EXPECT_EQ(t.smoothscale, 0);
    // The options pointer may be null when only the transform is wanted.
    InitDisplayOptions(&t, nullptr, 0, 0, 1, 0);
    EXPECT_EQ(t.smoothscale, 1);
}

TEST_F(DisplayOptions, LevelsAndEffects) {
    struct row {
        value transparency;
        int32_t level;
    };
    // Only the first element names its type; the loop deduces the list's element type from it, so
    // it has to stay spelled out. Percentages scale to 255 and truncate: 50% is 127.5, cut to 127.
    // Plain numbers are truncated too, then held to 0..255, so 300 becomes 255 and -5 becomes 0.
    for (const row &r : {row{"50%", 127}, {300, 255}, {-5, 0}, {"20", 20}, {99.9, 99}, {"100%", 255}}) {
        ASSERT_EQ(Read(T({{"transparency", r.transparency}})), 0);
        EXPECT_EQ(o.transparency, r.level);
        EXPECT_EQ(o.needseffects, r.level != 0);
    }

    ASSERT_EQ(Read(T({{"tint", 0}, {"tintcolor", 0xFF0000}})), 0);
    const layerfilterinfo &tint = o.filters[LAYERFILTER_TINT];
    // A level of 0 leaves the filter off, yet the colour is still stored in its slot.
    EXPECT_EQ(tint.enabled, 0);
    EXPECT_EQ(tint.intargs[0], 0xFF0000);
    EXPECT_EQ(o.needseffects, 0);
    ASSERT_EQ(Read(T({{"tint", "50%"}})), 0);
    EXPECT_EQ(tint.enabled, 1);
    EXPECT_EQ(tint.intargs[1], 127);
    EXPECT_EQ(o.needseffects, 1);

    for (const char *key : {"hidden", "shadow", "border"}) {
        ASSERT_EQ(Read(T({{key, 1}})), 0);
        EXPECT_EQ(o.needseffects, 1) << key;
    }
    ASSERT_EQ(Read(T({{"border", 1}, {"bordercolor", 0xFF123456u}, {"bordersize", 3}})), 0);
    EXPECT_EQ(o.bordercolor, 0xFF123456u);
    EXPECT_EQ(o.bordersize, 3);
}

TEST_F(DisplayOptions, ShadowKeysFollowOnlyAShadowThatIsOn) {
    // A radius of 0.5 is an error while the shadow is on. Here it passes unread, and radius and
    // colour keep their defaults.
    ASSERT_EQ(Read(T({{"shadow", 0}, {"shadowradius", 0.5}, {"shadowcolor", 0xFF}})), 0);
    EXPECT_EQ(o.shadow.shadowradius, 5.0);
    EXPECT_EQ(o.shadow.shadowcolor, 0x80000000u);
    ASSERT_EQ(Read(T({{"shadow", 1},
                      {"shadowcolor", 0xFF00FF00u},
                      {"shadowdir", 5},
                      {"shadowsize", 7},
                      {"shadowradius", 2},
                      {"shadowsigma", 0.5}})),
              0);
    // The values stand in the structure's field order, with size 7 before direction 5, whereas the
    // table above lists the direction first.
    const shadowinfo expected{1, 0xFF00FF00u, 7, 5, 2, 0.5};
    EXPECT_EQ(o.shadow.shadowcolor, expected.shadowcolor);
    EXPECT_EQ(o.shadow.shadowdir, expected.shadowdir);
    EXPECT_EQ(o.shadow.shadowsize, expected.shadowsize);
    EXPECT_EQ(o.shadow.shadowradius, expected.shadowradius);
    EXPECT_EQ(o.shadow.shadowsigma, expected.shadowsigma);
    // A direction outside the eight named ones is kept as given, for the layer to draw unshifted.
    for (int32_t direction : {8, -1, 12}) {
        ASSERT_EQ(Read(T({{"shadow", 1}, {"shadowdir", direction}})), 0) << direction;
        EXPECT_EQ(o.shadow.shadowdir, direction);
    }

    // The text aliases of the border: a later key wins.
    int32_t border[3] = {0, 0, 2};
    int found = 0, code = -1;
    EXPECT_EQ(InCommand(
                  [&] {
                      scripttable::Push(vm, T({{"border", 1},
                                               {"edgecolor", 0xABCDEF},
                                               {"bordersize", 3},
                                               {"edgesize", 4},
                                               {"outlinethickness", 5}}));
                      return 1;
                  },
                  [&] { code = ReadBorderOptions(vm, 1, 1, border, &found); }),
              0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(border[1], 0xABCDEF);
    EXPECT_EQ(border[2], 5);
    EXPECT_EQ(InCommand(
                  [&] {
                      scripttable::Push(vm, T({{"border", 1}, {"edgesize", 0}}));
                      return 1;
                  },
                  [&] { code = ReadBorderOptions(vm, 1, 0, border, nullptr); }),
              0);
    EXPECT_EQ(code, 0) << "without the text flag the alias is not read";
}

TEST_F(DisplayOptions, InsertPositionsAndNames) {
    // The layer count comes from the BGPic store, which the graphics core reaches through its table.
    InstallBGPicStore();
    // A destructor does the uninstalling so that the store's table is also removed when an ASSERT
    // returns early.
    struct uninstall {
        ~uninstall() { SetPictureStoreOps(nullptr); }
    } restore;
    qvLayer layers[3] = {};
    for (qvLayer &layer : layers)
        AppendLayer(&output, &layer);
    ASSERT_EQ(Read(T({{"insertpos", 10}})), 0);
    // With three layers, position 10 is cut to 3 + 1 = 4.
    EXPECT_EQ(o.insertpos, 4);
    // Emptying the list shows the other case: with no layers to count against, the position is
    // kept as given.
    output.layers = {};
    ASSERT_EQ(Read(T({{"insertpos", 10}})), 0);
    EXPECT_EQ(o.insertpos, 10);

    const std::string name255(255, 'n');
    ASSERT_EQ(Read(T({{"name", name255}})), 0);
    EXPECT_EQ(std::string(o.name), name255);
    // Geometry only: the effect keys are not even looked at.
    readcall geometry;
    geometry.geometryonly = true;
    // The name of 300 characters would give ERR_NAMETOOLONG if it were read.
    EXPECT_EQ(Read(T({{"name", std::string(300, 'n')}, {"scalex", 2}}), geometry), 0);
    ExpectMatrix(2, 0, 0, 1);
}

TEST_F(DisplayOptions, FilterListsFillTheirSlots) {
    // Filter names match regardless of case, an empty argument list is accepted, and tint takes a
    // percentage as the transparency key does. Gamma's first two arguments exceed the range of
    // float and are held at its limits; its third is not given and falls back to 1.
    ASSERT_EQ(Read(T({{"filters", L({T({{"name", "BLUR"}, {"priority", 3}, {"args", L({2.5})}}),
                                     T({{"name", "tint"}, {"args", L({0xFF, "50%"})}}),
                                     T({{"name", "waterripple"}, {"args", L({10})}}),
                                     T({{"name", "xflip"}, {"args", L({})}}),
                                     T({{"name", "gamma"}, {"args", L({1e300, -1e300})}})})}})),
              0);
    const layerfilterinfo &blur = o.filters[LAYERFILTER_BLUR];
    EXPECT_EQ(blur.enabled, 1);
    EXPECT_EQ(blur.priority, 3);
    EXPECT_EQ(blur.realargs[0], 2.5f);
    const layerfilterinfo &tint = o.filters[LAYERFILTER_TINT];
    EXPECT_EQ(tint.intargs[0], 0xFF);
    EXPECT_EQ(tint.intargs[1], 127);
    const layerfilterinfo &ripple = o.filters[LAYERFILTER_WATERRIPPLE];
    EXPECT_EQ(ripple.intargs[0], 10);
    EXPECT_EQ(ripple.intargs[1], 1);  // defaults for the rest
    EXPECT_EQ(ripple.intargs[2], 0);
    EXPECT_EQ(ripple.realargs[0], 0.5f);
    EXPECT_EQ(ripple.realargs[1], 0.5f);
    EXPECT_EQ(o.filters[LAYERFILTER_XFLIP].enabled, 1);
    const layerfilterinfo &gamma = o.filters[LAYERFILTER_GAMMA];
    EXPECT_EQ(gamma.realargs[0], FLT_MAX);
    EXPECT_EQ(gamma.realargs[1], -FLT_MAX);
    EXPECT_EQ(gamma.realargs[2], 1.0f);
    // A filter the list does not mention stays off.
    EXPECT_EQ(o.filters[LAYERFILTER_SWIRL].enabled, 0);
    EXPECT_EQ(o.needseffects, 1);

    // A disabled entry keeps the slot's priority and arguments.
    layerfilterinfo slots[LAYERFILTER_COUNT] = {};
    // Filled by hand with enabled 1, priority 9 and a first real argument of 4, so that values
    // surviving the read can be told from defaults.
    slots[LAYERFILTER_BLUR] = {1, 9, {}, {4.0f}};
    int error = -1, changed = 0, present = 0;
    EXPECT_EQ(InCommand(
                  [&] {
                      scripttable::Push(vm, T({{"filters", L({T({{"name", "blur"}, {"disable", 1}})})}}));
                      return 1;
                  },
                  [&] { present = ReadFilterTable(vm, 1, slots, &changed, &error); }),
              0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(slots[LAYERFILTER_BLUR].enabled, 0);
    EXPECT_EQ(slots[LAYERFILTER_BLUR].priority, 9);
    EXPECT_EQ(slots[LAYERFILTER_BLUR].realargs[0], 4.0f);
    // Only the enabled field counts: the leftover priority and argument do not make the filter
    // active.
    EXPECT_EQ(HasActiveFilters(slots), 0);
}

}  // namespace
}  // namespace qv

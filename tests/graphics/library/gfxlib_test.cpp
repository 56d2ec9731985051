/*
 * Runs the graphics library's commands through the VM and checks what they return as well as what
 * they leave in the display, output and object records. Arguments are written as arg values, which
 * Call pushes one by one; results come back as doubles, automatic ids among them as addresses that
 * can be passed in again as handles. The fixture starts the library with a 640 x 480 output and a
 * display with layers, and tests edit these shared records between calls to bring about a refusal.
 * Asynchronous drawings run on a small owner record whose counters tell which callbacks were
 * called and with what.
 */
#include "graphics/library/gfxlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/outputselection.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "tests/graphics/codecs/pictureoracle.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

// One argument: a number, a text, nil, or an automatic id.
struct arg {
    // Call looks at nil first, then text, then handle, and pushes the number if none of them is
    // set. A null handle would therefore arrive as the number 0.
    double number = 0;
    const char *text = nullptr;
    void *handle = nullptr;
    bool nil = false;
    // The constructors are implicit so that a braced list can mix kinds of arguments. A literal 0
    // picks the int constructor, an exact match, and not one of the pointer ones.
    arg(double n) : number(n) {}
    arg(int n) : number(n) {}
    arg(unsigned n) : number(n) {}
    arg(const char *t) : text(t) {}
    arg(void *h) : handle(h) {}
    static arg Nil() {
        arg a(0.0);
        a.nil = true;
        return a;
    }
};

// CLIP and ASYNC are object types as GetAttribute takes them; BOX is the shape argument of
// CreateClipRegion.
constexpr int CLIP = 35, ASYNC = 37, BOX = 14;
constexpr int ATTRWIDTH = 0, ATTRXPOS = 7, ATTRTYPE = 9, ATTRNUMFRAMES = 11, ATTRCURFRAME = 12,
              ATTRCOUNT = 60;

// Shared by all tests here, also by those in the later namespace blocks.
class GraphicsLibrary : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        PushNewTable(vm);
        ASSERT_EQ(InitGraphicsLibrary(vm), 0);
        SetStackTop(vm, 0);
        display.outputkind = OUTPUT_DISPLAY;
        // Without layers AsyncDrawFrame answers ERR_NOLAYERS, so the display has them from the
        // start.
        display.layers = 1;
        // Clip regions are measured against this size: a region reaching past column 639 cannot be
        // activated.
        output.width = 640;
        output.height = 480;
        SetCurrentDisplay(&display);
        SetCurrentOutput(&output);
    }
    void TearDown() override {
        // Drawings that a test left in the list are freed first, while the library and its object
        // types still exist.
        FreeAsyncDraws(vm);
        FreeGraphicsLibrary(vm);
        FreeObjectTypes();
        // Both pointers lead into the fixture and must not outlive it.
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        CommandTest::TearDown();
    }
    // Calls the command: 0 with its results in out, or the error code.
    int Call(commandfunc command, const std::vector<arg> &args, std::vector<double> *out = nullptr) {
        PushNativeClosure(vm, command, 0);
        for (const arg &a : args) {
            if (a.nil)
                PushNil(vm);
            else if (a.text)
                PushString(vm, a.text);
            else if (a.handle)
                PushLightUserData(vm, a.handle);
            else
                PushNumber(vm, a.number);
        }
        int code = CallProtected(vm, int(args.size()), -1, 0);
        if (out) out->clear();
        // The error code is part of the loop condition, so after a failure out stays empty and no
        // result is read.
        for (int i = 1; !code && i <= GetStackTop(vm); i++) {
            if (!out) continue;
            // An automatic id is a light userdata holding an address. A double keeps whole numbers
            // exact up to 2 to the power of 53, and the address has to fit in that to survive the
            // way there and back.
            out->push_back(GetValueType(vm, i) == VT_LIGHTUSERDATA
                               ? double(reinterpret_cast<uintptr_t>(GetUserData(vm, i)))
                               : GetNumberValue(vm, i));
        }
        SetStackTop(vm, 0);
        return code;
    }
    double One(commandfunc command, const std::vector<arg> &args) {
        std::vector<double> out;
        EXPECT_EQ(Call(command, args, &out), 0);
        // A value no test expects, so a command that failed or returned nothing also fails the
        // caller's comparison.
        return out.empty() ? -12345 : out[0];
    }
    // Turns the returned number back into the handle, ready to be passed as an argument. Null
    // means that creating the region failed, which has then already been reported.
    void *NewRegion(const std::vector<arg> &args) {
        std::vector<double> out;
        EXPECT_EQ(Call(CreateClipRegion, args, &out), 0);
        return out.empty() ? nullptr : reinterpret_cast<void *>(uintptr_t(out[0]));
    }
    displayarrayinfo display{};
    bgpicinfo output{};
};

TEST_F(GraphicsLibrary, RegistersEveryConstantOfItsTable) {
    std::ifstream table(std::string(QV_SOURCE_DIR) + "/tests/graphics/library/constants.txt");
    std::string name;
    double expected;
    int rows = 0;
    PushNewTable(vm);
    while (table >> name >> expected) {
        rows++;
        // Set anew for each name, so a lookup that stores nothing cannot pass on the value of the
        // row before.
        double number = -1;
        const char *text = nullptr;
        ASSERT_EQ(FindConstant(vm, name.c_str(), &text, &number), 1) << name;
        EXPECT_EQ(number, expected) << name;
        EXPECT_EQ(text, nullptr);
    }
    // Guards against a table that is missing or cut short: the loop would then end early, or not
    // run at all, without a failed check.
    EXPECT_EQ(rows, 195);
}

TEST_F(GraphicsLibrary, ColourArithmetic) {
    // Red 300 spills over into the bits above the red byte: the result is 0x12C0000.
    EXPECT_EQ(One(RGB, {300, 0, 0}), 300 << 16);  // not clamped
    EXPECT_EQ(One(RGB, {1, 2, 3}), 0x010203);
    EXPECT_EQ(One(RGB, {255, 255, 255}), 0xFFFFFF);
    EXPECT_EQ(One(ARGB, {255, 0}), 4278190080.0);  // positive
    EXPECT_EQ(One(ARGB, {0x80, 0x123456}), double(0x80123456u));
    // The alpha byte 0x80 is masked away and does not show up in the red value.
    EXPECT_EQ(One(Red, {0x80123456u}), 0x12);
    EXPECT_EQ(One(Green, {0x123456}), 0x34);
    EXPECT_EQ(One(Blue, {0x123456}), 0x56);
    // The ratio counts in 256ths: 255 x 255 / 256 is a little over 254, cut to 0xFE. Even the
    // highest number accepted does not quite reach the second colour.
    EXPECT_EQ(One(MixRGB, {0x000000, 0xFFFFFF, 255}), 0xFEFEFE);
    EXPECT_EQ(One(MixRGB, {0x123456, 0xFFFFFF, 0}), 0x123456);
    // The step is -255 x 128 / 256 = -127.5, floored to -128, and 255 - 128 = 127 is 0x7F. Cutting
    // towards zero would give 0x80.
    EXPECT_EQ(One(MixRGB, {0xFFFFFF, 0x000000, 128}), 0x7F7F7F);    // floor of a negative step
    EXPECT_EQ(One(MixRGB, {0x000000, 0xFFFFFF, "50%"}), 0x7F7F7F);  // 127.5 of 255
    EXPECT_EQ(Call(MixRGB, {0, 0xFFFFFF, 256}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call(MixRGB, {0, 0xFFFFFF, -1}), ERR_WRONGUSAGE);
    for (int i = 0; i < 50; i++) {
        uint32_t c = uint32_t(One(GetRandomColor, {}));
        // The remainders add up to 0 only if each is 0. Taking them of the shifted numbers, not of
        // single bytes, works because 256 = 15 x 17 + 1: a number's remainder by 17 is that of the
        // sum of its bytes. So red must be a multiple of 17, then green, then blue.
        EXPECT_EQ(c % 17 + (c >> 8) % 17 + (c >> 16) % 17, 0u);  // every channel is v x 17
        EXPECT_LE(c, 0xFFFFFFu);
    }
}

TEST_F(GraphicsLibrary, RealColoursFollowTheDisplayDepth) {
    EXPECT_EQ(One(GetRealColor, {0xFFFFFF}), 0xFFFFFF);  // no display bitmap
    bitmapinfo *picture = AllocPixelBitMap(4, 4, 0, nullptr);
    ASSERT_NE(picture, nullptr);
    display.displaybitmap = picture;
    ASSERT_GE(QueryBitMapAttr(picture, BMATTR_PIXELFORMAT), 10);
    EXPECT_EQ(One(GetRealColor, {0x123457}), 0x123457);  // 32 bits keep every bit
    // The display lets go of the bitmap before it is freed, so TearDown does not find a dangling
    // pointer in the record.
    display.displaybitmap = nullptr;
    FreePixelBitMap(picture);
    EXPECT_EQ(One(GetPen, {300}), 4294967295.0);
}

TEST_F(GraphicsLibrary, FrameLimitIntersectionAndVideoTime) {
    ASSERT_EQ(Call(SetFPSLimit, {0}), 0);
    // A limit of 0 reads back as 60.
    EXPECT_EQ(One(GetFPSLimit, {}), 60);
    // The fraction is cut, not rounded: 25.9 becomes 25.
    ASSERT_EQ(Call(SetFPSLimit, {25.9}), 0);
    EXPECT_EQ(One(GetFPSLimit, {}), 25);
    std::vector<double> r;
    // Rectangles are x, y, width, height. The columns 0 to 10 and 5 to 15 share 5 to 10, the rows
    // 0 to 10 and 6 to 16 share 6 to 10, which gives 5, 6, 5, 4.
    ASSERT_EQ(Call(Intersection, {0, 0, 10, 10, 5, 6, 10, 10}, &r), 0);
    EXPECT_EQ(r, (std::vector<double>{5, 6, 5, 4}));
    ASSERT_EQ(Call(Intersection, {0, 0, 10, 10, 10, 0, 5, 5}, &r), 0);  // touching edges do not overlap
    EXPECT_EQ(r, (std::vector<double>{0, 0, 0, 0}));
    // Rectangles reaching past the largest int: their far edges must not wrap around.
    ASSERT_EQ(Call(Intersection, {2147483000, 0, 1000, 10, 2147483500, -5, 100, 2147483647}, &r), 0);
    // The first far edge is 2147483000 + 1000 = 2147484000, beyond 2147483647. Wrapped around it
    // would be negative and the overlap lost; instead all 100 columns of the second rectangle are
    // inside.
    EXPECT_EQ(r, (std::vector<double>{2147483500, 0, 100, 10}));
    // The other direction: start plus negative width is -4294967296, which does not fit 32 bits
    // either. No overlap gives four zeros, not the position of one of the rectangles.
    ASSERT_EQ(Call(Intersection, {-2147483648.0, 0, -2147483648.0, 10, 0, 0, 5, 5}, &r), 0);
    EXPECT_EQ(r, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(One(DumpVideoTime, {}), -1);
    int value = 0;
    // The tag functions answer 1 for a tag they handle and 0 for one they leave to others, as the
    // getter does for tag 5.
    EXPECT_EQ(GraphicsTagSetter(vm, 6, 200), 1);
    EXPECT_EQ(GraphicsTagGetter(vm, 6, &value), 1);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(GraphicsTagGetter(vm, 5, &value), 0);
    // The 200 set above is not left behind.
    GraphicsTagSetter(vm, 6, 128);
}

TEST_F(GraphicsLibrary, ClipRegionsAreClampedRefusedAndFreed) {
    // The 10 columns left of the output are cut away: x becomes 0 and the width 50 - 10 = 40.
    void *region = NewRegion({arg::Nil(), BOX, -10, 5, 50, 20});
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(One(GetAttribute, {CLIP, region, ATTRXPOS}), 0);
    EXPECT_EQ(One(GetAttribute, {CLIP, region, ATTRWIDTH}), 40);
    // Columns -50 to -1 lie wholly outside, so nothing would remain of the region and it is
    // refused.
    EXPECT_EQ(Call(CreateClipRegion, {arg::Nil(), BOX, -50, 0, 50, 10}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call(CreateClipRegion, {arg::Nil(), 99, 0, 0, 5, 5}), ERR_WRONGUSAGE);
    // A numbered region replaces the one of the same number.
    ASSERT_EQ(Call(CreateClipRegion, {1, BOX, 600, 0, 40, 10}), 0);
    // Reaching past the right edge is no error at creation; it is judged when the region is
    // activated.
    ASSERT_EQ(Call(CreateClipRegion, {1, BOX, 601, 0, 40, 10}), 0);
    // The region with the automatic id and number 1: the second one numbered 1 took the place of
    // the first.
    EXPECT_EQ(One(GetAttribute, {CLIP, 1, ATTRCOUNT}), 2);
    EXPECT_EQ(Call(SetClipRegion, {1}), ERR_WRONGCLIPREG);  // one pixel beyond the right edge
    ASSERT_EQ(Call(SetClipRegion, {region}), 0);
    // An automatic id is the address of the record itself, so the two can be compared directly.
    EXPECT_EQ(output.clipregion, region);
    ASSERT_EQ(Call(SetClipRegion, {-1}), 0);
    EXPECT_EQ(output.clipregion, nullptr);
    // Active again, so that freeing it has to clear the output's pointer.
    ASSERT_EQ(Call(SetClipRegion, {region}), 0);
    ASSERT_EQ(Call(FreeClipRegion, {region}), 0);
    EXPECT_EQ(output.clipregion, nullptr);  // the output no longer points at freed memory
    // An unknown automatic id and an unknown number give different errors. The freed region is
    // only passed as an id here, not read.
    EXPECT_EQ(Call(FreeClipRegion, {region}), ERR_FINDARRAY);
    EXPECT_EQ(Call(FreeClipRegion, {7}), ERR_FINDCLIPREGION);
    display.outputkind = OUTPUT_MASK;
    // Region 1 is still too wide, yet the error is another one than before: the kind of output is
    // judged ahead of the region's size.
    EXPECT_EQ(Call(SetClipRegion, {1}), ERR_WRONGUSAGE);
}

TEST_F(GraphicsLibrary, GetAttributeFindsTheObjectBeforeJudgingTheAttribute) {
    ASSERT_EQ(Call(CreateClipRegion, {3, BOX, 0, 0, 10, 10}), 0);
    // Regions do not have this attribute either, as the next call shows, but the missing object is
    // reported first.
    EXPECT_EQ(Call(GetAttribute, {CLIP, 4, ATTRTYPE}), ERR_FINDCLIPREGION);
    EXPECT_EQ(Call(GetAttribute, {CLIP, 3, ATTRTYPE}), ERR_UNKNOWNATTR);
    EXPECT_EQ(One(GetAttribute, {CLIP, 4, ATTRCOUNT}), 1);  // counting needs no object
    EXPECT_EQ(Call(GetAttribute, {ASYNC, 4, ATTRTYPE}), ERR_FINDASYNCDRAW);
    EXPECT_EQ(Call(GetAttribute, {70, 1, ATTRWIDTH}), ERR_WRONGUSAGE);  // no such run-time type
    EXPECT_EQ(Call(GetAttribute, {CLIP, 3}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(AddAttributeAnswer(CLIP, nullptr, 0), ERR_WRONGUSAGE);
}

// A test owner of an asynchronous drawing: frames 1 to Frames, drawn one per frame callback.
struct owner {
    // The -1 means that the callback has not run. Afterwards finished and freed hold the argument
    // it was given, 0 or 1.
    int32_t frames = 3, current = 0, drawn = 0, finished = -1, freed = -1;
};

// Draws nothing real: it advances the frame and counts. Done is set in the same call that draws
// the last frame, not in one after it.
int OwnerFrame(void *data, int32_t *done) {
    auto *o = static_cast<owner *>(data);
    o->current++;
    o->drawn++;
    *done = o->current == o->frames;
    return 0;
}
void OwnerFinish(void *data, int32_t done) {
    static_cast<owner *>(data)->finished = done;
}
void OwnerFree(void *data, int32_t completed) {
    static_cast<owner *>(data)->freed = completed;
}
// A jump changes current but leaves drawn alone, which is how the tests tell a jump from a drawn
// frame.
intptr_t OwnerQuery(int32_t message, void *argument, void *data) {
    auto *o = static_cast<owner *>(data);
    switch (message) {
        case ADQ_FRAMES:
            return o->frames;
        case ADQ_CURFRAME:
            return o->current;
        case ADQ_GOTO:
            o->current = *static_cast<int32_t *>(argument);
            return 0;
        default:
            return 0;
    }
}

TEST_F(GraphicsLibrary, AsyncDrawFramesRunToTheirEndAndFinish) {
    owner o;
    asyncdrawinfo *object;
    // The drawing keeps the address of o and passes it to every callback. The owner is a local
    // variable, so the drawing has to be gone before the test returns.
    ASSERT_EQ(AddAsyncDraw(ADF_ANIM, OwnerFrame, nullptr, OwnerFinish, OwnerFree, OwnerQuery, &o, &object),
              0);
    EXPECT_EQ(One(GetAttribute, {ASYNC, object, ATTRTYPE}), ADF_ANIM);
    EXPECT_EQ(One(GetAttribute, {ASYNC, object, ATTRNUMFRAMES}), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(One(AsyncDrawFrame, {object}), 0);
    // The third call drew the last frame and still answered 0; nothing has been finished or freed
    // so far.
    EXPECT_EQ(o.drawn, 3);
    EXPECT_EQ(o.freed, -1);
    EXPECT_EQ(One(AsyncDrawFrame, {object}), 1);  // the call after the last frame finishes it
    EXPECT_EQ(o.finished, 1);
    EXPECT_EQ(o.freed, 1);
    // Finishing also unlinks the record, so from here on object serves only as an id that is no
    // longer found.
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Call(AsyncDrawFrame, {object}), ERR_FINDARRAY);
}

TEST_F(GraphicsLibrary, AsyncDrawFrameNumbersJumpOrRefuse) {
    owner o;
    // Five frames leave room for a jump past frames that were never drawn.
    o.frames = 5;
    asyncdrawinfo *object;
    ASSERT_EQ(AddAsyncDraw(ADF_FX, OwnerFrame, nullptr, nullptr, OwnerFree, OwnerQuery, &o, &object), 0);
    // Before the first frame the current one is 0: frame 0 (or below) names it and draws nothing.
    EXPECT_EQ(One(AsyncDrawFrame, {object, 0}), 0);
    EXPECT_EQ(One(AsyncDrawFrame, {object, -3}), 0);
    EXPECT_EQ(o.drawn, 0);
    EXPECT_EQ(One(AsyncDrawFrame, {object, 1}), 0);  // the next frame
    EXPECT_EQ(o.drawn, 1);
    EXPECT_EQ(One(AsyncDrawFrame, {object, 1}), 0);  // the current one: nothing drawn
    EXPECT_EQ(o.drawn, 1);
    // Refused as long as the drawing is not done; the same number is accepted at the end of this
    // test, once it is.
    EXPECT_EQ(Call(AsyncDrawFrame, {object, 6}), ERR_ANIMFRAME);
    EXPECT_EQ(One(AsyncDrawFrame, {object, 5}), 1);  // a jump to the last frame marks it done
    EXPECT_EQ(o.current, 5);
    EXPECT_EQ(o.drawn, 1);
    // The refusals are brought about one at a time, and each condition is put back before the
    // next, so an error can come only from the one being tested.
    display.layers = 0;
    EXPECT_EQ(Call(AsyncDrawFrame, {object, 2}), ERR_NOLAYERS);
    display.layers = 1;
    // A drawing belongs to the display that was current when it was added. This one is a valid
    // display, just not that one.
    displayarrayinfo other{};
    other.outputkind = OUTPUT_DISPLAY;
    SetCurrentDisplay(&other);
    EXPECT_EQ(Call(AsyncDrawFrame, {object}), ERR_ADFWRONGDISP);
    SetCurrentDisplay(&display);
    display.outputkind = OUTPUT_MASK;
    EXPECT_EQ(Call(AsyncDrawFrame, {object}), ERR_SELECTMASK);
    display.outputkind = OUTPUT_DISPLAY;
    EXPECT_EQ(One(AsyncDrawFrame, {object, 6}), 1);  // beyond the end of a finished object: finish
    EXPECT_EQ(o.freed, 1);
}

TEST_F(GraphicsLibrary, CancelAndFinishTellTheOwner) {
    owner a, b;
    asyncdrawinfo *first, *second;
    // Neither drawing has a query callback, and the second has no finish callback either: both may
    // be null.
    ASSERT_EQ(AddAsyncDraw(ADF_MOVEOBJECT, OwnerFrame, nullptr, OwnerFinish, OwnerFree, nullptr, &a, &first),
              0);
    ASSERT_EQ(AddAsyncDraw(ADF_MOVEOBJECT, OwnerFrame, nullptr, nullptr, OwnerFree, nullptr, &b, &second), 0);
    EXPECT_EQ(One(GetAttribute, {ASYNC, first, ATTRCURFRAME}), -1);  // no query callback
    // Cancelling frees with 0, meaning not completed, and skips the finish callback although there
    // is one.
    ASSERT_EQ(Call(CancelAsyncDraw, {first}), 0);
    EXPECT_EQ(a.freed, 0);
    EXPECT_EQ(a.finished, -1);
    ASSERT_EQ(Call(FinishAsyncDraw, {second}), 0);  // no finish callback: still removed
    // No frame of this drawing was drawn, and it too is freed as not completed.
    EXPECT_EQ(b.freed, 0);
    EXPECT_EQ(Call(CancelAsyncDraw, {9}), ERR_FINDASYNCDRAW);
    EXPECT_EQ(AsyncDrawList, nullptr);
}

TEST_F(GraphicsLibrary, RefreshBatchingIsTakenOnceAndOnlyWhenWanted) {
    // Without an argument the display decides. Here it declines, and that is no error.
    ASSERT_EQ(Call(BeginRefresh, {}), 0);
    EXPECT_EQ(display.refreshbatching, 0);  // an unscaled display gains nothing
    // The argument 1 asks for batching even on a display that would not want it by itself.
    ASSERT_EQ(Call(BeginRefresh, {1}), 0);
    EXPECT_EQ(display.refreshbatching, 1);
    // Batching does not nest: a second start is refused until EndRefresh.
    EXPECT_EQ(Call(BeginRefresh, {1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call(EndRefresh, {}), 0);
    EXPECT_EQ(display.refreshbatching, 0);
    // A satellite attached with tag 4, or an adapter that asked when the display opened, wants it too.
    dispsatelliteinfo plain{}, asking{};
    asking.tag4 = 1;
    // The asking satellite is second in the list, so the whole list has to be searched and not
    // just its head.
    plain.next = &asking;
    display.satellites = &plain;
    ASSERT_EQ(Call(BeginRefresh, {}), 0);
    EXPECT_EQ(display.refreshbatching, 1);
    ASSERT_EQ(Call(EndRefresh, {}), 0);
    plain.next = nullptr;
    ASSERT_EQ(Call(BeginRefresh, {}), 0);
    EXPECT_EQ(display.refreshbatching, 0);
    // The satellites are local variables, so the display must let go of them.
    display.satellites = nullptr;
    display.adapterfullrefresh = 1;
    ASSERT_EQ(Call(BeginRefresh, {}), 0);
    EXPECT_EQ(display.refreshbatching, 1);
    ASSERT_EQ(Call(EndRefresh, {}), 0);
    display.adapterfullrefresh = 0;
    // A scaled display wants batching without being told to, so the calls below get as far as
    // judging the selected output.
    display.scaled = 1;
    display.scaledwidth = 800;
    display.scaledheight = 600;
    display.outputkind = OUTPUT_BGPIC;
    EXPECT_EQ(Call(BeginRefresh, {}), ERR_SELECTBG);
    display.outputkind = OUTPUT_BRUSH;
    EXPECT_EQ(Call(BeginRefresh, {}), ERR_SELECTBRUSH);
    // An anim's frame is selected as a brush is; the selection names it.
    bgpicinfo selection{};
    selection.selectedtype = 4;  // ANIM
    display.selection = &selection;
    EXPECT_EQ(Call(BeginRefresh, {}), ERR_SELECTANIM);
    display.selection = nullptr;
    display.swdoublebuffer = 1;
    // The output is still a brush, yet double buffering is what gets reported: it is judged before
    // the selected brush. The alpha channel below is in turn judged before double buffering, which
    // is still on there.
    EXPECT_EQ(Call(BeginRefresh, {}), ERR_ENDDOUBLEBUFFER);
    display.outputkind = OUTPUT_ALPHACHANNEL;
    EXPECT_EQ(Call(BeginRefresh, {}), ERR_SELECTALPHACHANNEL);
    // None of the refused calls has switched batching on.
    EXPECT_EQ(display.refreshbatching, 0);
}

TEST_F(GraphicsLibrary, SnapshotsOfTheDisplayPictureAreSavedOpaque) {
    // Six different colours with differing top bytes: enough to check both that the PNG is opaque
    // and that the GIF is reduced to 4 colours.
    const std::vector<uint32_t> px = {0x00102030, 0x80FF0000, 0xFF00FF00, 0x000000FF, 0x12345678, 0xFFFFFFFF};
    bitmapinfo *picture;
    // 3 pixels of 4 bytes make rows of 12 bytes.
    ASSERT_EQ(CreateBitMapFromARGB(px.data(), -1, 3, 2, 12, 0, &picture, nullptr, nullptr), 0);
    bgpicinfo bgpic{};
    bgpic.width = 3;
    bgpic.height = 2;
    bgpic.bitmap = picture;
    display.shownbgpic = &bgpic;
    std::string path = codectest::TempPath("snap.png");
    // A table of options is read only as the last argument.
    ASSERT_EQ(Call(SaveSnapshot, {path.c_str(), 1, 1, 100}), 0);
    codectest::picture saved = codectest::PillowDecode(path);
    ASSERT_EQ(saved.pixels.size(), 6u);
    for (size_t i = 0; i < 6; i++)
        EXPECT_EQ(saved.pixels[i], px[i] | 0xFF000000u) << i;
    // The options table as the last argument: at most 4 colours for a GIF of 6.
    std::string gif = codectest::TempPath("snap.gif");
    // Pushed by hand because arg has no kind for a table.
    PushNativeClosure(vm, SaveSnapshot, 0);
    PushString(vm, gif.c_str());
    PushNumber(vm, 1);
    PushNumber(vm, 3);
    PushNewTable(vm);
    PushString(vm, "colors");
    PushNumber(vm, 4);
    // The table lies below the key and the value, at -3; storing the pair takes both off and
    // leaves the table as the fourth argument.
    SetTableValue(vm, -3);
    ASSERT_EQ(CallProtected(vm, 4, -1, 0), 0);
    EXPECT_EQ(GetStackTop(vm), 0);  // no results
    codectest::picture quantised = codectest::PillowDecode(gif);
    ASSERT_EQ(quantised.pixels.size(), 6u);
    std::vector<uint32_t> distinct(quantised.pixels);
    // Sorting comes first because unique drops only equal neighbours.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_LE(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 4);
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 1, 77}), ERR_UNKNOWNIMGOUT);
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 3}), ERR_WRONGUSAGE);
    // Source 0 is the window, and the display was never opened; source 1, the display's picture,
    // worked without that.
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 0}), ERR_CLOSEDDISPLAY);
    // Double buffered in software: the back buffer as drawn, not the front picture the window shows.
    const std::vector<uint32_t> back = {0xFFAA0000, 0xFF00BB00}, front = {0xFF000000, 0xFF000000};
    bitmapinfo *drawn, *shown;
    ASSERT_EQ(CreateBitMapFromARGB(back.data(), -1, 2, 1, 8, 0, &drawn, nullptr, nullptr), 0);
    ASSERT_EQ(CreateBitMapFromARGB(front.data(), -1, 2, 1, 8, 0, &shown, nullptr, nullptr), 0);
    // The drawn and the shown bitmap are given different colours, so the saved file tells which
    // one was read.
    display.swdoublebuffer = 1;
    display.drawbitmap = drawn;
    display.displaybitmap = display.presentbitmap = shown;
    ASSERT_EQ(Call(SaveSnapshot, {path.c_str(), 1, 1}), 0);
    EXPECT_EQ(codectest::PillowDecode(path).pixels, back);
    display.swdoublebuffer = 0;
    // Detached before they are freed, so the display does not keep pointers to them.
    display.drawbitmap = display.displaybitmap = display.presentbitmap = nullptr;
    FreePixelBitMap(drawn);
    FreePixelBitMap(shown);
    display.hwdoublebuffer = 1;
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 1}), ERR_WRONGUSAGE);
    display.shownbgpic = nullptr;
    FreePixelBitMap(picture);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Serves both as the kind argument of CreatePointer and as the object type for GetAttribute.
constexpr int POINTERTYPE = 36;

TEST_F(GraphicsLibrary, PointersFreedWhileShownWaitForTheNextSetPointer) {
    std::vector<double> out;
    ASSERT_EQ(Call(CreatePointer, {arg::Nil(), POINTERTYPE, STDPTR_BUSY}, &out), 0);
    // Throws if there is no result, where indexing an empty vector would be undefined.
    void *busy = reinterpret_cast<void *>(uintptr_t(out.at(0)));
    ASSERT_EQ(Call(CreatePointer, {2, POINTERTYPE, STDPTR_SYSTEM}), 0);
    EXPECT_EQ(One(GetAttribute, {POINTERTYPE, busy, ATTRTYPE}), STDPTR_BUSY);
    EXPECT_EQ(One(GetAttribute, {POINTERTYPE, 2, ATTRWIDTH}), 16);
    EXPECT_EQ(Call(CreatePointer, {3, POINTERTYPE, 5}), ERR_WRONGUSAGE);
    // With kind 3 the last argument is the number of a brush, and no brush is listed; an unknown
    // kind such as 99 is a usage error.
    EXPECT_EQ(Call(CreatePointer, {3, 3, 1}), ERR_FINDBRUSH);
    EXPECT_EQ(Call(CreatePointer, {3, 99, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call(SetPointer, {busy}), 0);
    ASSERT_EQ(Call(FreePointer, {busy}), 0);  // shown: only marked
    // The marked pointer is still counted, though the next two calls no longer find it by its id.
    EXPECT_EQ(One(GetAttribute, {POINTERTYPE, 0, ATTRCOUNT}), 2);
    EXPECT_EQ(Call(GetAttribute, {POINTERTYPE, busy, ATTRTYPE}), ERR_FINDARRAY);
    EXPECT_EQ(Call(SetPointer, {busy}), ERR_FINDARRAY);
    ASSERT_EQ(Call(HidePointer, {}), 0);
    EXPECT_EQ(IsPointerHidden(&display), 1);
    ASSERT_EQ(Call(SetPointer, {2}), 0);  // frees the marked one and shows the pointer again
    EXPECT_EQ(IsPointerHidden(&display), 0);
    EXPECT_EQ(One(GetAttribute, {POINTERTYPE, 0, ATTRCOUNT}), 1);
    ASSERT_EQ(Call(CreatePointer, {2, POINTERTYPE, STDPTR_BUSY}), 0);  // replaces number 2, though shown
    EXPECT_EQ(Call(FreePointer, {7}), ERR_FINDPOINTER);
    EXPECT_EQ(Call(MovePointer, {-100000, 10}), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(GraphicsLibrary, IsPictureProbesThroughTheLoaderList) {
    // The alpha values run from 0x80 to 0xFF and 0, so the file really has transparency for the
    // alpha key to report.
    const uint32_t px[6] = {0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0, 0, 0};
    std::string png = codectest::TempPath("probe.png"), text = codectest::TempPath("probe.txt");
    ASSERT_EQ(WriteImageFile(1, px, 3, 2, png.c_str(), -1, 1, 90, 256, 0), 0);
    codectest::WriteFile(text, {'h', 'i'});
    struct row {
        std::string file;
        const char *loader;
        // What IsPicture should answer: its first result, then three keys of the table it returns.
        // An unrecognised file still gets that table, with format 8 and zeros.
        double recognised, format, width, alpha;
    } rows[] = {
        {png, nullptr, 1, 1, 3, 1},
        {png, "inbuilt", 1, 1, 3, 1},
        {png, "someplugin", 0, 8, 0, 0},  // neither the built-in decoders nor the platform's
        {text, nullptr, 0, 8, 0, 0},
    };
    for (const row &r : rows) {
        PushNativeClosure(vm, IsPicture, 0);
        PushString(vm, r.file.c_str());
        PushNewTable(vm);
        if (r.loader) {
            PushString(vm, "loader");
            PushString(vm, r.loader);
            SetTableValue(vm, -3);
        }
        // Exactly two results are asked for, which puts the table at index 2.
        ASSERT_EQ(CallProtected(vm, 2, 2, 0), 0);
        EXPECT_EQ(GetNumberValue(vm, 1), r.recognised) << r.file << " " << (r.loader ? r.loader : "");
        const char *keys[] = {"format", "width", "alpha"};
        const double expected[] = {r.format, r.width, r.alpha};
        for (int k = 0; k < 3; k++) {
            PushString(vm, keys[k]);
            GetTableValue(vm, 2);
            EXPECT_EQ(GetNumberValue(vm, -1), expected[k]) << keys[k];
            // Drops the value just read and keeps both results in place for the next key.
            SetStackTop(vm, 2);
        }
        SetStackTop(vm, 0);
    }
}

}  // namespace
}  // namespace qv

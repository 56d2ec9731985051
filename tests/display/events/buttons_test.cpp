// Buttons of the shown BGPic as the dispatcher delivers them: clicks posted to the queue, mouse movement
// through the headless pointer.
#include "display/events/buttons.h"

#include <cstdio>
#include <regex>

#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/displayoptions.h"
#include "graphics/layerops.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "platform/headless/screens.h"
#include "scene/layerstack.h"
#include "scene/sceneops.h"
#include "tests/display/events/eventfixture.h"
#include "tests/display/scriptcode.h"

namespace qv {
namespace {

// MakeButton(id, SIMPLEBUTTON, x, y, width, height, callbacks): the named callbacks record.
int MakeButton(vmstateinfo *vm, double id, int x, int y, int width, int height, const strings &callbacks) {
    return Call(vm, "makebutton", [&](vmstateinfo *v) {
        PushNumber(v, id);
        PushNumber(v, SIMPLEBUTTON);
        for (int n : {x, y, width, height})
            PushNumber(v, n);
        PushNewTable(v);
        for (const std::string &name : callbacks) {
            PushString(v, name.c_str());
            PushNativeClosure(v, RecordingHandler, 0);
            SetTableValueRaw(v, -3);
        }
        return 7;
    });
}

const strings ALL = {"onmouseover", "onmouseout", "onmousedown", "onmouseup"};

class ButtonTest : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        ASSERT_NE(display->shownbgpic, nullptr);
    }
    // A left click, or with type 2 a right one.
    void Click(int x, int y, bool down, int type = 1) {
        PostEvent(display, type, x, y, down ? 1 : 0, nullptr);
        ASSERT_EQ(Event("checkevents"), 0);
    }
    void Move(int x, int y) {
        SetHeadlessMouse(x, y);
        display->mousemoved = 1;
        ASSERT_EQ(Event("checkevents"), 0);
    }
};

TEST_F(ButtonTest, RefusedButtons) {
    EXPECT_EQ(MakeButton(vm, 1, 0, 0, 0, 10, ALL), ERR_WRONGUSAGE);
    EXPECT_EQ(MakeButton(vm, 1, 0, 0, 10, 0, ALL), ERR_WRONGUSAGE);
    EXPECT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, {}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call(vm, "makebutton",
                   [](vmstateinfo *v) {
                       for (double n : {1.0, 1.0, 1.0, 1.0, 1.0})
                           PushNumber(v, n);
                       PushNewTable(v);
                       return 6;
                   }),
              ERR_LAYERRANGE);
    EXPECT_EQ(Call(vm, "makebutton",
                   [](vmstateinfo *v) {
                       for (double n : {1.0, 0.0, 0.0, 0.0, 5.0, 5.0})
                           PushNumber(v, n);
                       PushNewTable(v);
                       SetTableFieldString(v, "onmousedown", "not a function");
                       return 7;
                   }),
              ERR_FUNCEXPECTED);
    EXPECT_EQ(display->shownbgpic->buttons, nullptr);
    EXPECT_EQ(Numbers(vm, "deletebutton", {3}), ERR_FINDBUTTON);
    EXPECT_EQ(Numbers(vm, "enablebutton", {3}), ERR_FINDBUTTON);
}

// Of two overlapping buttons the newer gets the click; a button without click callbacks still takes it.
TEST_F(ButtonTest, TheNewerOfOverlappingButtonsTakesTheClick) {
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 20, 20, ALL), 0);
    ASSERT_EQ(MakeButton(vm, 2, 10, 10, 20, 20, {"onmousedown", "onmouseup"}), 0);
    Click(15, 15, true);
    Click(15, 15, false);
    Click(5, 5, true);
    EXPECT_EQ(Actions(), (strings{"OnMouseDown 2", "OnMouseUp 2", "OnMouseDown 1"}));
    EXPECT_EQ(Received[2]["mousedown"], "1");
    EXPECT_EQ(Received[2]["width"], "20");
    Received.clear();
    ASSERT_EQ(MakeButton(vm, 3, 0, 0, 64, 48, {"onmouseover", "onmouseout"}), 0);
    Click(5, 5, true);
    Click(5, 5, false);
    EXPECT_TRUE(Received.empty());
}

// Press on A, drag to B, release: B hears nothing while the button is held; A loses its press silently.
TEST_F(ButtonTest, DragFromOneButtonToAnother) {
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, ALL), 0);
    ASSERT_EQ(MakeButton(vm, 2, 30, 0, 10, 10, ALL), 0);
    Move(5, 5);
    Click(5, 5, true);
    Move(35, 5);
    Click(35, 5, false);
    EXPECT_EQ(Actions(), (strings{"OnMouseOver 1", "OnMouseDown 1", "OnMouseOut 1"}));
    qvBGPicButton *a = display->shownbgpic->buttons->next;
    EXPECT_EQ(a->pressed[0], 0);
    Move(36, 5);
    EXPECT_EQ(Actions().back(), "OnMouseOver 2");
}

// B (newer, first in the list) held by the left mouse button, A by the right one: back over B the sweep
// stops at B, which is both held and under the pointer, so B comes over and A keeps its state.
TEST_F(ButtonTest, TwoButtonsHeldByTwoMouseButtons) {
    const strings callbacks = {"onmouseover", "onmouseout", "onmousedown", "onrightmousedown"};
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 20, 20, callbacks), 0);
    ASSERT_EQ(MakeButton(vm, 2, 30, 0, 20, 20, callbacks), 0);
    Move(40, 5);
    Click(40, 5, true);
    Move(5, 5);
    Click(5, 5, true, 2);
    Move(6, 6);
    Move(40, 5);
    EXPECT_EQ(Actions(), (strings{"OnMouseOver 2", "OnMouseDown 2", "OnMouseOut 2", "OnRightMouseDown 1",
                                  "OnMouseOver 1", "OnMouseOver 2"}));
    qvBGPicButton *a = display->shownbgpic->buttons->next;
    EXPECT_EQ(a->over, 1);
    EXPECT_EQ(a->pressed[1], 1);
}

TEST_F(ButtonTest, DisablingWhileOverKeepsTheOverState) {
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, ALL), 0);
    Move(5, 5);
    ASSERT_EQ(Numbers(vm, "disablebutton", {1}), 0);
    Move(50, 5);
    ASSERT_EQ(Numbers(vm, "enablebutton", {1}), 0);
    Move(5, 5);
    EXPECT_EQ(Actions(), (strings{"OnMouseOver 1"}));
    Move(50, 5);
    Move(6, 6);
    EXPECT_EQ(Actions(), (strings{"OnMouseOver 1", "OnMouseOut 1", "OnMouseOver 1"}));
}

// Two clicks with a display-level handler: display, button, display, button; BreakEventHandler in the
// display's callback hides that click from the button.
TEST_F(ButtonTest, DisplayHandlerComesFirstAndMayHideTheClick) {
    ASSERT_EQ(Install("onmousedown"), 0);
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, {"onmousedown"}), 0);
    for (int i = 0; i < 2; i++) {
        PostEvent(display, 1, 5, 5, 1, nullptr);
        PostEvent(display, 1, 5, 5, 0, nullptr);
    }
    message result;
    strings order;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(Event("waitevent", &result), 0);
        order.push_back(result["action"] + " " + result["id"]);
    }
    EXPECT_EQ(order, (strings{"OnMouseDown 1", "OnMouseDown 1", "OnMouseDown 1", "OnMouseDown 1"}));
    ASSERT_EQ(Received.size(), 4u);
    EXPECT_EQ(Received[0].count("width"), 0u);  // the display's message
    EXPECT_EQ(Received[1].count("width"), 1u);  // the button's
    Received.clear();
    InHandler = [](vmstateinfo *v) {
        InHandler = nullptr;
        return Call(v, "breakeventhandler", [](vmstateinfo *) { return 0; });
    };
    PostEvent(display, 1, 5, 5, 1, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(Received.size(), 1u);
}

// A hover callback that deletes the button the sweep visits next, and a BGPic whose buttons go while the
// sweep's cursor is on one of them: the next pass reads nothing freed.
TEST_F(ButtonTest, ButtonsFreedUnderTheSweep) {
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, ALL), 0);
    ASSERT_EQ(MakeButton(vm, 2, 30, 0, 10, 10, ALL), 0);
    Move(35, 5);
    InHandler = [](vmstateinfo *v) {
        InHandler = nullptr;
        EXPECT_EQ(Numbers(v, "deletebutton", {1}), 0);
        return 0;
    };
    Move(5, 5);
    EXPECT_EQ(Actions(), (strings{"OnMouseOver 2", "OnMouseOut 2"}));
    ASSERT_EQ(MakeButton(vm, 3, 0, 0, 10, 10, ALL), 0);
    Move(5, 5);
    EXPECT_EQ(Actions().back(), "OnMouseOver 3");
    static displayarrayinfo *shown;
    shown = display;
    InHandler = [](vmstateinfo *v) {
        InHandler = nullptr;
        FreeBGPicButtons(v, shown->shownbgpic);
        return 0;
    };
    Move(35, 5);
    EXPECT_EQ(display->shownbgpic->buttons, nullptr);
    EXPECT_EQ(EventDispatcher->buttoncursor, nullptr);
    Move(5, 5);
    ASSERT_EQ(Event("checkevent"), 0);
}

// The listing, newest first, with the BGPic's address masked.
TEST_F(ButtonTest, DumpButtonsListsTheOutputBGPic) {
    ASSERT_EQ(MakeButton(vm, 1, 0, 0, 10, 10, ALL), 0);
    ASSERT_EQ(MakeButton(vm, 2, 5, 6, 7, 8, ALL), 0);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Event("dumpbuttons"), 0);
    std::fflush(stdout);
    std::string out =
        std::regex_replace(testing::internal::GetCapturedStdout(), std::regex("\\(0x[0-9a-f]+\\)"), "(ADDR)");
    char expected[512];
    std::snprintf(
        expected, sizeof expected,
        "BUTTON SYSTEM INFO - BGPIC: %d (ADDR)\nsizeof(qvBGPicButton): %d\nButtons: 2\n"
        "(1) Type: 0 - X1: 5 - Y1: 6 - X2: 11 - Y2: 13\n(2) Type: 0 - X1: 0 - Y1: 0 - X2: 9 - Y2: 9\n",
        display->shownbgpic->header.id.number, static_cast<int>(sizeof(qvBGPicButton)));
    EXPECT_EQ(out, expected);
}

// MakeButton(id, LAYERBUTTON, layer, pixelexact, activewhilehidden, {onmousedown}).
int MakeLayerButton(vmstateinfo *vm, double id, const std::string &layer, int pixelexact, int whilehidden) {
    return Call(vm, "makebutton", [&](vmstateinfo *v) {
        PushNumber(v, id);
        PushNumber(v, LAYERBUTTON);
        if (layer[0] >= '0' && layer[0] <= '9')
            PushNumber(v, std::stoi(layer));
        else
            PushString(v, layer.c_str());
        PushNumber(v, pixelexact);
        PushNumber(v, whilehidden);
        PushNewTable(v);
        PushString(v, "onmousedown");
        PushNativeClosure(v, RecordingHandler, 0);
        SetTableValueRaw(v, -3);
        return 6;
    });
}

// Brush layers of their own 8 x 8 picture on the shown BGPic; the first has a mask whose left half is set.
class LayerButtonTest : public ButtonTest {
  public:
    void SetUp() override {
        ButtonTest::SetUp();
        InstallSceneOps();
        ResetDefaultDisplayOptions();  // untransformed layers
        bgpic = display->shownbgpic;
        bitmapinfo *mask = AllocMaskBitMap(nullptr, 8, 8, 1, nullptr, 0);
        ASSERT_NE(mask, nullptr);
        auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASKMEMORY));
        const long stride = QueryBitMapAttr(mask, BMATTR_PLANEBYTESPERROW);
        for (int y = 0; y < 8; y++)
            bits[y * stride] = 0xF0;
        ASSERT_EQ(Add(10, 10, mask, &masked), 0);
        ASSERT_EQ(Add(30, 10, nullptr, &plain), 0);
        ASSERT_EQ(AssignLayerName(bgpic, plain, "Plain"), 0);
    }
    void TearDown() override {
        FreeAllLayers(vm, bgpic, 0);
        SetLayerOps(nullptr);
        ButtonTest::TearDown();
    }
    int32_t Add(int32_t x, int32_t y, bitmapinfo *mask, qvLayer **out) {
        const qvidinfo id{1, nullptr};
        return AddLayer(vm, bgpic, LAYER_BRUSH, &id, x, y, 8, 8, nullptr, nullptr,
                        AllocPixelBitMap(8, 8, 0, nullptr), mask, nullptr, nullptr, -1, 0, out);
    }
    // The ids of the buttons that a press and release at each point reached.
    strings Presses(const std::vector<std::pair<int, int>> &points) {
        Received.clear();
        for (auto [x, y] : points) {
            Click(x, y, true);
            Click(x, y, false);
        }
        strings ids;
        for (const message &m : Received)
            ids.push_back(m.at("id"));
        return ids;
    }
    bgpicinfo *bgpic = nullptr;
    qvLayer *masked = nullptr, *plain = nullptr;
};

TEST_F(LayerButtonTest, RefusedLayerButtons) {
    EXPECT_EQ(MakeLayerButton(vm, 1, "3", 0, 0), ERR_LAYERRANGE);
    EXPECT_EQ(MakeLayerButton(vm, 1, "0", 0, 0), ERR_LAYERRANGE);
    EXPECT_EQ(MakeLayerButton(vm, 1, "nosuchlayer", 0, 0), ERR_LAYERRANGE);
    ASSERT_EQ(MakeLayerButton(vm, 1, "plain", 0, 0), 0);           // names ignore case
    EXPECT_EQ(MakeLayerButton(vm, 2, "2", 0, 0), ERR_WRONGUSAGE);  // that layer has its button
    ASSERT_NE(bgpic->buttons, nullptr);
    EXPECT_EQ(bgpic->buttons->layer, plain);
    EXPECT_EQ(bgpic->buttons->next, nullptr);
}

// The layer's rectangle, or with pixelexact only the mask's set half; the edges are inclusive at the
// left and top only.
TEST_F(LayerButtonTest, HitsFollowTheLayersBoundsOrItsMask) {
    ASSERT_EQ(MakeLayerButton(vm, 1, "1", 0, 0), 0);
    ASSERT_EQ(MakeLayerButton(vm, 2, "Plain", 1, 0), 0);  // no mask: exact is the whole picture
    EXPECT_EQ(Presses({{10, 10}, {17, 17}, {18, 10}, {9, 10}, {10, 18}, {30, 10}, {37, 17}, {38, 17}}),
              (strings{"1", "1", "2", "2"}));
    ASSERT_EQ(Numbers(vm, "deletebutton", {1}), 0);
    ASSERT_EQ(MakeLayerButton(vm, 1, "1", 1, 0), 0);
    EXPECT_EQ(Presses({{10, 10}, {13, 17}, {14, 10}, {17, 17}}), (strings{"1", "1"}));
}

// A clip region of the item cuts the hot area to its rectangle and, when it has one, its mask.
TEST_F(LayerButtonTest, ClipRegionCutsTheHotArea) {
    ASSERT_EQ(MakeLayerButton(vm, 1, "2", 0, 0), 0);
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 4, 4, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASKMEMORY));
    bits[0] = 0x80;  // only the region's top left pixel
    clipregioninfo region{};
    region.x = 32, region.y = 12, region.width = 4, region.height = 4;
    plain->current->clipregion = &region;
    EXPECT_EQ(Presses({{31, 12}, {32, 12}, {35, 15}, {36, 15}}), (strings{"1", "1"}));
    region.mask = mask;
    EXPECT_EQ(Presses({{32, 12}, {33, 12}, {32, 13}}), (strings{"1"}));
    plain->current->clipregion = nullptr;
    FreeMaskBitMap(mask);
}

// Layers stand at display pixels past the letterbox offsets unless the display scales automatically; then
// the position is scaled back to BGPic pixels.
TEST_F(LayerButtonTest, ScaledDisplays) {
    ASSERT_EQ(MakeLayerButton(vm, 1, "1", 0, 0), 0);
    display->scalex = display->scaley = 2;
    display->scaledoffsets[0] = 3;
    // x 10, 9, 17 and 18 after the offset
    EXPECT_EQ(Presses({{13, 10}, {12, 10}, {20, 10}, {21, 10}}), (strings{"1", "1"}));
    display->scaled = 1;
    // BGPic x 10, 5, 17.5 and 18.5
    EXPECT_EQ(Presses({{23, 20}, {13, 10}, {38, 20}, {40, 20}}), (strings{"1", "1"}));
    display->scaled = 0, display->scalex = display->scaley = 1, display->scaledoffsets[0] = 0;
}

TEST_F(LayerButtonTest, HiddenLayersAnswerOnlyWhenAskedTo) {
    ASSERT_EQ(MakeLayerButton(vm, 1, "1", 0, 0), 0);
    ASSERT_EQ(MakeLayerButton(vm, 2, "2", 0, 1), 0);
    masked->hidden = plain->hidden = 1;
    EXPECT_EQ(Presses({{12, 12}, {32, 12}}), (strings{"2"}));
    masked->hidden = 0;
    EXPECT_EQ(Presses({{12, 12}}), (strings{"1"}));
}

// Deleting one layer and freeing all of them take their buttons along; a click afterwards reads no freed
// layer (the sanitizer build would see it).
TEST_F(LayerButtonTest, ButtonsGoWithTheirLayers) {
    ASSERT_EQ(MakeLayerButton(vm, 1, "1", 1, 0), 0);
    ASSERT_EQ(MakeLayerButton(vm, 2, "2", 0, 0), 0);
    ASSERT_EQ(MakeButton(vm, 3, 0, 0, 5, 5, {"onmousedown"}), 0);
    DeleteLayer(vm, bgpic, masked, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Presses({{12, 12}, {32, 12}}), (strings{"2"}));
    // A record made in place of the layer takes its button over, at the new record's place.
    const qvidinfo id{2, nullptr};
    qvLayer *made = nullptr;
    ASSERT_EQ(
        AddLayer(vm, bgpic, LAYER_BRUSH, &id, 40, 30, 8, 8, nullptr, nullptr,
                 AllocPixelBitMap(8, 8, 0, nullptr), nullptr, nullptr, nullptr, 1, ADDLAYER_REPLACE, &made),
        0);
    EXPECT_EQ(bgpic->buttons->next->layer, made);
    EXPECT_EQ(Presses({{32, 12}, {41, 31}}), (strings{"2"}));
    FreeAllLayers(vm, bgpic, 0);
    EXPECT_EQ(Presses({{32, 12}, {1, 1}}), (strings{"3"}));
    ASSERT_NE(bgpic->buttons, nullptr);
    EXPECT_EQ(bgpic->buttons->next, nullptr);
}

// MakeButton reads its callbacks with their metamethods: script code there that frees the selected picture
// the button was for leaves the button to the output that is current then, the display's picture.
TEST_F(ButtonTest, CallbacksTableFreesTheOutputBGPic) {
    ASSERT_EQ(Command("createdisplay", 2.0, scripttable::T({{"width", 32}, {"height", 32}, {"layers", 1}})),
              0);
    ASSERT_EQ(Command("opendisplay", 2.0), 0);
    displayarrayinfo *two = CurrentDisplay();
    ASSERT_EQ(Command("createbgpic", 5.0, 32.0, 32.0), 0);
    ASSERT_EQ(Command("selectbgpic", 5.0), 0);
    static int inner;
    inner = -1;
    int code = Call(vm, "makebutton", [](vmstateinfo *v) {
        for (double n : {1.0, double(SIMPLEBUTTON), 0.0, 0.0, 10.0, 10.0})
            PushNumber(v, n);
        scriptcode::PushTrap(v, [](vmstateinfo *t) {
            if ((inner = scriptcode::Invoke(t, "endselect", {}))) return inner;
            return inner = scriptcode::Invoke(t, "freebgpic", {5});
        });
        PushString(v, "onmousedown");
        PushNativeClosure(v, RecordingHandler, 0);
        SetTableValueRaw(v, -3);
        return 7;
    });
    scriptcode::Forget();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inner, 0);
    ASSERT_NE(two->shownbgpic->buttons, nullptr);
    EXPECT_EQ(two->shownbgpic->buttons->id.number, 1);
    EXPECT_EQ(Numbers(vm, "deletebutton", {1}), 0);
}

// InstallEventHandler fills the current display's slots while it reads the table.
TEST_F(ButtonTest, HandlerTableCannotFreeTheDisplayItInstallsOn) {
    ASSERT_EQ(Command("createdisplay", 2.0, scripttable::T({{"width", 16}, {"height", 16}})), 0);
    static int inner;
    inner = -1;
    int code = Call(vm, "installeventhandler", [](vmstateinfo *v) {
        scriptcode::PushTrap(v, [](vmstateinfo *t) {
            if ((inner = scriptcode::Invoke(t, "selectdisplay", {2}))) return inner;
            return inner = scriptcode::Invoke(t, "freedisplay", {1});
        });
        return 1;
    });
    scriptcode::Forget();
    EXPECT_EQ(code, ERR_WRONGUSAGE);
    EXPECT_EQ(inner, ERR_WRONGUSAGE);
    TerminatePending = 0;  // the script's error, which would end it
    ASSERT_EQ(Command("selectdisplay", 1.0), 0);
    ASSERT_EQ(Install("onmousedown"), 0);
    Click(5, 5, true);
    EXPECT_EQ(Actions(), (strings{"OnMouseDown 1"}));
}

}  // namespace
}  // namespace qv

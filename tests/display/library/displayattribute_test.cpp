// GetAttribute for displays beyond size and style: the pointer, the active window, the output device, the
// drawing settings, the text font, the adapter, the menu and what the host screen reports.
#include <gtest/gtest.h>

#include <string>

#include "display/adapterdispatch.h"
#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "graphics/drawsettings.h"
#include "graphics/pointerdispatch.h"
#include "platform/shell/pump.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;

class DisplayAttributes : public Displays {
  protected:
    void SetUp() override {
        Displays::SetUp();
        RegisterGetAttribute();
        saved = DrawSettings;
    }
    void TearDown() override {
        DrawSettings = saved;
        Displays::TearDown();
    }
    drawsettingsinfo saved{};
};

TEST_F(DisplayAttributes, AnswerFromTheDisplayTheDrawingSettingsAndTheHost) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"title", "A"}, {"active", 1}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 3.0, T({{"title", "B"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 3.0, 1.0), 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 4.0), 0);
    pointerinfo pointer{};
    pointer.header = {36, {7, nullptr}, nullptr};
    Find(2)->pointer = &pointer;
    DrawSettings.maskmode = 2;
    DrawSettings.alphaintensity = 99;
    SetHeadlessAttribute(17, 25);
    const struct {
        double id;
        int attribute;
        std::string expected;
    } cases[] = {
        {2, 30, "6"},        // ATTRFONTASCENDER of the default font
        {2, 31, "2"},        // ATTRFONTDESCENDER
        {2, 32, "topaz"},    // ATTRFONTNAME
        {2, 33, "8"},        // ATTRFONTSIZE
        {2, 34, "0"},        // ATTRFONTSCALABLE
        {2, 35, "0"},        // ATTRFONTAA
        {2, 38, "7"},        // ATTRPOINTER
        {3, 38, "-1"},       // ATTRPOINTER: the standard pointer
        {2, 41, "1"},        // ATTRACTIVE: opened active
        {3, 41, "0"},        // ATTRACTIVE: opened without activation
        {4, 41, "0"},        // ATTRACTIVE: closed
        {2, 54, "21 2 0"},   // ATTROUTPUTDEVICE: the display itself
        {2, 63, "2"},        // ATTRMASKMODE
        {2, 64, "99"},       // ATTRALPHAINTENSITY
        {2, 87, "inbuilt"},  // ATTRADAPTER
        {2, 88, "-1"},       // ATTRMENU: none
        {2, 93, "25"},       // ATTRHOSTTITLEBARHEIGHT
        {2, 96, "1"},        // ATTRHOSTSCALEX
        {2, 97, "1"},        // ATTRHOSTSCALEY
        {2, 100, "1"},       // ATTRHOSTSCALE
        {9, 38, "1344"},     // an unknown display
    };
    for (const auto &c : cases)
        EXPECT_EQ(AttributeText(c.id, c.attribute), c.expected) << c.id << " " << c.attribute;
    pointer.freed = 1;
    EXPECT_EQ(AttributeText(2, 38), "-1") << "freed while shown";
    Find(2)->pointer = nullptr;
}

TEST_F(DisplayAttributes, TheOutputDeviceNamesWhatDrawingGoesTo) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    displayarrayinfo *d = Find(2);
    ASSERT_EQ(CurrentDisplay(), d);
    bgpicinfo *shown = CurrentOutput();
    bgpicinfo selected{};
    selected.header.id = {5, nullptr};
    SetCurrentOutput(&selected);
    d->outputkind = OUTPUT_BGPIC;
    EXPECT_EQ(AttributeText(0, 54), "1 5 0");
    // A brush's mask: its record names the brush.
    selected.selectedtype = 3;
    selected.header.id = {4, nullptr};
    d->outputkind = OUTPUT_MASK;
    EXPECT_EQ(AttributeText(0, 54), "3 4 28");
    d->swdoublebuffer = 1;
    EXPECT_EQ(AttributeText(0, 54), "38 0 0");
    d->swdoublebuffer = 0;
    d->outputkind = OUTPUT_DISPLAY;
    SetCurrentOutput(shown);
}

TEST_F(DisplayAttributes, TheAdapterIsNamedWhenOneIsInstalled) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0), 0);
    displayadapterinfo adapter{};
    adapter.name = "fakeadapter";
    InstallDisplayAdapter(&adapter);
    EXPECT_EQ(AttributeText(2, 87), "fakeadapter");
    UninstallDisplayAdapter();
    EXPECT_EQ(AttributeText(2, 87), "inbuilt");
}

// A window manager may give a new window the focus while it is being made (as it maps it), whatever the
// program asked: the display is then the active window, and says so from its first ActiveWindow event on.
TEST_F(DisplayAttributes, AWindowFocusedWhileItOpensIsActive) {
    platformopsinfo focusing = *HeadlessPlatform.ops;
    focusing.CreateDisplayWindow = [](displayarrayinfo *d, int32_t activate, bitmapinfo *mask,
                                      bitmapinfo *alpha) {
        int32_t error = HeadlessPlatform.ops->CreateDisplayWindow(d, activate, mask, alpha);
        if (!error) PostWindowFocus(d, 1);
        return error;
    };
    SetPlatformOps(&focusing);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"title", "A"}, {"active", 0}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    SetPlatformOps(HeadlessPlatform.ops);
    EXPECT_EQ(AttributeText(2, 41), "1");
}

}  // namespace
}  // namespace qv

// Display menus through the headless back end: the bar a window shows for its menu tree, radio groups,
// what choosing items posts, the menu commands' item states and Ctrl hotkeys.
#include "platform/shell/menus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "platform/headless/menus.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/shell/input.h"
#include "records/display.h"
#include "tests/platform/headless/headlessdisplay.h"

namespace qv {
namespace {

// A menu node of a test's tree; texts live in the test.
qvos_menutreeinfo Node(const char *label, const char *id, uint32_t flags = 0, const char *hotkey = nullptr) {
    // The node's fields are plain char pointers, so const is cast away; string literals sit behind
    // them and must not be written through.
    return {nullptr, nullptr, const_cast<char *>(label), const_cast<char *>(id), const_cast<char *>(hotkey),
            flags,   nullptr};
}

// Links siblings through next. The last node keeps the null that Node gave it, and testing i + 1
// rather than size() - 1 keeps an empty vector from wrapping around.
void Chain(std::vector<qvos_menutreeinfo *> nodes) {
    for (size_t i = 0; i + 1 < nodes.size(); i++)
        nodes[i]->next = nodes[i + 1];
}

// Event 26s in the queue: state and the item's id.
std::vector<std::pair<int32_t, std::string>> TakeMenuEvents() {
    std::vector<std::pair<int32_t, std::string>> out;
    inputeventinfo e{};
    // FetchEvent takes a queue position and returns the one to continue from, 0 at the end. It
    // leaves the events queued.
    for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));) {
        // The id is copied into a string before FreeEvents runs. An item without an id, such as
        // Zoom, must still arrive as an empty string, since a null pointer cannot build one.
        if (e.type == 26) out.emplace_back(e.state, static_cast<const char *>(e.data));
        e = {};
    }
    // Other kinds of event are dropped here too, so a caller that wants to see them must read the
    // queue first.
    FreeEvents(nullptr, -1, 1);
    return out;
}

// File: Open (Ctrl+O), a separator, Big and Small (a radio group), Grid (a toggle); View: Zoom (Ctrl+Q,
// which the application menu's Quit gives up), Off (disabled).
class HeadlessMenuTest : public HeadlessDisplayTest {
  protected:
    // Builds two levels: file and view are siblings at the top, and child points to the first node
    // of a menu, whose next pointers lead to the rest.
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        Chain({&open, &separator, &big, &small, &grid});
        Chain({&file, &view});
        Chain({&zoom, &off});
        file.child = &open;
        view.child = &zoom;
    }
    // Opens the window on the finished tree, so tests that change node flags do it before calling
    // this. A failed assertion here leaves just this helper, not the test. The last line discards
    // what opening queued, so that tests see their own events.
    void Open() {
        menu.tree = &file;
        d.menu = &menu;
        d.width = 64, d.height = 48;
        ASSERT_EQ(HeadlessPlatform.ops->CreateDisplayWindow(&d, 1, nullptr, nullptr), 0);
        TakeMenuEvents();
    }
    // The nodes are fixture members because the tree links them by address and must outlive the
    // window's use of it. Big and Small both start without MENUFLAG_SELECTED, and Zoom has a label
    // but no id.
    qvos_menutreeinfo file = Node("File", "file"), open = Node("Open", "open", 0, "O"),
                      separator = Node(nullptr, nullptr), big = Node("Big", "big", MENUFLAG_RADIO),
                      small = Node("Small", "small", MENUFLAG_RADIO),
                      grid = Node("Grid", "grid", MENUFLAG_TOGGLE), view = Node("View", "view"),
                      zoom = Node("Zoom", nullptr, 0, "q"), off = Node("Off", "off", MENUFLAG_DISABLED);
    menuarrayinfo menu{};
};

TEST_F(HeadlessMenuTest, TheBarShowsTheApplicationMenuThenTheTree) {
    Open();
    // With no radio item selected in the tree, the first of the group is shown checked. The
    // lower-case "q" hotkey is shown as Ctrl+Q. Other tests index these rows: 7 is Big, 8 Small, 9
    // Grid.
    EXPECT_EQ(HeadlessMenuBar(&d),
              (std::vector<std::string>{"Quarvelle", "  Hide Quarvelle Ctrl+H", "  -", "  Quit Quarvelle",
                                        "File", "  Open Ctrl+O", "  -", "  (*) Big", "  ( ) Small",
                                        "  [ ] Grid", "View", "  Zoom Ctrl+Q", "  Off (disabled)"}));
    // Building the bar writes to the caller's tree: a later radio item is pointed at the first one
    // of its group.
    EXPECT_EQ(small.radiogroup, &big);
}

// The application menu carries the applet's title, in the applet's encoding made UTF-8.
TEST_F(HeadlessMenuTest, TheApplicationMenuIsNamedByTheAppletsTitle) {
    appletinfo applet{};
    std::strcpy(applet.title, "Caf\xE9");  // ISO-8859-1
    appletinfo *saved = CurrentApplet;
    const int utf8 = UTF8Mode;
    CurrentApplet = &applet;
    // With UTF8Mode off the title's single byte E9 is read as ISO-8859-1 and becomes the two bytes
    // C3 A9.
    UTF8Mode = 0;
    Open();
    const std::vector<std::string> bar = HeadlessMenuBar(&d);
    // Both globals are put back before the first assertion of the test body, because a failing
    // ASSERT returns at once and would leave CurrentApplet pointing at a dead local.
    CurrentApplet = saved;
    UTF8Mode = utf8;
    ASSERT_GE(bar.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(bar.begin(), bar.begin() + 4),
        (std::vector<std::string>{"Caf\xC3\xA9", "  Hide Caf\xC3\xA9 Ctrl+H", "  -", "  Quit Caf\xC3\xA9"}));
}

TEST_F(HeadlessMenuTest, NoTreeNoBar) {
    d.width = 64, d.height = 48;
    ASSERT_EQ(HeadlessPlatform.ops->CreateDisplayWindow(&d, 1, nullptr, nullptr), 0);
    EXPECT_TRUE(HeadlessMenuBar(&d).empty());
}

TEST_F(HeadlessMenuTest, OnlyTheFirstSelectedItemOfARadioGroupStays) {
    small.flags |= MENUFLAG_SELECTED;
    // Turning Grid from a toggle into a radio item joins it to its neighbours, giving the group
    // Big, Small, Grid with two items selected. Small comes first in the tree and wins.
    grid.flags |= MENUFLAG_RADIO | MENUFLAG_SELECTED;
    grid.flags &= ~MENUFLAG_TOGGLE;
    Open();
    EXPECT_EQ(HeadlessMenuBar(&d)[7], "  ( ) Big");
    EXPECT_EQ(HeadlessMenuBar(&d)[8], "  (*) Small");
    EXPECT_EQ(HeadlessMenuBar(&d)[9], "  ( ) Grid");
    EXPECT_EQ(grid.flags & MENUFLAG_SELECTED, 0u) << "the second selected item's flag is cleared in the tree";
    EXPECT_NE(small.flags & MENUFLAG_SELECTED, 0u);
}

TEST_F(HeadlessMenuTest, ChoosingItemsPostsTheirStates) {
    Open();
    EXPECT_EQ(ChooseHeadlessMenuItem(&d, "File/Big"), 0);
    EXPECT_TRUE(TakeMenuEvents().empty()) << "the checked radio item posts nothing";
    ChooseHeadlessMenuItem(&d, "File/Small");
    ChooseHeadlessMenuItem(&d, "File/Grid");
    ChooseHeadlessMenuItem(&d, "File/Grid");
    ChooseHeadlessMenuItem(&d, "File/Open");
    ChooseHeadlessMenuItem(&d, "View/Zoom");
    EXPECT_EQ(ChooseHeadlessMenuItem(&d, "View/Off"), -1);
    // Small reports 1 as it becomes checked, Grid reports 1 and then 0 as it is toggled twice, and
    // the plain items report 0. The disabled item returned -1 and left no event.
    EXPECT_EQ(TakeMenuEvents(), (std::vector<std::pair<int32_t, std::string>>{
                                    {1, "small"}, {1, "grid"}, {0, "grid"}, {0, "open"}, {0, ""}}));
    // Choosing Small also took the check from Big, without an event for Big.
    EXPECT_EQ(HeadlessMenuBar(&d)[7], "  ( ) Big");
    EXPECT_EQ(HeadlessMenuBar(&d)[8], "  (*) Small");
}

TEST_F(HeadlessMenuTest, ItemStatesOfTheMenuCommands) {
    Open();
    const platformopsinfo *ops = HeadlessPlatform.ops;
    // Starts at a value the calls do not return, so a state that was not written would show.
    uint32_t state = 99;
    EXPECT_EQ(ops->GetMenuItemState(&d, &big, &state), 0);
    EXPECT_EQ(state, MENUSTATE_CHECKED);
    // Clearing runs after setting: the item ends unchecked.
    EXPECT_EQ(ops->SetMenuItemState(&d, &grid, MENUSTATE_CHECKED, MENUSTATE_CHECKED), 0);
    ops->GetMenuItemState(&d, &grid, &state);
    EXPECT_EQ(state, 0u);
    // The third argument holds the states to set and the fourth those to clear.
    ops->SetMenuItemState(&d, &grid, MENUSTATE_CHECKED | MENUSTATE_DISABLED, 0);
    ops->GetMenuItemState(&d, &grid, &state);
    EXPECT_EQ(state, MENUSTATE_CHECKED | MENUSTATE_DISABLED);
    // A plain item has no check to report; a node that was never built changes nothing.
    ops->SetMenuItemState(&d, &open, MENUSTATE_CHECKED, 0);
    ops->GetMenuItemState(&d, &open, &state);
    EXPECT_EQ(state, 0u);
    qvos_menutreeinfo stranger = Node("Stranger", "s", MENUFLAG_TOGGLE);
    EXPECT_EQ(ops->SetMenuItemState(&d, &stranger, MENUSTATE_CHECKED, 0), 0);
    ops->GetMenuItemState(&d, &stranger, &state);
    EXPECT_EQ(state, 0u);
    // The same built node that answered above is now refused, because the display's own state is
    // checked.
    d.state = DISPSTATE_CLOSED;
    EXPECT_EQ(ops->SetMenuItemState(&d, &grid, 0, MENUSTATE_CHECKED), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(ops->GetMenuItemState(&d, &grid, &state), ERR_CLOSEDDISPLAY);
}

TEST_F(HeadlessMenuTest, CtrlHotkeysChooseItemsInsteadOfTyping) {
    Open();
    InjectHeadlessKey(&d, {'o', 'o', 'o', KEYMOD_CONTROL}, 1);
    InjectHeadlessKey(&d, {'o', 'o', 'o', KEYMOD_CONTROL}, 0);
    InjectHeadlessKey(&d, {'q', 'q', 'q', KEYMOD_CONTROL}, 1);
    // This release comes without Ctrl, as when the user lets go of Ctrl first; it must still be
    // swallowed because its press chose an item.
    InjectHeadlessKey(&d, {'q', 'q', 'q', 0}, 0);
    std::vector<int32_t> types;
    inputeventinfo e{};
    for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));)
        types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int32_t>{26, 26}))
        << "no key events, not even the releases; Ctrl+Q is the script's Zoom";
    EXPECT_EQ(TakeMenuEvents(), (std::vector<std::pair<int32_t, std::string>>{{0, "open"}, {0, ""}}));
    // A disabled item leaves its key to typing.
    HeadlessPlatform.ops->SetMenuItemState(&d, &open, MENUSTATE_DISABLED, 0);
    InjectHeadlessKey(&d, {'o', 'o', 'o', KEYMOD_CONTROL}, 1);
    EXPECT_EQ(FetchEvent(nullptr, 0, &e, 0), 1);
    EXPECT_EQ(e.type, 29);
    FreeEvents(nullptr, -1, 1);
    // Ctrl+H is the application menu's Hide: the window is minimised by the application.
    static displayarrayinfo *only;
    // The services table takes plain function pointers, so its lambda cannot capture d and reaches
    // it through this static instead. The pointer is set on each run, while the table is
    // initialised once.
    only = &d;
    static const shellservicesinfo services = {[] { return only; }, nullptr, nullptr, nullptr, nullptr};
    SetShellServices(&services);
    d.state = DISPSTATE_OPEN;
    RecordWindowLog(true);
    InjectHeadlessKey(&d, {'h', 'h', 'h', KEYMOD_CONTROL}, 1);
    // The services are removed straight after the key, since they hand out a pointer to a fixture
    // member that ends with the test.
    SetShellServices(nullptr);
    EXPECT_EQ(d.state, DISPSTATE_MINIMIZED);
    ASSERT_FALSE(WindowLog().empty());
    EXPECT_EQ(WindowLog().back(), "MinimiseWindow \"view\" 0,0 64x48");
    RecordWindowLog(false);
}

}  // namespace
}  // namespace qv

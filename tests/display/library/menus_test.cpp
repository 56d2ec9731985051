// Menu objects on the headless back end: reading definitions, attaching them to displays with the "menu"
// attribute, the item commands and what choosing an item posts.
#include "display/library/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/menus.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;
using scripttable::value;

value Item(const char *label, const char *id, int flags = 0, const char *hotkey = nullptr) {
    value v = T({{"id", id}, {"flags", flags}});
    if (hotkey) v.fields.emplace_back("hotkey", hotkey);
    v.items = {label};
    return v;
}
value Submenu(const char *label, std::vector<value> items) {
    return L({label, L(std::move(items))});
}

// File: Open (Ctrl+O), Grid (a toggle), a separator, Small, Medium and Large (a radio group, Medium
// selected), More: Deep (a submenu item).
value Strip() {
    value separator = L({});
    separator.items = {""};
    return L({Submenu("File", {Item("Open", "open", 0, "o"), Item("Grid", "grid", 1), separator,
                               Item("Small", "small", 8), Item("Medium", "Medium", 10),
                               Item("Large", "large", 8), Submenu("More", {Item("Deep", "deep")})})});
}

class MenuObjects : public OneDisplay {
  protected:
    // A command answering a number: the number, or the error code as -code.
    double Answer(const char *name, double display, const char *item) {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, name);
        GetTableValue(vm, -2);
        RemoveStackValue(vm, -2);
        PushNumber(vm, display);
        PushString(vm, item);
        int code = CallProtected(vm, 2, 1, 0);
        double result = code ? -code : GetNumberValue(vm, -1);
        SetStackTop(vm, 0);
        return result;
    }
};

TEST_F(MenuObjects, DefinitionsAreChecked) {
    const struct {
        value definition;
        int code;
    } cases[] = {
        {L({}), ERR_EMPTYMENUTREE},
        {L({Submenu("A", {Submenu("B", {Submenu("C", {Item("D", "d")})})})}), ERR_MENUCOMPLEXITY},
        {L({Submenu("A", {Item("Both", "both", 9)})}), ERR_RADIOTOGGLEMENU},
        {L({L({""})}), ERR_WRONGUSAGE},                                 // an empty title
        {L({L({T({})})}), ERR_STRINGEXPECTED},                          // a title that is no text
        {L({L({7})}), ERR_STRINGEXPECTED},                              // a title that is a number
        {L({L({"A", L({L({7})})})}), ERR_STRINGEXPECTED},               // an item label that is a number
        {L({1}), ERR_TABLEORNIL},                                       // an entry that is no table
        {L({L({"A", 5})}), ERR_TABLEORNIL},                             // neither submenu nor item
        {L({Submenu("A", {T({{"id", T({})}})})}), ERR_STRINGEXPECTED},  // an id that is no text
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call("createmenu", nullptr, 1.0, c.definition), c.code);
    EXPECT_EQ(MenuList, nullptr) << "nothing is kept of a refused definition";
}

TEST_F(MenuObjects, AttachedMenusShowAndCannotBeFreed) {
    void *automatic = nullptr;
    ASSERT_EQ(Call("createmenu", &automatic, nilarg{}, Strip()), 0);
    ASSERT_NE(automatic, nullptr);
    ASSERT_EQ(Call("createmenu", nullptr, 5.0, Strip()), 0);
    EXPECT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", 7}})), ERR_FINDMENU);
    EXPECT_STREQ(GetErrorString(), "");
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", 5}})), 0);
    RegisterGetAttribute();
    EXPECT_EQ(AttributeText(1, 88), "5");  // ATTRMENU
    EXPECT_EQ(HeadlessMenuBar(d),
              (std::vector<std::string>{"Quarvelle", "  Hide Quarvelle Ctrl+H", "  -",
                                        "  Quit Quarvelle Ctrl+Q", "File", "  Open Ctrl+O",
                                        "  [ ] Grid", "  -", "  ( ) Small", "  (*) Medium", "  ( ) Large",
                                        "  More", "    Deep"}));
    EXPECT_EQ(Call("freemenu", nullptr, 5.0), ERR_MENUATTACHED);
    EXPECT_EQ(Call("createmenu", nullptr, 5.0, Strip()), ERR_MENUATTACHED) << "replacing it frees it";
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", -1}})), 0);
    EXPECT_TRUE(HeadlessMenuBar(d).empty());
    EXPECT_EQ(Call("freemenu", nullptr, 5.0), 0);
    EXPECT_EQ(Call("freemenu", nullptr, 5.0), ERR_FINDMENU);
    EXPECT_EQ(Call("freemenu", nullptr, automatic), 0);
    EXPECT_EQ(MenuList, nullptr);
}

TEST_F(MenuObjects, ItemCommandsChangeThePlatformsItems) {
    ASSERT_EQ(Call("createmenu", nullptr, 1.0, Strip()), 0);
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", 1}})), 0);
    // A radio item: selecting one of the group clears the others; deselecting is not for radio items.
    ASSERT_EQ(Call("selectmenuitem", nullptr, 1.0, "LARGE"), 0);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "large"), 1);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "medium"), 0);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "small"), 0);
    EXPECT_EQ(Call("deselectmenuitem", nullptr, 1.0, "large"), ERR_WRONGUSAGE);
    // A toggle; a plain item is neither selected nor deselected.
    ASSERT_EQ(Call("selectmenuitem", nullptr, 1.0, "grid"), 0);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "grid"), 1);
    ASSERT_EQ(Call("deselectmenuitem", nullptr, 1.0, "Grid"), 0);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "grid"), 0);
    EXPECT_EQ(Call("selectmenuitem", nullptr, 1.0, "open"), ERR_WRONGUSAGE);
    EXPECT_EQ(Answer("ismenuitemselected", 1, "open"), -ERR_WRONGUSAGE);
    // Any item can be disabled, a submenu's item too.
    ASSERT_EQ(Call("disablemenuitem", nullptr, 1.0, "deep"), 0);
    EXPECT_EQ(Answer("ismenuitemdisabled", 1, "deep"), 1);
    EXPECT_EQ(HeadlessMenuBar(d).back(), "    Deep (disabled)");
    ASSERT_EQ(Call("enablemenuitem", nullptr, 1.0, "deep"), 0);
    EXPECT_EQ(Answer("ismenuitemdisabled", 1, "deep"), 0);

    EXPECT_EQ(Call("enablemenuitem", nullptr, 1.0, "nothing"), ERR_FINDMENUITEM);
    EXPECT_STREQ(GetErrorString(), "nothing");
    EXPECT_EQ(Call("enablemenuitem", nullptr, 0.0, "open"), ERR_NOCONTEXTMENU);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0), 0);
    EXPECT_EQ(Call("enablemenuitem", nullptr, 2.0, "open"), ERR_NOMENU);
    ASSERT_EQ(Call("closedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(Call("enablemenuitem", nullptr, 1.0, "open"), ERR_CLOSEDDISPLAY);
}

TEST_F(MenuObjects, AChosenItemPostsItsIdAndState) {
    ASSERT_EQ(Call("createmenu", nullptr, 1.0, Strip()), 0);
    ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", 1}})), 0);
    ASSERT_EQ(ChooseHeadlessMenuItem(d, "File/Grid"), 0);
    ASSERT_EQ(ChooseHeadlessMenuItem(d, "File/More/Deep"), 0);
    std::vector<std::pair<std::string, int32_t>> chosen;
    inputeventinfo e{};
    for (int n = 0; (n = FetchEvent(vm, n, &e, 0));)
        if (e.type == 26) chosen.emplace_back(static_cast<const char *>(e.data), e.state);
    EXPECT_EQ(chosen, (std::vector<std::pair<std::string, int32_t>>{{"grid", 1}, {"deep", 0}}));
}

TEST_F(MenuObjects, FindMenuItemKnowsTheRadioGroup) {
    ASSERT_EQ(Call("createmenu", nullptr, 1.0, Strip()), 0);
    qvos_menutreeinfo *tree = MenuList->tree, *group = nullptr;
    qvos_menutreeinfo *large = FindMenuItem(tree, "LaRgE", &group);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->id, "small");
    EXPECT_EQ(FindMenuItem(tree, "grid", &group)->flags, 1u);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(FindMenuItem(tree, "none", &group), nullptr);
}

}  // namespace
}  // namespace qv

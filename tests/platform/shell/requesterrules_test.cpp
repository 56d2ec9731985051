// The rules the built-in requesters of every back end share.
#include "platform/shell/requesterrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/charset/charset.h"

namespace qv {
namespace {

// Feeds literal inputs to the requester rules and compares what comes back: button lists, file
// filters, paths, weights and colours, string edits and text layout. The longer tests walk a table
// and print the input on failure, so a failing row names itself. Labels turns button records into
// strings, taking each label by its length instead of looking for a NUL. It appends the results in
// the same order without clearing the vector, so callers pass an empty one.
std::vector<std::string> Labels(const char *list, std::vector<int32_t> *results = nullptr) {
    requesterbuttoninfo buttons[kMaxRequesterButtons];
    int32_t count = RequesterButtons(list, buttons);
    std::vector<std::string> labels;
    for (int32_t i = 0; i < count; i++) {
        labels.emplace_back(buttons[i].label, buttons[i].length);
        if (results) results->push_back(buttons[i].result);
    }
    return labels;
}

// An answer follows the place in the list, not on screen: the last entry answers 0 and the others
// count from 1. A list of no known kind (-1) is shown reversed, so Save|Discard|Cancel gives
// Cancel 0, Discard 2, Save 1. Known lists match in any case and keep their order. The empty entry
// in a||b still makes a button and uses up a number.
TEST(RequesterRules, ButtonListsAndWhatEachButtonAnswers) {
    const struct {
        const char *list;
        int32_t kind;
        std::vector<std::string> shown;  // first (the default) first
        std::vector<int32_t> results;
    } cases[] = {
        {"Save|Discard|Cancel", -1, {"Cancel", "Discard", "Save"}, {0, 2, 1}},
        {"ok", 3, {"OK"}, {0}},
        {"OK|cancel", 0, {"OK", "Cancel"}, {1, 0}},
        {"yes|no", 1, {"Yes", "No"}, {1, 0}},
        {"Yes|No|Cancel", 2, {"Yes", "No", "Cancel"}, {1, 2, 0}},
        {"Alone", -1, {"Alone"}, {0}},
        {"a||b", -1, {"b", "", "a"}, {0, 2, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClassifyRequesterButtons(c.list), c.kind) << c.list;
        std::vector<int32_t> results;
        EXPECT_EQ(Labels(c.list, &results), c.shown) << c.list;
        EXPECT_EQ(results, c.results) << c.list;
    }
    requesterbuttoninfo buttons[kMaxRequesterButtons];
    ASSERT_EQ(RequesterButtons("Yes|No|Cancel", buttons), 3);
    EXPECT_TRUE(buttons[0].isdefault && buttons[2].iscancel && !buttons[1].isdefault && !buttons[1].iscancel);
    ASSERT_EQ(RequesterButtons("Save|Cancel|Keep", buttons), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(buttons[i].isdefault) << "a custom list gives Return to no button";
    // The count must stop at the array's size, because callers such as Labels index the array up
    // to it.
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "b|";
    EXPECT_EQ(RequesterButtons(many.c_str(), buttons), kMaxRequesterButtons);
}

// Extensions match in any case, and a name needs a dot before one: plain "jpg" is refused. Entries
// after an empty one do not count, so jpg||png refuses a.png.
TEST(RequesterRules, FiltersAllowExtensions) {
    const struct {
        const char *filter, *name;
        int allowed;
    } cases[] = {
        {"#?", "any", 1},        {"*.x", "a.png", 1},      {"", "b", 1},
        {"jpg|png", "a.JPG", 1}, {"jpg|png", "a.png", 1},  {"jpg|png", "a.gif", 0},
        {"jpg|png", "jpg", 0},   {"jpg||png", "a.png", 0}, {"jpg|png", "d.png/x", 0},
    };
    for (const auto &c : cases) {
        filefilterinfo filter;
        ParseFileFilter(c.filter, &filter);
        EXPECT_EQ(FileFilterAllows(&filter, c.name), c.allowed) << c.filter << " " << c.name;
    }
}

TEST(RequesterRules, ChosenPathsSplitIntoFolderAndName) {
    std::string folder, name;
    SplitChosenPath("/home/u/a.txt", &folder, &name);
    EXPECT_EQ(folder + "|" + name, "/home/u|a.txt");
    // Directly under the root the folder stays "/" instead of becoming empty.
    SplitChosenPath("/top", &folder, &name);
    EXPECT_EQ(folder + "|" + name, "/|top");
}

TEST(RequesterRules, WeightsAndColours) {
    EXPECT_EQ(FontWeightFromSystemWeight(9), 200);
    EXPECT_EQ(FontWeightFromSystemWeight(0), 0);
    EXPECT_EQ(FontWeightFromSystemWeight(13), 13);
    EXPECT_EQ(SystemWeightFromDesktopWeight(700), 9);
    EXPECT_EQ(SystemWeightFromDesktopWeight(380), 4);
    EXPECT_EQ(SystemWeightFromDesktopWeight(1000), 12);
    EXPECT_EQ(SystemWeightFromDesktopWeight(650), 8) << "the nearer of 600 and 700, the first on a tie";
    // A component that came back slightly too small could lose one step. 0 and 255 alone might not
    // show that, so mixed bytes make the round trip too.
    for (int32_t colour : {0xFF8000, 0x000000, 0xFFFFFF, 0x010203}) {
        double r, g, b;
        ColourComponents(colour, &r, &g, &b);
        EXPECT_EQ(ColourFromComponents(r, g, b), colour) << std::hex << colour;
    }
    // Half of 255 is 127.5, which goes down to 0x7F, not up to 0x80.
    EXPECT_EQ(ColourFromComponents(1.0, 0.5, 0.0), 0xFF7F00);
    EXPECT_EQ(ColourFromComponents(2.0, -1.0, 0.0 / 0.0), 0xFF0000) << "out of range and NaN";
}

TEST(RequesterRules, StringFieldDefaultsAndEdits) {
    EXPECT_EQ(StringRequesterDefault("12a", STRINGREQ_NUMERICAL, 0), "0");
    EXPECT_EQ(StringRequesterDefault("-1.5", STRINGREQ_NUMERICAL, 0), "-1.5");
    EXPECT_EQ(StringRequesterDefault("abcdef", STRINGREQ_ALL, 4), "abcd");
    // The limit here counts bytes: 3 would split the second two-byte character, so only the first
    // stays. ApplyLimitedEdit below counts characters instead.
    EXPECT_EQ(StringRequesterDefault("\xc3\xa9\xc3\xa9", STRINGREQ_ALL, 3), "\xc3\xa9")
        << "cut in a character";
    EXPECT_TRUE(StringRequesterHidesText(STRINGREQ_ALL, 1));
    EXPECT_FALSE(StringRequesterHidesText(STRINGREQ_NUMERICAL, 1));
    // The room for an insertion is the limit less what stays of the text. In abcde, replacing 2
    // characters leaves 3, so 2 of xyz fit at position 1 and the caret ends at 1 + 2 = 3. A limit
    // of 0 means none.
    const struct {
        const char *text;
        size_t start, length;
        const char *insertion;
        int32_t max;
        const char *result;
        size_t caret;
    } edits[] = {
        {"abcde", 5, 0, "x", 5, "abcde", 5},
        {"abcde", 1, 2, "xyz", 5, "axyde", 3},
        {"abc", 3, 0, "xyz", 5, "abcxy", 5},
        {"abc", 0, 0, "xyz", 0, "xyzabc", 3},
        {"\xc3\xa9", 1, 0, "\xc3\xa0\xc3\xa0", 2, "\xc3\xa9\xc3\xa0", 2},
    };
    for (const auto &e : edits) {
        // No row expects 99, so a caret that is never written fails.
        size_t caret = 99;
        EXPECT_EQ(ApplyLimitedEdit(e.text, e.start, e.length, e.insertion, e.max, &caret), e.result)
            << e.text;
        EXPECT_EQ(caret, e.caret) << e.text;
    }
    EXPECT_TRUE(NumberFieldAccepts(""));
    EXPECT_TRUE(NumberFieldAccepts("-."));
    EXPECT_FALSE(NumberFieldAccepts("1a"));
}

TEST(RequesterRules, TextRequesterSizes) {
    textrequesterlayoutinfo layout = LayoutTextRequester("one\ntwo\nthree", 100, 0);
    // Each line is 17 high, so three make 51, and the window adds 98. The width 100 is raised to
    // 320, and the window is 40 wider.
    EXPECT_EQ(layout.lines, 3);
    EXPECT_EQ(layout.labelheight, 51);
    EXPECT_EQ(layout.windowheight, 149);
    EXPECT_EQ(layout.labelwidth, 320);
    EXPECT_EQ(layout.windowwidth, 360);
    // Empty text still takes one line. The width 400 is above the minimum and gains 4, and the
    // last argument raises the added height from 98 to 281.
    layout = LayoutTextRequester("", 400, 1);
    EXPECT_EQ(layout.labelheight, 17);
    EXPECT_EQ(layout.labelwidth, 404);
    EXPECT_EQ(layout.windowwidth, 444);
    EXPECT_EQ(layout.windowheight, 298);
}

}  // namespace
}  // namespace qv

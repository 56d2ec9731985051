// Tables packed at compile time into plain data: the texts read back as they were written, missing ones as
// NULL, and the packed forms hold no pointer for the loader to relocate.
#include "kernel/packedtable.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/registry.h"

namespace qv {
namespace {

struct namedrow {
    const char *text;
    int number;
};
constexpr namedrow Rows[] = {{"one", 1}, {nullptr, 2}, {"", 3}, {"three", 4}};
constexpr auto Texts = PackTexts<Rows, &namedrow::text>();
// The missing text takes no bytes, the empty one its NUL.
static_assert(sizeof Texts.chars == 4 + 0 + 1 + 6);

constexpr constantinfo Constants[] = {{"Pi", nullptr, 3.25}, {"Name", "text", 0}, {nullptr, nullptr, 0}};
static_assert(HoldsNoPointer<decltype(PackedConstants<Constants>)>());

struct keyrow {
    inlinetext<6> name;
    int code;
};
static_assert(HoldsNoPointer<keyrow>());
constexpr keyrow Keys[] = {{"ENTER", 1}, {"", 2}, {nullptr, 3}};

TEST(PackedTable, TextsReadBackInTheirRowsAndMissingOnesAsNull) {
    EXPECT_STREQ(Texts[0], "one");
    EXPECT_EQ(Texts[1], nullptr);
    EXPECT_STREQ(Texts[2], "");
    EXPECT_STREQ(Texts[3], "three");
    // A text that fills its row still ends with a NUL; an empty or missing one reads as NULL.
    EXPECT_STREQ(Keys[0].name, "ENTER");
    EXPECT_EQ(std::strlen(Keys[0].name), 5u);
    EXPECT_EQ(static_cast<const char *>(Keys[1].name), nullptr);
    EXPECT_EQ(static_cast<const char *>(Keys[2].name), nullptr);
}

TEST(PackedTable, UnpackedConstantsAreThePlainRowsEndedByANullName) {
    const constantinfo *rows = UnpackedConstants<Constants>();
    EXPECT_EQ(rows, UnpackedConstants<Constants>());  // made once
    EXPECT_STREQ(rows[0].name, "Pi");
    EXPECT_EQ(rows[0].string, nullptr);
    EXPECT_EQ(rows[0].number, 3.25);
    EXPECT_STREQ(rows[1].name, "Name");
    EXPECT_STREQ(rows[1].string, "text");
    EXPECT_EQ(rows[2].name, nullptr);
}

}  // namespace
}  // namespace qv

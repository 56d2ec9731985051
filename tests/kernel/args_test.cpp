// Argument readers, the player's id, text and constant conventions, and options and result tables.
#include "kernel/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

// Base for the tests below. InCommand runs a body inside a command, with arguments from a push
// function that returns their count, and yields the error code raised or 0. Raised does the same
// for one call within a body, so the body can go on after an error.
class ArgsTest : public CommandTest {
  protected:
    // The resolver, the layer lookup and the text mode are not tied to one test's vm. Tests
    // install hooks and leave them in place, so they are cleared here; otherwise a later test that
    // expects no hook would see the old one.
    void TearDown() override {
        SetLinkedFileResolver(nullptr);
        SetLayerPositionLookup(nullptr);
        UTF8Mode = 1;
        CommandTest::TearDown();
    }
    // Runs body in a command with one argument, pushed by push.
    int WithArg(const std::function<void()> &push, const std::function<void()> &body) {
        // The argument count is fixed at 1, so push must leave exactly one value. That is why
        // arg::none is not used with this helper; tests of missing arguments work out the count
        // themselves.
        return InCommand(
            [&] {
                push();
                return 1;
            },
            body);
    }
};

// The values scripts pass, by name.
enum class arg { none, nil, number, string, table, boolean, function, light };

// Number counts for arg::number and text for arg::string; other kinds ignore both. String rows
// therefore carry a 0 in the middle, as in {arg::string, 0, "5"}, just to reach the text.
struct argvalue {
    arg kind;
    double number = 0;
    const char *text = "";
};

// Pushes one value, except for arg::none, which pushes nothing. Callers that allow arg::none must
// take the argument count from the stack and not assume it.
void PushArg(vmstateinfo *vm, const argvalue &a) {
    // Static so that its address stays valid after the return: a light userdata holds just the
    // pointer, and the test bodies read it later.
    static int marker;
    switch (a.kind) {
        case arg::none:
            break;
        case arg::nil:
            PushNil(vm);
            break;
        case arg::number:
            PushNumber(vm, a.number);
            break;
        case arg::string:
            PushString(vm, a.text);
            break;
        case arg::table:
            PushNewTable(vm);
            break;
        case arg::boolean:
            PushBoolean(vm, 1);
            break;
        case arg::function:
            PushNativeClosure(
                vm, [](vmstateinfo *) { return 0; }, 0);
            break;
        case arg::light:
            PushLightUserData(vm, &marker);
            break;
    }
}

TEST_F(ArgsTest, NumberReadersAcceptNumbersNumericStringsAndNil) {
    struct row {
        argvalue value;
        int code;
        double number;
        int32_t integer;
    };
    // The integer reader cuts toward zero and then wraps modulo 2^32: -1.9 gives -1, 4294967295
    // gives -1 and 4294967303 gives 7. NaN becomes 0. Nil counts as 0, while a missing argument is
    // an error, so the two must stay apart.
    const row rows[] = {
        {{arg::number, 5}, 0, 5, 5},
        {{arg::number, -1.9}, 0, -1.9, -1},
        {{arg::number, 4294967295.0}, 0, 4294967295.0, static_cast<int32_t>(0xFFFFFFFFu)},
        {{arg::number, 4294967296.0 + 7}, 0, 4294967303.0, 7},
        {{arg::number, NAN}, 0, NAN, 0},
        {{arg::string, 0, "$FF"}, 0, 255, 255},
        {{arg::string, 0, " 12.5 "}, 0, 12.5, 12},
        {{arg::nil}, 0, 0, 0},
        {{arg::string, 0, "12abc"}, ERR_NUMEXPECTED, 0, 0},
        {{arg::table}, ERR_NUMEXPECTED, 0, 0},
        {{arg::boolean}, ERR_NUMEXPECTED, 0, 0},
        {{arg::none}, ERR_NUMEXPECTED, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(r.value.kind) << " " << r.value.number << " " << r.value.text);
        // No row expects -100, so an output that was not written stands out.
        double number = -100;
        int32_t integer = -100;
        int code = InCommand(
            [&] {
                // A filler in front moves the tested value to argument 2, so the message check
                // below also proves that the reader reports the index it was given.
                PushString(vm, "first");
                PushArg(vm, r.value);
                // With a value the stack holds closure, filler and value, so 3 - 1 = 2 arguments.
                // For arg::none it holds two entries and the count is 1, which makes argument 2
                // truly missing.
                return GetStackTop(vm) - 1;  // the closure is below the arguments
            },
            [&] {
                // An error leaves the body at once, so in the failing rows the code comes from
                // CheckNumberArg and the integer reader is not reached.
                number = CheckNumberArg(vm, 2);
                integer = CheckIntegerArg(vm, 2);
            });
        EXPECT_EQ(code, r.code);
        if (r.code != 0) {
            EXPECT_EQ(Message(r.code), "Number expected in argument 2!");
        } else if (std::isnan(r.number)) {
            // NaN compares unequal even to itself, so EXPECT_EQ would fail on a correct result;
            // hence the separate branch.
            EXPECT_TRUE(std::isnan(number));
            EXPECT_EQ(integer, r.integer);
        } else {
            EXPECT_EQ(number, r.number);
            EXPECT_EQ(integer, r.integer);
        }
    }
}

// Arguments 1 and 2 are nil and 3 does not exist. Nil is a given value here and reads as 0 or the
// empty string; the default is taken for index 3 alone.
TEST_F(ArgsTest, OptionalReadersTakeTheDefaultOnlyForAMissingArgument) {
    EXPECT_EQ(InCommand(
                  [&] {
                      PushNil(vm);
                      PushNil(vm);
                      return 2;
                  },
                  [&] {
                      EXPECT_EQ(GetOptionalNumberArg(vm, 1, 7.5), 0);
                      EXPECT_EQ(GetOptionalNumberArg(vm, 3, 7.5), 7.5);
                      EXPECT_EQ(GetOptionalIntegerArg(vm, 1, 9), 0);
                      EXPECT_EQ(GetOptionalIntegerArg(vm, 3, 9), 9);
                      size_t length = 99;
                      EXPECT_STREQ(GetOptionalStringArg(vm, 2, "def", &length), "");
                      EXPECT_EQ(length, 0u);
                      EXPECT_STREQ(GetOptionalStringArg(vm, 3, "def", &length), "def");
                      EXPECT_EQ(length, 3u);
                      // A null default is allowed and comes back as null with length 0, so a
                      // caller can tell a missing text from an empty one.
                      EXPECT_EQ(GetOptionalStringArg(vm, 3, nullptr, &length), nullptr);
                      EXPECT_EQ(length, 0u);
                  }),
              0);
}

TEST_F(ArgsTest, StringReaderConvertsNumbersInPlace) {
    EXPECT_EQ(InCommand(
                  [&] {
                      PushNumber(vm, 0.1);
                      PushNumber(vm, 1e20);
                      PushByteString(vm, "a\0b", 3);
                      PushNewTable(vm);
                      return 4;
                  },
                  [&] {
                      size_t length = 0;
                      EXPECT_STREQ(CheckStringArg(vm, 1, &length), "0.1");
                      // Reading the number as text has changed the argument itself: the stack slot
                      // now holds a string. Code that looks at the type after CheckStringArg no
                      // longer sees a number.
                      EXPECT_EQ(GetValueType(vm, 1), VT_STRING);
                      EXPECT_STREQ(CheckStringArg(vm, 2, nullptr), "1e+20");
                      // The text has a zero byte inside, so the comparison is built from pointer
                      // and length; a plain C string comparison would stop after "a".
                      EXPECT_EQ(std::string(CheckStringArg(vm, 3, &length), length), std::string("a\0b", 3));
                      EXPECT_EQ(Raised([&] { CheckStringArg(vm, 4, &length); }), ERR_STREXPECTED);
                      EXPECT_EQ(Message(ERR_STREXPECTED), "String expected in argument 4!");
                  }),
              0);
}

TEST_F(ArgsTest, TypeCheckersRaiseTheWantedTypesError) {
    struct row {
        argvalue value;
        int wanted;
        int code;
    };
    // Unlike the number readers, CheckArgType converts nothing, so the string "1" fails as a
    // number. A wanted type without an error of its own, such as VT_BOOLEAN, reports
    // ERR_UDEXPECTED. Full and light userdata count as different types here.
    const row rows[] = {
        {{arg::number, 1}, VT_NUMBER, 0},
        {{arg::string, 0, "1"}, VT_NUMBER, ERR_NUMEXPECTED},  // exactly the type
        {{arg::number, 1}, VT_STRING, ERR_STREXPECTED},
        {{arg::table}, VT_TABLE, 0},
        {{arg::nil}, VT_TABLE, ERR_TABEXPECTED},
        {{arg::function}, VT_FUNCTION, 0},
        {{arg::table}, VT_FUNCTION, ERR_FUNCEXPECTED},
        {{arg::table}, VT_BOOLEAN, ERR_UDEXPECTED},
        {{arg::light}, VT_USERDATA, ERR_UDEXPECTED},
        {{arg::light}, VT_LIGHTUSERDATA, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.value.kind) << " as " << r.wanted);
        EXPECT_EQ(WithArg([&] { PushArg(vm, r.value); }, [&] { CheckArgType(vm, 1, r.wanted); }), r.code);
    }
    EXPECT_EQ(WithArg([&] { PushNumber(vm, 1); }, [&] { CheckTableArg(vm, 1); }), ERR_TABEXPECTED);
    EXPECT_EQ(Message(ERR_TABEXPECTED), "Table expected in argument 1!");
    EXPECT_EQ(WithArg([&] { PushNumber(vm, 1); }, [&] { CheckFunctionArg(vm, 1); }), ERR_FUNCEXPECTED);
    EXPECT_EQ(Message(ERR_FUNCEXPECTED), "Function expected in argument 1!");

    void *block = nullptr;
    EXPECT_EQ(InCommand(
                  [&] {
                      // The returned address is kept to compare with what the reader gives back.
                      // For the full userdata that is the block itself, for the light one the
                      // stored pointer, here the address of the variable block.
                      block = PushNewUserData(vm, 4);
                      PushLightUserData(vm, &block);
                      PushString(vm, "x");
                      return 3;
                  },
                  [&] {
                      // In contrast to CheckArgType with VT_USERDATA, this reader takes both kinds
                      // of userdata, and both calls yield a plain pointer.
                      EXPECT_EQ(CheckUserDataArg(vm, 1), block);
                      EXPECT_EQ(CheckUserDataArg(vm, 2), &block);
                      EXPECT_EQ(Raised([&] { CheckUserDataArg(vm, 3); }), ERR_UDEXPECTED);
                      EXPECT_EQ(Message(ERR_UDEXPECTED), "Userdata expected in argument 3!");
                  }),
              0);
}

TEST_F(ArgsTest, FieldAndCallbackReaders) {
    EXPECT_EQ(InCommand(
                  [&] {
                      PushString(vm, "8");
                      PushNewTable(vm);
                      PushNil(vm);
                      return 3;
                  },
                  [&] {
                      // The index is that of the value, not of a table: slot 1 holds the string
                      // "8". The field name serves for the error text alone, as the messages below
                      // show.
                      EXPECT_EQ(CheckNumberField(vm, 1, "width"), 8);
                      EXPECT_EQ(CheckIntegerField(vm, 1, "width"), 8);
                      EXPECT_EQ(Raised([&] { CheckNumberField(vm, 2, "width"); }), ERR_NUMTABLEARG);
                      EXPECT_EQ(Message(ERR_NUMTABLEARG), "Number expected in table argument \"width\"!");
                      EXPECT_EQ(Raised([&] { CheckStringField(vm, 2, nullptr, "title"); }), ERR_STRTABLEARG);
                      EXPECT_EQ(Message(ERR_STRTABLEARG), "String expected in table argument \"title\"!");

                      // Callback results never raise.
                      int code = -1;
                      // The outcome goes into code, which is also set to 0 on success, so the
                      // earlier -1 does not survive. Nil is accepted as 0; a table gives 0 as
                      // well, and only the code tells the two apart.
                      EXPECT_EQ(GetCallbackNumber(vm, 1, &code), 8);
                      EXPECT_EQ(code, 0);
                      EXPECT_EQ(GetCallbackNumber(vm, 3, &code), 0);  // nil
                      EXPECT_EQ(code, 0);
                      EXPECT_EQ(GetCallbackNumber(vm, 2, &code), 0);
                      EXPECT_EQ(code, ERR_NUMCALLBACK);
                      size_t length = 9;
                      EXPECT_STREQ(GetCallbackString(vm, 1, &length, &code), "8");
                      EXPECT_EQ(length, 1u);
                      EXPECT_EQ(code, 0);
                      EXPECT_EQ(GetCallbackString(vm, 2, &length, &code), nullptr);
                      EXPECT_EQ(code, ERR_STRCALLBACK);
                  }),
              0);
}

TEST_F(ArgsTest, ObjectIdsAreNumbersOrUntouchedHandles) {
    struct row {
        argvalue value;
        int code;
        int32_t number;
        bool handle;
    };
    // A number outside the 32-bit range becomes INT32_MIN here: 3e9 does not wrap as it would in
    // CheckIntegerArg. Numeric strings and nil still count as numbers, and a light userdata fills
    // the handle while the number stays 0.
    const row rows[] = {
        {{arg::number, 5}, 0, 5, false},
        {{arg::string, 0, "5"}, 0, 5, false},
        {{arg::number, -7.9}, 0, -7, false},
        {{arg::number, 3e9}, 0, INT32_MIN, false},
        {{arg::nil}, 0, 0, false},
        {{arg::light}, 0, 0, true},
        {{arg::table}, ERR_NUMEXPECTED, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.value.kind) << " " << r.value.number);
        qvidinfo id = {-1, nullptr};
        void *light = nullptr;
        EXPECT_EQ(WithArg([&] { PushArg(vm, r.value); },
                          [&] {
                              // Reads the pointer straight from the stack as the reference value.
                              // For number rows light stays null, so the last check also proves
                              // that no handle is set beside a number.
                              if (r.handle) light = GetUserData(vm, 1);
                              id = GetObjectIDArg(vm, 1);
                          }),
                  r.code);
        // In the failing rows the reader raised before id was assigned, so there is nothing to
        // compare.
        if (r.code != 0) continue;
        EXPECT_EQ(id.number, r.number);
        EXPECT_EQ(id.handle, light);
    }
    // A handle from a script is only compared, never followed: any address passes through.
    auto *bogus = reinterpret_cast<void *>(uintptr_t{0x10});
    qvidinfo id = {};
    EXPECT_EQ(WithArg([&] { PushLightUserData(vm, bogus); }, [&] { id = GetObjectIDArg(vm, 1); }), 0);
    EXPECT_EQ(id.handle, bogus);
}

TEST_F(ArgsTest, OptIntTellsNilFromNumbers) {
    EXPECT_EQ(InCommand(
                  [&] {
                      PushNil(vm);
                      PushNumber(vm, 7.8);
                      return 2;
                  },
                  [&] {
                      // Nil reads as 0, just like a real 0, so the flag is what separates them. It
                      // is written in both cases: 1 for nil, then back to 0 for 7.8, which is cut
                      // to 7.
                      int isnil = -1;
                      EXPECT_EQ(GetOptIntArg(vm, 1, &isnil), 0);
                      EXPECT_EQ(isnil, 1);
                      EXPECT_EQ(GetOptIntArg(vm, 2, &isnil), 7);
                      EXPECT_EQ(isnil, 0);
                      EXPECT_EQ(Raised([&] { GetOptIntArg(vm, 3, &isnil); }), ERR_NUMEXPECTED);
                      EXPECT_EQ(isnil, 0);  // a missing argument is not nil
                  }),
              0);
}

TEST_F(ArgsTest, TextsCountCharactersInUTF8) {
    EXPECT_EQ(InCommand(
                  [&] {
                      PushString(vm, "\xC3\xA4\xC3\xB6");  // two characters, four bytes
                      // 0xC3 opens a two-byte sequence, but "(" cannot continue one. The text is
                      // thus four bytes long but not valid UTF-8.
                      PushString(vm, "a\xC3(b");           // a broken sequence
                      return 2;
                  },
                  [&] {
                      int length = 0;
                      size_t bytes = 0;
                      GetStringArgChars(vm, 1, &length, 1, &bytes);
                      EXPECT_EQ(length, 2);
                      EXPECT_EQ(bytes, 4u);
                      // With the UTF-8 flag at 0 the length is the byte count, so the same text
                      // measures 4 and not 2. In this mode broken sequences pass too; they raise
                      // an error when characters have to be counted.
                      GetStringArgChars(vm, 1, &length, 0, &bytes);
                      EXPECT_EQ(length, 4);
                      EXPECT_EQ(bytes, 4u);
                      GetStringArgChars(vm, 2, &length, 0, nullptr);
                      EXPECT_EQ(length, 4);
                      EXPECT_EQ(Raised([&] { GetStringArgChars(vm, 2, &length, 1, &bytes); }),
                                ERR_INVALIDUTF8ARG);
                      EXPECT_EQ(Message(ERR_INVALIDUTF8ARG), "Invalid UTF-8 string in argument 2!");
                  }),
              0);
}

TEST_F(ArgsTest, SubStringsStayInsideTheText) {
    // Built from two pieces because a hex escape takes in as many hex digits as follow: written in
    // one literal, the "bc" would be read as part of \xA4.
    const std::string text = "\xC3\xA4" + std::string("bc");  // "äbc": three characters, four bytes
    struct row {
        int start, length, utf8;
        std::string expected;
    };
    // Start counts from 0, and a length of -1 means up to the end. Both are in characters with
    // utf8 set and in bytes without: {1, 2, 0} starts at the second byte of the first character
    // and cuts it apart. Lengths past the end are shortened, and a start past the end gives an
    // empty string.
    const row rows[] = {
        {1, 1, 1, "b"},   {0, 1, 1, text.substr(0, 2)},
        {0, -1, 1, text}, {1, -1, 1, "bc"},
        {2, 99, 1, "c"},  {9, 2, 1, ""},
        {9, -1, 1, ""},   {1, 2, 0, text.substr(1, 2)},
        {2, -1, 0, "bc"}, {0, 0, 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << "+" << r.length << " utf8 " << r.utf8);
        EXPECT_EQ(InCommand([&] {
                      PushSubString(vm, text.c_str(), r.start, r.length, r.utf8);
                      EXPECT_EQ(std::string(GetStringValue(vm, -1), GetStringLength(vm, -1)), r.expected);
                  }),
                  0);
    }
}

TEST_F(ArgsTest, ConstantsNamedInsideTexts) {
    // A row with a null name ends the list. A row with a text is a string constant; a null text
    // makes it numeric, with the last member as its value.
    const constantinfo rows[] = {
        {"BLACK", nullptr, 0}, {"Title", "Quarvelle", 0}, {"_odd!$1", nullptr, 3}, {nullptr, nullptr, 0}};
    std::string name64(64, 'n');
    const constantinfo longrows[] = {{name64.c_str(), nullptr, 64}, {nullptr, nullptr, 0}};
    struct row {
        const char *text;
        int code;
        int consumed;
        const char *string;
        double number;
    };
    // Declared outside the table because the rows keep bare pointers to the characters; a
    // temporary string would be gone before the loop reads it.
    std::string text70 = "#" + std::string(70, 'N');
    // Consumed includes the "#": "#_ODD!$1." gives 1 + 7 = 8, as the dot ends the name, and the 70
    // letter text gives 1 + 64 = 65. Case does not matter. A text without "#" is wrong usage, an
    // empty name or one with a bad first character is a syntax error, and a well-formed unknown
    // name is ERR_FINDCST.
    const row cases[] = {
        {"#BLACK rest", 0, 6, nullptr, 0},         {"#black", 0, 6, nullptr, 0},
        {"#Title+1", 0, 6, "Quarvelle", 0},        {"#_ODD!$1.", 0, 8, nullptr, 3},
        {text70.c_str(), 0, 65, nullptr, 64},  // the name ends after 64 characters
        {"BLACK", ERR_WRONGUSAGE, -1, nullptr, 0}, {"#9BLACK", ERR_SYNTAXERROR, -1, nullptr, 0},
        {"#", ERR_SYNTAXERROR, -1, nullptr, 0},    {"#\xC3\x84rger", ERR_SYNTAXERROR, -1, nullptr, 0},
        {"#WHITE", ERR_FINDCST, -1, nullptr, 0},
    };
    EXPECT_EQ(InCommand([&] {
                  RegisterConstants(vm, rows, 0);
                  RegisterConstants(vm, longrows, 1);
                  for (const row &c : cases) {
                      SCOPED_TRACE(c.text);
                      int consumed = -1;
                      const char *string = "untouched";
                      double number = -1;
                      // Failures come back as a return code and are not raised, so one command can
                      // run through the whole table. On failure consumed keeps its -1.
                      EXPECT_EQ(FindConstantByName(vm, c.text, &consumed, &string, &number), c.code);
                      EXPECT_EQ(consumed, c.consumed);
                      if (c.code != 0) continue;
                      EXPECT_STREQ(string, c.string);
                      // The number is checked for numeric constants alone; for a string constant
                      // the test makes no demand on it.
                      if (c.string == nullptr) {
                          EXPECT_EQ(number, c.number);
                      }
                  }
                  // Neither registering nor looking up, failed lookups included, may leave values
                  // on the stack.
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
    EXPECT_EQ(Message(ERR_FINDCST), "Constant not found!");
}

TEST_F(ArgsTest, FileNamesOfLinkedFilesAreResolved) {
    // Copies the font mode into isfont, which lets the test see that the mode reached the
    // resolver. Names it does not know are returned as they came, so unlinked files keep their own
    // name.
    SetLinkedFileResolver([](const char *name, int fontmode, int *isfont) -> const char * {
        if (isfont != nullptr) *isfont = fontmode;
        return std::strcmp(name, "logo.png") == 0 ? ":::chunk-logo" : name;
    });
    EXPECT_EQ(InCommand(
                  [&] {
                      PushString(vm, "logo.png");
                      PushString(vm, "other.png");
                      return 2;
                  },
                  [&] {
                      int isfont = -1;
                      EXPECT_STREQ(GetFileNameArg(vm, 1, 1, &isfont), ":::chunk-logo");
                      EXPECT_EQ(isfont, 1);
                      EXPECT_STREQ(GetFileNameArg(vm, 2, 0, &isfont), "other.png");
                      EXPECT_EQ(isfont, 0);
                  }),
              0);
    SetLinkedFileResolver(nullptr);
    EXPECT_EQ(WithArg([&] { PushString(vm, "logo.png"); },
                      [&] {
                          int isfont = -1;
                          EXPECT_STREQ(GetFileNameArg(vm, 1, 1, &isfont), "logo.png");
                          // Without a resolver the name passes through and isfont is set to 0,
                          // even though font mode 1 was asked for.
                          EXPECT_EQ(isfont, 0);
                      }),
              0);
}

TEST_F(ArgsTest, ResultTablesAndIds) {
    int marker = 0;
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  // These setters take no table index: they work on the table at the top of the
                  // stack and leave it there, so calls can follow one another. The stack check
                  // after the last one confirms it.
                  SetTableFieldInt(vm, "int", -5);
                  SetTableFieldUInt(vm, "uint", 0xFFFFFFFFu);
                  SetTableFieldNumber(vm, "number", 2.5);
                  SetTableFieldString(vm, "string", "text");
                  qvidinfo numbered = {4, nullptr};
                  // An id with number 0 is known by its handle and is stored as light userdata; a
                  // non-zero number is stored as a plain number. PushObjectID makes the same
                  // choice further down.
                  qvidinfo automatic = {0, &marker};
                  SetTableFieldID(vm, "numbered", &numbered);
                  SetTableFieldID(vm, "automatic", &automatic);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  // The raw read replaces the pushed key with its value. Values pile up because
                  // nothing pops them, which does no harm: the table stays at index 1 and the
                  // newest value is at -1.
                  auto field = [&](const char *key) {
                      PushString(vm, key);
                      GetTableValueRaw(vm, 1);
                  };
                  field("int");
                  EXPECT_EQ(GetNumberValue(vm, -1), -5);
                  field("uint");
                  // The unsigned setter must keep the full range; passing through a signed 32-bit
                  // value would give -1 here.
                  EXPECT_EQ(GetNumberValue(vm, -1), 4294967295.0);
                  field("number");
                  EXPECT_EQ(GetNumberValue(vm, -1), 2.5);
                  field("string");
                  EXPECT_STREQ(GetStringValue(vm, -1), "text");
                  field("numbered");
                  EXPECT_EQ(GetValueType(vm, -1), VT_NUMBER);
                  EXPECT_EQ(GetNumberValue(vm, -1), 4);
                  field("automatic");
                  EXPECT_EQ(GetValueType(vm, -1), VT_LIGHTUSERDATA);
                  EXPECT_EQ(GetUserData(vm, -1), &marker);
                  EXPECT_EQ(PushObjectID(vm, &automatic), 1);
                  EXPECT_EQ(GetUserData(vm, -1), &marker);
                  EXPECT_EQ(PushObjectID(vm, &numbered), 1);
                  EXPECT_EQ(GetNumberValue(vm, -1), 4);
              }),
              0);
}

int CountStores(vmstateinfo *vm) {
    // The count is kept in the registry, so it belongs to the vm, and an entry not yet written has
    // to read as 0 for the total to come out right. The function stores nothing in the table, so a
    // key stays absent and writing it again would count again.
    SetRegistryNumber(vm, "stores", GetRegistryNumber(vm, "stores") + 1);
    return 0;
}

// Builds a result table at index 1 and a metatable above it whose __newindex is CountStores. Both
// fields are new keys, so a store that respects metamethods calls the counter twice; a raw store
// would bypass it and leave 0.
TEST_F(ArgsTest, ResultFieldsAreStoredWithMetamethods) {
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  PushNewTable(vm);
                  PushString(vm, "__newindex");
                  PushNativeClosure(vm, CountStores, 0);
                  SetTableValueRaw(vm, -3);
                  // Takes the metatable off the stack, which puts the result table back on top,
                  // where the field setters expect it.
                  SetValueMetatable(vm, 1);
                  SetTableFieldInt(vm, "a", 1);
                  SetTableFieldString(vm, "b", "x");
                  EXPECT_EQ(GetRegistryNumber(vm, "stores"), 2);
              }),
              0);
}

// ---- Options tables ----

// Options fields: each case puts one value under "width" into a table and reads it.
class OptionsTest : public ArgsTest {
  protected:
    // Runs read(t) on a table {width = value} at stack index 1: its code; the stack must be balanced.
    int Read(const argvalue &value, const std::function<int(int)> &read, int *result = nullptr) {
        return InCommand([&] {
            PushNewTable(vm);
            PushString(vm, "width");
            PushArg(vm, value);
            // Storing nil is the same as having no such field, which is how the test for absent
            // fields gets its empty table.
            SetTableValueRaw(vm, 1);
            // If read raises, the body ends here: result keeps its old value and the balance check
            // below is skipped. Callers learn of this from the returned code.
            int r = read(1);
            if (result != nullptr) *result = r;
            EXPECT_EQ(GetStackTop(vm), 1);
        });
    }
};

// Options keep their defaults by this rule: the caller fills its variables first, and a reader
// that finds no field touches neither the value nor found. A caller must therefore preset found
// itself, as it is not cleared to 0.
TEST_F(OptionsTest, AbsentFieldsLeaveTheOutputsAlone) {
    int32_t i = -3;
    double d = -3;
    int found = -3;
    qvidinfo id = {-3, nullptr};
    char text[4] = "abc";
    double matrix[4] = {-3, -3, -3, -3};
    int results = 0;
    EXPECT_EQ(Read(
                  {arg::nil},
                  [&](int t) {
                      // The return values are added up so that one comparison covers the ten
                      // readers. GetTableFieldID returns 1 for a field it finds, as a later test
                      // shows, so the sum must be 0 here.
                      return GetTableFieldInt(vm, t, "width", &i, &found) +
                             GetTableFieldColor(vm, t, "width", &i, &found) +
                             GetTableFieldNumber(vm, t, "width", &d, &found) +
                             GetTableFieldRef(vm, t, "width", &i, &found) +
                             GetTableFieldIntOrPercent(vm, t, "width", 0, &i, &found) +
                             GetTableFieldNumberOrPercent(vm, t, "width", 0, 0, &d, nullptr, &found) +
                             GetTableFieldString(vm, t, "width", text, sizeof text, &found) +
                             GetTableFieldID(vm, t, "width", &id, &found) +
                             GetTableFieldLayerPos(vm, t, "width", &i, &found) +
                             GetTableFieldMatrix(vm, t, "width", matrix, &found);
                  },
                  &results),
              0);
    EXPECT_EQ(results, 0);
    EXPECT_EQ(i, -3);
    EXPECT_EQ(d, -3);
    EXPECT_EQ(found, -3);
    EXPECT_EQ(id.number, -3);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(matrix[0], -3);
}

TEST_F(OptionsTest, IntegersColoursAndIds) {
    struct row {
        argvalue value;
        int code;
        int32_t integer;  // GetTableFieldInt and the id number
        int32_t colour;
    };
    // 0xFF112233 is above INT32_MAX. As an integer or id it becomes INT32_MIN, but the colour
    // reader keeps its 32 bits, so the top byte of a colour survives as a negative number.
    const row rows[] = {
        {{arg::number, 3.9}, 0, 3, 3},
        {{arg::number, -3.9}, 0, -3, -3},
        {{arg::string, 0, "7"}, 0, 7, 7},
        {{arg::number, 0xFF112233u}, 0, INT32_MIN, static_cast<int32_t>(0xFF112233u)},
        {{arg::number, 0x112233}, 0, 0x112233, 0x112233},
        {{arg::string, 0, "x"}, ERR_NUMTABLEARG, 0, 0},
        {{arg::table}, ERR_NUMTABLEARG, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.value.number << " " << r.value.text);
        int32_t integer = 0, colour = 0;
        qvidinfo id = {};
        int found = 0;
        EXPECT_EQ(Read(r.value, [&](int t) { return GetTableFieldInt(vm, t, "width", &integer, &found); }),
                  r.code);
        // Found may be null when the caller does not need it; this call and the next one rely on
        // that.
        EXPECT_EQ(Read(r.value, [&](int t) { return GetTableFieldColor(vm, t, "width", &colour, nullptr); }),
                  r.code);
        EXPECT_EQ(Read(r.value, [&](int t) { return GetTableFieldID(vm, t, "width", &id, nullptr); }),
                  r.code);
        if (r.code != 0) {
            EXPECT_EQ(Message(r.code), "Number expected in table argument \"width\"!");
            continue;
        }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(integer, r.integer);
        EXPECT_EQ(colour, r.colour);
        EXPECT_EQ(id.number, r.integer);
        EXPECT_EQ(id.handle, nullptr);
    }
    int marker = 0;
    qvidinfo id = {};
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  PushString(vm, "id");
                  PushLightUserData(vm, &marker);
                  SetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetTableFieldID(vm, 1, "id", &id, nullptr), 1);
              }),
              0);
    EXPECT_EQ(id.number, 0);
    EXPECT_EQ(id.handle, &marker);
}

TEST_F(OptionsTest, PercentagesAreNegatedOrScaled) {
    struct row {
        argvalue value;
        int overhundred;
        int code;
        int32_t integer;  // GetTableFieldIntOrPercent
        double number;    // GetTableFieldNumberOrPercent with reference 640
        double fraction;  // with reference 0
        int isfraction;
    };
    // The integer reader marks a percentage by its sign, so "50%" gives -50, while "0%" looks the
    // same as 0. The other reader scales by the reference: 12.5% of 640 is 80. Without
    // overhundred, "150%" is rejected, yet the plain number 150.7 passes. Text after the value or
    // the percent sign is ignored.
    const row rows[] = {
        {{arg::number, 50}, 0, 0, 50, 50, 50, 0},
        {{arg::number, 150.7}, 0, 0, 150, 150.7, 150.7, 0},  // a number is no percentage
        {{arg::string, 0, "50"}, 0, 0, 50, 50, 50, 0},
        {{arg::string, 0, "50%"}, 0, 0, -50, 320, 0.5, 1},
        {{arg::string, 0, " 12.5% of it"}, 0, 0, -12, 80, 0.125, 1},
        {{arg::string, 0, "100%"}, 0, 0, -100, 640, 1, 1},
        {{arg::string, 0, "150%"}, 1, 0, -150, 960, 1.5, 1},
        {{arg::string, 0, "0%"}, 0, 0, 0, 0, 0, 1},
        {{arg::string, 0, "7 px"}, 0, 0, 7, 7, 7, 0},
        {{arg::string, 0, "0x10%"}, 0, 0, 0, 0, 0, 0},  // decimal only: 0, then text
        {{arg::string, 0, "+5%"}, 0, 0, -5, 32, 0.05, 1},
        {{arg::string, 0, "1e999%"}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},  // out of range
        {{arg::string, 0, "150%"}, 0, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::string, 0, "-5%"}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::string, 0, "abc"}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::string, 0, "%50"}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::string, 0, "nan%"}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::string, 0, ""}, 1, ERR_PERCENTFORMATSTR, 0, 0, 0, 0},
        {{arg::table}, 1, ERR_NUMTABLEARG, 0, 0, 0, 0},
        {{arg::boolean}, 1, ERR_NUMTABLEARG, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.value.number << " \"" << r.value.text << "\" over " << r.overhundred);
        // The outputs start at 1 so that a row expecting 0, such as "0%", proves that 0 was really
        // written.
        int32_t integer = 1;
        double number = 1, fraction = 1;
        int isfraction = -1, fractionflag = -1;
        EXPECT_EQ(Read(r.value,
                       [&](int t) {
                           return GetTableFieldIntOrPercent(vm, t, "width", r.overhundred, &integer, nullptr);
                       }),
                  r.code);
        if (r.code != 0) {
            // Strings that cannot be read get the percent message, while values that are neither
            // number nor string get the number message. Both name the field.
            EXPECT_EQ(Message(r.code), r.code == ERR_PERCENTFORMATSTR
                                           ? "Invalid percent format in table field \"width\"!"
                                           : "Number expected in table argument \"width\"!");
        }
        EXPECT_EQ(Read(r.value,
                       [&](int t) {
                           return GetTableFieldNumberOrPercent(vm, t, "width", 640, r.overhundred, &number,
                                                               &isfraction, nullptr);
                       }),
                  r.code);
        EXPECT_EQ(Read(r.value,
                       [&](int t) {
                           return GetTableFieldNumberOrPercent(vm, t, "width", 0, r.overhundred, &fraction,
                                                               &fractionflag, nullptr);
                       }),
                  r.code);
        if (r.code != 0) continue;
        EXPECT_EQ(integer, r.integer);
        EXPECT_DOUBLE_EQ(number, r.number);
        // With a reference other than 0 the percentage has already been turned into a final value,
        // so the flag stays 0 even for "50%". It becomes 1 just when the reference is 0 and the
        // caller gets a bare fraction to scale later.
        EXPECT_EQ(isfraction, 0);
        EXPECT_DOUBLE_EQ(fraction, r.fraction);
        EXPECT_EQ(fractionflag, r.isfraction);
    }
}

TEST_F(OptionsTest, StringsAreCutToTheBuffer) {
    struct row {
        argvalue value;
        size_t size;
        const char *expected;
    };
    // The size includes the closing zero: size 4 leaves "hel" and size 1 an empty string. With
    // size 0 nothing is written, but the field still counts as found. Numbers are turned into
    // text.
    const row rows[] = {
        {{arg::string, 0, "hello"}, 16, "hello"},
        {{arg::string, 0, "hello"}, 4, "hel"},
        {{arg::string, 0, "hello"}, 1, ""},
        {{arg::string, 0, "hello"}, 0, "untouched"},
        {{arg::number, 12}, 16, "12"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.size);
        char buffer[16] = "untouched";
        int found = 0;
        EXPECT_EQ(
            Read(r.value, [&](int t) { return GetTableFieldString(vm, t, "width", buffer, r.size, &found); }),
            0);
        EXPECT_EQ(found, 1);
        EXPECT_STREQ(buffer, r.expected);
    }
    char buffer[8] = "keep";
    EXPECT_EQ(
        Read({arg::table}, [&](int t) { return GetTableFieldString(vm, t, "width", buffer, 8, nullptr); }),
        ERR_STRTABLEARG);
    EXPECT_EQ(Message(ERR_STRTABLEARG), "String expected in table argument \"width\"!");
}

TEST_F(OptionsTest, StringCopiesAndLinkedFiles) {
    SetLinkedFileResolver([](const char *name, int fontmode, int *isfont) -> const char * {
        if (isfont != nullptr) *isfont = fontmode != 0;
        return std::strcmp(name, "font.ttf") == 0 ? ":::chunk-font" : name;
    });
    struct row {
        const char *text;
        int flags;
        const char *expected;
        int isfont;
    };
    // Flag 1 asks for linked files and flag 2 for linked fonts; either one calls the resolver, and
    // 2 also sets its font mode. With flags 0 the resolver is left out, so the name stays as
    // written and isfont is set to 0.
    const row rows[] = {
        {"font.ttf", 0, "font.ttf", 0},
        {"font.ttf", 1, ":::chunk-font", 0},
        {"font.ttf", 2, ":::chunk-font", 1},
        {"other", 3, "other", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.flags);
        char *copy = nullptr;
        size_t length = 0;
        int isfont = -1;
        EXPECT_EQ(Read({arg::string, 0, r.text},
                       [&](int t) {
                           return GetTableFieldStringCopy(vm, t, "width", r.flags, &isfont, &copy, &length,
                                                          nullptr);
                       }),
                  0);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, r.expected);
        EXPECT_EQ(length, std::strlen(r.expected));
        EXPECT_EQ(isfont, r.isfont);
        // The copy belongs to the caller, who has to release it with FreeMemory.
        FreeMemory(copy);
    }
}

TEST_F(OptionsTest, ReferencesKeepTheValue) {
    int ref = -5;
    EXPECT_EQ(Read({arg::function}, [&](int t) { return GetTableFieldRef(vm, t, "width", &ref, nullptr); }),
              0);
    // The reader hands back an integer in place of the function value, and this run expects
    // exactly 3.
    EXPECT_EQ(ref, 3);
}

// Stands in for the real lookup and shows its contract: positions count from 1, 0 means not found,
// and case is ignored.
int FindTestLayer(vmstateinfo *, const char *name) {
    const char *const layers[] = {"Background", "Sprites", nullptr};
    for (int i = 0; layers[i] != nullptr; i++) {
        if (CompareNoCase(layers[i], name) == 0) return i + 1;
    }
    return 0;
}

TEST_F(OptionsTest, LayerPositionsByNumberOrName) {
    int32_t position = 0;
    auto read = [&](int t) { return GetTableFieldLayerPos(vm, t, "width", &position, nullptr); };
    // Until displays have layers, no name is known.
    EXPECT_EQ(Read({arg::string, 0, "Sprites"}, read), ERR_FINDLAYER);
    EXPECT_EQ(Message(ERR_FINDLAYER), "Cannot find layer \"Sprites\" in current BGPic!");
    SetLayerPositionLookup(FindTestLayer);
    EXPECT_EQ(Read({arg::string, 0, "sprites"}, read), 0);
    EXPECT_EQ(position, 2);
    // A number bypasses the lookup: 4.7 is cut to 4 and accepted, although the test lookup knows
    // just two layers. Checking the range is left to the caller.
    EXPECT_EQ(Read({arg::number, 4.7}, read), 0);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(Read({arg::string, 0, "Foreground"}, read), ERR_FINDLAYER);
    EXPECT_EQ(Message(ERR_FINDLAYER), "Cannot find layer \"Foreground\" in current BGPic!");
    EXPECT_EQ(Read({arg::table}, read), ERR_WRONGUSAGE);
    // Still 4 from the last good read, so neither the unknown name nor the wrong type has changed
    // the output.
    EXPECT_EQ(position, 4);
}

TEST_F(OptionsTest, MatricesNeedFourNumbers) {
    struct row {
        std::vector<argvalue> elements;  // at 0, 1, ...
        int code;
    };
    // Elements are indexed 0 to 3 and may be numeric strings. A short list and a hole left by nil
    // are the same thing, a missing parameter, while an element of the wrong type gets the number
    // error.
    const row rows[] = {
        {{{arg::number, 1}, {arg::number, 0.5}, {arg::string, 0, "-2"}, {arg::number, 4}}, 0},
        {{{arg::number, 1}, {arg::number, 2}, {arg::number, 3}}, ERR_MISSINGPARAMTR},
        {{{arg::number, 1}, {arg::nil}, {arg::number, 3}, {arg::number, 4}}, ERR_MISSINGPARAMTR},
        {{{arg::number, 1}, {arg::number, 2}, {arg::table}, {arg::number, 4}}, ERR_NUMTABLEARG},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.elements.size());
        double matrix[4] = {9, 9, 9, 9};
        int found = 0;
        EXPECT_EQ(InCommand([&] {
                      PushNewTable(vm);
                      PushString(vm, "transform");
                      PushNewTable(vm);
                      for (size_t i = 0; i < r.elements.size(); i++) {
                          PushArg(vm, r.elements[i]);
                          // The value is on top and the matrix table just below it, hence -2.
                          // Storing pops the value, so the table is back on top for the next
                          // element.
                          SetTableIndexRaw(vm, -2, static_cast<int>(i));
                      }
                      // By now the stack holds the options table at 1, the key at 2 and the filled
                      // matrix at 3; this takes both off and leaves the options table alone.
                      SetTableValueRaw(vm, 1);
                      GetTableFieldMatrix(vm, 1, "transform", matrix, &found);
                      EXPECT_EQ(GetStackTop(vm), 1);
                  }),
                  r.code);
        if (r.code == 0) {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(matrix[0], 1);
            EXPECT_EQ(matrix[1], 0.5);
            EXPECT_EQ(matrix[2], -2);
            EXPECT_EQ(matrix[3], 4);
        } else {
            // In the last row two good numbers come before the bad one, yet the first is not
            // stored: the elements have to be read and checked before the output is touched.
            EXPECT_EQ(matrix[0], 9);  // nothing stored from a broken matrix
        }
        if (r.code == ERR_NUMTABLEARG) {
            EXPECT_EQ(Message(r.code), "Number expected in table argument \"transform\"!");
        }
    }
    // Not a table: the message names the options table's argument.
    EXPECT_EQ(InCommand(
                  [&] {
                      // A filler as argument 1 puts the options table at argument 2, so the index
                      // in the message can be told from a fixed 1.
                      PushNumber(vm, 1);
                      PushNewTable(vm);
                      PushString(vm, "transform");
                      PushNumber(vm, 5);
                      SetTableValueRaw(vm, -3);
                      return 2;
                  },
                  [&] {
                      double matrix[4];
                      GetTableFieldMatrix(vm, 2, "transform", matrix, nullptr);
                  }),
              ERR_TABEXPECTED);
    EXPECT_EQ(Message(ERR_TABEXPECTED), "Table expected in argument 2!");
}

}  // namespace
}  // namespace qv

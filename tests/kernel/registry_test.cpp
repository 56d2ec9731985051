// Values in the VM's registry: named values, registered metatables and metafields, labels and constants.
#include "kernel/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

using RegistryTest = CommandTest;

// An empty key and a key holding another type look the same to the caller: null for pointers and
// strings, 0 for numbers. A stored number 0 therefore cannot be told from a missing one.
TEST_F(RegistryTest, NamedValuesAreReadOnlyAsTheirOwnType) {
    EXPECT_EQ(InCommand([&] {
                  // Only the address matters; it gives the registry a pointer that can be
                  // recognised when it is read back.
                  int marker = 0;
                  EXPECT_EQ(GetRegistryPointer(vm, "clargs"), nullptr);
                  EXPECT_EQ(GetRegistryString(vm, "script"), nullptr);
                  EXPECT_EQ(GetRegistryNumber(vm, "beginline"), 0);
                  SetRegistryPointer(vm, "clargs", &marker);
                  SetRegistryString(vm, "script", "game.qvs");
                  SetRegistryNumber(vm, "beginline", 12);
                  EXPECT_EQ(GetRegistryPointer(vm, "clargs"), &marker);
                  EXPECT_STREQ(GetRegistryString(vm, "script"), "game.qvs");
                  EXPECT_EQ(GetRegistryNumber(vm, "beginline"), 12);
                  // Another type under the key reads as nothing.
                  EXPECT_EQ(GetRegistryPointer(vm, "script"), nullptr);
                  // The key holds the number 12, which the VM could turn into the text "12". The
                  // accessor has to check the type and not convert, so the answer is null.
                  EXPECT_EQ(GetRegistryString(vm, "beginline"), nullptr);
                  EXPECT_EQ(GetRegistryNumber(vm, "clargs"), 0);
                  // Storing a null string is allowed and leaves the key reading like one that was
                  // never set.
                  SetRegistryString(vm, "script", nullptr);
                  EXPECT_EQ(GetRegistryString(vm, "script"), nullptr);
                  // The accessors work through the VM stack, so an entry left behind by any call
                  // above, including the mismatched reads, would show here.
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
}

// The body builds a fixed stack layout, and the trailing numbers name the slot each value lands
// in. The later checks depend on these positions, so an extra push or pop shifts them all.
TEST_F(RegistryTest, RegisteredMetatablesIdentifyUserdata) {
    EXPECT_EQ(InCommand([&] {
                  // The result tells whether the name was new (1) or already registered (0). The
                  // table is pushed in both cases, which is why slots 1 and 2 are both filled.
                  EXPECT_EQ(CreateMetatable(vm, "qvfile"), 1);  // 1
                  EXPECT_EQ(CreateMetatable(vm, "qvfile"), 0);  // 2: the same table
                  // Raw equality compares the table objects themselves, so a second table with
                  // equal contents would fail.
                  EXPECT_TRUE(CompareRawEqual(vm, 1, 2));
                  GetRegisteredMetatable(vm, "qvfile");  // 3
                  EXPECT_TRUE(CompareRawEqual(vm, 1, 3));
                  // An unknown name still pushes one value, a nil, so callers can always count on
                  // one new slot.
                  GetRegisteredMetatable(vm, "qvdir");  // 4
                  EXPECT_EQ(GetValueType(vm, 4), VT_NIL);
                  // Keeps the registered metatable in slot 1, so that it can be copied onto the
                  // first userdata below.
                  SetStackTop(vm, 1);

                  void *block = PushNewUserData(vm, 16);  // 2
                  // SetValueMetatable takes the table off the top, so the copy pushed here is
                  // consumed and the next userdata lands in slot 3.
                  PushStackValue(vm, 1);
                  SetValueMetatable(vm, 2);
                  void *other = PushNewUserData(vm, 16);  // 3, with an unregistered metatable
                  PushNewTable(vm);
                  SetValueMetatable(vm, 3);
                  // Carries the very address of the userdata in slot 2. It must still be refused
                  // below, because the type is decided by the metatable and not by the address.
                  PushLightUserData(vm, block);  // 4
                  PushNewUserData(vm, 8);        // 5, without a metatable
                  EXPECT_EQ(GetUserDataOfType(vm, 2, "qvfile"), block);
                  // With five values on the stack, -4 is slot 5 - 4 + 1 = 2, so relative indices
                  // must survive whatever the check pushes while it compares.
                  EXPECT_EQ(GetUserDataOfType(vm, -4, "qvfile"), block);
                  // One letter short and, in the next check, one letter too many: the whole name
                  // has to match, not a prefix.
                  EXPECT_EQ(GetUserDataOfType(vm, 2, "qvfil"), nullptr);
                  EXPECT_EQ(GetUserDataOfType(vm, 2, "qvfiles"), nullptr);
                  // This block does have a metatable, but not the one registered under the name.
                  EXPECT_EQ(GetUserDataOfType(vm, 3, "qvfile"), nullptr);
                  EXPECT_NE(other, nullptr);
                  EXPECT_EQ(GetUserDataOfType(vm, 4, "qvfile"), nullptr);
                  EXPECT_EQ(GetUserDataOfType(vm, 5, "qvfile"), nullptr);
                  // Successful and refused checks alike must take their temporary values off the
                  // stack again.
                  EXPECT_EQ(GetStackTop(vm), 5);
              }),
              0);
}

// Answers "a table" only when the object itself arrives as argument 1, which lets the test see
// what CallMetaMethod passes.
int Describe(vmstateinfo *vm) {
    PushString(vm, GetValueType(vm, 1) == VT_TABLE ? "a table" : "?");
    return 1;
}

// Reports failure by its return value and raises nothing itself, so whoever runs the command has
// to turn the code into an error.
int DescribeFails(vmstateinfo *) {
    return ERR_WRONGUSAGE;
}

// Covers the three ways a field can be absent: a metatable without it, a table without a
// metatable, and a plain number.
TEST_F(RegistryTest, MetaFieldsAndMetaMethods) {
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);  // 1: with a metatable holding "describe" and "broken"
                  PushNewTable(vm);
                  PushString(vm, "describe");
                  PushNativeClosure(vm, Describe, 0);
                  // With key and closure on top, the metatable sits at -3. The store consumes
                  // both, so the same index is right for the second pair.
                  SetTableValueRaw(vm, -3);
                  PushString(vm, "broken");
                  PushNativeClosure(vm, DescribeFails, 0);
                  SetTableValueRaw(vm, -3);
                  SetValueMetatable(vm, 1);
                  PushNewTable(vm);   // 2: none
                  PushNumber(vm, 3);  // 3

                  // On success the field is pushed and 1 returned; on failure, as checked below, 0
                  // is returned and nothing is pushed. Callers must pop only in the first case.
                  EXPECT_EQ(GetMetaField(vm, 1, "describe"), 1);
                  EXPECT_EQ(GetValueType(vm, -1), VT_FUNCTION);
                  // Drops the pushed function so that the next calls start from the three test
                  // values again.
                  SetStackTop(vm, 3);
                  EXPECT_EQ(GetMetaField(vm, 1, "missing"), 0);
                  EXPECT_EQ(GetMetaField(vm, 2, "describe"), 0);
                  EXPECT_EQ(GetMetaField(vm, 3, "describe"), 0);
                  EXPECT_EQ(GetStackTop(vm), 3);

                  // The method's result stays on the stack for the caller. The text "a table"
                  // shows that the object was handed over as the argument.
                  EXPECT_EQ(CallMetaMethod(vm, 1, "describe"), 1);
                  EXPECT_STREQ(GetStringValue(vm, -1), "a table");
                  SetStackTop(vm, 3);
                  EXPECT_EQ(CallMetaMethod(vm, 2, "describe"), 0);
                  EXPECT_EQ(GetStackTop(vm), 3);
                  // A metamethod command's error code is raised, not lost.
                  EXPECT_EQ(Raised([&] { CallMetaMethod(vm, 1, "broken"); }), ERR_WRONGUSAGE);
                  // The code must also be recorded as the last error, not just raised.
                  EXPECT_EQ(LastError, ERR_WRONGUSAGE);
              }),
              0);
}

// Labels map a name to a number, and -1 means not found. Names are compared without regard to
// case, beyond ASCII too.
TEST_F(RegistryTest, LabelsAreFoundWhateverTheirCase) {
    EXPECT_EQ(InCommand([&] {
                  EXPECT_EQ(FindLabel(vm, "Start"), -1);  // no labels loaded yet
                  RegisterLabel(vm, "START", 12);
                  // Registered with a capital U umlaut and looked up below with the small one, so
                  // folding only A to Z would miss it.
                  RegisterLabel(vm, "\u00DCber", 30);
                  EXPECT_EQ(FindLabel(vm, "start"), 12);
                  EXPECT_EQ(FindLabel(vm, "Start"), 12);
                  EXPECT_EQ(FindLabel(vm, "\u00FCBER"), 30);
                  EXPECT_EQ(FindLabel(vm, "stop"), -1);
                  // A value that is not a number is no label.
                  PushString(vm, "labels");
                  // The raw read replaces the key with the labels table itself, so the entry
                  // stored below goes straight into the table FindLabel searches, past
                  // RegisterLabel.
                  GetTableValueRaw(vm, VM_REGISTRY_INDEX);
                  PushString(vm, "odd");
                  // The text could be converted to the number 12, but the lookup has to insist on
                  // a real number and answer -1.
                  PushString(vm, "12");
                  SetTableValueRaw(vm, -3);
                  // Removes the labels table, so the stack check below measures FindLabel alone.
                  SetStackTop(vm, 0);
                  EXPECT_EQ(FindLabel(vm, "odd"), -1);
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
}

TEST_F(RegistryTest, ConstantsResolveCaseInsensitivelyLibraryFirst) {
    // 131 characters, more than the 127 that count, so the row can only be found if the name is
    // cut when it is registered.
    std::string longname = std::string(127, 'L') + "tail";
    // A null name ends a table. A null string marks a numeric constant, otherwise the string is
    // the value and the number is not looked at by this test.
    const constantinfo library[] = {
        {"BLACK", nullptr, 0},          {"Title", "Quarvelle", 0}, {"Shared", nullptr, 1},
        {"Twice", nullptr, 1},          {"twice", nullptr, 2},  // later rows win
        {longname.c_str(), nullptr, 5}, {nullptr, nullptr, 0},
    };
    // "Shared" is in both tables, with 1 in the library and 9 here. FindConstant must give 1,
    // while "Mine" shows that it falls through to the user table.
    const constantinfo user[] = {{"Shared", nullptr, 9}, {"Mine", "user", 0}, {nullptr, nullptr, 0}};
    EXPECT_EQ(InCommand([&] {
                  // Both result pointers may be null when only the existence of a name matters.
                  EXPECT_EQ(FindConstant(vm, "black", nullptr, nullptr), 0);  // no tables yet
                  RegisterConstants(vm, library, 0);
                  // The last argument selects the table: 0 fills "constants" and 1 fills
                  // "userconstants", the names used by the direct lookups further down.
                  RegisterConstants(vm, user, 1);
                  struct row {
                      const char *name;
                      int found;
                      const char *string;
                      double number;
                  };
                  std::string cut(127, 'l');
                  const row rows[] = {
                      {"BLACK", 1, nullptr, 0},     {"black", 1, nullptr, 0}, {"TITLE", 1, "Quarvelle", 0},
                      {"shared", 1, nullptr, 1},    {"TWICE", 1, nullptr, 2}, {"mine", 1, "user", 0},
                      {cut.c_str(), 1, nullptr, 5},  // only 127 bytes of a name count
                      {"white", 0, nullptr, -1},
                  };
                  for (const row &r : rows) {
                      // Recognisable start values show whether a lookup wrote to its outputs.
                      const char *string = "untouched";
                      double number = -1;
                      EXPECT_EQ(FindConstant(vm, r.name, &string, &number), r.found) << r.name;
                      if (r.found) {
                          // For a numeric constant the expected string is null, so "untouched"
                          // must have been overwritten with null. That is how callers tell the two
                          // kinds apart.
                          EXPECT_STREQ(string, r.string) << r.name;
                          if (r.string == nullptr) {
                              EXPECT_EQ(number, r.number) << r.name;
                          }
                      } else {
                          // A miss must leave both outputs as they were, so a caller may preset
                          // defaults.
                          EXPECT_STREQ(string, "untouched");
                          EXPECT_EQ(number, -1);
                      }
                  }
                  double number = 0;
                  // Naming the table bypasses the library-first order: "shared" is 9 here, though
                  // FindConstant gives 1.
                  EXPECT_EQ(FindConstantIn(vm, "shared", nullptr, &number, "userconstants"), 1);
                  EXPECT_EQ(number, 9);
                  // A table that does not exist counts as a miss and raises no error.
                  EXPECT_EQ(FindConstantIn(vm, "shared", nullptr, nullptr, "nosuchtable"), 0);
                  EXPECT_EQ(FindConstantIn(vm, "mine", nullptr, nullptr, "constants"), 0);
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
}

// A built-in library's rows wait for the first lookup, and still take their place in the order of
// registration; a collection meanwhile keeps them, and more than the first batch all arrive.
TEST_F(RegistryTest, BuiltinConstantsEnterAtTheFirstLookupInTheirOrder) {
    // "Order" appears in all three tables, "Pair" in the first two and "OnlyFirst" here alone, so
    // each lookup below shows which registration won.
    static const constantinfo first[] = {
        {"Order", nullptr, 1}, {"Pair", nullptr, 1}, {"OnlyFirst", nullptr, 10}, {nullptr, nullptr, 0}};
    static const constantinfo plugin[] = {{"Order", nullptr, 2}, {"Pair", nullptr, 2}, {nullptr, nullptr, 0}};
    static const constantinfo last[] = {{"ORDER", nullptr, 3}, {"OnlyLast", "x", 0}, {nullptr, nullptr, 0}};
    // Owns the text that the rows in many point to. A fixed array never moves its strings, so the
    // pointers stay valid until the rows are read.
    static std::string names[40];
    static constantinfo many[40][2];
    EXPECT_EQ(InCommand([&] {
                  RegisterBuiltinConstants(vm, first);
                  PushString(vm, "constants");
                  GetTableValueRaw(vm, VM_REGISTRY_INDEX);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);  // nothing built yet
                  SetStackTop(vm, 0);
                  // This call must not overtake the waiting rows of first: "Pair" has to end as 2,
                  // not 1, while last still turns "Order" into 3.
                  RegisterConstants(vm, plugin, 0);  // after first, before last
                  RegisterBuiltinConstants(vm, last);
                  for (int n = 0; n < 40; n++) {
                      names[n] = "many" + std::to_string(n);
                      many[n][0] = {names[n].c_str(), nullptr, double(n)};
                      many[n][1] = {nullptr, nullptr, 0};
                      RegisterBuiltinConstants(vm, many[n]);
                  }
                  // Provokes a collection while rows may still be waiting; anything not kept
                  // reachable would be missing from the lookups below.
                  SetCollectorThreshold(vm, 0);
                  double number = 0;
                  const char *string = nullptr;
                  // The first lookup brings in the waiting rows. "Order" passes through 1 and 2
                  // and ends as 3.
                  EXPECT_EQ(FindConstant(vm, "order", nullptr, &number), 1);
                  EXPECT_EQ(number, 3);
                  EXPECT_EQ(FindConstant(vm, "pair", nullptr, &number), 1);
                  EXPECT_EQ(number, 2);
                  EXPECT_EQ(FindConstant(vm, "onlyfirst", nullptr, &number), 1);
                  EXPECT_EQ(number, 10);
                  EXPECT_EQ(FindConstant(vm, "onlylast", &string, nullptr), 1);
                  EXPECT_STREQ(string, "x");
                  // Each of the forty tables holds one row whose number is its own index, so a
                  // lost or misplaced table is named by the failing n.
                  for (int n = 0; n < 40; n++) {
                      EXPECT_EQ(FindConstant(vm, names[n].c_str(), nullptr, &number), 1) << n;
                      EXPECT_EQ(number, n);
                  }
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
}

// Packed rows of built-in libraries: the same names, strings and numbers, in the same order of registration
// as plain rows, whether they wait for the first lookup or the table exists already.
constexpr constantinfo EarlyRows[] = {
    {"Order", nullptr, 1}, {"Kind", "early", 0}, {"OnlyEarly", nullptr, 5}, {nullptr, nullptr, 0}};
// "Kind" changes from a string to a number here, and "Empty" holds an empty string, which packing
// must keep distinct from the null of a numeric row.
constexpr constantinfo LateRows[] = {{"ORDER", nullptr, 3},
                                     {"Kind", nullptr, 7},
                                     {"Text", "late", 0},
                                     {"Empty", "", 0},
                                     {nullptr, nullptr, 0}};
// Turns "Kind" back into a string and gives "Order" a negative fraction, so packing has to keep
// sign and fraction as well as whole numbers.
constexpr constantinfo AfterRows[] = {{"Kind", "after", 0}, {"Order", nullptr, -0.5}, {nullptr, nullptr, 0}};

TEST_F(RegistryTest, PackedConstantsTakeTheirPlaceAmongPlainRows) {
    // Plain rows between two packed tables: "OnlyEarly" goes from the number 5 to the string "m",
    // while "Order" and "Kind" are replaced again by LateRows.
    static const constantinfo middle[] = {
        {"Order", nullptr, 2}, {"Kind", nullptr, 2}, {"OnlyEarly", "m", 0}, {nullptr, nullptr, 0}};
    static const constantinfo plain[] = {{"OnlyEarly", nullptr, 6}, {nullptr, nullptr, 0}};
    EXPECT_EQ(InCommand([&] {
                  RegisterBuiltinConstants(vm, PackedConstants<EarlyRows>);
                  RegisterBuiltinConstants(vm, middle);
                  RegisterBuiltinConstants(vm, PackedConstants<LateRows>);
                  double number = 0;
                  const char *string = nullptr;
                  EXPECT_EQ(FindConstant(vm, "order", nullptr, &number), 1);
                  EXPECT_EQ(number, 3);
                  // "Kind" goes through "early", 2 and 7. The last row is numeric, so the string
                  // output has to be null.
                  EXPECT_EQ(FindConstant(vm, "KIND", &string, &number), 1);
                  EXPECT_EQ(string, nullptr);
                  EXPECT_EQ(number, 7);
                  EXPECT_EQ(FindConstant(vm, "onlyearly", &string, nullptr), 1);
                  EXPECT_STREQ(string, "m");
                  EXPECT_EQ(FindConstant(vm, "text", &string, nullptr), 1);
                  EXPECT_STREQ(string, "late");
                  EXPECT_EQ(FindConstant(vm, "empty", &string, nullptr), 1);
                  EXPECT_STREQ(string, "");
                  // Once the table is there, later rows go in at once and win.
                  RegisterBuiltinConstants(vm, PackedConstants<AfterRows>);
                  RegisterBuiltinConstants(vm, plain);
                  EXPECT_EQ(FindConstant(vm, "kind", &string, nullptr), 1);
                  EXPECT_STREQ(string, "after");
                  EXPECT_EQ(FindConstant(vm, "order", nullptr, &number), 1);
                  EXPECT_EQ(number, -0.5);
                  // Third value for this name: 5, then "m", now 6. The string output still holds
                  // "after" from the lookup of "kind" and must be reset to null.
                  EXPECT_EQ(FindConstant(vm, "onlyearly", &string, &number), 1);
                  EXPECT_EQ(string, nullptr);
                  EXPECT_EQ(number, 6);
                  EXPECT_EQ(GetStackTop(vm), 0);
              }),
              0);
}

}  // namespace
}  // namespace qv

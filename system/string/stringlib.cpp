// The string library's registration and its command table.
#include "system/string/stringlib.h"

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "system/string/strlib.h"
#include "system/string/tostring.h"

namespace qv {
namespace {

// Ties the names that scripts use to the command functions, and hands the table to the kernel.
// InitStringLibrary passes the same array to two registrations, one for the globals and one for
// the table kept under "string". The pair of null pointers closes the list, so it must stay last.
// A new command needs a declaration that this file includes, an entry above that pair and a higher
// number in the static_assert.
constexpr commandinfo STRING_COMMANDS[] = {
    {"LowerStr", LowerStr},
    {"UpperStr", UpperStr},
    {"Val", Val},
    {"StrStr", StrStr},
    {"UnrightStr", UnrightStr},
    {"UnleftStr", UnleftStr},
    {"Chr", Chr},
    {"MidStr", MidStr},
    {"RightStr", RightStr},
    {"LeftStr", LeftStr},
    {"FindStr", FindStr},
    {"AddStr", AddStr},
    {"HexStr", HexStr},
    {"Asc", Asc},
    {"StrLen", StrLen},
    {"ReplaceStr", ReplaceStr},
    {"BinStr", BinStr},
    {"SplitStr", SplitStr},
    {"PadNum", PadNum},
    {"StrToArray", StrToArray},
    {"TrimStr", TrimStr},
    {"ToString", ToString},
    {"ToNumber", ToNumber},
    {"UnmidStr", UnmidStr},
    {"CountStr", CountStr},
    {"InsertStr", InsertStr},
    {"RepeatStr", RepeatStr},
    {"MD5Str", MD5Str},
    {"CRC32Str", CRC32Str},
    {"FormatStr", FormatStr},
    {"PatternFindStr", PatternFindStr},
    {"PatternReplaceStr", PatternReplaceStr},
    {"Eval", Eval},
    {"PatternFindStrDirect", PatternFindStrDirect},
    {"PatternFindStrShort", PatternFindStrShort},
    {"ArrayToStr", ArrayToStr},
    {"Base64Str", Base64Str},
    {"ToUserData", ToUserData},
    {"ByteOffset", ByteOffset},
    {"CharOffset", CharOffset},
    {"CharWidth", CharWidth},
    {"ValidateStr", ValidateStr},
    {"ConvertStr", ConvertStr},
    {"ReverseStr", ReverseStr},
    {"ByteLen", ByteLen},
    {"IsAlNum", IsAlNum},
    {"IsAlpha", IsAlpha},
    {"IsCntrl", IsCntrl},
    {"IsDigit", IsDigit},
    {"IsGraph", IsGraph},
    {"IsLower", IsLower},
    {"IsPrint", IsPrint},
    {"IsPunct", IsPunct},
    {"IsSpace", IsSpace},
    {"IsUpper", IsUpper},
    {"IsXDigit", IsXDigit},
    {"CompareStr", CompareStr},
    {"ByteAsc", ByteAsc},
    {"ByteChr", ByteChr},
    {"StartsWith", StartsWith},
    {"EndsWith", EndsWith},
    {"StripStr", StripStr},
    {"EmptyStr", EmptyStr},
    {"ByteVal", ByteVal},
    {"ByteStrStr", ByteStrStr},
    {nullptr, nullptr},
};
// The closing pair is counted too, so 66 entries are 65 commands; adding or dropping one stops the
// build until the number is changed.
static_assert(sizeof STRING_COMMANDS / sizeof STRING_COMMANDS[0] == 66, "the library has 65 commands");

}  // namespace

// Expects the globals table just below the stack top, so it must run while start-up has it there.
// The value returned is that of the second registration.
int InitStringLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, STRING_COMMANDS, 0);
    return RegisterCommandTable(STRING_COMMANDS, "string");
}

}  // namespace qv

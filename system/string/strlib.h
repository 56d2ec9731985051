// Shared by the command files of the string library: reading its text arguments in either encoding,
// stepping through characters, and the commands that the command table in stringlib.cpp lists.
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

struct strbufferinfo;

// The longest result the library builds: lengths and positions reach scripts as 32-bit numbers.
constexpr size_t STRING_MAXRESULT = 0x7fffffff;

// A text argument: its bytes and their count in characters (UTF-8) or bytes.
struct textinfo {
    const char *s;
    size_t bytes;
    int chars;
    int utf8;
};

// The encoding argument at n: absent gives the default string encoding; 1 is UTF-8, any other value
// ISO-8859-1. Returns 1 for UTF-8.
int GetEncodingArg(vmstateinfo *vm, int n);
// Argument n as text; in UTF-8 it must be well-formed (else ERR_INVALIDUTF8ARG is raised).
textinfo GetTextArg(vmstateinfo *vm, int n, int utf8);
// Opens a command whose first argument is a text and whose last possible argument, max, the encoding:
// CheckArgs, then the text in that encoding.
textinfo GetCommandText(vmstateinfo *vm, int min, int max);
// Argument n as it is: UTF-8 characters are counted as the decoder steps over malformed bytes.
textinfo GetRawTextArg(vmstateinfo *vm, int n, int utf8);

// Byte offset of character index, clamped to the text.
size_t TextOffset(const textinfo *t, int index);
// The character at byte offset (before the end): its code, and its byte length in *length.
int TextCharAt(const textinfo *t, size_t offset, size_t *length);
// The index of the character that starts at byte offset.
int TextIndex(const textinfo *t, size_t offset);
// A character lower-cased for comparisons: ToLowerUnicode or the 8-bit table.
int LowerCode(int c, int utf8);
// The first byte offset at or after from where needle occurs in t, or -1; case-insensitive through
// FindSubstringNoCase. *matchbytes gets the length of the occurrence.
ptrdiff_t FindText(const textinfo *t, size_t from, const char *needle, size_t needlebytes, int casesensitive,
                   size_t *matchbytes);

// The library's case-insensitive search: the first occurrence of needle in haystack, or NULL; *matchbytes
// (may be NULL) gets its length in the haystack.
const char *FindSubstringNoCase(const char *haystack, const char *needle, size_t haystackbytes,
                                size_t needlebytes, int utf8, size_t *matchbytes);

// Appends code as a UTF-8 character (a zero byte for one that encodes to nothing) or as its low byte.
void AddBufferChar(strbufferinfo *buffer, int code, int utf8);
// A block of AllocateMemory freed when the scope ends, also when an error unwinds it.
struct scopedblockinfo {
    void *block;
    ~scopedblockinfo();
};

// ERR_MEM when count pieces of size bytes would pass STRING_MAXRESULT, else 0.
int CheckResultSize(size_t size, size_t count);

// ---- Commands, in the order of the command table ----
int LowerStr(vmstateinfo *vm);
int UpperStr(vmstateinfo *vm);
int Val(vmstateinfo *vm);
int StrStr(vmstateinfo *vm);
int UnrightStr(vmstateinfo *vm);
int UnleftStr(vmstateinfo *vm);
int Chr(vmstateinfo *vm);
int MidStr(vmstateinfo *vm);
int RightStr(vmstateinfo *vm);
int LeftStr(vmstateinfo *vm);
int FindStr(vmstateinfo *vm);
int AddStr(vmstateinfo *vm);
int HexStr(vmstateinfo *vm);
int Asc(vmstateinfo *vm);
int StrLen(vmstateinfo *vm);
int ReplaceStr(vmstateinfo *vm);
int BinStr(vmstateinfo *vm);
int SplitStr(vmstateinfo *vm);
int PadNum(vmstateinfo *vm);
int StrToArray(vmstateinfo *vm);
int TrimStr(vmstateinfo *vm);
int ToNumber(vmstateinfo *vm);
int UnmidStr(vmstateinfo *vm);
int CountStr(vmstateinfo *vm);
int InsertStr(vmstateinfo *vm);
int RepeatStr(vmstateinfo *vm);
int MD5Str(vmstateinfo *vm);
int CRC32Str(vmstateinfo *vm);
int FormatStr(vmstateinfo *vm);
int PatternFindStr(vmstateinfo *vm);
int PatternReplaceStr(vmstateinfo *vm);
int Eval(vmstateinfo *vm);
int PatternFindStrDirect(vmstateinfo *vm);
int PatternFindStrShort(vmstateinfo *vm);
int ArrayToStr(vmstateinfo *vm);
int Base64Str(vmstateinfo *vm);
int ToUserData(vmstateinfo *vm);
int ByteOffset(vmstateinfo *vm);
int CharOffset(vmstateinfo *vm);
int CharWidth(vmstateinfo *vm);
int ValidateStr(vmstateinfo *vm);
int ConvertStr(vmstateinfo *vm);
int ReverseStr(vmstateinfo *vm);
int ByteLen(vmstateinfo *vm);
int IsAlNum(vmstateinfo *vm);
int IsAlpha(vmstateinfo *vm);
int IsCntrl(vmstateinfo *vm);
int IsDigit(vmstateinfo *vm);
int IsGraph(vmstateinfo *vm);
int IsLower(vmstateinfo *vm);
int IsPrint(vmstateinfo *vm);
int IsPunct(vmstateinfo *vm);
int IsSpace(vmstateinfo *vm);
int IsUpper(vmstateinfo *vm);
int IsXDigit(vmstateinfo *vm);
int CompareStr(vmstateinfo *vm);
int ByteAsc(vmstateinfo *vm);
int ByteChr(vmstateinfo *vm);
int StartsWith(vmstateinfo *vm);
int EndsWith(vmstateinfo *vm);
int StripStr(vmstateinfo *vm);
int EmptyStr(vmstateinfo *vm);
int ByteVal(vmstateinfo *vm);
int ByteStrStr(vmstateinfo *vm);

}  // namespace qv

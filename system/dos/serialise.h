// Serialised tables and functions: the typed item stream of a table, the binary ("QVT0", "QVF0") and
// Base64 text ("QVT1", "QVF1") file forms, and the stored form of a function (a chunk behind its length).
// Serialised data are outside input: every length read is capped by the bytes that are really there, and
// nesting is capped. A table or function that cannot be written is refused before its first byte goes
// to a stream, so a refused write leaves the stream as it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/vm/vm.h"

namespace qv {

struct streaminfo;

// Item tags.
enum : uint8_t {
    SERIAL_END = 0,
    SERIAL_NUMBER = 2,
    SERIAL_STRING = 3,
    SERIAL_TABLE = 4,
    SERIAL_FUNCTION = 5
};
// Longest string key the reader accepts. The writer writes longer ones unless told otherwise (maxkey):
// such a file fails only when it is read, with ERR_WRONGUSAGE.
constexpr size_t SERIAL_MAXKEY = 256;
// Deepest nesting of tables read or written (ERR_STACK beyond).
constexpr int SERIAL_MAXDEPTH = 200;
// Characters of a Base64 line in a file.
constexpr size_t SERIAL_LINE = 72;

// Where written items go: the stream when set, else the memory buffer when set, else nowhere (counting).
// count grows by every byte, written or counted. A maxkey other than 0 refuses string keys longer than it
// with ERR_WRONGUSAGE, at any depth.
struct serialoutinfo {
    streaminfo *stream;
    std::string *memory;
    uint64_t count;
    size_t maxkey = 0;
};

// Where items are read from: the stream when set, else size bytes at data.
struct serialininfo {
    streaminfo *stream;
    const uint8_t *data;
    size_t left;
};

// Writes the items of the table at index and its end tag. Numbers and strings are kept; tables nest;
// script functions are stored as chunks; userdata becomes the number 0; pairs with other values (booleans,
// threads) are left out. 0, ERR_WRITE, ERR_WRONGUSAGE (a key that is no string or number), ERR_STACK
// (nested too deep, a table that contains itself), or the function writer's error. A stream gets the
// items only once the whole table has been written into memory.
int WriteTableItems(vmstateinfo *vm, int index, serialoutinfo *out);
// Reads items up to their end tag into a new table that it pushes (fill 0) or into the table on top
// (fill 1). 0, ERR_READ, ERR_FILEFORMAT (unknown tag, NaN key), ERR_WRONGUSAGE (string key over
// SERIAL_MAXKEY bytes), ERR_STACK, ERR_MEM or the chunk loader's error. On error the stack is as it was
// (a filled table keeps the items read so far).
int ReadTableItems(vmstateinfo *vm, serialininfo *in, int fill);

// The stored form of the script function at index: a 32-bit big-endian length and the chunk, or (text) 8
// hexadecimal digits counting the characters and the chunk's Base64 text, with line ends every
// SERIAL_LINE characters unless nolinebreaks. 0, ERR_NOQVFUNC (not a script function), ERR_WRONGUSAGE
// (a closure with upvalues, which no loader takes back) or ERR_WRITE.
int WriteFunctionDump(vmstateinfo *vm, int index, int text, int nolinebreaks, serialoutinfo *out);
// Reads the stored form and pushes the function. 0, ERR_READ, ERR_BADBASE64 or the loader's error.
int ReadFunctionDump(vmstateinfo *vm, serialininfo *in, int text);

// Appends the Base64 text of the data to out, a line end ("\r\n" when crlf, else "\n") before the 73rd
// character of each line unless nolinebreaks; none follows the last line. Returns the characters added.
size_t AppendBase64Lines(std::string *out, const void *data, size_t length, int nolinebreaks, int crlf);

// Whole files. The writers put "QVT0"/"QVF0" or (text) "QVT1"/"QVF1" before the data; the Base64 line
// ends follow UseCarriageReturnFlag. ReadTableFile pushes the table: a first word other than "QVT0" or
// "QVT1", or decoded text that does not begin with "QVT0", is ERR_READTABLE. ReadFunctionFile pushes the
// function; a first word other than "QVF0" or "QVF1" is ERR_READFUNC.
int WriteTableFile(vmstateinfo *vm, streaminfo *stream, int index, int text, int nolinebreaks);
int ReadTableFile(vmstateinfo *vm, streaminfo *stream);
int WriteFunctionFile(vmstateinfo *vm, streaminfo *stream, int index, int text, int nolinebreaks);
int ReadFunctionFile(vmstateinfo *vm, streaminfo *stream);

}  // namespace qv

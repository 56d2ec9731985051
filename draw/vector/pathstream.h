// The path command stream: the one byte form of a vector path, read by the renderer, the vector engines
// (built-in or plug-in) and the script iterator. Little-endian, packed without padding (doubles may sit at
// any multiple of 4); every command is a 32-bit code and its operands, and the stream ends with a zero
// word. Coordinates are doubles in the path's own pixels.
//
//   code  command      operands (offsets from the command start)                         size
//   1     MoveTo       4 int32 rel, 8 x, 16 y                                           24
//   2     LineTo       as MoveTo                                                        24
//   3     CurveTo      4 int32 rel, 8 x1, 16 y1, 24 x2, 32 y2, 40 x3, 48 y3             56
//   5     NewSubPath   none                                                             4
//   6     ClosePath    none                                                             4
//   7     Arc          4 xc, 12 yc, 20 rx, 28 ry, 36 start, 44 end (degrees),           56
//                      52 int32 clockwise
//   8     Box          4 x, 12 y, 20 width, 28 height, 36/40/44/48 int32 corner         52
//                      levels a (top left), b (bottom left), c (bottom right), d (top right)
//   9     Text         4 8-byte font handle, 12 int32 size, 16 UTF-8 text, terminated    16 + PathTextSize(L)
//   0     end          none                                                             4
//
// Any other code is a 4-byte command without operands. "rel" non-zero: relative to the current point;
// arcs and boxes are always absolute.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

enum : int32_t {
    PATHCMD_END = 0,
    PATHCMD_MOVETO = 1,
    PATHCMD_LINETO = 2,
    PATHCMD_CURVETO = 3,
    PATHCMD_NEWSUBPATH = 5,
    PATHCMD_CLOSEPATH = 6,
    PATHCMD_ARC = 7,
    PATHCMD_BOX = 8,
    PATHCMD_TEXT = 9,
};

// The bytes a text of length bytes takes in the stream: the smallest multiple of 4 above length + 1, so
// the terminator is always followed by at least one more byte.
constexpr size_t PathTextSize(size_t length) {
    return 4 * ((length + 1) / 4 + 1);
}

// One decoded command. Fields that the command has no operand for are zero.
struct pathcommandinfo {
    int32_t code;
    size_t size;          // bytes of the command in the stream
    int32_t rel;          // MoveTo, LineTo, CurveTo
    double values[6];     // the doubles in stream order
    int32_t clockwise;    // Arc
    int32_t corners[4];   // Box: a, b, c, d
    uint64_t fonthandle;  // Text
    int32_t fontsize;
    const char *text;  // Text: inside the stream, zero-terminated
    size_t textlength;
};

// The name PathItems reports for a code; "Unknown" for codes outside the table.
const char *PathCommandName(int32_t code);

// Decodes the command at offset of a stream of length bytes into *out. Returns 1 with a command; 0 at the
// end word, or when the stream ends (or a text lacks its terminator) before the command does, which a
// well-formed stream never does. Operands are copied out, never read through misaligned pointers.
int ReadPathCommand(const uint8_t *stream, size_t length, size_t offset, pathcommandinfo *out);

}  // namespace qv

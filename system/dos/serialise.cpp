// Serialised tables and functions.
#include "system/dos/serialise.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/dump.h"
#include "system/dos/base64.h"
#include "system/dos/dossupport.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Strings and chunks from a stream are read in pieces of this size, so that a length field claims no
// memory that the file does not back.
constexpr size_t READ_PIECE = 65536;

// ---- Output ----

int PutBytes(serialoutinfo *out, const void *bytes, size_t n) {
    // The count grows before the write, so it includes bytes whose write then fails. With neither
    // stream nor memory set, the bytes are only counted, which measures a size without storing
    // anything.
    out->count += n;
    if (out->stream) {
        // WriteDosBytes takes a 32-bit count, so a larger n is refused rather than cut by the
        // cast. A short write is an error too.
        if (n > UINT32_MAX || WriteDosBytes(out->stream, bytes, static_cast<uint32_t>(n)) != n)
            return ERR_WRITE;
    } else if (out->memory) {
        out->memory->append(static_cast<const char *>(bytes), n);
    }
    return 0;
}

int PutByte(serialoutinfo *out, uint8_t byte) {
    return PutBytes(out, &byte, 1);
}

int PutBE32(serialoutinfo *out, uint32_t value) {
    // The most significant byte goes first whatever the machine's own order: 258 becomes 00 00 01
    // 02.
    uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return PutBytes(out, b, 4);
}

int PutNumberItem(serialoutinfo *out, double number) {
    uint64_t bits;
    std::memcpy(&bits, &number, 8);
    // Element 0 holds the tag and the eight bytes of the double follow, highest first, so 1.0
    // gives the tag and then 3F F0 and six zero bytes. GetNumber reverses this after its caller
    // has consumed the tag.
    uint8_t b[9] = {SERIAL_NUMBER};
    for (int i = 0; i < 8; i++)
        b[1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    return PutBytes(out, b, 9);
}

int PutStringItem(serialoutinfo *out, const char *text, size_t length) {
    // Tested before the tag goes out, so a string whose length does not fit the 32-bit field
    // leaves no half item behind. The stored length also lets a string contain zero bytes.
    if (length > UINT32_MAX) return ERR_WRITE;
    int code = PutByte(out, SERIAL_STRING);
    if (code == 0) code = PutBE32(out, static_cast<uint32_t>(length));
    if (code == 0) code = PutBytes(out, text, length);
    return code;
}

// ---- Input ----

int GetBytes(serialininfo *in, void *buffer, size_t n) {
    if (in->stream) {
        // A stream is read in pieces of at most READ_PIECE bytes; a short piece fails the whole
        // call and leaves the buffer partly filled.
        while (n > 0) {
            uint32_t piece = n > READ_PIECE ? static_cast<uint32_t>(READ_PIECE) : static_cast<uint32_t>(n);
            if (ReadDosBytes(in->stream, buffer, piece) != piece) return ERR_READ;
            buffer = static_cast<uint8_t *>(buffer) + piece;
            n -= piece;
        }
        return 0;
    }
    // For memory input the test comes before the copy, so a failed request moves neither data nor
    // left.
    if (n > in->left) return ERR_READ;
    if (n > 0) std::memcpy(buffer, in->data, n);
    in->data += n;
    in->left -= n;
    return 0;
}

int GetBE32(serialininfo *in, uint32_t *value) {
    uint8_t b[4];
    int code = GetBytes(in, b, 4);
    if (code == 0) *value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return code;
}

int GetNumber(serialininfo *in, double *number) {
    uint8_t b[8];
    int code = GetBytes(in, b, 8);
    if (code != 0) return code;
    uint64_t bits = 0;
    for (uint8_t byte : b)
        bits = bits << 8 | byte;
    std::memcpy(number, &bits, 8);
    return 0;
}

// length bytes into *out, growing it only as the bytes arrive.
int GetBlock(serialininfo *in, size_t length, std::string *out) {
    out->clear();
    // Memory input knows how much is left and can refuse a false length at once. A stream cannot,
    // so there the loop finds out piece by piece: a length of 150000 is read as 65536, 65536 and
    // 18928 bytes, and a short file fails at the first piece it cannot fill.
    if (!in->stream && length > in->left) return ERR_READ;
    while (out->size() < length) {
        size_t piece = length - out->size() < READ_PIECE ? length - out->size() : READ_PIECE;
        size_t at = out->size();
        out->resize(at + piece);
        if (GetBytes(in, out->data() + at, piece) != 0) return ERR_READ;
    }
    return 0;
}

// 8 lower- or upper-case hexadecimal digits.
int GetHexCount(serialininfo *in, uint32_t *value, int badformat) {
    char digits[8];
    int code = GetBytes(in, digits, 8);
    if (code != 0) return code;
    uint32_t v = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // The caller picks the code for a character that is not a digit, while a short read stays
        // ERR_READ. *value is set only after all eight digits pass.
        if (d < 0) return badformat;
        // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out:
        // "0000012c" gives 300.
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return 0;
}

// ---- Tables ----

int WriteItems(vmstateinfo *vm, int t, serialoutinfo *out, int depth);

// Expects the value on top of the stack, with type already read from it, and leaves it there for
// WriteItems to remove.
int WriteValue(vmstateinfo *vm, int type, serialoutinfo *out, int depth) {
    switch (type) {
        case VT_NUMBER:
            return PutNumberItem(out, GetNumberValue(vm, -1));
        case VT_STRING:
            return PutStringItem(out, GetStringValue(vm, -1), GetStringLength(vm, -1));
        case VT_TABLE: {
            int code = PutByte(out, SERIAL_TABLE);
            // The nested table is on top, so the stack height is also its absolute index, which
            // stays valid while WriteItems pushes keys and values above it.
            return code != 0 ? code : WriteItems(vm, GetStackTop(vm), out, depth + 1);
        }
        case VT_FUNCTION: {
            int code = PutByte(out, SERIAL_FUNCTION);
            // A function inside a table is stored in binary form even when the file is text,
            // because the text form encodes the finished items as a whole.
            return code != 0 ? code : WriteFunctionDump(vm, GetStackTop(vm), 0, 0, out);
        }
        // These have no stored form, so the key is kept and reads back with the number 0.
        default:  // light userdata and userdata
            return PutNumberItem(out, 0);
    }
}

int WriteItems(vmstateinfo *vm, int t, serialoutinfo *out, int depth) {
    // The depth limit also ends a table that contains itself: each level recurses with depth + 1
    // until ERR_STACK comes back. The outermost table has depth 1.
    if (depth > SERIAL_MAXDEPTH || !CheckStackSpace(vm, 4)) return ERR_STACK;
    int top = GetStackTop(vm);
    PushNil(vm);
    while (GetNextTableEntry(vm, t)) {
        int type = GetValueType(vm, -1);
        // Values of these types are left out without an error, so {a = true, b = 1} stores only b.
        // The test precedes the key check, so a skipped pair may have a key of a type that would
        // otherwise be refused.
        if (type == VT_NIL || type == VT_BOOLEAN || type == VT_THREAD) {
            SetStackTop(vm, -2);
            continue;
        }
        int code;
        int keytype = GetValueType(vm, -2);
        if (keytype == VT_NUMBER) {
            code = PutNumberItem(out, GetNumberValue(vm, -2));
        } else if (keytype == VT_STRING) {
            size_t length = GetStringLength(vm, -2);
            // A maxkey of 0 means no limit. Otherwise a longer key fails the whole write instead
            // of being cut, since a cut key could collide with another.
            code = out->maxkey && length > out->maxkey ? ERR_WRONGUSAGE
                                                       : PutStringItem(out, GetStringValue(vm, -2), length);
        } else {
            code = ERR_WRONGUSAGE;
        }
        if (code == 0) code = WriteValue(vm, type, out, depth);
        if (code != 0) {
            // Drops the key and value of the unfinished pair, restoring the height found on entry.
            // Items already put out remain in the output.
            SetStackTop(vm, top);
            return code;
        }
        // Removes the value only; the key must stay on top because GetNextTableEntry continues
        // from it.
        SetStackTop(vm, -2);
    }
    // No pair count is stored, so this marker is what tells ReadItems that the table is complete.
    return PutByte(out, SERIAL_END);
}

int ReadItems(vmstateinfo *vm, serialininfo *in, int t, int depth);

// Pushes the value of a pair.
int ReadValue(vmstateinfo *vm, serialininfo *in, int depth) {
    uint8_t tag;
    if (GetBytes(in, &tag, 1) != 0) return ERR_READ;
    switch (tag) {
        case SERIAL_NUMBER: {
            double number;
            int code = GetNumber(in, &number);
            if (code == 0) PushNumber(vm, number);
            return code;
        }
        case SERIAL_STRING: {
            uint32_t length;
            std::string text;
            int code = GetBE32(in, &length);
            if (code == 0) code = GetBlock(in, length, &text);
            if (code == 0) PushByteString(vm, text.data(), text.size());
            return code;
        }
        case SERIAL_TABLE: {
            PushNewTable(vm);
            // The nested level counts toward the same limit as in writing, so deeply nested input
            // ends in ERR_STACK instead of exhausting the native stack.
            int code = ReadItems(vm, in, GetStackTop(vm), depth + 1);
            if (code != 0) SetStackTop(vm, -2);
            return code;
        }
        case SERIAL_FUNCTION:
            return ReadFunctionDump(vm, in, 0);
        default:
            // An end marker lands here as well: it is valid only where a key may start, not
            // between a key and its value.
            return ERR_FILEFORMAT;
    }
}

int ReadItems(vmstateinfo *vm, serialininfo *in, int t, int depth) {
    if (depth > SERIAL_MAXDEPTH || !CheckStackSpace(vm, 4)) return ERR_STACK;
    for (;;) {
        uint8_t tag;
        if (GetBytes(in, &tag, 1) != 0) return ERR_READ;
        if (tag == SERIAL_END) return 0;
        int code;
        if (tag == SERIAL_STRING) {
            uint32_t length;
            char key[SERIAL_MAXKEY];
            code = GetBE32(in, &length);
            // This must come before the read, as key is a fixed buffer. A length of exactly
            // SERIAL_MAXKEY still fits, because no terminator is added.
            if (code == 0 && length > SERIAL_MAXKEY) code = ERR_WRONGUSAGE;
            if (code == 0) code = GetBytes(in, key, length);
            if (code == 0) PushByteString(vm, key, length);
        } else if (tag == SERIAL_NUMBER) {
            double number;
            code = GetNumber(in, &number);
            if (code == 0 && std::isnan(number)) code = ERR_FILEFORMAT;  // no table takes a NaN key
            if (code == 0) PushNumber(vm, number);
        } else {
            code = ERR_FILEFORMAT;
        }
        if (code != 0) return code;
        code = ReadValue(vm, in, depth);
        if (code != 0) {
            // Drops the key pushed above; a nested table that failed has already been dropped by
            // ReadValue.
            SetStackTop(vm, -2);
            return code;
        }
        // Key and value go in as read, and when a key occurs twice the later value wins.
        SetTableValueRaw(vm, t);
    }
}

// ---- Functions ----

int AppendChunk(vmstateinfo *, const void *bytes, size_t n, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), n);
    return 0;
}

// Hands a finished chunk to the loader in one piece. The string is only pointed to, so it must
// outlive the LoadChunk call.
struct oneshotinfo {
    const std::string *chunk;
    int done;
};

const char *ReadChunkOnce(vmstateinfo *, void *data, size_t *size) {
    auto *state = static_cast<oneshotinfo *>(data);
    // The second call reports size 0 and no data, which tells the loader that the chunk has ended.
    if (state->done) {
        *size = 0;
        return nullptr;
    }
    state->done = 1;
    *size = state->chunk->size();
    return state->chunk->data();
}

int WriteHexCount(serialoutinfo *out, size_t count) {
    char digits[16];
    // Pads to eight digits, so 300 becomes "0000012c". The cast keeps 32 bits only, which is why
    // both callers refuse larger sizes first. The terminator is not written.
    std::snprintf(digits, sizeof digits, "%.8x", static_cast<unsigned>(count));
    return PutBytes(out, digits, 8);
}

// The items of the table at index (absolute) appended to *memory.
int BuildTableItems(vmstateinfo *vm, int index, std::string *memory, size_t maxkey) {
    // Appending lets WriteTableFile place its magic in the string beforehand.
    serialoutinfo out = {nullptr, memory, 0, maxkey};
    return WriteItems(vm, index, &out, 1);
}

int ReadMagic(streaminfo *stream, char magic[4]) {
    return ReadDosBytes(stream, magic, 4) == 4 ? 0 : ERR_READ;
}

}  // namespace

int WriteTableItems(vmstateinfo *vm, int index, serialoutinfo *out) {
    index = AbsoluteIndex(vm, index);
    if (!out->stream) return WriteItems(vm, index, out, 1);
    // For a stream the items are collected first, so a table that cannot be stored fails before
    // any of it reaches the file. Memory output is written directly and may keep a partial result
    // after an error.
    std::string items;
    int code = BuildTableItems(vm, index, &items, out->maxkey);
    return code != 0 ? code : PutBytes(out, items.data(), items.size());
}

int ReadTableItems(vmstateinfo *vm, serialininfo *in, int fill) {
    // With fill set, the table already on top receives the pairs, and after an error it stays
    // there with those read so far. Without it, a failed read removes the new table again.
    if (!fill) PushNewTable(vm);
    int code = ReadItems(vm, in, GetStackTop(vm), 1);
    if (code != 0 && !fill) SetStackTop(vm, -2);
    return code;
}

size_t AppendBase64Lines(std::string *out, const void *data, size_t length, int nolinebreaks, int crlf) {
    std::string text(GetBase64Length(length), '\0');
    text.resize(EncodeBase64(data, length, text.data()));
    size_t before = out->size();
    for (size_t at = 0; at < text.size(); at += SERIAL_LINE) {
        // The break goes before every line but the first, so the text never ends in one: 2 *
        // SERIAL_LINE + 1 characters give three lines and two breaks. The returned length includes
        // the breaks.
        if (at > 0 && !nolinebreaks) out->append(crlf ? "\r\n" : "\n");
        out->append(text, at, SERIAL_LINE);
    }
    return out->size() - before;
}

int WriteFunctionDump(vmstateinfo *vm, int index, int text, int nolinebreaks, serialoutinfo *out) {
    index = AbsoluteIndex(vm, index);
    if (GetValueType(vm, index) != VT_FUNCTION || IsNativeFunction(vm, index)) return ERR_NOQVFUNC;
    // The loader refuses a main function with upvalues: such a closure could never be read back.
    if (GetUpvalue(vm, index, 1) != nullptr) {
        // GetUpvalue has pushed the upvalue it found, so it is removed before refusing.
        SetStackTop(vm, -2);
        return ERR_WRONGUSAGE;
    }
    std::string chunk;
    // The dump is collected in memory because its length has to precede it in the output.
    int code = DumpFunction(vm, index, AppendChunk, &chunk);
    if (code != 0) return code;
    if (!text) {
        if (chunk.size() > UINT32_MAX) return ERR_WRITE;
        code = PutBE32(out, static_cast<uint32_t>(chunk.size()));
        return code != 0 ? code : PutBytes(out, chunk.data(), chunk.size());
    }
    std::string lines;
    AppendBase64Lines(&lines, chunk.data(), chunk.size(), nolinebreaks, UseCarriageReturnFlag);
    if (lines.size() > UINT32_MAX) return ERR_WRITE;
    // The count covers the encoded text with its line breaks, not the binary chunk, so the reader
    // can fetch exactly that block before decoding.
    code = WriteHexCount(out, lines.size());
    return code != 0 ? code : PutBytes(out, lines.data(), lines.size());
}

int ReadFunctionDump(vmstateinfo *vm, serialininfo *in, int text) {
    uint32_t length;
    int code = text ? GetHexCount(in, &length, ERR_READ) : GetBE32(in, &length);
    std::string chunk;
    if (code == 0) code = GetBlock(in, length, &chunk);
    if (code != 0) return code;
    if (text) {
        // The buffer starts at the largest size the text can decode to and is then cut to the
        // count really produced.
        std::string decoded(GetBase64DecodedMax(chunk.size()), '\0');
        size_t count = 0;
        code = DecodeBase64(chunk.data(), chunk.size(), decoded.data(), &count);
        if (code != 0) return code;
        decoded.resize(count);
        chunk.swap(decoded);
    }
    oneshotinfo state = {&chunk, 0};
    return LoadChunk(vm, ReadChunkOnce, &state, "=function");
}

int WriteTableFile(vmstateinfo *vm, streaminfo *stream, int index, int text, int nolinebreaks) {
    index = AbsoluteIndex(vm, index);
    serialoutinfo file = {stream, nullptr, 0};
    // The binary form is built whole even for text output, where these four bytes are encoded
    // together with the items. A failed build leaves the stream untouched.
    std::string binary("QVT0");
    int code = BuildTableItems(vm, index, &binary, 0);
    if (code != 0) return code;
    if (!text) return PutBytes(&file, binary.data(), binary.size());
    std::string lines;
    AppendBase64Lines(&lines, binary.data(), binary.size(), nolinebreaks, UseCarriageReturnFlag);
    if (lines.size() > UINT32_MAX) return ERR_WRITE;
    code = PutBytes(&file, "QVT1", 4);
    if (code == 0) code = WriteHexCount(&file, lines.size());
    return code != 0 ? code : PutBytes(&file, lines.data(), lines.size());
}

int ReadTableFile(vmstateinfo *vm, streaminfo *stream) {
    char magic[4];
    int code = ReadMagic(stream, magic);
    if (code != 0) return code;
    serialininfo file = {stream, nullptr, 0};
    if (std::memcmp(magic, "QVT0", 4) == 0) return ReadTableItems(vm, &file, 0);
    if (std::memcmp(magic, "QVT1", 4) != 0) return ERR_READTABLE;
    uint32_t length;
    std::string lines;
    code = GetHexCount(&file, &length, ERR_READTABLE);
    if (code == 0) code = GetBlock(&file, length, &lines);
    if (code != 0) return code;
    std::string decoded(GetBase64DecodedMax(lines.size()), '\0');
    size_t count = 0;
    code = DecodeBase64(lines.data(), lines.size(), decoded.data(), &count);
    if (code != 0) return code;
    // The decoded text must itself be a complete binary file, magic included. The length is tested
    // first so that the comparison and the count - 4 below stay within the decoded bytes.
    if (count < 4 || std::memcmp(decoded.data(), "QVT0", 4) != 0) return ERR_READTABLE;
    // Points into decoded just past the magic, so decoded has to live until ReadTableItems
    // returns.
    serialininfo memory = {nullptr, reinterpret_cast<const uint8_t *>(decoded.data()) + 4, count - 4};
    return ReadTableItems(vm, &memory, 0);
}

int WriteFunctionFile(vmstateinfo *vm, streaminfo *stream, int index, int text, int nolinebreaks) {
    // Unlike a text table, a text function keeps only its outer magic: the base64 holds the bare
    // dump. Magic, length and dump are gathered here and go to the stream in one call, so a
    // refused function writes nothing.
    std::string stored(text ? "QVF1" : "QVF0");
    serialoutinfo memory = {nullptr, &stored, 0};
    int code = WriteFunctionDump(vm, index, text, nolinebreaks, &memory);
    serialoutinfo file = {stream, nullptr, 0};
    return code != 0 ? code : PutBytes(&file, stored.data(), stored.size());
}

int ReadFunctionFile(vmstateinfo *vm, streaminfo *stream) {
    char magic[4];
    int code = ReadMagic(stream, magic);
    if (code != 0) return code;
    // The magic alone selects the form, so the reader needs no text option from the script.
    int text = std::memcmp(magic, "QVF1", 4) == 0;
    if (!text && std::memcmp(magic, "QVF0", 4) != 0) return ERR_READFUNC;
    serialininfo file = {stream, nullptr, 0};
    return ReadFunctionDump(vm, &file, text);
}

}  // namespace qv

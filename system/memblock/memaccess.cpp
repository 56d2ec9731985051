// Reading and writing the bytes of blocks: typed peeks and pokes, strings, fills, copies and addresses.
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "system/memblock/peekpoke.h"

namespace qv {
namespace {

// Text that Peek collects when no length is given: printable ASCII, blank, TAB, LF and CR.
bool IsTextByte(uint8_t c) {
    // A zero byte and bytes from 0x80 up fail the test, so collected text ends at a terminator or
    // at the first byte outside ASCII.
    return (c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int PokeString(vmstateinfo *vm, memblockinfo *block, int32_t offset) {
    size_t length;
    const char *text = CheckStringArg(vm, 3, &length);
    // The text and its terminating zero byte.
    if (int code = CheckMemRange(block, offset, static_cast<int64_t>(length) + 1)) return code;
    // The length comes from the VM, not from a search for a zero, so zero bytes inside the string
    // are copied too. "abc" at offset 4 fills bytes 4 to 6 and puts the terminator at 7, which
    // takes a block of at least 8 bytes.
    std::memcpy(block->data + offset, text, length);
    block->data[static_cast<size_t>(offset) + length] = 0;
    return 0;
}

int PeekString(vmstateinfo *vm, const memblockinfo *block, int32_t offset) {
    // For strings the fourth argument is a length; for the numeric types Peek reads the same
    // argument as the byte order.
    int32_t length = GetOptionalCountArg(vm, 4, 0);
    if (length < 0) return ERR_WRONGUSAGE;
    if (length > 0) {
        if (int code = CheckMemRange(block, offset, length)) return code;
        PushByteString(vm, reinterpret_cast<const char *>(block->data + offset), static_cast<size_t>(length));
        return 1;
    }
    // An offset equal to the size is refused too, as there is no byte left to look at.
    if (block->size != 0 && offset >= block->size) return ERR_MEMRANGE;
    const uint8_t *start = block->data + offset;
    size_t n = 0;
    // The bound is tested before the byte is read. With an unknown size only a byte that is not
    // text stops the scan. If the first byte is not text, the result is an empty string.
    while ((block->size == 0 || offset + static_cast<int64_t>(n) < block->size) && IsTextByte(start[n]))
        n++;
    PushByteString(vm, reinterpret_cast<const char *>(start), n);
    return 1;
}

void StoreBigEndian(uint8_t *out, uint32_t value, int bytes) {
    // Fills from the last byte backwards: 0x1234 in 2 bytes becomes 0x12, 0x34. Higher bytes that
    // do not fit are dropped.
    for (int i = bytes - 1; i >= 0; i--, value >>= 8)
        out[i] = static_cast<uint8_t>(value);
}

}  // namespace

int Poke(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    int32_t offset = GetCountArg(vm, 2);
    // CheckMemRange looks at the upper end only, so negative offsets have to be stopped here.
    if (offset < 0) return ERR_MEMRANGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    // Done before the type is looked at, so that it covers strings and numbers alike.
    if (int code = CheckWritable(block)) return code;
    int32_t type = GetOptionalCountArg(vm, 4, TYPE_INTEGER);
    if (type == TYPE_STRING) return PokeString(vm, block, offset);
    // Only the variable that matches the type is filled; real types are read as numbers so that
    // their fraction is not lost.
    double real = 0;
    int32_t integer = 0;
    if (type == TYPE_FLOAT || type == TYPE_DOUBLE)
        real = CheckNumberArg(vm, 3);
    else
        integer = CheckIntegerArg(vm, 3);
    int32_t order = GetOptionalIntegerArg(vm, 5, BIGENDIAN);
    // Big endian is the case where both order flags are 0. The block's size goes along for the
    // range check.
    return PokeTypedValue(block->data, block->size, type, offset, integer, order == NATIVEENDIAN, real,
                          order == LITTLEENDIAN);
}

int Peek(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    int32_t offset = GetCountArg(vm, 2);
    if (offset < 0) return ERR_MEMRANGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    int32_t type = GetOptionalCountArg(vm, 3, TYPE_INTEGER);
    if (type == TYPE_STRING) return PeekString(vm, block, offset);
    int32_t order = GetOptionalIntegerArg(vm, 4, BIGENDIAN);
    double value;
    if (int code = PeekTypedValue(block->data, block->size, type, offset, order == NATIVEENDIAN,
                                  order == LITTLEENDIAN, &value))
        return code;
    PushNumber(vm, value);
    return 1;
}

int FillMem(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    int32_t count = GetCountArg(vm, 3);
    // Nothing to fill counts as success, and neither the offset nor the block is looked at.
    if (count < 1) return 0;
    int32_t offset = GetOptionalCountArg(vm, 4, 0);
    if (offset < 0) return ERR_MEMRANGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    if (int code = CheckMemRange(block, offset, count)) return code;
    if (int code = CheckWritable(block)) return code;
    // Negative values keep their bit pattern: -1 fills bytes with 0xFF.
    auto value = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
    int32_t type = GetOptionalCountArg(vm, 5, TYPE_BYTE);
    uint8_t *out = block->data + offset;
    switch (type) {
        case TYPE_BYTE:
            std::memset(out, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
            return 0;
        case TYPE_SHORT:
        case TYPE_INTEGER: {
            int width = GetTypeSize(type);
            // count is in bytes, not items, and the offset must be a multiple of the width as
            // well. At a width of 4, count 8 at offset 4 writes two items, while count 6 is
            // refused.
            if (count % width != 0 || offset % width != 0) return ERR_WRONGUSAGE;
            uint8_t item[4];
            StoreBigEndian(item, value, width);
            // As count is a multiple of the width, i ends exactly at count and the last item stays
            // inside the checked range.
            for (int32_t i = 0; i < count; i += width)
                std::memcpy(out + i, item, static_cast<size_t>(width));
            return 0;
        }
        default:
            return ERR_WRONGUSAGE;
    }
}

int CopyMem(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    int32_t count = GetCountArg(vm, 3);
    if (count < 1) return 0;
    int32_t from = GetOptionalCountArg(vm, 4, 0);
    int32_t to = GetOptionalCountArg(vm, 5, 0);
    if (from < 0 || to < 0) return ERR_MEMRANGE;
    // The ids are read separately from the lookup because they are compared with each other first.
    qvidinfo source = GetObjectIDArg(vm, 1);
    qvidinfo dest = GetObjectIDArg(vm, 2);
    // Copying within one block is refused, even when the two ranges would not overlap.
    if (source.number == dest.number && source.handle == dest.handle) return ERR_WRONGUSAGE;
    memblockinfo *src, *dst;
    if (int code = FindMemBlock(&source, &src)) return code;
    if (int code = FindMemBlock(&dest, &dst)) return code;
    if (int code = CheckMemRange(src, from, count)) return code;
    if (int code = CheckMemRange(dst, to, count)) return code;
    // Only the target has to be writable; a read-only block can still be the source.
    if (int code = CheckWritable(dst)) return code;
    // Two blocks may share memory (a foreign block over another block's address, two blocks over one file).
    std::memmove(dst->data + to, src->data + from, static_cast<size_t>(count));
    return 0;
}

int GetMemPointer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t offset = GetOptionalCountArg(vm, 2, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    if (block->size != 0 && offset >= block->size) return ERR_WRONGUSAGE;
    // The address is a plain pointer that does not keep the block alive, so it must not be used
    // after the block is freed or its file's data moves.
    PushLightUserData(vm, block->data + offset);
    return 1;
}

int GetMemString(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    int32_t offset = GetOptionalCountArg(vm, 2, 0);
    int32_t length = GetOptionalCountArg(vm, 3, 0);
    if (offset < 0 || length < 0) return ERR_WRONGUSAGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    if (block->size != 0) {
        if (offset >= block->size) return ERR_WRONGUSAGE;
        // A length of 0 means the rest of the block: size 10 and offset 4 give 6 bytes.
        if (length == 0) length = block->size - offset;
        // Widened to 64 bits so that a large offset and length cannot wrap and slip under the
        // size.
        if (static_cast<int64_t>(offset) + length > block->size) return ERR_WRONGUSAGE;
    } else if (length == 0) {
        // A block of unknown size has no end to read up to, so the length must be given.
        return ERR_WRONGUSAGE;
    }
    PushByteString(vm, reinterpret_cast<const char *>(block->data + offset), static_cast<size_t>(length));
    return 1;
}

}  // namespace qv

// DumpMem: a block's bytes as rows of hexadecimal numbers and characters on the console.
#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"

namespace qv {
namespace {

constexpr int DUMP_ROW = 16;

// "%.8x: ", "%.2x " per byte, three blanks per missing byte of a short row, the bytes as characters.
void PrintDumpRow(const uint8_t *bytes, int n, uint32_t offset) {
    char row[10 + DUMP_ROW * 3 + DUMP_ROW + 2];
    char *p = row + std::snprintf(row, sizeof row, "%.8x: ", offset);
    for (int i = 0; i < DUMP_ROW; i++, p += 3) {
        if (i < n)
            std::snprintf(p, 4, "%.2x ", bytes[i]);
        else
            std::memcpy(p, "   ", 3);
    }
    for (int i = 0; i < n; i++)
        *p++ = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
    *p++ = '\n';
    *p = '\0';
    PrintFormatted("%s", row);
}

}  // namespace

int DumpMem(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    int32_t count = GetOptionalCountArg(vm, 2, 0);
    int32_t offset = GetOptionalCountArg(vm, 3, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    if (count < 1) count = block->size;
    if (count == 0) return ERR_WRONGUSAGE;
    if (int code = CheckMemRange(block, offset, count)) return code;
    for (int64_t done = 0; done < count; done += DUMP_ROW) {
        int n = count - done < DUMP_ROW ? static_cast<int>(count - done) : DUMP_ROW;
        PrintDumpRow(block->data + offset + done, n, static_cast<uint32_t>(offset + done));
    }
    return 0;
}

}  // namespace qv

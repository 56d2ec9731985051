// The memblock library: raw memory blocks that scripts allocate, peek and poke, fill, copy, move to and
// from open files and convert to and from tables; blocks may also wrap foreign memory or a virtual string
// file of the dos library.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct memfileinfo;
struct streaminfo;

// The object type of memory blocks.
constexpr int32_t OBJECT_MEMORY = 39;

struct memblockinfo {
    objectheaderinfo header;  // type OBJECT_MEMORY
    memblockinfo *next;
    int32_t size;  // bytes; 0 means unknown, and then offsets are not checked
    uint8_t *data;
    int32_t foreign;  // 1: the data belong to someone else and are never freed here
    // A block over a virtual string file follows the file: FindMemBlock takes its data and length anew,
    // since the file may grow into a new buffer or be undefined while the block lives.
    memfileinfo *virtualfile;  // NULL for other blocks
    char *virtualname;         // the ":::chunkS" name the file was found by
    int32_t readonly;          // 1 over a file that shares a script string: it must not change
};

// Registers the 15 commands as globals into the table on the stack and under "memblock", the byte-order
// constants, and the block list. 0 or ERR_MEM.
int InitMemBlockLibrary(vmstateinfo *vm);
// Shut-down: frees every block, its data unless foreign, and its object data.
void FreeAllMemBlocks(vmstateinfo *vm);

// The block of id with its data and size current: ERR_FINDMEMBLK (the number in the error slot) for a
// numeric id, ERR_FINDARRAY for an automatic one. A block over a virtual string file that was undefined
// gives ERR_WRONGUSAGE, one over an empty file ERR_MEMRANGE (a size of 0 would mean "unchecked").
int FindMemBlock(const qvidinfo *id, memblockinfo **out);

// ---- Open files for ReadMem and WriteMem, which belong to the dos library ----
enum : int32_t {
    MEMFILE_MODE_READWRITE = 1004,
    MEMFILE_MODE_READ = 1005,
    MEMFILE_MODE_WRITE = 1006,
};
struct memblockfileinfo {
    streaminfo *stream;
    int32_t mode;        // one of the MEMFILE_MODE_ values the file was opened with
    int32_t unbuffered;  // the dos library's I/O mode: 1 uses the stream layer's unbuffered transfers
};
// Finds the open file of id: 0, or ERR_FINDFILE (the number in the error slot) / ERR_FINDARRAY.
using memblockfilefunc = int (*)(const qvidinfo *id, memblockfileinfo *out);
// The dos library installs its lookup; NULL restores the default, which knows no open files.
void SetMemBlockFileLookup(memblockfilefunc lookup);

}  // namespace qv

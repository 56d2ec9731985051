// Loading chunks: the byte format of precompiled functions, the input stream that feeds the loader block by
// block from a reader callback, and the loader with its checks. Chunk writers (the assembler, the VM's own
// function dumps) take the header constants from here, so that what they write is what the loader reads.
//
// A chunk is a 21-byte header and one function record, the main function, with the records of its nested
// functions inside it. Every malformed chunk fails with an error code; none can make the loader read outside
// the data or allocate much more than the data backs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

struct protoinfo;

// Header: the signature, then the format bytes, then the test number (8 bytes).
inline constexpr uint8_t CHUNK_SIGNATURE[4] = {0x1B, 'Q', 'V', 'B'};
// Byte order (1 little-endian; anything else big-endian), sizes of an int, a size field, an instruction,
// the widths of the op, A, B and C fields, and the size of a number, as the player writes them.
inline constexpr uint8_t CHUNK_FORMAT[9] = {1, 4, 8, 4, 6, 8, 9, 9, 8};
inline constexpr double CHUNK_TESTNUMBER = 3.14159265358979323846e7;
inline constexpr int CHUNK_HEADER_SIZE = 21;
static_assert(sizeof CHUNK_SIGNATURE + sizeof CHUNK_FORMAT + 8 == CHUNK_HEADER_SIZE);

// Type tags of constants in a function record.
inline constexpr uint8_t CHUNK_NIL = 0, CHUNK_NUMBER = 3, CHUNK_STRING = 4;

// Functions nest at most this deep in a chunk (the main function is level 1).
inline constexpr int CHUNK_MAXNESTING = 200;

// Returns the next block of the chunk with its size in *size; NULL or a size of 0 ends the data. Called
// without a VM: it must not use one.
using chunkreaderfunc = const char *(*)(vmstateinfo *vm, void *data, size_t *size);

inline constexpr uint64_t CHUNK_SIZE_UNKNOWN = UINT64_MAX;

// A whole chunk in memory, served as one block.
struct chunkmemoryinfo {
    const char *bytes;
    size_t size;
};

// The input stream. Not to be copied once initialised (a memory stream points into itself).
struct chunkreaderinfo {
    size_t left;           // bytes left in the current block
    const char *position;  // read position in the current block
    chunkreaderfunc reader;
    void *data;
    const char *name;        // chunk name
    const char *blockstart;  // start of the current block
    uint64_t fetched;        // bytes of all blocks received so far
    uint64_t total;          // bytes the reader delivers at most, or CHUNK_SIZE_UNKNOWN
    chunkmemoryinfo memory;  // InitMemoryReader's block
};

// A stream without bytes yet, of unknown size.
void InitReader(chunkreaderinfo *z, chunkreaderfunc reader, void *data, const char *name);
// A stream over size bytes in memory (which must stay valid while it is read); its size is known, so the
// loader rejects counts that the bytes left cannot hold before it allocates anything for them.
void InitMemoryReader(chunkreaderinfo *z, const void *bytes, size_t size, const char *name);
// Asks the reader for the next block; its first byte (consumed), or -1 at the end of the data.
int FillReader(chunkreaderinfo *z);
// The next byte without consuming it, or -1 at the end of the data.
int PeekReader(chunkreaderinfo *z);
// Copies n bytes across blocks; returns the number of bytes it could not read (0 = all).
size_t ReadReaderBytes(chunkreaderinfo *z, void *buffer, size_t n);
// Bytes the stream can still deliver at most; CHUNK_SIZE_UNKNOWN when its size is not known.
uint64_t ReaderBytesLeft(const chunkreaderinfo *z);

// The VM's scratch buffer grown to at least n bytes (and at least 32), its contents kept. Raises ERR_MEM.
char *GrowScratchBuffer(vmstateinfo *vm, size_t n);

// Reads a chunk: the header with every check, then the main function record and, depth first, the records
// nested in it. Raises ERR_UNEXPECTEDEOF, ERR_VMMISMATCH, ERR_BADINTEGER, ERR_BADUPVALUES, ERR_BADCONSTANT,
// ERR_BADBYTECODE, ERR_BADSIGNATURE, ERR_UNKNUMFMT or ERR_MEM; a partly built prototype is left to the
// collector. Beyond the format's own checks it refuses (ERR_BADBYTECODE) functions nested deeper than
// CHUNK_MAXNESTING and locals without a name, and (ERR_BADUPVALUES) upvalue name records without a name.
// Makes no collector check, so the new prototypes need no anchor until the caller stores them. A function
// without a source (and none to inherit) keeps a NULL source.
protoinfo *UndumpChunk(vmstateinfo *vm, chunkreaderinfo *z);

// Loads a chunk in protected mode and pushes its main function, a script closure without upvalues over the
// thread's globals; then frees the scratch buffer. 0, or the error code (nothing pushed). There is no
// compiler: text that is not a chunk fails the signature check like any other bad chunk.
int LoadProtected(vmstateinfo *vm, chunkreaderinfo *z, int precompiled);

}  // namespace qv

// Packed files: a four-byte magic ("QVPK" for packed files, "PLPK" for linked plug-ins, "QVZ" and a zero
// byte for applet containers), four reserved zero bytes, then one zlib stream to its end.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct streaminfo;

constexpr size_t PACKEDHEADER_SIZE = 8;

// Unpacks the container at start in the file source, or at the position of the open stream srcstream
// (source then only names it in messages), into the file dest or into the memory block of blocksize
// bytes (dest NULL). A full block ends the unpacking with success, so that the head of a container can be
// read alone. Out (either may be NULL): *unpacked, the bytes produced (the destination file's length, or
// what the block received); *consumed, the container's bytes read (header included). 0 or an error code:
// ERR_PAKFORMAT when the magic differs (nothing is written then), ERR_ZLIBDATA when the stream is damaged
// or cut short.
int DecompressPackedFile(const char magic[4], const char *source, streaminfo *srcstream, int64_t start,
                         const char *dest, void *block, size_t blocksize, int64_t *unpacked,
                         int64_t *consumed);

// Packs the file source into a container written to the file dest or, when deststream is given, at its
// position. *packed (may be NULL) is the container's length, header included. 0 or an error code.
int CompressPackedFile(const char magic[4], const char *source, const char *dest, streaminfo *deststream,
                       int64_t *packed);

// The error code of a zlib result.
int MapZlibError(int zresult);

}  // namespace qv

/*
 * Packs and unpacks containers by pumping data through zlib in fixed-size blocks. Both public
 * functions fill a packjobinfo through StartJob, open the streams the caller did not supply, and
 * handle the header before Inflate or Deflate runs the loop. From StartJob on, each return goes
 * through EndJob, which frees the buffers, closes only the streams opened here and decides whether
 * a new destination file replaces the old one. Lengths taken from the destination's position must
 * therefore be read before EndJob is called.
 */
#include "system/dos/packedfile.h"

#include <zlib.h>

#include <cstring>

#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// This is the size of both buffers, so it bounds each read and each zlib output step.
constexpr uint32_t BLOCK = 16384;

// The two working buffers of either direction, and the streams opened here, released in one place.
struct packjobinfo {
    uint8_t *in;
    uint8_t *out;
    streaminfo *source;
    streaminfo *dest;
    // The owns flags are set only after a successful open here. A stream passed in by the caller
    // stays open after EndJob.
    bool ownssource;
    bool ownsdest;
};

// Clearing the job first lets EndJob run after a failed allocation, as it then finds no stream to
// close.
int StartJob(packjobinfo *job) {
    std::memset(job, 0, sizeof *job);
    job->in = static_cast<uint8_t *>(AllocateMemory(BLOCK, 0));
    job->out = static_cast<uint8_t *>(AllocateMemory(BLOCK, 0));
    return job->in && job->out ? 0 : ERR_MEM;
}

// A destination opened here replaces its file only when the job succeeded; a failed one keeps the old file.
// A file that cannot take its place at the close (its last bytes not written) fails the job.
int EndJob(packjobinfo *job, int result) {
    if (job->ownsdest) {
        // This is worked out before the close, because the stream must not be looked at
        // afterwards. A false result from closing an adapter or memory file does not fail the job.
        bool osfile = !job->dest->adapter && !job->dest->memfile;
        if (result)
            DiscardFileStream(job->dest);
        else if (!CloseFileStream(job->dest) && osfile)
            result = ERR_WRITE;
    }
    if (job->ownssource) CloseFileStream(job->source);
    FreeMemory(job->in);
    FreeMemory(job->out);
    return result;
}

streaminfo *OpenNamed(const char *name, uint32_t flags) {
    streaminfo *s = OpenFileStream(name, flags, nullptr);
    if (!s) SetErrorString(name);
    return s;
}

// Hands one inflated block to the destination: the file, the memory block (*full once it is), or nowhere.
int StoreBlock(packjobinfo *job, const uint8_t *data, uint32_t n, uint8_t *block, size_t blocksize,
               size_t *stored, bool *full) {
    if (job->dest) return WriteStreamBytes(job->dest, data, n) == n ? 0 : ERR_WRITE;
    if (block) {
        // Only what still fits is copied and the rest is dropped: with blocksize 100 and 90
        // stored, 10 bytes of a larger piece are taken and *full is set.
        size_t take = blocksize - *stored < n ? blocksize - *stored : n;
        std::memcpy(block + *stored, data, take);
        *stored += take;
        *full = *stored == blocksize;
    } else {
        *stored += n;
    }
    return 0;
}

// Reads the next block of input; ERR_READ when it comes back short before the end of the source.
int ReadBlock(packjobinfo *job, uint32_t *n, bool *end) {
    *n = ReadStreamBytes(job->source, job->in, BLOCK);
    *end = IsStreamEof(job->source);
    return *n < BLOCK && !*end ? ERR_READ : 0;
}

// Runs two loops: the outer one reads input, the inner one calls inflate until it leaves room in
// the output. *consumed counts the bytes inflate took, not those read, since the source may have
// been read past the end of the zlib stream.
int Inflate(packjobinfo *job, uint8_t *block, size_t blocksize, size_t *stored, int64_t *consumed) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    int zr = inflateInit(&z);
    if (zr != Z_OK) return MapZlibError(zr);
    int result = 0;
    bool full = false;
    do {
        uint32_t n;
        bool end;
        if ((result = ReadBlock(job, &n, &end)) != 0) break;
        // This leaves zr short of Z_STREAM_END, which the test after the loops turns into
        // ERR_ZLIBDATA.
        if (n == 0) break;  // the data ended before the zlib stream did
        z.next_in = job->in;
        z.avail_in = n;
        do {
            z.next_out = job->out;
            z.avail_out = BLOCK;
            zr = inflate(&z, Z_NO_FLUSH);
            // No preset dictionary is ever supplied, so a stream asking for one cannot be unpacked
            // and counts as damaged.
            if (zr == Z_NEED_DICT) zr = Z_DATA_ERROR;
            // Z_BUF_ERROR is left out because it is harmless here: when output filled up just as
            // the input ran out, the extra call has nothing to do, and the outer loop reads on.
            if (zr == Z_DATA_ERROR || zr == Z_MEM_ERROR || zr == Z_STREAM_ERROR) {
                result = MapZlibError(zr);
                break;
            }
            result = StoreBlock(job, job->out, BLOCK - z.avail_out, block, blocksize, stored, &full);
        } while (!result && !full && z.avail_out == 0);
    } while (!result && !full && zr != Z_STREAM_END);
    *consumed = static_cast<int64_t>(z.total_in) + static_cast<int64_t>(PACKEDHEADER_SIZE);
    inflateEnd(&z);
    // A full block ends the work before Z_STREAM_END and is still a success.
    if (!result && !full && zr != Z_STREAM_END) result = ERR_ZLIBDATA;
    return result;
}

int Deflate(packjobinfo *job) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    int zr = deflateInit(&z, Z_DEFAULT_COMPRESSION);
    if (zr != Z_OK) return MapZlibError(zr);
    int result = 0;
    int flush;
    do {
        uint32_t n;
        bool end;
        if ((result = ReadBlock(job, &n, &end)) != 0) break;
        // The last block may hold no bytes; Z_FINISH is still needed then, as it writes the end of
        // the zlib stream. An empty source thus gives a valid container.
        flush = end ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = job->in;
        z.avail_in = n;
        do {
            z.next_out = job->out;
            z.avail_out = BLOCK;
            zr = deflate(&z, flush);
            if (zr == Z_STREAM_ERROR) {
                result = MapZlibError(zr);
                break;
            }
            uint32_t have = BLOCK - z.avail_out;
            // A completely filled output buffer may mean that more is pending, so deflate is
            // called again until it leaves room.
            if (WriteStreamBytes(job->dest, job->out, have) != have) result = ERR_WRITE;
        } while (!result && z.avail_out == 0);
    } while (!result && flush != Z_FINISH);
    deflateEnd(&z);
    return result;
}

}  // namespace

int MapZlibError(int zresult) {
    switch (zresult) {
        case Z_OK:
        case Z_STREAM_END:
            return 0;
        case Z_VERSION_ERROR:
            return ERR_ZLIBVERSION;
        case Z_BUF_ERROR:
            return ERR_UNKNOWN;
        case Z_MEM_ERROR:
            return ERR_MEM;
        case Z_DATA_ERROR:
        case Z_NEED_DICT:
            return ERR_ZLIBDATA;
        case Z_STREAM_ERROR:
            return ERR_ZLIBSTREAM;
        case Z_ERRNO:
            return ERR_ZLIBIO;
        default:
            return ERR_UNKNOWN;
    }
}

int DecompressPackedFile(const char magic[4], const char *source, streaminfo *srcstream, int64_t start,
                         const char *dest, void *block, size_t blocksize, int64_t *unpacked,
                         int64_t *consumed) {
    // The results are cleared first, so that an early failure reports 0.
    if (unpacked) *unpacked = 0;
    if (consumed) *consumed = 0;
    packjobinfo job;
    if (int error = StartJob(&job)) return EndJob(&job, error);
    job.source = srcstream;
    if (!job.source) {
        job.source = OpenNamed(source, STREAM_READ | STREAM_ADAPTERS | STREAM_SEEKEMULATION);
        if (!job.source) return EndJob(&job, ERR_READFILE);
        job.ownssource = true;
        // Only a source opened here is moved to start; a caller's stream is read from where it
        // stands.
        if (SeekFileStream(job.source, start, 1) < 0) return EndJob(&job, ERR_SEEKFILE);
    }
    uint8_t header[PACKEDHEADER_SIZE];
    if (ReadStreamBytes(job.source, header, 4) != 4) return EndJob(&job, ERR_READ);
    if (std::memcmp(header, magic, 4) != 0) return EndJob(&job, ERR_PAKFORMAT);
    // The reserved bytes are read rather than sought over, so that streams that cannot seek work too.
    if (ReadStreamBytes(job.source, header + 4, 4) != 4) return EndJob(&job, ERR_ZLIBDATA);
    // The destination is opened only after the header has passed, so a wrong magic leaves an
    // existing file untouched. When block is given, dest is ignored.
    if (dest && !block) {
        job.dest = OpenNamed(dest, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS);
        if (!job.dest) return EndJob(&job, ERR_WRITEFILE);
        job.ownsdest = true;
    }
    size_t stored = 0;
    int64_t used = 0;
    int result = Inflate(&job, static_cast<uint8_t *>(block), blocksize, &stored, &used);
    if (consumed) *consumed = used;
    // With a destination file its position gives the length, so this must come before EndJob
    // closes it. It is also set when unpacking failed part way.
    if (unpacked) *unpacked = job.dest ? SeekFileStream(job.dest, 0, 0) : static_cast<int64_t>(stored);
    return EndJob(&job, result);
}

int CompressPackedFile(const char magic[4], const char *source, const char *dest, streaminfo *deststream,
                       int64_t *packed) {
    if (packed) *packed = 0;
    packjobinfo job;
    if (int error = StartJob(&job)) return EndJob(&job, error);
    job.source = OpenNamed(source, STREAM_READ | STREAM_ADAPTERS);
    if (!job.source) return EndJob(&job, ERR_READFILE);
    job.ownssource = true;
    job.dest = deststream;
    if (!job.dest) {
        job.dest = OpenNamed(dest, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS);
        if (!job.dest) return EndJob(&job, ERR_WRITEFILE);
        job.ownsdest = true;
    }
    // A caller's stream may already hold data: a container from position 1000 to 1500 is reported
    // as 500 bytes.
    int64_t begin = SeekFileStream(job.dest, 0, 0);
    // The zero fill supplies the four reserved bytes after the magic.
    uint8_t header[PACKEDHEADER_SIZE] = {};
    std::memcpy(header, magic, 4);
    if (WriteStreamBytes(job.dest, header, sizeof header) != sizeof header) return EndJob(&job, ERR_WRITE);
    int result = Deflate(&job);
    if (!result && packed) *packed = SeekFileStream(job.dest, 0, 0) - begin;
    return EndJob(&job, result);
}

}  // namespace qv

/*
 * Adapts open streams of the stream layer to the codecs' operation table, so that a codec reads
 * and writes files through the same calls as memory. Two tables differ only in their close entry,
 * and the choice between them records who owns the stream. Files opened by name always get the
 * owning table.
 */
#include "graphics/codecs/codecfile.h"

#include "graphics/codecs/picturelimit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

streaminfo *Stream(void *handle) {
    return static_cast<streaminfo *>(handle);
}

int StreamRead(void *handle, void *buffer, int count) {
    return int(ReadStreamBytes(Stream(handle), buffer, uint32_t(count)));
}

int StreamWrite(void *handle, const void *buffer, int count) {
    return int(WriteStreamBytes(Stream(handle), buffer, uint32_t(count)));
}

int64_t StreamSeek(void *handle, int64_t offset, int mode) {
    return SeekFileStream(Stream(handle), offset, mode);
}

int64_t StreamSize(void *handle) {
    return GetStreamSize(Stream(handle));
}

// The stream layer's close gives 0 when buffered data could not be written out.
int StreamClose(void *handle) {
    return CloseFileStream(Stream(handle)) == 0 ? ERR_WRITE : 0;
}

// Closing a borrowed stream frees only the codecstream record; the streaminfo stays open for its
// owner.
int StreamKeep(void *) {
    return 0;
}

// The address of this table is also the ownership mark that DiscardCodecStream compares.
constexpr codecstreamops OwningOps = {StreamRead, StreamWrite, StreamSeek, StreamSize, StreamClose};
constexpr codecstreamops BorrowingOps = {StreamRead, StreamWrite, StreamSeek, StreamSize, StreamKeep};

}  // namespace

codecstream *WrapCodecStream(streaminfo *stream, int owns) {
    auto *s = static_cast<codecstream *>(AllocateMemory(sizeof(codecstream), 1));
    if (!s) {
        if (owns) CloseFileStream(stream);
        return nullptr;
    }
    s->ops = owns ? &OwningOps : &BorrowingOps;
    s->handle = stream;
    return s;
}

int DiscardCodecStream(codecstream *s) {
    // Null, borrowed and memory streams take the ordinary close.
    if (!s || s->ops != &OwningOps) return CloseCodecStream(s);
    DiscardFileStream(Stream(s->handle));
    FreeMemory(s);
    return 0;
}

codecstream *OpenCodecFile(const char *name, uint32_t flags, const char *adapters) {
    streaminfo *stream = OpenFileStream(name, flags, adapters);
    // No cleanup is needed here: WrapCodecStream closes an owned stream itself when it fails.
    return stream ? WrapCodecStream(stream, 1) : nullptr;
}

int CreatePictureFile(const char *name, int32_t width, int32_t height, codecstream **stream) {
    // Checked before opening, so a refused size never touches an existing file.
    int error = CheckSavedPictureSize(width, height);
    if (error) return error;
    *stream = OpenCodecFile(name, STREAM_WRITE | STREAM_REPLACE | STREAM_ADAPTERS, nullptr);
    if (*stream) return 0;
    SetErrorString(name);
    return ERR_WRITEFILE;
}

}  // namespace qv

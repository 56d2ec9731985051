// Whole-file services over streams: copying a file, loading one into memory, temporary look-alikes.
#include <cstring>

#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "system/os/tempfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t BLOCK = 16384;
constexpr uint32_t LOADSTEP = 1u << 30;  // largest single read of a whole-file load

// The source of a whole-file operation: the given stream rewound, or the named file opened here.
streaminfo *OpenSource(const char *name, uint32_t flags, const char *adapters, streaminfo *given) {
    if (given) {
        SeekFileStream(given, 0, 1);
        return given;
    }
    streaminfo *s = OpenFileStream(name, flags, adapters);
    if (!s) SetErrorString(name);
    return s;
}

int CopyBlocks(streaminfo *in, streaminfo *out, uint8_t *buffer) {
    int64_t size = GetStreamSize(in);
    for (int64_t copied = 0;;) {
        uint32_t block = BLOCK;
        if (size >= 0) {
            if (size - copied < BLOCK) block = static_cast<uint32_t>(size - copied);
            if (block == 0) return 0;
        }
        uint32_t n = ReadStreamBytes(in, buffer, block);
        bool last = false;
        if (n < block) {
            if (size >= 0 || !IsStreamEof(in)) return ERR_READ;
            last = true;
        }
        if (n > 0 && WriteStreamBytes(out, buffer, n) != n) return ERR_WRITE;
        copied += n;
        if (last) return 0;
    }
}

// Reads a stream of unknown size to its end into a buffer that grows as it fills.
int ReadUnsized(streaminfo *s, uint8_t **data, size_t *used) {
    size_t capacity = 0;
    *data = nullptr;
    *used = 0;
    for (;;) {
        if (capacity - *used < BLOCK) {
            // Doubling keeps the copying linear in the file's length.
            size_t grown = capacity < BLOCK ? 4 * BLOCK : 2 * capacity;
            auto *bigger = static_cast<uint8_t *>(AllocateMemory(grown, 0));
            if (!bigger) return ERR_MEM;
            if (*used) std::memcpy(bigger, *data, *used);
            FreeMemory(*data);
            *data = bigger;
            capacity = grown;
        }
        uint32_t n = ReadStreamBytes(s, *data + *used, BLOCK);
        *used += n;
        if (n < BLOCK) return IsStreamEof(s) ? 0 : ERR_READ;
    }
}

int LoadStream(streaminfo *s, size_t extra, void **buffer, int64_t *size) {
    int64_t known = GetStreamSize(s);
    uint8_t *grown = nullptr;
    size_t used = 0;
    if (known < 0) {
        int error = ReadUnsized(s, &grown, &used);
        if (error) {
            FreeMemory(grown);
            return error;
        }
    } else {
        if (static_cast<uint64_t>(known) > SIZE_MAX - extra - 1) return ERR_MEM;
        used = static_cast<size_t>(known);
    }
    // At least one byte, so that an empty file loads as an empty buffer rather than failing.
    auto *data = static_cast<uint8_t *>(AllocateMemory(used + extra > 0 ? used + extra : 1, 0));
    if (!data) {
        FreeMemory(grown);
        return ERR_MEM;
    }
    if (grown) {
        std::memcpy(data, grown, used);
        FreeMemory(grown);
    } else {
        for (size_t done = 0; done < used;) {
            uint32_t n = used - done < LOADSTEP ? static_cast<uint32_t>(used - done) : LOADSTEP;
            if (ReadStreamBytes(s, data + done, n) != n) {
                FreeMemory(data);
                return ERR_READ;
            }
            done += n;
        }
    }
    *buffer = data;
    *size = static_cast<int64_t>(used);
    return 0;
}

}  // namespace

int CopyStreamToFile(const char *name, const char *adapters, const char *dest, streaminfo *source) {
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(BLOCK, 0));
    if (!buffer) return ERR_MEM;
    streaminfo *in = OpenSource(name, STREAM_READ | STREAM_ADAPTERS, adapters, source);
    if (!in) {
        FreeMemory(buffer);
        return ERR_READFILE;
    }
    int result = ERR_WRITEFILE;
    // The copy replaces the destination only once it is whole, so a failed copy (or a file copied onto
    // itself, read while it is written) keeps the old file.
    if (streaminfo *out = OpenFileStream(dest, STREAM_WRITE | STREAM_REPLACE, nullptr)) {
        result = CopyBlocks(in, out, buffer);
        if (result)
            DiscardFileStream(out);
        else if (!CloseFileStream(out))
            result = ERR_WRITE;
    } else {
        SetErrorString(dest);
    }
    if (in != source) CloseFileStream(in);
    FreeMemory(buffer);
    return result;
}

int LoadFileToMemory(const char *name, const char *adapters, streaminfo *stream, int useadapters,
                     size_t extra, void **buffer, int64_t *size) {
    uint32_t flags = useadapters ? STREAM_READ | STREAM_ADAPTERS : STREAM_READ;
    streaminfo *s = OpenSource(name, flags, adapters, stream);
    if (!s) return ERR_READFILE;
    int result = LoadStream(s, extra, buffer, size);
    if (s != stream) CloseFileStream(s);
    return result;
}

int MakeTempFileNameLike(char *buffer, size_t size, const char *model) {
    char extension[256] = "";
    if (IsChunkFileName(model)) {
        if (!ParseChunkFileName(model, nullptr, nullptr, nullptr, 0, nullptr, 0, extension, sizeof extension,
                                nullptr))
            extension[0] = 0;
    } else {
        const char *dot = nullptr;
        for (const char *p = model; *p; p++) {
            if (*p == '.')
                dot = p;
            else if (*p == '/' || *p == '\\')
                dot = nullptr;
        }
        if (dot && std::strlen(dot) < sizeof extension) std::strcpy(extension, dot);
    }
    return CreateTempFileWithSuffix(buffer, size, extension);
}

}  // namespace qv

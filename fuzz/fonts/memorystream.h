// The fuzz input as a read stream (desc must outlive it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/streams/stream.h"

inline qv::streaminfo *OpenInputStream(const uint8_t *data, size_t size, qv::memfiledescinfo *desc) {
    qv::MakeMemoryFileName(desc, data, size);
    return qv::OpenFileStream(reinterpret_cast<const char *>(desc), qv::STREAM_READ, nullptr);
}

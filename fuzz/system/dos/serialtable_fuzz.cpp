// Serialised table and function files are outside input: whatever the bytes, reading ends with a table
// or function and the stack one value higher, or with an error code and the stack as it was; a table read
// is written again, and its counted size matches the bytes written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "system/dos/serialise.h"
#include "system/streams/stream.h"

namespace {

qv::streaminfo *OpenMemory(qv::memfiledescinfo *desc, const uint8_t *data, size_t size) {
    qv::MakeMemoryFileName(desc, data, size);
    qv::streaminfo *s = qv::OpenFileStream(reinterpret_cast<const char *>(desc), qv::STREAM_READ, nullptr);
    if (!s) abort();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static qv::vmstateinfo *vm = qv::OpenVm();
    qv::SetStackTop(vm, 0);
    qv::memfiledescinfo desc;
    qv::streaminfo *s = OpenMemory(&desc, data, size);
    int code = qv::ReadTableFile(vm, s);
    qv::CloseFileStream(s);
    if (qv::GetStackTop(vm) != (code == 0 ? 1 : 0)) abort();
    if (code == 0) {
        if (qv::GetValueType(vm, 1) != qv::VT_TABLE) abort();
        std::string bytes;
        qv::serialoutinfo memory = {nullptr, &bytes, 0};
        qv::serialoutinfo counter = {nullptr, nullptr, 0};
        int written = qv::WriteTableItems(vm, 1, &memory);
        if (qv::WriteTableItems(vm, 1, &counter) != written) abort();
        if (written == 0 && (counter.count != bytes.size() || memory.count != bytes.size())) abort();
        qv::serialininfo in = {nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
        if (written == 0 && qv::ReadTableItems(vm, &in, 0) != 0) abort();
    }
    qv::SetStackTop(vm, 0);
    s = OpenMemory(&desc, data, size);
    code = qv::ReadFunctionFile(vm, s);
    qv::CloseFileStream(s);
    if (qv::GetStackTop(vm) != (code == 0 ? 1 : 0)) abort();
    qv::SetStackTop(vm, 0);
    return 0;
}

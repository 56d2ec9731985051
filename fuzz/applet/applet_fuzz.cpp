// Applets are outside input: whatever the bytes, the section reader ends with an error code or with records
// the file backs, without reading outside the file, allocating what the file cannot back, or leaking; and
// the labels it registered are checked against the main function before anything could jump to them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "applet/applet.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/streams/stream.h"

namespace {

bool Known(int code) {
    switch (code) {
        case 0:
        case qv::ERR_MEM:
        case qv::ERR_READ:
        case qv::ERR_UNEXPECTEDEOF:
        case qv::ERR_UNKNOWNSEC:
        case qv::ERR_FILEFORMAT:
        case qv::ERR_APPLETVERSION:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::vmstateinfo *vm = qv::OpenVm();
    if (!vm) return 0;
    static qv::clargsinfo clargs;
    static qv::appletinfo applet;
    std::memset(&clargs, 0, sizeof clargs);
    std::memset(&applet, 0, sizeof applet);
    std::strcpy(clargs.appletpath, "fuzz.qva");
    qv::ResetAppletRun();
    qv::AppletRun.nochdir = 1;

    qv::memfiledescinfo desc;
    qv::MakeMemoryFileName(&desc, data, size);
    qv::streaminfo *stream =
        qv::OpenFileStream(reinterpret_cast<const char *>(&desc), qv::STREAM_READ, nullptr);
    if (!stream) abort();
    // The magic is the container's business: the sections start after any four bytes.
    qv::SeekFileStream(stream, size < 4 ? static_cast<int64_t>(size) : 4, 1);
    int code = qv::ReadAppletSections(vm, &clargs, &applet, stream, 0, "fuzz.qva");
    qv::CloseFileStream(stream);
    if (!Known(code)) abort();
    if (code == 0) {
        if (applet.bytecodesize < 0 || static_cast<size_t>(applet.bytecodesize) > size) abort();
        int top = qv::GetStackTop(vm);
        code = qv::LoadAppletBytecode(vm, &applet, "=fuzz");
        if (qv::GetStackTop(vm) != top + (code == 0 ? 1 : 0)) abort();
    }
    qv::FreeAppletContents(&applet);
    qv::FreeApplicationIcons();
    qv::CloseVm(vm);
    return 0;
}

// A hostile server answering DownloadFile and UploadFile: HTTP status lines, headers, chunked bodies and
// locations (parsed again on redirects), and FTP replies (multi-line, passive, 150 sizes). A network
// adapter serves each connection the client opens the next piece of the input (pieces are separated by
// the bytes FF FE); what the client sends is swallowed. The first byte picks the command and scheme.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "net/networklib.h"

namespace {

struct served {
    std::string bytes;
    size_t at = 0;
};

std::vector<std::string> Pieces;
size_t NextPiece = 0;

void *FuzzOpen(const char *, int32_t, const qv::plugintagitem *) {
    if (NextPiece >= Pieces.size()) return nullptr;
    return new served{Pieces[NextPiece++], 0};
}
void FuzzClose(void *handle) {
    delete static_cast<served *>(handle);
}
int32_t FuzzInfo(void *, const qv::plugintagitem *tags) {
    if (tags[0].tag == 1 || tags[0].tag == 3)
        std::strcpy(reinterpret_cast<char *>(tags[0].value), "127.0.0.1");
    return 0;
}
int32_t FuzzReceive(void *handle, void *data, int32_t size, int32_t *count, const qv::plugintagitem *) {
    auto *s = static_cast<served *>(handle);
    *count = 0;
    if (s->at >= s->bytes.size()) return qv::ERR_RECVCLOSED;
    // Pieces of up to 7 bytes: lines and bodies arrive cut.
    size_t n = std::min<size_t>({static_cast<size_t>(size), s->bytes.size() - s->at, 1 + s->at % 7});
    std::memcpy(data, s->bytes.data() + s->at, n);
    s->at += n;
    *count = static_cast<int32_t>(n);
    return 0;
}
int32_t FuzzSend(void *, const void *, int32_t size, int32_t *count, const qv::plugintagitem *) {
    *count = size;
    return 0;
}

qv::vmstateinfo *Start() {
    static qv::plugininfo adapter{};
    adapter.name = adapter.modulename = "fuzz";
    adapter.OpenConnection = reinterpret_cast<void *>(FuzzOpen);
    adapter.CloseConnection = reinterpret_cast<void *>(FuzzClose);
    adapter.GetConnectionInfo = reinterpret_cast<void *>(FuzzInfo);
    adapter.ReceiveData = reinterpret_cast<void *>(FuzzReceive);
    adapter.SendData = reinterpret_cast<void *>(FuzzSend);
    qv::AppendPluginNode(qv::GetLoaderList(qv::PLUGINCAPS_NETWORKADAPTER), &adapter);
    qv::InstallCommandHost();
    qv::vmstateinfo *vm = qv::OpenVm();
    qv::PushStackValue(vm, qv::VM_GLOBALS_INDEX);
    qv::InitNetworkLibrary(vm);
    qv::SetStackTop(vm, 0);
    return vm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static qv::vmstateinfo *vm = Start();
    if (size < 1) return 0;
    static const char *const Commands[][2] = {
        {"downloadfile", "http://h/p"}, {"downloadfile", "ftp://h/p"}, {"uploadfile", "ftp://h/p"},
        {"uploadfile", "http://h/p"},   {"downloadfile", "http://h"},
    };
    const auto &command = Commands[data[0] % 5];
    std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);
    Pieces.clear();
    NextPiece = 0;
    for (size_t start = 0;;) {
        size_t split = input.find("\xff\xfe", start);
        Pieces.push_back(input.substr(start, split == std::string::npos ? std::string::npos : split - start));
        if (split == std::string::npos) break;
        start = split + 2;
    }
    qv::SetStackTop(vm, 0);
    qv::PushString(vm, command[0]);
    qv::GetTableValue(vm, qv::VM_GLOBALS_INDEX);
    qv::PushString(vm, command[1]);
    qv::PushNewTable(vm);
    qv::PushString(vm, "adapter");
    qv::PushString(vm, "fuzz");
    qv::SetTableValueRaw(vm, -3);
    if (std::strcmp(command[0], "uploadfile") == 0) {
        if (command[1][0] == 'f') {
            qv::PushString(vm, "data");
            qv::PushString(vm, "uploaded");
        } else {
            qv::PushString(vm, "formdata");
            qv::PushNewTable(vm);
            qv::PushNumber(vm, 0);
            qv::PushNewTable(vm);
            qv::PushString(vm, "name");
            qv::PushString(vm, "n");
            qv::SetTableValueRaw(vm, -3);
            qv::PushString(vm, "data");
            qv::PushString(vm, "abc");
            qv::SetTableValueRaw(vm, -3);
            qv::SetTableValueRaw(vm, -3);
        }
        qv::SetTableValueRaw(vm, -3);
    }
    int code = qv::CallProtected(vm, 2, -1, 0);
    // Success gives the data and its count (none for an FTP upload); a failure is an error code.
    if (code == 0 && qv::GetStackTop(vm) >= 2) {
        double count = qv::GetNumberValue(vm, 2);
        if (qv::GetValueType(vm, 1) != qv::VT_STRING) abort();
        // The silentfail form is a text and -1; otherwise the data is never longer than its count.
        if (count != -1 && (count < 0 || static_cast<double>(qv::GetStringLength(vm, 1)) > count)) abort();
    }
    qv::SetStackTop(vm, 0);
    return 0;
}

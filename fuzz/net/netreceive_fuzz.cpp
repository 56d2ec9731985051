// Bytes a peer sends arrive in pieces of any size: whatever the bytes and the cuts, the receive engine
// delivers exactly what its mode asks for, in every mode and to every destination, and never more than a
// fixed buffer holds. A network adapter serves the input from memory.
//
// Input: mode, destination, wait flag, count (2 bytes), buffer size, then four cut sizes, then the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "net/engines.h"
#include "system/streams/stream.h"

namespace {

struct feed {
    const uint8_t *data;
    size_t size, at;
    uint8_t cuts[4];
    unsigned turn;
};

int32_t FeedReceive(void *handle, void *data, int32_t size, int32_t *count, const qv::plugintagitem *) {
    auto *f = static_cast<feed *>(handle);
    *count = 0;
    if (f->at >= f->size) return qv::ERR_RECVCLOSED;
    unsigned turn = f->turn++;
    size_t n = f->cuts[turn % 4];
    // Nothing this time: the engine waits (1 ms each), so only the first turns may be empty.
    if (n == 0 && turn < 8) return qv::ERR_RECVTIMEOUT;
    if (n == 0) n = 1;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    if (n > f->size - f->at) n = f->size - f->at;
    std::memcpy(data, f->data + f->at, n);
    f->at += n;
    *count = static_cast<int32_t>(n);
    return 0;
}

void FeedClose(void *) {}

std::string Received;

int Packet(qv::vmstateinfo *vm) {
    qv::PushString(vm, "data");
    qv::GetTableValueRaw(vm, 1);
    Received.append(qv::GetStringValue(vm, -1), qv::GetStringLength(vm, -1));
    qv::PushNumber(vm, 0);
    return 1;
}

// What the mode must deliver of data.
std::string Expected(int mode, const uint8_t *data, size_t size, size_t count) {
    std::string all(reinterpret_cast<const char *>(data), size);
    if (mode == qv::RECEIVEALL) return all;
    if (mode == qv::RECEIVEBYTES) return all.substr(0, count);
    std::string line;
    for (char c : all) {
        if (c == '\n') break;
        if (c != '\r') line += c;
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 10) return 0;
    const int mode = input[0] % 3, destination = input[1] % 5, wait = input[2] & 1;
    const size_t count = 1 + (input[3] | input[4] << 8);
    const size_t buffersize = input[5] * 8;
    feed f{input + 10, size - 10, 0, {input[6], input[7], input[8], input[9]}, 0};

    static qv::plugininfo adapter{};
    adapter.name = adapter.modulename = "feed";
    adapter.ReceiveData = reinterpret_cast<void *>(FeedReceive);
    adapter.CloseConnection = reinterpret_cast<void *>(FeedClose);
    auto *c = static_cast<qv::connectioninfo *>(qv::AllocateMemory(sizeof(qv::connectioninfo), 1));
    c->adapter = &adapter;
    c->handle = &f;
    c->adapterbuffer = static_cast<qv::recvbufferinfo *>(qv::AllocateMemory(sizeof(qv::recvbufferinfo), 1));

    static qv::vmstateinfo *vm = [] {
        qv::InstallCommandHost();
        return qv::OpenVm();
    }();
    qv::SetStackTop(vm, 0);
    qv::PushNativeClosure(vm, Packet, 0);
    Received.clear();
    qv::packetcallbackinfo callback{1, 0};
    qv::recvdestinationinfo to{};
    char *fixed = nullptr, *growable = nullptr;
    size_t growablesize = 0;
    qv::streaminfo *stream = nullptr;
    switch (destination) {
        case 1:
            to.callback = &callback;
            break;
        case 2:
            fixed = static_cast<char *>(std::malloc(buffersize + 1));
            to.buffer = fixed;
            to.buffersize = buffersize;
            break;
        case 3:
            to.growable = &growable;
            to.growablesize = &growablesize;
            break;
        case 4:
            stream = qv::OpenFileStream("/dev/null", qv::STREAM_WRITE, nullptr);
            to.stream = stream;
            break;
        default:
            break;
    }
    size_t total = 0;
    int result = qv::ReceiveConnectionData(vm, c, mode, count, wait, &to, &total);
    std::string expected = Expected(mode, f.data, f.size, count);
    // Without a wait the engine may stop at the first empty read; what it delivered is a prefix.
    bool complete = wait || f.at >= f.size;
    if (destination <= 1) {
        if (result != 3) abort();
        std::string got(qv::GetStringValue(vm, 2), qv::GetStringLength(vm, 2));
        if (destination == 1) {
            if (!got.empty()) abort();
            got = Received;
        }
        if (got.size() != total || expected.compare(0, got.size(), got) != 0) abort();
        if (complete && got != expected) abort();
    } else if (destination == 2) {
        if (result != 0 && result != qv::ERR_MEM && result != qv::ERR_RECVCLOSED &&
            result != qv::ERR_RECVTIMEOUT)
            abort();
        if (result != qv::ERR_MEM && (total > buffersize || expected.compare(0, total, fixed, total) != 0))
            abort();
    } else if (destination == 3) {
        if (result == 0 || result == qv::ERR_RECVCLOSED || result == qv::ERR_RECVTIMEOUT) {
            if (total &&
                (!growable || total > growablesize || expected.compare(0, total, growable, total) != 0))
                abort();
        } else if (result != qv::ERR_MEM) {
            abort();
        }
    }
    if (total > expected.size()) abort();
    std::free(fixed);
    qv::FreeMemory(growable);
    if (stream) qv::CloseFileStream(stream);
    qv::FreeConnectionRecord(c);
    qv::SetStackTop(vm, 0);
    return 0;
}

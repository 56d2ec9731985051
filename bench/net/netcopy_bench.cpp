// 256 MiB over loopback through the send and receive engines (what SendData and ReceiveData run), beside
// the same bytes copied with plain send() and recv(). Each run sends 256 MiB to a peer thread that reads
// with recv(), then receives 256 MiB that the thread sends with send(). Prints ours / plain (target: 2).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "bench/net/loopback.h"
#include "kernel/command.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "net/connect.h"
#include "net/engines.h"

namespace {

// Both benchmarks build a connected socket pair, keep fds[0] on the benchmark's thread and hand
// fds[1] to a short-lived peer thread, one per direction. The sending phase is joined before the
// receiving phase starts, so the two directions never overlap. The same peer functions serve both
// benchmarks, which leaves the code driving fds[0] as the main difference. main runs them through
// a reporter and then asks it for the ratio.
constexpr size_t kBytes = size_t(256) << 20;

// A connected pair on loopback: [0] ours, [1] the peer's (blocking).
void LoopbackPair(int fds[2]) {
    sockaddr_in a;
    int listener = qv::netbench::ListenOnLoopback(&a, 1);
    fds[0] = socket(AF_INET, SOCK_STREAM, 0);
    // One thread can do both ends: the kernel completes the handshake into the listener's backlog,
    // so a blocking connect returns before accept is called.
    connect(fds[0], reinterpret_cast<sockaddr *>(&a), sizeof a);
    fds[1] = accept(listener, nullptr, nullptr);
    close(listener);
}

void PeerReceive(int fd) {
    std::vector<char> buffer(65536);
    size_t got = 0;
    while (got < kBytes) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        got += static_cast<size_t>(n);
    }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed connection into
// an error return instead of a SIGPIPE that would end the program.
void PeerSend(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void BM_Engines(benchmark::State &state) {
    using namespace qv;
    InstallCommandHost();
    vmstateinfo *vm = OpenVm();
    int fds[2];
    LoopbackPair(fds);
    socketinfo *s = nullptr;
    CreateStreamSocket(&s, 0);
    s->descriptor = fds[0];
    SetSocketNonBlocking(fds[0]);
    s->timeout = {0, 0, 0};
    connectioninfo c{};
    c.handle = s;
    std::string data(kBytes, 'n');
    for (auto _ : state) {
        // The reader has to run during the send: 256 MiB is far more than the socket buffers hold,
        // so the send needs someone draining the other end.
        std::thread reader(PeerReceive, fds[1]);
        size_t sent = 0;
        int code = 0;
        SendConnectionData(vm, &c, data.data(), data.size(), &sent, &code);
        reader.join();
        // std::cref keeps std::thread from copying the 256 MiB string inside the timed loop; data
        // outlives the thread, which is joined below.
        std::thread writer(PeerSend, fds[1], std::cref(data));
        recvdestinationinfo to{};
        size_t total = 0;
        ReceiveConnectionData(vm, &c, RECEIVEBYTES, kBytes, 1, &to, &total);
        SetStackTop(vm, 0);
        writer.join();
        if (sent != kBytes || total != kBytes) state.SkipWithError("short transfer");
    }
    // Each iteration moves the body once each way, so 512 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kBytes));
    close(fds[1]);
    // fds[0] is closed through the socketinfo that holds it, so only fds[1] is closed directly.
    CloseSocket(&s->descriptor);
    FreeMemory(s);
    CloseVm(vm);
}

void BM_PlainSockets(benchmark::State &state) {
    int fds[2];
    LoopbackPair(fds);
    std::string data(kBytes, 'n');
    for (auto _ : state) {
        std::thread reader(PeerReceive, fds[1]);
        PeerSend(fds[0], data);
        reader.join();
        std::thread writer(PeerSend, fds[1], std::cref(data));
        // A new string each time, as the script gets one.
        std::string in;
        std::vector<char> buffer(8192);
        // With an 8192-byte buffer this takes at least 32768 recv calls.
        while (in.size() < kBytes) {
            ssize_t n = recv(fds[0], buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            in.append(buffer.data(), static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(in.data());
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kBytes));
    close(fds[0]);
    close(fds[1]);
}

// Real time counts the waits on the peer thread, which this thread's CPU time would miss.
BENCHMARK(BM_Engines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSockets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Engines", "BM_PlainSockets");
    benchmark::Shutdown();
    return 0;
}

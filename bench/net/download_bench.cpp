// DownloadFile of a 256 MiB body from a loopback server into /dev/null (its "file" option), beside curl
// fetching the same URL into /dev/null in the same run; prints ours / curl (target: 2). BM_DownloadToString
// takes the body as a script string; prints its time over DownloadFile's (target: 1.5).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/graphics/ratioreporter.h"
#include "bench/net/loopback.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "net/networklib.h"

namespace {

constexpr size_t kBytes = size_t(256) << 20;

// Answers every request with the same 256 MiB body, one connection at a time.
class BodyServer {
  public:
    BodyServer() : body_(kBytes, 'd') {
        sockaddr_in a;
        fd_ = qv::netbench::ListenOnLoopback(&a, 4);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~BodyServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }

  private:
    void Serve() {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBytes) + "\r\n\r\n";
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char request[4096];
            recv(c, request, sizeof request, 0);  // the request head fits one read on loopback
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            size_t done = 0;
            while (done < body_.size()) {
                ssize_t n = send(c, body_.data() + done, body_.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            close(c);
        }
    }
    std::string body_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

BodyServer *Server;

// Downloads the body, into the file when one is named, else into a string.
void Download(benchmark::State &state, const char *file) {
    using namespace qv;
    InstallCommandHost();
    vmstateinfo *vm = OpenVm();
    PushStackValue(vm, VM_GLOBALS_INDEX);
    InitNetworkLibrary(vm);
    SetStackTop(vm, 0);
    std::string url = Server->URL();
    for (auto _ : state) {
        PushString(vm, "downloadfile");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, url.c_str());
        PushNewTable(vm);
        if (file) {
            PushString(vm, "file");
            PushString(vm, file);
            SetTableValueRaw(vm, -3);
        }
        if (CallProtected(vm, 2, 2, 0) != 0 || GetNumberValue(vm, -1) != static_cast<double>(kBytes))
            state.SkipWithError("download failed");
        SetStackTop(vm, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
    FreeNetworkLibrary(vm);
    CloseVm(vm);
}

void BM_DownloadFile(benchmark::State &state) {
    Download(state, "/dev/null");
}

void BM_DownloadToString(benchmark::State &state) {
    Download(state, nullptr);
}

void BM_Curl(benchmark::State &state) {
    std::string command = "curl -s -o /dev/null " + Server->URL();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadToString)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    BodyServer server;
    Server = &server;
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DownloadFile", "BM_Curl");
    reporter.PrintRatio("BM_DownloadToString", "BM_DownloadFile");
    benchmark::Shutdown();
    return 0;
}

// DownloadFile of a 256 MiB body from a loopback server into /dev/null (its "file" option), beside curl
// fetching the same URL into /dev/null in the same run; prints ours / curl (target: 1.2). BM_DownloadToString
// takes the body as a script string; prints its time over DownloadFile's (target: 1.1) and its peak memory
// over the body's size (target: 1.2). Times are the best of the runs, real and CPU (ours: the downloading
// thread's; curl: the process's), the server running on a thread of its own.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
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
std::map<std::string, double> BestCpu;
double PeakBytes = 0;  // the most that the process's resident memory grew by during a download to a string

void KeepBestCpu(const char *name, double seconds) {
    if (!BestCpu.count(name) || seconds < BestCpu[name]) BestCpu[name] = seconds;
}

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const char *key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(key), key) == 0 && line[std::strlen(key)] == ':')
            return std::atof(line.c_str() + std::strlen(key) + 1) * 1024;
    return 0;
}

// Starts the process's peak resident memory again from its present size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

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
        // The last body is freed first, so that the peak is this download's.
        SetCollectorThreshold(vm, 0);
        ResetPeak();
        double before = StatusBytes("VmRSS"), cpu = ThreadCpuSeconds();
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
        KeepBestCpu(file ? "BM_DownloadFile" : "BM_DownloadToString", ThreadCpuSeconds() - cpu);
        if (!file) PeakBytes = std::max(PeakBytes, StatusBytes("VmHWM") - before);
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
    std::string url = Server->URL();
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "-o", "/dev/null", url.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status)) {
            state.SkipWithError("curl failed");
            break;
        }
        KeepBestCpu("BM_Curl", double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void PrintCpuRatio(const char *ours, const char *theirs) {
    if (BestCpu.count(ours) && BestCpu.count(theirs))
        std::printf("cpu: %s %.1f ms, %s %.1f ms, ratio %.2f\n", ours, BestCpu[ours] * 1e3, theirs,
                    BestCpu[theirs] * 1e3, BestCpu[ours] / BestCpu[theirs]);
}

BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass of 256 MiB swings several-fold with the kernel's page zeroing: the best of five is compared.
BENCHMARK(BM_DownloadToString)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    BodyServer server;
    Server = &server;
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_DownloadFile", "BM_Curl");
    reporter.PrintRatio("BM_DownloadToString", "BM_DownloadFile");
    PrintCpuRatio("BM_DownloadFile", "BM_Curl");
    PrintCpuRatio("BM_DownloadToString", "BM_DownloadFile");
    if (PeakBytes > 0)
        std::printf("peak memory of BM_DownloadToString: %.0f MB, %.2f times the body\n", PeakBytes / 1e6,
                    PeakBytes / double(kBytes));
    benchmark::Shutdown();
    return 0;
}

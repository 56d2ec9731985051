// DownloadFile of a 256 MiB body from a loopback server into /dev/null (its "file" option; "--to PATH" names
// another file), beside curl fetching the same URL into the same file in the same run; prints ours / curl
// (target: 1.2). BM_DownloadToString takes the body as a script string; prints its time over DownloadFile's
// (target: 1.1) and its peak memory over the body's size (target: 1.2).
//
// Each download is a process of its own (ours: this program again with "--fetch"), started the same way, so
// that CPU time is the whole downloading process's, threads included, as the system accounts it. The server
// is a thread of this program. Everything runs on one core unless "--unpinned" is given, as a busy machine
// otherwise moves the work around. On loopback the kernel does part of the sender's work in whichever process
// frees window space, so the server's CPU time for each download is printed too, and a second ratio of
// client + server CPU time.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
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
#include <vector>

#include "bench/net/loopback.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "net/networklib.h"

extern char **environ;

namespace {

constexpr size_t kBytes = size_t(256) << 20;

double Seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Answers every request with the same 256 MiB body, one connection at a time.
class BodyServer {
  public:
    BodyServer() : body_(kBytes, 'd') {
        sockaddr_in a;
        fd_ = qv::netbench::ListenOnLoopback(&a, 4);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
        pthread_getcpuclockid(thread_.native_handle(), &clock_);
    }
    ~BodyServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }
    // Connections answered and closed so far.
    int Served() const { return served_; }
    double CpuSeconds() const { return Seconds(clock_); }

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
            served_++;
        }
    }
    std::string body_;
    int fd_ = -1, port_ = 0;
    clockid_t clock_{};
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

BodyServer *Server;
std::string Self;                  // this program's path, for the "--fetch" processes
std::string Target = "/dev/null";  // where DownloadFile and curl write the body ("--to PATH")

// The best of each benchmark's downloads: the lowest CPU time of the client, the lowest of client + server,
// the server's share of that, and the shortest real time.
struct bestinfo {
    double client, total, server, real;
};
std::map<std::string, bestinfo> Best;
double PeakBytes = 0;  // the most that a download into a string grew the process's memory by

// One download process's costs.
struct downloadinfo {
    double client = 0, server = 0, real = 0;
    std::string out;  // what it printed
};

void KeepBest(const std::string &name, const downloadinfo &d) {
    auto [it, added] = Best.try_emplace(name, bestinfo{d.client, d.client + d.server, d.server, d.real});
    bestinfo &b = it->second;
    b.client = std::min(b.client, d.client);
    b.real = std::min(b.real, d.real);
    if (d.client + d.server < b.total) {
        b.total = d.client + d.server;
        b.server = d.server;
    }
}

// Runs one download process to its end: false when it failed. d->client gets its CPU time (user + system,
// all of its threads), d->server the server thread's meanwhile.
bool RunDownload(const std::vector<std::string> &args, downloadinfo *d) {
    int served = Server->Served();
    double serverstart = Server->CpuSeconds(), start = Seconds(CLOCK_MONOTONIC);
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    d->out.clear();
    char chunk[256];
    for (ssize_t n; spawned == 0 && (n = read(pipefd[0], chunk, sizeof chunk)) > 0;)
        d->out.append(chunk, n);
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status))
        return false;
    d->real = Seconds(CLOCK_MONOTONIC) - start;
    // The server closes its side after the last byte; its time counts once it has.
    while (Server->Served() == served)
        sched_yield();
    d->server = Server->CpuSeconds() - serverstart;
    d->client = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

std::vector<std::string> OursArgs(const char *file) {
    std::vector<std::string> args{Self, "--fetch", Server->URL()};
    if (file) args.push_back(file);
    return args;
}

std::vector<std::string> CurlArgs() {
    return {"curl", "-s", "-o", Target, Server->URL()};
}

void Measure(benchmark::State &state, const char *name, const std::vector<std::string> &args) {
    downloadinfo d;
    for (auto _ : state) {
        if (!RunDownload(args, &d)) {
            state.SkipWithError("download failed");
            break;
        }
        KeepBest(name, d);
        if (std::strcmp(name, "BM_DownloadToString") == 0)
            PeakBytes = std::max(PeakBytes, std::atof(d.out.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_DownloadFile(benchmark::State &state) {
    Measure(state, "BM_DownloadFile", OursArgs(Target.c_str()));
}

void BM_Curl(benchmark::State &state) {
    Measure(state, "BM_Curl", CurlArgs());
}

void BM_DownloadToString(benchmark::State &state) {
    Measure(state, "BM_DownloadToString", OursArgs(nullptr));
}

void PrintRatios(const char *ours, const char *theirs) {
    if (!Best.count(ours) || !Best.count(theirs)) return;
    const bestinfo &a = Best[ours], &b = Best[theirs];
    std::printf(
        "%s / %s: cpu %.1f / %.1f ms = %.2f; cpu with the server (%.1f, %.1f ms) %.2f; real %.1f / %.1f ms "
        "= %.2f\n",
        ours, theirs, a.client * 1e3, b.client * 1e3, a.client / b.client, a.server * 1e3, b.server * 1e3,
        a.total / b.total, a.real * 1e3, b.real * 1e3, a.real / b.real);
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const char *key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, std::strlen(key), key) == 0 && line[std::strlen(key)] == ':')
            return std::atof(line.c_str() + std::strlen(key) + 1) * 1024;
    return 0;
}

// "--fetch URL [FILE]": downloads the body, into the file when one is named, else into a string, and then
// prints the most that the process's resident memory grew by meanwhile. 0 when it got the whole body.
int Fetch(const char *url, const char *file) {
    using namespace qv;
    InstallCommandHost();
    vmstateinfo *vm = OpenVm();
    PushStackValue(vm, VM_GLOBALS_INDEX);
    InitNetworkLibrary(vm);
    SetStackTop(vm, 0);
    double before = StatusBytes("VmRSS");
    PushString(vm, "downloadfile");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, url);
    PushNewTable(vm);
    if (file) {
        PushString(vm, "file");
        PushString(vm, file);
        SetTableValueRaw(vm, -3);
    }
    bool whole = CallProtected(vm, 2, 2, 0) == 0 && GetNumberValue(vm, -1) == static_cast<double>(kBytes);
    std::printf("%.0f\n", StatusBytes("VmHWM") - before);
    return whole ? 0 : 1;
}

// Keeps this process, and so the server and every download, on the last core it may use.
void PinToOneCore() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--) {
        if (!CPU_ISSET(cpu, &set)) continue;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
        std::printf("pinned to core %d\n", cpu);
        return;
    }
}

// One download of 256 MiB swings by a third on a busy machine: the best of ten is compared.
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DownloadToString)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--fetch") == 0)
        return Fetch(argv[2], argc >= 4 ? argv[3] : nullptr);
    // Our own options are taken out before the benchmark library reads the rest.
    bool pinned = true;
    for (int i = 1; i < argc;) {
        int taken = 0;
        if (std::strcmp(argv[i], "--unpinned") == 0) {
            pinned = false;
            taken = 1;
        } else if (std::strcmp(argv[i], "--to") == 0 && i + 1 < argc) {
            Target = argv[i + 1];
            taken = 2;
        }
        if (!taken) {
            i++;
            continue;
        }
        std::copy(argv + i + taken, argv + argc + 1, argv + i);
        argc -= taken;
    }
    benchmark::Initialize(&argc, argv);
    Self = "/proc/self/exe";
    char path[4096];
    if (ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1); n > 0) Self.assign(path, n);
    if (pinned) PinToOneCore();
    BodyServer server;
    Server = &server;
    // The first download after the server starts, and the first into a string of 256 MiB, are several times
    // slower for any client: they are left out.
    downloadinfo warmup;
    RunDownload(CurlArgs(), &warmup);
    RunDownload(OursArgs(nullptr), &warmup);
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios("BM_DownloadFile", "BM_Curl");
    PrintRatios("BM_DownloadToString", "BM_DownloadFile");
    if (PeakBytes > 0)
        std::printf("peak memory of BM_DownloadToString: %.0f MB, %.2f times the body\n", PeakBytes / 1e6,
                    PeakBytes / double(kBytes));
    benchmark::Shutdown();
    return 0;
}

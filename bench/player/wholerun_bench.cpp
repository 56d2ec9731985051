// Whole runs of the player, headless, as a user or a test starts it: an empty applet (start-up and shutdown:
// CPU time and the shared objects the process maps), a 5*10^7 counting loop and recursive fib(32), each
// against `lua5.4` running the same program as a process in the same run; and an applet that fills a
// 200-point star path 200 times on a 640 x 480 display, per path (its run less the run that draws it once,
// divided by the draws in between) against cairo filling the same path into an image surface. Prints the
// ratios of the best times; at most 1 is the aim for the loop and fib, 1.5 for the path. An applet that opens
// a TrueType file and draws a wrapped paragraph runs against a C program doing the same with cairo and
// FreeType (aim: 1.3), and the reads and seeks of the font file in its run are counted with strace.
// When Xvfb is installed, the empty applet and the path also run on the desktop in a virtual X server of
// the bench's own, and a 1280 x 720 display is filled and shown 100 times (CPU time per shown frame).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/vm/programs.h"

namespace {

constexpr const char *Desc = R"(version 8 0
title "Bench"
objects
end
)";

constexpr const char *EmptyAsm = R"(.source "@empty.qvs"
.line 1
        RETURN 0 1 0
)";

// Every pass is a new line, as in a script loop written on one line (a backward jump counts).
constexpr const char *LoopAsm = R"(.source "@loop.qvs"
.line 1
        LOADCONST 0 #0
        LOADCONST 1 #0
        LOADCONST 2 #50000000
        LOADCONST 3 #1
        JMP test
.line 2
loop:   ADD 0 0 1
test:   FORLOOP 1 loop
.line 3
        GETGLOBAL 4 "consoleprint"
        MOVE 5 0 0
        CALL 4 2 1
        RETURN 0 1 0
)";
constexpr const char *LoopLua = R"(local s = 0
for i = 1, 50000000 do s = s + i end
print(s)
)";
// The same loop on Lua's floats, the only kind of number our VM has: a second peer, for reference.
constexpr const char *LoopLuaFloat = R"(local s = 0.0
for i = 1.0, 50000000.0 do s = s + i end
print(s)
)";

constexpr const char *FibAsm = R"(.source "@fib.qvs"
.line 1
        CLOSURE 0 fib
        MOVE 1 0 0
        LOADCONST 2 #32
        CALL 1 2 2
.line 6
        GETGLOBAL 2 "consoleprint"
        MOVE 3 1 0
        CALL 2 2 1
        RETURN 0 1 0
.function fib
    .linedefined 1
    .params 1
    .upval fib reg 0
.line 2
        LT 1 0 #2
        JMP small
.line 3
        GETUPVALUE 1 0 0
        SUB 2 0 #1
        CALL 1 2 2
        GETUPVALUE 2 0 0
        SUB 3 0 #2
        CALL 2 2 2
        ADD 1 1 2
        RETURN 1 2 0
.line 2
small:  RETURN 0 2 0
.end
)";
constexpr const char *FibLua = R"(local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
print(fib(32))
)";

constexpr int StarPoints = 200, PathDraws = 200;

// The star's points, x and y, around the display's centre.
std::vector<double> Star() {
    std::vector<double> xy;
    for (int i = 0; i < StarPoints; i++) {
        double a = 2 * 3.14159265358979323846 * i / StarPoints, r = i % 2 ? 100 : 200;
        xy.push_back(std::round(320 + r * std::cos(a)));
        xy.push_back(std::round(240 + r * std::sin(a)));
    }
    return xy;
}

// Builds the star path, then fills it `draws` times in red.
std::string PathAsm(int draws) {
    std::string s =
        ".source \"@path.qvs\"\n.line 1\n"
        "        GETGLOBAL 0 \"setfillstyle\"\n        LOADCONST 1 #1\n        CALL 0 2 1\n"
        "        GETGLOBAL 0 \"startpath\"\n        LOADCONST 1 #1\n        CALL 0 2 1\n";
    std::vector<double> xy = Star();
    for (size_t i = 0; i < xy.size(); i += 2) {
        s += std::string("        GETGLOBAL 0 \"") + (i ? "lineto" : "moveto") +
             "\"\n        LOADCONST 1 #1\n";
        s += "        LOADCONST 2 #" + std::to_string(int(xy[i])) + "\n        LOADCONST 3 #" +
             std::to_string(int(xy[i + 1])) + "\n        CALL 0 4 1\n";
    }
    s += "        GETGLOBAL 0 \"closepath\"\n        LOADCONST 1 #1\n        CALL 0 2 1\n"
         "        LOADCONST 10 #0\n        LOADCONST 11 #" +
         std::to_string(draws) +
         "\n        LOADCONST 12 #1\n        JMP test\n.line 2\n"
         "loop:   GETGLOBAL 0 \"drawpath\"\n        LOADCONST 1 #1\n        LOADCONST 2 #0\n"
         "        LOADCONST 3 #0\n        LOADCONST 4 #16711680\n        CALL 0 5 1\n"
         "test:   FORLOOP 10 loop\n.line 3\n        RETURN 0 1 0\n";
    return s;
}

// Fills the whole 1280 x 720 display in a new grey and waits for the next frame, 100 times.
constexpr const char *ViewAsm = R"(.source "@view.qvs"
.line 1
        GETGLOBAL 4 "setfillstyle"
        LOADCONST 5 #1
        CALL 4 2 1
        LOADCONST 1 #0
        LOADCONST 2 #100
        LOADCONST 3 #1
        JMP test
.line 2
loop:   GETGLOBAL 4 "box"
        LOADCONST 5 #0
        LOADCONST 6 #0
        LOADCONST 7 #1280
        LOADCONST 8 #720
        MUL 9 1 #65793
        CALL 4 6 1
        GETGLOBAL 4 "vwait"
        CALL 4 1 1
test:   FORLOOP 1 loop
        RETURN 0 1 0
)";
constexpr int ViewFrames = 100;

constexpr const char *ViewDesc = R"(version 8 0
title "Bench"
objects
    display 1 width 1280 height 720
    end
end
)";

constexpr const char *PathDesc = R"(version 8 0
title "Bench"
objects
    display 1 width 640 height 480
    end
end
)";

// A TrueType file opened by name, and a paragraph drawn anti-aliased in it at 16 (an em of 12 pixels),
// wrapped at 600 pixels, on a 640 x 480 display.
constexpr const char *FontFile = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";
constexpr int FontWrap = 600;
constexpr const char *FontParagraph =
    "Far out in the uncharted backwaters of the unfashionable end of the western spiral arm of the galaxy "
    "lies a small unregarded yellow sun. Orbiting this at a distance of roughly ninety million miles is "
    "an insignificant little blue green planet whose ape-descended life forms are so amazingly "
    "primitive that they still think digital watches are a pretty neat idea.";

std::string FontAsm() {
    return std::string(
               ".source \"@font.qvs\"\n.line 1\n"
               "        GETGLOBAL 0 \"openfont\"\n        LOADCONST 1 #1\n        LOADCONST 2 \"") +
           FontFile +
           "\"\n        LOADCONST 3 #16\n        NEWTABLE 4 0 1\n        SETTABLE 4 \"engine\" #4\n"
           "        CALL 0 5 1\n"
           "        GETGLOBAL 0 \"usefont\"\n        LOADCONST 1 #1\n        CALL 0 2 1\n"
           "        GETGLOBAL 0 \"setfontstyle\"\n        LOADCONST 1 #16\n        CALL 0 2 1\n"
           "        GETGLOBAL 0 \"textout\"\n        LOADCONST 1 #20\n        LOADCONST 2 #20\n"
           "        LOADCONST 3 \"" +
           FontParagraph + "\"\n        NEWTABLE 4 0 1\n        SETTABLE 4 \"wordwrap\" #" +
           std::to_string(FontWrap) + "\n        CALL 0 5 1\n        RETURN 0 1 0\n";
}

std::string Dir;
std::map<std::string, double> BestWall, BestCpu;
// The virtual X server of the desktop runs: its DISPLAY, empty when there is none.
std::string XDisplay;
pid_t XServer = -1;

void Write(const std::string &path, const char *text) {
    std::ofstream(path) << text;
}

// Runs argv with the environment given; the wall time in seconds, the child's CPU time in *cpu.
double Run(const std::vector<std::string> &argv, const std::vector<std::string> &env, double *cpu,
           bool quiet = true) {
    std::fflush(stdout);  // else the child's freopen writes what is buffered a second time
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        if (quiet && !freopen("/dev/null", "w", stdout)) _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return wall;
}

bool Assemble(const char *name, const char *source, const char *description = Desc) {
    std::string qvs = Dir + "/" + name + ".qvs", desc = Dir + "/" + name + ".desc";
    Write(qvs, source);
    Write(desc, description);
    double cpu;
    return Run({QV_QVASM, "-a", desc, "-o", Dir + "/" + name + ".qva", qvs}, {}, &cpu) >= 0;
}

std::vector<std::string> HeadlessEnv() {
    return {"QV_PLATFORM=headless"};
}
std::vector<std::string> DesktopEnv() {
    return {"QV_PLATFORM=gtk", "DISPLAY=" + XDisplay};
}

void Time(benchmark::State &state, const std::string &name, const std::vector<std::string> &argv,
          const std::vector<std::string> &env = HeadlessEnv()) {
    double cpu = 0, cpusum = 0;
    for (auto _ : state) {
        double wall = Run(argv, env, &cpu);
        if (wall < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(wall);
        cpusum += cpu;
        if (!BestWall.count(name) || wall < BestWall[name]) BestWall[name] = wall;
        if (!BestCpu.count(name) || cpu < BestCpu[name]) BestCpu[name] = cpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpusum * 1e3 / double(state.iterations()));
}

std::string Applet(const char *name) {
    return Dir + "/" + name + ".qva";
}

void Player(benchmark::State &state, const char *name) {
    Time(state, std::string(name) + "/ours", {QV_PLAYER, Applet(name)});
}

void DesktopPlayer(benchmark::State &state, const char *name) {
    Time(state, std::string(name) + "/desktop", {QV_PLAYER, Applet(name)}, DesktopEnv());
}

// Starts Xvfb on a display number it picks itself; leaves XDisplay empty when it cannot.
void StartXServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    ssize_t n = pid > 0 ? read(fds[0], number, sizeof number - 1) : -1;
    close(fds[0]);
    if (n <= 0) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        return;
    }
    XServer = pid;
    XDisplay = ":" + std::to_string(std::atoi(number));
}

void StopXServer() {
    if (XServer <= 0) return;
    kill(XServer, SIGTERM);
    waitpid(XServer, nullptr, 0);
}

void Lua(benchmark::State &state, const char *name, const char *script) {
    if (!script) {
        Time(state, std::string(name) + "/lua5.4", {"lua5.4", "-e", ""});
        return;
    }
    std::string path = Dir + "/" + name + ".lua";
    Write(path, script);
    Time(state, std::string(name) + "/lua5.4", {"lua5.4", path});
}

void Cairo(benchmark::State &state) {
    std::vector<double> xy = Star();
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 480);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpustart = double(clock()) / CLOCKS_PER_SEC;
        for (int n = 0; n < PathDraws; n++) {
            for (size_t i = 0; i < xy.size(); i += 2)
                (i ? cairo_line_to : cairo_move_to)(cr, xy[i], xy[i + 1]);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);
        if (!BestWall.count("path/cairo") || wall < BestWall["path/cairo"]) BestWall["path/cairo"] = wall;
        double cpu = double(clock()) / CLOCKS_PER_SEC - cpustart;
        if (!BestCpu.count("path/cairo") || cpu < BestCpu["path/cairo"]) BestCpu["path/cairo"] = cpu;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// The system calls that read or move in the font file during the font applet's run, as strace sees them.
void CountFontFileCalls() {
    std::string log = Dir + "/fontcalls";
    double cpu;
    if (Run({"strace", "-f", "-y", "-e", "trace=read,pread64,lseek", "-o", log, QV_PLAYER, Applet("font")},
            HeadlessEnv(), &cpu) < 0) {
        std::printf("font file: no strace, the calls are not counted\n");
        return;
    }
    std::ifstream in(log);
    int reads = 0, seeks = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(FontFile) == std::string::npos) continue;
        if (line.find("lseek(") != std::string::npos)
            seeks++;
        else
            reads++;
    }
    std::printf("font file: %d reads and %d seeks in the whole run\n", reads, seeks);
}

// The shared objects an empty run maps, as the dynamic loader reports them.
void CountSharedObjects(const char *where, std::vector<std::string> env) {
    std::string log = Dir + "/ld" + where;
    double cpu;
    env.push_back("LD_DEBUG=files");
    env.push_back("LD_DEBUG_OUTPUT=" + log);
    Run({QV_PLAYER, Applet("empty")}, env, &cpu);
    int count = 0;
    // LD_DEBUG_OUTPUT appends the process id; read every file the run left.
    FILE *ls = popen(("cat " + log + ".* 2>/dev/null").c_str(), "r");
    if (!ls) return;
    char line[4096];
    while (fgets(line, sizeof line, ls)) {
        if (std::strstr(line, "calling init:")) count++;
    }
    pclose(ls);
    std::printf("empty applet, %s: %d shared objects initialised (the executable not counted)\n", where,
                count);
}

// The VM bench's string program (2 x 200000 "key"..i strings as table keys) as an applet that prints its
// result, against `luajit -joff` running the same Lua text, printing it, from a file.
const qv::vmbenchprograminfo *StringProgram() {
    for (const qv::vmbenchprograminfo &p : qv::VmBenchPrograms) {
        if (std::strcmp(p.name, "string") == 0) return &p;
    }
    return nullptr;
}

// The program's text with its last `from` (returning the result) replaced by `to` (printing it).
std::string Printing(const char *text, const char *from, const char *to) {
    std::string s = text;
    size_t at = s.rfind(from);
    if (at != std::string::npos) s.replace(at, std::strlen(from), to);
    return s;
}

// The last line a command prints on its standard output.
std::string LastLine(const std::string &command) {
    std::string last;
    FILE *out = popen(command.c_str(), "r");
    if (!out) return last;
    char line[256];
    while (fgets(line, sizeof line, out))
        last = line;
    pclose(out);
    return last;
}

// The string program's case: assembled and registered after the others, its ratio printed at the end. Both
// programs must print the expected sum before they are timed.
template <typename Add>
bool AddStringRun(Add add) {
    const qv::vmbenchprograminfo *p = StringProgram();
    if (!p) return false;
    std::string source = ".source \"@string.qvs\"\n.line 1\n" +
                         Printing(p->assembler, "RETURN 6 2 0",
                                  "GETGLOBAL 7 \"consoleprint\"\n        MOVE 8 6 0\n        CALL 7 2 1\n"
                                  "        RETURN 0 1 0");
    if (!Assemble("string", source.c_str())) return false;
    Write(Dir + "/string.lua", Printing(p->lua, "return s", "print(s)").c_str());
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.14g\n", p->expected);
    std::string ours = LastLine("QV_PLATFORM=headless " + std::string(QV_PLAYER) + " " + Applet("string"));
    std::string jit = LastLine("luajit -joff " + Dir + "/string.lua");
    if (ours != expected || jit != expected) {
        std::fprintf(stderr, "string: ours printed %s, luajit -joff %s, expected %s", ours.c_str(),
                     jit.c_str(), expected);
        return false;
    }
    add("string/ours", [](benchmark::State &s) { Player(s, "string"); });
    add("string/luajit-joff", [](benchmark::State &s) {
        Time(s, "string/luajit-joff", {"luajit", "-joff", Dir + "/string.lua"});
    });
    return true;
}

// The page faults of one run (user + system time on some machines is mostly these): what the waited-for
// children's total gained.
long PageFaults(const std::vector<std::string> &argv) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    double cpu;
    Run(argv, HeadlessEnv(), &cpu);
    getrusage(RUSAGE_CHILDREN, &after);
    return (after.ru_minflt + after.ru_majflt) - (before.ru_minflt + before.ru_majflt);
}

void PrintStringRatio() {
    for (auto *best : {&BestWall, &BestCpu}) {
        if (!best->count("string/ours") || !best->count("string/luajit-joff")) continue;
        double ours = (*best)["string/ours"], jit = (*best)["string/luajit-joff"];
        std::printf("string %s: ours %.1f ms, luajit -joff %.1f ms, ours / luajit -joff = %.2f",
                    best == &BestWall ? "wall" : "cpu", ours * 1e3, jit * 1e3, ours / jit);
        if (best->count("empty/ours"))
            std::printf("; ours less the empty applet %.1f ms", (ours - (*best)["empty/ours"]) * 1e3);
        std::printf("\n");
    }
    if (BestCpu.count("string/ours")) {
        std::printf("string page faults: ours %ld (the empty applet %ld), luajit -joff %ld\n",
                    PageFaults({QV_PLAYER, Applet("string")}), PageFaults({QV_PLAYER, Applet("empty")}),
                    PageFaults({"luajit", "-joff", Dir + "/string.lua"}));
    }
}

}  // namespace

int main(int argc, char **argv) {
    char pattern[] = "/tmp/qvwholerunXXXXXX";
    if (!mkdtemp(pattern)) return 1;
    Dir = pattern;
    if (!Assemble("empty", EmptyAsm) || !Assemble("loop", LoopAsm) || !Assemble("fib", FibAsm) ||
        !Assemble("path1", PathAsm(1).c_str(), PathDesc) ||
        !Assemble("pathmany", PathAsm(PathDraws + 1).c_str(), PathDesc) ||
        !Assemble("view", ViewAsm, ViewDesc) || !Assemble("font", FontAsm().c_str(), PathDesc)) {
        std::fprintf(stderr, "qvasm failed\n");
        return 1;
    }
    auto add = [](const char *name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5);
    };
    add("empty/ours", [](benchmark::State &s) { Player(s, "empty"); });
    add("empty/lua5.4", [](benchmark::State &s) { Lua(s, "empty", nullptr); });
    add("loop/ours", [](benchmark::State &s) { Player(s, "loop"); });
    add("loop/lua5.4", [](benchmark::State &s) { Lua(s, "loop", LoopLua); });
    add("loopfloat/lua5.4", [](benchmark::State &s) { Lua(s, "loopfloat", LoopLuaFloat); });
    add("fib/ours", [](benchmark::State &s) { Player(s, "fib"); });
    add("fib/lua5.4", [](benchmark::State &s) { Lua(s, "fib", FibLua); });
    add("path1/ours", [](benchmark::State &s) { Player(s, "path1"); });
    add("pathmany/ours", [](benchmark::State &s) { Player(s, "pathmany"); });
    add("path/cairo", Cairo);
    add("font/ours", [](benchmark::State &s) { Player(s, "font"); });
    add("font/cairo", [](benchmark::State &s) {
        Time(s, "font/cairo", {QV_FONT_PEER, FontFile, std::to_string(FontWrap), FontParagraph});
    });
    StartXServer();
    if (!XDisplay.empty()) {
        add("empty/desktop", [](benchmark::State &s) { DesktopPlayer(s, "empty"); });
        add("path1/desktop", [](benchmark::State &s) { DesktopPlayer(s, "path1"); });
        add("pathmany/desktop", [](benchmark::State &s) { DesktopPlayer(s, "pathmany"); });
        add("view/desktop", [](benchmark::State &s) { DesktopPlayer(s, "view"); });
    } else {
        std::printf("no Xvfb: the desktop runs are left out\n");
    }
    if (!AddStringRun(add)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    CountSharedObjects("headless", HeadlessEnv());
    CountFontFileCalls();
    if (!XDisplay.empty()) CountSharedObjects("desktop", DesktopEnv());
    // Wall times, and the processes' CPU times (user + system), which a loaded machine disturbs less.
    for (auto *best : {&BestWall, &BestCpu}) {
        const char *what = best == &BestWall ? "wall" : "cpu";
        for (const char *name : {"empty", "loop", "fib"}) {
            std::string ours = std::string(name) + "/ours", lua = std::string(name) + "/lua5.4";
            if (best->count(ours) && best->count(lua))
                std::printf("%s %s: ours %.1f ms, lua5.4 %.1f ms, ours / lua5.4 = %.2f\n", name, what,
                            (*best)[ours] * 1e3, (*best)[lua] * 1e3, (*best)[ours] / (*best)[lua]);
        }
        for (const char *kind : {"ours", "desktop"}) {
            std::string one = std::string("path1/") + kind, many = std::string("pathmany/") + kind;
            if (best->count(one) && best->count(many) && best->count("path/cairo")) {
                double ours = ((*best)[many] - (*best)[one]) / PathDraws * 1e6;
                double cairo = (*best)["path/cairo"] / PathDraws * 1e6;
                std::printf("path %s%s: ours %.1f us a path, cairo %.1f us, ours / cairo = %.2f\n", what,
                            kind[0] == 'd' ? " (desktop)" : "", ours, cairo, ours / cairo);
            }
        }
        if (best->count("loop/ours") && best->count("loopfloat/lua5.4")) {
            std::printf("loop %s: ours / lua5.4 on floats (%.1f ms) = %.2f\n", what,
                        (*best)["loopfloat/lua5.4"] * 1e3,
                        (*best)["loop/ours"] / (*best)["loopfloat/lua5.4"]);
        }
        if (best->count("font/ours") && best->count("font/cairo")) {
            std::printf(
                "font file and paragraph %s: ours %.1f ms, cairo + FreeType %.1f ms, ours / cairo = %.2f\n",
                what, (*best)["font/ours"] * 1e3, (*best)["font/cairo"] * 1e3,
                (*best)["font/ours"] / (*best)["font/cairo"]);
        }
        if (best->count("empty/desktop") && best->count("empty/lua5.4")) {
            std::printf("empty %s (desktop): ours %.1f ms, lua5.4 %.1f ms\n", what,
                        (*best)["empty/desktop"] * 1e3, (*best)["empty/lua5.4"] * 1e3);
        }
    }
    if (BestCpu.count("view/desktop")) {
        std::printf("1280 x 720 view filled and shown: %.2f ms CPU a frame (wall paced by the frame rate)\n",
                    BestCpu["view/desktop"] * 1e3 / ViewFrames);
    }
    PrintStringRatio();
    StopXServer();
    std::system(("rm -rf " + Dir).c_str());
    return 0;
}

// Every registered command, walked with script code that runs inside it and frees, closes or replaces what
// the command may be using, or calls the command again. The commands come from the command registry (every
// library the start routine starts), so a new command is walked without being named here. Each command is
// called with an options table `o` whose __index metamethod is script code (a native closure that calls
// commands through the machine, deeper on the call stack, as a script's function does), or with such a
// function where the command takes a callback, at each argument position: the object id first, then small
// numbers or a file of the command's kind. Where the metamethod ran, the call is repeated once for every
// action: each object of the fixture freed, each replaced under its id, and the command re-entered with the
// same arguments minus `o`. A command that then touches a freed record shows as a sanitizer report.
//
// The walk also takes the finaliser's route into a command: for every argument shape in which the command
// ran script code or succeeded, a userdata whose "__gc" handler frees every object of the fixture is left
// unreached and a collection made due at the command's first collector check. The handler must not run
// before the command has returned; the walker, a command itself, then runs it. Once the walk is over, the
// same finaliser is left due as the walker ends the run: it runs in the shutdown, before any library is
// freed.
//
// The walk runs in child processes of the test, each a whole player started in-process on an applet that
// calls the walker: a sanitizer report ends the child at the first fault, so the test starts a new child
// after the failing combination and lists every failing one at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "kernel/command.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/timer.h"
#include "kernel/vm/api.h"
#include "kernel/vm/collector.h"
#include "player/startup.h"
#include "records/display.h"
#include "tests/player/playertest.h"
#include "tests/support/duefinaliser.h"
#include "tests/support/loopbackport.h"

namespace qv {
namespace {

// ---- Script values the walker passes ----

struct arg {
    enum kind { NIL, NUM, STR, TABLE, ARRAY, OPTIONS, FUNCTION } k = NIL;
    double n = 0;
    std::string s;
    std::vector<std::pair<std::string, arg>> fields;  // TABLE: named fields
    std::vector<double> items;                        // ARRAY: values at 0, 1, 2, ...

    static arg Of(kind k) { return arg{k, 0, {}, {}, {}}; }
    static arg Num(double v) { return arg{NUM, v, {}, {}, {}}; }
    static arg Str(std::string v) { return arg{STR, 0, std::move(v), {}, {}}; }
    static arg Table(std::vector<std::pair<std::string, arg>> f) {
        return arg{TABLE, 0, {}, std::move(f), {}};
    }
    static arg Array(std::vector<double> v) { return arg{ARRAY, 0, {}, {}, std::move(v)}; }
};

std::string Describe(const arg &a) {
    switch (a.k) {
        case arg::NUM: {
            char text[32];
            std::snprintf(text, sizeof text, "%g", a.n);
            return text;
        }
        case arg::STR:
            return "\"" + a.s.substr(a.s.find_last_of('/') + 1) + "\"";
        case arg::TABLE:
        case arg::ARRAY:
            return "{...}";
        case arg::OPTIONS:
            return "o";
        case arg::FUNCTION:
            return "f";
        default:
            return "Nil";
    }
}

// ---- The child: one player run that walks from a given combination on ----

// A combination: command c, argument shape s, action a (-1: the probe that tells whether script code runs).
struct position {
    int c = 0, s = 0, a = -1;
};

struct fixtureobject {
    const char *name;
    int32_t type;  // for FindObject; 22 (layers): the two layers of display 1, counted
    int32_t id;
    std::vector<std::pair<const char *, std::vector<arg>>> create;  // the calls that make it
    std::pair<const char *, std::vector<arg>> destroy;              // frees or closes it
    std::vector<std::pair<const char *, std::vector<arg>>> change;  // other ways to replace what it holds
};

struct action {
    std::string name;  // for the report
    std::vector<std::pair<const char *, std::vector<arg>>> calls;
    bool reenter = false;
    int remake = -1;  // the fixture object the action changed in place: made again after the combination
    bool messagemusic = false;  // closes the music a FillMusicBuffer message names
    bool finaliser = false;     // the calls are a finaliser's, due inside the command; `o` does nothing
};

struct walkerinfo {
    int progress = -1;  // the pipe to the test
    position start;
    std::string folder;  // the run's files
    std::string picture, sound, video;
    int port = 0;                                               // server 1's, on the loopback
    std::vector<std::pair<std::string, std::string>> commands;  // library, name
    std::vector<fixtureobject> fixture;
    std::vector<action> actions;
    // The combination running.
    int command = -1;
    std::vector<arg> args;
    const action *act = nullptr;
    bool armed = false, fired = false, ran = false;
    int code = 0;  // what the combination's call gave
    // The finaliser's route: the next call of the command arms it; the command is running.
    bool armfinaliser = false, incommand = false, finaliserinside = false;
    // The walk is over: the finaliser is due in the shutdown.
    bool closing = false;
    bool layers = false;  // the command runs with layers on display 1
    int metaref = -1, functionref = -1;
    // Actions that already failed in a command: not tried again in its other shapes.
    std::set<std::pair<int, int>> failed;
};

walkerinfo W;

void Say(const char *format, ...) {
    char line[512];
    va_list list;
    va_start(list, format);
    int n = std::vsnprintf(line, sizeof line, format, list);
    va_end(list);
    if (n > 0 && W.progress >= 0) {
        ssize_t written = write(W.progress, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
        (void)written;
    }
}

void PushArg(vmstateinfo *vm, const arg &a) {
    switch (a.k) {
        case arg::NUM:
            PushNumber(vm, a.n);
            break;
        case arg::STR:
            PushByteString(vm, a.s.data(), a.s.size());
            break;
        case arg::TABLE:
            PushNewTable(vm);
            for (const auto &[key, value] : a.fields) {
                // "#n" is the index n.
                if (key[0] == '#')
                    PushNumber(vm, std::atoi(key.c_str() + 1));
                else
                    PushString(vm, key.c_str());
                PushArg(vm, value);
                SetTableValueRaw(vm, -3);
            }
            break;
        case arg::ARRAY:
            PushNewTable(vm);
            for (size_t i = 0; i < a.items.size(); i++) {
                PushNumber(vm, a.items[i]);
                SetTableIndexRaw(vm, -2, int(i));
            }
            break;
        case arg::OPTIONS:
            // A fresh table each call, with the shared metatable: nothing of one call is seen by the next.
            PushNewTable(vm);
            GetTableIndexRaw(vm, VM_REGISTRY_INDEX, W.metaref);
            SetValueMetatable(vm, -2);
            break;
        case arg::FUNCTION:
            GetTableIndexRaw(vm, VM_REGISTRY_INDEX, W.functionref);
            break;
        default:
            PushNil(vm);
    }
}

void PushGlobal(vmstateinfo *vm, const std::string &name) {
    std::string global(name);
    for (char &ch : global)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    PushString(vm, global.c_str());
    GetTableValue(vm, VM_GLOBALS_INDEX);
}

// A call as script code makes it: an error raises on through the caller.
void CallRaising(vmstateinfo *vm, const std::string &name, const std::vector<arg> &args) {
    PushGlobal(vm, name);
    for (const arg &a : args)
        PushArg(vm, a);
    CallFunction(vm, int(args.size()), 0);
}

int CallCaught(vmstateinfo *vm, const std::string &name, const std::vector<arg> &args,
               double *result = nullptr);

// The finaliser of the finaliser's route: the action's calls, each caught.
int FinaliserCode(vmstateinfo *vm) {
    if (!W.act || !W.act->finaliser || W.fired) return 0;
    W.fired = W.ran = true;
    W.finaliserinside = W.incommand;
    for (const auto &[name, args] : W.act->calls)
        CallCaught(vm, name, args);
    if (W.closing) Say("F\n");
    return 0;
}

// A call from the walker itself: 0 or the error code; the stack is left as it was.
// With result, its first result as a number (a boolean as 0 or 1).
int CallCaught(vmstateinfo *vm, const std::string &name, const std::vector<arg> &args, double *result) {
    int top = GetStackTop(vm);
    PushGlobal(vm, name);
    for (const arg &a : args)
        PushArg(vm, a);
    const bool armed = W.armfinaliser;
    if (armed) test::LeaveFinalisedGarbage(vm, FinaliserCode);
    W.armfinaliser = false;
    W.incommand = armed;
    int code = CallProtected(vm, int(args.size()), result ? 1 : 0, 0);
    W.incommand = false;
    if (code == 0 && result)
        *result = GetValueType(vm, -1) == VT_NUMBER ? GetNumberValue(vm, -1) : GetBooleanValue(vm, -1);
    SetStackTop(vm, top);
    return code;
}

// The script code inside the command: the metamethod of `o` and the callback `f`. It acts once per call of
// the command; later reads see nothing, as after SetMetaTable(o, Nil).
int ScriptCode(vmstateinfo *vm) {
    if (!W.armed || W.fired || (W.act && W.act->finaliser)) return 0;
    W.fired = W.ran = true;
    if (!W.act) return 0;
    if (W.act->reenter) {
        std::vector<arg> again;
        for (const arg &a : W.args)
            if (a.k != arg::OPTIONS && a.k != arg::FUNCTION) again.push_back(a);
        CallRaising(vm, W.commands[size_t(W.command)].second, again);
    }
    for (const auto &[name, args] : W.act->calls)
        CallRaising(vm, name, args);
    if (W.act->messagemusic && GetValueType(vm, 1) == VT_TABLE) {
        PushGlobal(vm, "closemusic");
        PushString(vm, "id");
        GetTableValue(vm, 1);
        CallFunction(vm, 1, 0);
    }
    return 0;
}

// -1 when the call failed.
double CallNumber(vmstateinfo *vm, const std::string &name, const std::vector<arg> &args) {
    double result = -1;
    CallCaught(vm, name, args, &result);
    return result;
}

bool Present(vmstateinfo *vm, const fixtureobject &f) {
    if (f.type == 21 && f.id == 1) {
        displayarrayinfo *d = CurrentDisplay();
        return d && d->header.id.number == 1 && !d->header.id.handle && d->state == DISPSTATE_OPEN;
    }
    if (f.type == 22) {  // two layers on display 1 for the commands of layers, else none
        displayarrayinfo *d = CurrentDisplay();
        if (!W.layers) return !d || !d->layers;
        return CallNumber(vm, "getattribute", {arg::Num(21), arg::Num(1), arg::Num(6)}) == 2;  // ATTRLAYERS
    }
    qvidinfo id{f.id, nullptr};
    void *record = FindObject(f.type, &id);
    if (!record) return false;
    // Display 2 stays created and closed, so that opening it reads its options.
    if (f.type == 21) return static_cast<displayarrayinfo *>(record)->state != DISPSTATE_OPEN;
    if (f.type == 49) return CallNumber(vm, "ispathempty", {arg::Num(f.id)}) == 0;  // something to draw
    return true;
}

// Commands that write to file 1 while they read it (ApplyPatch(1, 1, 1)) make the file grow: it is written
// afresh when it did.
void RenewFile(vmstateinfo *vm) {
    struct stat st {};
    const std::string file = W.folder + "/walk.txt";
    if (stat(file.c_str(), &st) == 0 && st.st_size < 4096) return;
    CallCaught(vm, "closefile", {arg::Num(1)});
    std::ofstream(file, std::ios::trunc) << "Walk\n1\n2\n";
}

// Makes every object of the fixture that is missing again; reports the ones that cannot be made.
void Restore(vmstateinfo *vm, bool first, int remake = -1) {
    CallCaught(vm, "endselect", {});
    RenewFile(vm);
    for (const fixtureobject &f : W.fixture) {
        if ((&f - W.fixture.data()) != remake && Present(vm, f)) continue;
        if (f.type == 22) {
            CallCaught(vm, "removelayers", {});
            if (!W.layers) {
                CallCaught(vm, "disablelayers", {});
                continue;
            }
        }
        for (const auto &[name, args] : f.create)
            CallCaught(vm, name, args);
        if (!Present(vm, f) && first) Say("fixture %s missing\n", f.name);
    }
}

void BuildFixture() {
    const arg one = arg::Num(1);
    auto n = [](double v) { return arg::Num(v); };
    auto s = [](std::string v) { return arg::Str(std::move(v)); };
    std::vector<double> pcm;
    for (int i = 0; i < 800; i++)
        pcm.push_back((i % 40) * 3 - 60);
    const std::string file = W.folder + "/walk.txt", dir = W.folder;
    W.fixture = {
        {"display 1",
         21,
         1,
         {{"opendisplay", {one}}, {"selectdisplay", {one}}},
         {"closedisplay", {one}},
         {{"setdisplayattributes", {arg::Table({{"width", n(40)}, {"height", n(30)}})}},
          {"setdisplayattributes", {arg::Table({{"width", n(32)}, {"height", n(24)}})}}}},
        {"display 2",
         21,
         2,
         {{"closedisplay", {n(2)}},
          {"createdisplay", {n(2), arg::Table({{"width", n(24)}, {"height", n(16)}})}},
          {"selectdisplay", {one}}},
         {"freedisplay", {n(2)}},
         {}},
        {"brush 1",
         3,
         1,
         {{"createbrush", {one, n(16), n(16), n(0xff0000)}}},
         {"freebrush", {one}},
         {{"scalebrush", {one, n(24), n(24)}}}},
        {"bgpic 1", 1, 1, {{"createbgpic", {one, n(16), n(16)}}}, {"freebgpic", {one}}, {}},
        {"anim 1", 4, 1, {{"createanim", {one, one, n(8), n(8), n(2), n(2)}}}, {"freeanim", {one}}, {}},
        {"sample 1", 2, 1, {{"createsample", {one, arg::Array(pcm), n(8000)}}}, {"freesample", {one}}, {}},
        {"music 1", 33, 1, {{"createmusic", {one, n(8000), n(0)}}}, {"closemusic", {one}}, {}},
        {"video 1", 50, 1, {{"openvideo", {one, s(W.video)}}}, {"closevideo", {one}}, {}},
        {"text object 1", 8, 1, {{"createtextobject", {one, s("Walk")}}}, {"freetextobject", {one}}, {}},
        {"path 1",
         49,
         1,
         {{"startpath", {one}},
          {"moveto", {one, n(0), n(0)}},
          {"lineto", {one, n(8), n(8)}},
          {"lineto", {one, n(0), n(8)}},
          {"closepath", {one}}},
         {"freepath", {one}},
         {{"clearpath", {one}}}},
        {"icon 1",
         59,
         1,
         {{"createicon", {one, arg::Table({{"#0", arg::Table({{"image", one}})}})}}},
         {"freeicon", {one}},
         {}},
        {"sprite 1", 32, 1, {{"createsprite", {one, n(3), one}}}, {"freesprite", {one}}, {}},
        {"layers",
         22,
         0,
         {{"enablelayers", {}}, {"displaybrush", {one, n(0), n(0)}}, {"displaybrush", {one, n(4), n(4)}}},
         {"removelayers", {}},
         {{"removelayer", {one}}, {"removelayerfx", {one, n(30), n(50)}}}},
        {"font 1", 43, 1, {{"openfont", {one, s(":::default_sans"), n(12)}}}, {"closefont", {one}}, {}},
        {"file 1", 44, 1, {{"openfile", {one, s(file), n(1004)}}}, {"closefile", {one}}, {}},
        {"memory 1", 39, 1, {{"allocmem", {one, n(64)}}}, {"freemem", {one}}, {}},
        {"directory 1", 45, 1, {{"opendirectory", {one, s(dir)}}}, {"closedirectory", {one}}, {}},
        {"clip region 1",
         35,
         1,
         {{"createclipregion", {one, n(14), n(0), n(0), n(8), n(8)}}},
         {"freeclipregion", {one}},
         {}},
        {"pointer 1", 36, 1, {{"createpointer", {one, n(3), one}}}, {"freepointer", {one}}, {}},
        {"interval 1",
         41,
         1,
         {{"setinterval", {one, arg::Of(arg::FUNCTION), n(100000)}}},
         {"clearinterval", {one}},
         {}},
        {"timeout 1",
         42,
         1,
         {{"settimeout", {one, arg::Of(arg::FUNCTION), n(100000)}}},
         {"cleartimeout", {one}},
         {}},
        {"server 1", 55, 1, {{"createserver", {one, n(W.port), s("127.0.0.1")}}}, {"closeserver", {one}}, {}},
        {"connection 1",
         54,
         1,
         {{"openconnection", {one, s("127.0.0.1"), n(W.port)}}},
         {"closeconnection", {one}},
         {}},
        {"udp object 1",
         56,
         1,
         {{"createudpobject", {one, n(0), s("127.0.0.1")}}},
         {"closeudpobject", {one}},
         {}},
    };
    for (const fixtureobject &f : W.fixture) {
        const int index = int(&f - W.fixture.data());
        W.actions.push_back({std::string("free ") + f.name, {f.destroy}, false});
        std::vector<std::pair<const char *, std::vector<arg>>> replace(f.create.begin(), f.create.end());
        if (f.type == 21 && f.id == 1) replace.clear();  // display 1's replacement is its resize
        if (!replace.empty()) W.actions.push_back({std::string("replace ") + f.name, replace, false});
        for (const auto &c : f.change)
            W.actions.push_back({std::string(c.first) + " " + f.name, {c}, false, f.type == 21 ? -1 : index});
    }
    W.actions.push_back({"re-enter", {}, true});
    W.actions.push_back({"close the music of the FillMusicBuffer message", {}, false, -1, true});
    // Last: the walk takes it also where no script code ran.
    action all{"a finaliser frees every object", {}, false, -1, false, true};
    for (const fixtureobject &f : W.fixture)
        all.calls.push_back(f.destroy);
    W.actions.push_back(all);
}

// Commands that end the run or hand a URL to the desktop; they are not walked.
bool Skipped(const std::string &name) {
    static const char *const names[] = {"End", "OpenURL"};
    for (const char *skip : names)
        if (name == skip) return true;
    return false;
}

// Commands that, called as they should be, wait for input or play to the end: the second pass leaves them.
bool Waits(const std::string &name) {
    return name.rfind("Wait", 0) == 0 || name == "InKeyStr" || name == "PlayAnim";
}

// The argument shapes of every command: `o` (or `f`) last, at positions 0 to 7, after fillers.
struct shape {
    bool function;
    int position;
    int filler;  // 0: the id 1, then 0s; 1: all 1s; 2: the id 1, then the command's file, then 0s; 3: the
                 // id 2, then 0s (display commands only)
};
const std::vector<shape> &Shapes() {
    static std::vector<shape> shapes = [] {
        std::vector<shape> out;
        for (int function = 0; function < 2; function++) {
            out.push_back({function == 1, 0, 0});
            for (int position = 1; position < 8; position++)
                for (int filler = 0; filler < 4; filler++)
                    if (position > 1 || filler == 0 || filler == 3)
                        out.push_back({function == 1, position, filler});
        }
        return out;
    }();
    return shapes;
}

std::string FileFor(const std::string &library) {
    if (library == "sound") return W.sound;
    if (library == "video") return W.video;
    if (library == "dos" || library == "string" || library == "system") return W.folder + "/walk.txt";
    return W.picture;
}

std::vector<arg> ShapeArgs(const shape &sh, const std::string &library) {
    std::vector<arg> args;
    for (int i = 0; i < sh.position; i++) {
        if (i == 0 && sh.filler == 3)
            args.push_back(arg::Num(2));
        else if (i == 0 || sh.filler == 1)
            args.push_back(arg::Num(1));
        else if (sh.filler == 2 && i == 1)
            args.push_back(arg::Str(FileFor(library)));
        else
            args.push_back(arg::Num(0));
    }
    args.push_back(arg::Of(sh.function ? arg::FUNCTION : arg::OPTIONS));
    return args;
}

std::string Call(const std::string &name, const std::vector<arg> &args) {
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); i++)
        text += (i ? ", " : "") + Describe(args[i]);
    return text + ")";
}

// Shapes the fillers above cannot give: the arguments before `o` of commands whose other arguments must be
// in range before the options are read. A shape that ends with Handler() gets no `o`: the script code that
// runs is the music's FillMusicBuffer handler (the walker's own), which the command asks at once.
arg Handler() {
    arg a = arg::Of(arg::NIL);
    a.s = "handler";
    return a;
}
std::vector<std::vector<arg>> ExtraShapes(const std::string &name) {
    const arg nil = arg::Of(arg::NIL), one = arg::Num(1);
    if (name == "MixSample")
        return {{nil, arg::Num(100), arg::Num(8000), arg::Num(0), one},
                {nil, arg::Num(100), arg::Num(8000), arg::Num(0), one, arg::Num(100), arg::Num(8000),
                 arg::Num(0), one}};
    if (name == "DrawPath") return {{one, arg::Num(4), arg::Num(4), arg::Num(0xffffff)}};
    if (name == "CreateMusic")
        return {{one, arg::Num(8000), arg::Num(0), Handler()}, {nil, arg::Num(8000), arg::Num(0), Handler()}};
    if (name == "PlayMusic" || name == "FlushMusicBuffer") return {{one, Handler()}};
    if (name == "OpenFont") return {{one, arg::Str(":::default_sans"), arg::Num(12)}};
    if (name == "PlaySubsong") return {{one, one, Handler()}};
    return {};
}

// One call of the command with the script code armed; whether the script code ran.
bool RunCombination(vmstateinfo *vm, const action *act) {
    W.act = act;
    W.armed = true;
    W.fired = W.ran = false;
    W.armfinaliser = act && act->finaliser;
    W.finaliserinside = false;
    W.code = CallCaught(vm, W.commands[size_t(W.command)].second, W.args);
    W.armed = false;
    if (act && act->finaliser) {
        // Whether the collection fell inside the command; then the walker, holding nothing, collects if
        // the command did not and runs the finaliser.
        bool collected = W.ran || vm->global->finalize != nullptr;
        SetCollectorThreshold(vm, 0);
        CallFinalizers(vm);
        if (W.finaliserinside) Say("fault: the finaliser ran inside the command\n");
        W.ran = collected;
    }
    W.act = nullptr;
    // Nothing may stay held once the command returned.
    if (CountObjectHolds() != 0) Say("fault: %d holds left after the command\n", CountObjectHolds());
    // A command re-entered from its own script code leaves one object under its id.
    if (act && act->reenter) {
        for (const fixtureobject &f : W.fixture) {
            if (f.type == 22) continue;
            PushNewTable(vm);
            int count = PushObjectsOfType(vm, f.type), same = 0;
            for (int i = 0; i < count; i++) {
                GetTableIndexRaw(vm, -1, i);
                same += GetValueType(vm, -1) == VT_NUMBER && GetNumberValue(vm, -1) == f.id;
                SetStackTop(vm, -2);
            }
            SetStackTop(vm, -2);
            if (same < 2) continue;
            Say("fault: %d objects under the id of %s\n", same, f.name);
            // Only one of them is made again.
            while (Present(vm, f) && CallCaught(vm, f.destroy.first, f.destroy.second) == 0) {
            }
        }
    }
    return W.ran;
}

// Frames are not paced: effects and waits for the next frame run at once.
void Now(qvos_timeval *tv) {
    uint64_t us = GetMonotonicMicros();
    tv->seconds = uint32_t(us / 1000000);
    tv->microseconds = uint32_t(us % 1000000);
}
void NoSleep(int32_t) {}
constexpr frameclockinfo UnpacedClock = {Now, NoSleep};

int Walk(vmstateinfo *vm) {
    SetFrameClock(&UnpacedClock);
    PushNewTable(vm);
    PushString(vm, "__index");
    PushNativeClosure(vm, ScriptCode, 0);
    SetTableValueRaw(vm, -3);
    W.metaref = CreateReference(vm, VM_REGISTRY_INDEX);
    PushNativeClosure(vm, ScriptCode, 0);
    W.functionref = CreateReference(vm, VM_REGISTRY_INDEX);
    // A script-fed music asks its handler at once; the handler is script code like any other.
    PushGlobal(vm, "installeventhandler");
    PushNewTable(vm);
    PushString(vm, "fillmusicbuffer");
    PushNativeClosure(vm, ScriptCode, 0);
    SetTableValueRaw(vm, -3);
    CallProtected(vm, 1, 0, 0);
    std::ofstream(W.folder + "/walk.txt") << "Walk\n1\n2\n";
    W.port = test::UnusedLoopbackPort(SOCK_STREAM);
    // Transfers that wait for a peer give up soon.
    CallCaught(vm, "setnetworktimeout", {arg::Num(100)});
    BuildFixture();
    Restore(vm, true);
    for (const commandtableinfo *t = GetCommandTables(); t; t = t->next)
        for (const commandinfo *row = t->table; row->name; row++)
            if (row->function) W.commands.emplace_back(t->name, row->name);
    Say("commands %zu actions %zu\n", W.commands.size(), W.actions.size());
    const std::vector<shape> &shapes = Shapes();
    // Two passes over the commands: the shapes with `o` (or `f`), then, for the finaliser's route alone,
    // the shapes without it (a command that takes no options table refuses one). The second pass comes
    // after the first, since a call that goes through may change what later calls find (SetIOMode). A
    // position's command number counts on through the second pass.
    const int count = int(W.commands.size());
    for (int at = W.start.c; at < 2 * count; at++) {
        const int c = at % count;
        const bool bare = at >= count;
        const auto &[library, name] = W.commands[size_t(c)];
        if (Skipped(name) || (bare && Waits(name))) {
            Say("skip %d %s\n", at, name.c_str());
            continue;
        }
        W.command = c;
        W.layers = library == "layers" || name.find("Layer") != std::string::npos;
        const std::vector<std::vector<arg>> extra = ExtraShapes(name);
        std::set<int> acted;
        const int shapecount = int(bare ? shapes.size() + extra.size() : shapes.size() + 2 * extra.size());
        for (int s = at == W.start.c ? W.start.s : 0; s < shapecount; s++) {
            if (s < int(shapes.size())) {
                const shape &sh = shapes[size_t(s)];
                if ((sh.filler == 3 && library != "display") || (bare && sh.function)) continue;
                W.args = ShapeArgs(sh, library);
                if (bare) W.args.pop_back();
            } else if (bare) {
                W.args = extra[size_t(s) - shapes.size()];
                if (W.args.back().s == "handler") continue;  // walked in the first pass
            } else {
                size_t e = size_t(s) - shapes.size();
                W.args = extra[e / 2];
                if (W.args.back().s == "handler") {
                    if (e % 2) continue;
                    W.args.pop_back();
                } else {
                    W.args.push_back(arg::Of(e % 2 ? arg::FUNCTION : arg::OPTIONS));
                }
            }
            bool resume = at == W.start.c && s == W.start.s && W.start.a >= 0;
            const std::string call = Call(name, W.args);
            Say("B %d %d -1 %s\n", at, s, call.c_str());
            bool runs = RunCombination(vm, nullptr);
            const bool succeeded = W.code == 0;
            Restore(vm, false);
            Say("D %d %d -1 %d\n", at, s, runs ? 1 : 0);
            // The finaliser's route is walked in every shape in which the command ran script code or went
            // through.
            if (!runs && !succeeded) continue;
            // Of the shapes with `o` (or `f`) at one position after numbers, the first in which it ran gets
            // the other actions. A shape with a file is a case of its own (a load that succeeds).
            const int slot = bare || s >= int(shapes.size()) || shapes[size_t(s)].filler == 2
                                 ? 1000 + s
                                 : int(W.args.size()) * 2 + (W.args.back().k == arg::FUNCTION);
            const bool fresh = runs && (resume || acted.insert(slot).second);
            for (int a = resume ? W.start.a : 0; a < int(W.actions.size()); a++) {
                if (W.failed.count({at, a}) || (!fresh && !W.actions[size_t(a)].finaliser)) continue;
                Say("B %d %d %d %s / %s\n", at, s, a, call.c_str(), W.actions[size_t(a)].name.c_str());
                bool ran = RunCombination(vm, &W.actions[size_t(a)]);
                Restore(vm, false, W.actions[size_t(a)].remake);
                Say("D %d %d %d %d\n", at, s, a, ran ? 1 : 0);
            }
        }
    }
    Say("E\n");
    // The finaliser's route at the close: its collection due, the walk ends the run. The finaliser runs in
    // the shutdown while every library still works and frees every object of the fixture, which the
    // libraries' frees then find gone.
    W.act = &W.actions.back();
    W.fired = W.ran = false;
    W.closing = true;
    test::LeaveFinalisedGarbage(vm, FinaliserCode);
    CallCaught(vm, "end", {});
    return 0;
}

// The module table of the run: every library as the start routine starts it, and the walker as a global.
moduleinfo WalkModules[MODULE_COUNT];
int InitLastWithWalker(vmstateinfo *vm) {
    if (int code = ModuleTable[MODULE_COUNT - 1].init ? ModuleTable[MODULE_COUNT - 1].init(vm) : 0)
        return code;
    PushString(vm, "holdwalk");
    PushNativeClosure(vm, Walk, 0);
    SetTableValueRaw(vm, -3);
    return 0;
}

// ---- The test: children walk until every combination ran ----

struct failure {
    position at;
    std::string combination;
    std::string report;
};

// The sanitizer's first report, cut to its kind and top frames in the program's own files.
std::string ShortReport(const std::string &text) {
    std::istringstream in(text);
    std::string line, out;
    int frames = 0, section = 0;
    while (std::getline(in, line)) {
        if (line.find("ERROR: AddressSanitizer") != std::string::npos ||
            line.find("runtime error:") != std::string::npos ||
            line.find("ERROR: LeakSanitizer") != std::string::npos) {
            std::string head = line.substr(line.find_first_not_of("= 0123456789"));
            out += head.substr(0, head.find(" on address")) + "\n";
            frames = 0;
            section = 1;
            continue;
        }
        if (section && line.find("previously allocated by") != std::string::npos) section = 9;
        if (section && line.find("freed by thread") != std::string::npos) {
            out += "  " + line.substr(0, line.find(':')) + ":\n";
            frames = 0;
            section++;
            continue;
        }
        if (section && section <= 2 && frames < 4 && line.find("    #") == 0) {
            size_t in_at = line.find(" in ");
            if (in_at == std::string::npos) continue;
            std::string frame = line.substr(in_at + 4);
            if (frame.find(QV_SOURCE_DIR) == std::string::npos ||
                frame.find("/kernel/vm/") != std::string::npos ||
                frame.find("/kernel/os/memory") != std::string::npos)
                continue;
            size_t src = frame.find(QV_SOURCE_DIR);
            if (src != std::string::npos) frame.erase(src, std::strlen(QV_SOURCE_DIR) + 1);
            out += "    " + frame + "\n";
            frames++;
        }
    }
    return out;
}

class HoldWalkTest : public test::PlayerTest {};

TEST_F(HoldWalkTest, ScriptCodeInsideEveryCommandCannotMakeItUseAFreedObject) {
    std::string applet = MakeApplet("walk.qva",
                                    ".source \"@walk\"\n.line 1\nGETGLOBAL 0 \"holdwalk\"\nCALL 0 1 1\n"
                                    "RETURN 0 1 0\n",
                                    "version 8 0\nobjects\n    display 1 width 32 height 24\n    end\nend\n");
    for (int i = 0; i < MODULE_COUNT; i++)
        WalkModules[i] = ModuleTable[i];
    WalkModules[MODULE_COUNT - 1].init = InitLastWithWalker;
    const int maxfailures =
        std::getenv("QV_HOLDWALK_MAXFAILS") ? std::atoi(std::getenv("QV_HOLDWALK_MAXFAILS")) : 6;

    // QV_HOLDWALK_TRACE names a file that gets every line the children say, for a reader following the walk.
    FILE *trace =
        std::getenv("QV_HOLDWALK_TRACE") ? std::fopen(std::getenv("QV_HOLDWALK_TRACE"), "w") : nullptr;
    std::vector<failure> failures;
    std::map<int, int> failurespercommand;
    std::map<int, std::string> commandnames;
    std::vector<std::string> fixtureproblems;
    std::set<int> scripted;  // commands in which script code ran
    long combinations = 0, probes = 0, finaliserruns = 0;
    std::set<int> finalisercommands;  // commands inside which the finaliser's collection fell
    size_t commandcount = 0, actioncount = 0;
    position start;
    bool finished = false;
    for (int run = 0; !finished && run < 400; run++) {
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        std::string errfile = dir / ("child" + std::to_string(run) + ".err");
        // The walk's files are copies: commands save over them.
        for (const char *source : {"tests/media/anim/data/one.gif", "tests/applets/sound-playback/tone.wav",
                                   "tests/media/video/data/pal8.cdxl"}) {
            std::filesystem::path from = std::filesystem::path(QV_SOURCE_DIR) / source;
            std::filesystem::copy_file(from, dir / from.filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipefd[0]);
            int devnull = open("/dev/null", O_RDWR);
            int err = open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(devnull, 0), dup2(devnull, 1), dup2(err, 2);
            W.progress = pipefd[1];
            W.start = start;
            W.folder = dir.Path();
            W.picture = dir / "one.gif";
            W.sound = dir / "tone.wav";
            W.video = dir / "pal8.cdxl";
            setenv("QV_PLATFORM", "headless", 1);
            setenv("QV_AUDIOSINK", "null", 1);
            SetModuleTable(WalkModules);
            std::string a0 = "quarvelle-player", a1 = "-QUIET", a2 = applet;
            char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
            int status = RunPlayer(3, argv);
            _exit(status == 0 ? 0 : 100 + status);
        }
        close(pipefd[1]);
        // Reads the child's progress; a child that says nothing for a long time is stopped.
        std::string buffer;
        position last{-1, -1, -1};
        std::string lasttext;
        bool inside = false, ended = false, closed = false, hung = false;
        for (;;) {
            pollfd p{pipefd[0], POLLIN, 0};
            int ready = poll(&p, 1, 30000);
            if (ready == 0) {
                hung = true;
                kill(pid, SIGKILL);
                break;
            }
            char chunk[4096];
            ssize_t got = read(pipefd[0], chunk, sizeof chunk);
            if (got <= 0) break;
            buffer.append(chunk, size_t(got));
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (trace)
                    std::fprintf(trace, "%lu %s\n", (unsigned long)(GetMonotonicMicros() / 1000),
                                 line.c_str());
                position at;
                int ran = 0;
                int skip = 0;
                if (std::sscanf(line.c_str(), "B %d %d %d %n", &at.c, &at.s, &at.a, &skip) == 3) {
                    last = at, inside = true;
                    lasttext = line.substr(size_t(skip));
                    commandnames[at.c] = lasttext.substr(0, lasttext.find('('));
                } else if (std::sscanf(line.c_str(), "D %d %d %d %d", &at.c, &at.s, &at.a, &ran) == 4) {
                    inside = false;
                    if (at.a < 0) {
                        probes++;
                    } else if (at.a == int(actioncount) - 1) {  // the finaliser's route
                        finaliserruns++;
                        if (ran) finalisercommands.insert(at.c % int(commandcount));
                        continue;
                    } else {
                        combinations += ran;
                    }
                    if (ran) scripted.insert(at.c % int(commandcount));
                } else if (line == "E") {
                    ended = true;
                } else if (line == "F") {
                    closed = true;
                } else if (std::sscanf(line.c_str(), "commands %zu actions %zu", &commandcount,
                                       &actioncount) == 2) {
                } else if (line.rfind("fixture ", 0) == 0) {
                    if (run == 0) fixtureproblems.push_back(line);
                } else if (line.rfind("fault: ", 0) == 0) {
                    failures.push_back({last, lasttext, line.substr(7) + "\n"});
                    failurespercommand[last.c]++;
                }
            }
        }
        close(pipefd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (ended && closed && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            finished = true;
            break;
        }
        std::ifstream err(errfile);
        std::string report((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        std::string cut = ShortReport(report);
        if (hung) cut = "no progress for 30 s\n" + cut;
        if (cut.empty() && ended && !closed) cut = "the finaliser due at the close did not run\n";
        if (cut.empty()) {
            char what[64];
            std::snprintf(what, sizeof what, "child ended with status %d\n", status);
            cut = what + report.substr(0, 2000);
        }
        if (!inside) {
            // A fault after the walk (the shutdown) or before it began.
            failures.push_back(
                {last, (ended ? "after the walk" : "outside a combination after " + lasttext), cut});
            if (ended || last.c < 0) break;
            last.a = int(actioncount);  // go on after the combination
        } else {
            failures.push_back({last, lasttext, cut});
            W.failed.insert({last.c, last.a});
        }
        if (++failurespercommand[last.c] >= maxfailures)
            start = {last.c + 1, 0, -1};
        else if (last.a + 1 >= int(actioncount))
            start = {last.c, last.s + 1, -1};
        else
            start = {last.c, last.s, last.a + 1};
    }
    if (trace) std::fclose(trace);
    EXPECT_TRUE(finished) << "the walk did not reach its end";
    std::printf(
        "[ holdwalk ] %zu commands walked (%zu with script code that ran inside them), %ld argument "
        "shapes tried, %ld combinations run\n",
        commandcount, scripted.size(), probes, combinations);
    std::string names;
    for (int c : scripted)
        names += (names.empty() ? "" : " ") + commandnames[c];
    std::printf("[ holdwalk ] script code ran inside: %s\n", names.c_str());
    std::printf("[ holdwalk ] finaliser's route: %ld calls, the collection inside %zu commands\n",
                finaliserruns, finalisercommands.size());
    for (const std::string &line : fixtureproblems)
        ADD_FAILURE() << line;
    if (!failures.empty()) {
        std::string list;
        for (const failure &f : failures) {
            list += f.combination + "\n" + f.report + "\n";
        }
        ADD_FAILURE() << failures.size() << " failing combinations:\n" << list;
    }
}

}  // namespace
}  // namespace qv

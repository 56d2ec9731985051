// Finalisers of a script's userdata that free or close what a running command is using. Each case makes the
// object, leaves a userdata unreached whose "__gc" handler frees it, makes a collection due once the command
// has allocated a few bytes (several amounts, so that the collection falls on different checks inside it)
// and calls the command. The handler must wait until the command has returned: the command completes on
// its object, and the free follows at the script's next instruction. The player runs in-process with the
// cases behind a global the applet calls in a loop, so that an instruction comes between two calls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "player/startup.h"
#include "tests/player/playertest.h"
#include "tests/support/duefinaliser.h"
#include "tests/support/loopbackport.h"

namespace qv {
namespace {

// A value passed to a command: a number, a string, or a value kept in the registry.
struct ref {
    int index;
};
using value = std::variant<double, std::string, ref>;
struct call {
    const char *name;
    std::vector<value> args;
};

void Push(vmstateinfo *vm, const value &v) {
    if (const double *n = std::get_if<double>(&v)) {
        PushNumber(vm, *n);
    } else if (const std::string *s = std::get_if<std::string>(&v)) {
        PushByteString(vm, s->data(), s->size());
    } else {
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, std::get<ref>(v).index);
    }
}

int IteratorRef = -1;  // PathItems's iterator, the command of a call without a name

// Pushes the global command and its arguments; the argument count.
int PushCall(vmstateinfo *vm, const call &c) {
    if (c.name != nullptr) {
        PushString(vm, c.name);
        GetTableValue(vm, VM_GLOBALS_INDEX);
    } else {
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, IteratorRef);
    }
    for (const value &v : c.args)
        Push(vm, v);
    return int(c.args.size());
}

// 0 or the error code; results left on the stack.
int Call(vmstateinfo *vm, const call &c, int results = 0) {
    int n = PushCall(vm, c);
    return CallProtected(vm, n, results, 0);
}

ref Keep(vmstateinfo *vm) {
    return ref{CreateReference(vm, VM_REGISTRY_INDEX)};
}

struct finalisercase {
    const char *command;
    std::function<void(vmstateinfo *)> make;  // the object the command uses
    std::vector<call> frees;                  // what the finaliser does
    std::function<call()> use;                // the command's call
    // What the call gave that shows it completed on its object: its first result, or the field of it.
    const char *field;
    std::string expected;
};

struct outcome {
    std::string name;
    int code = -1;
    std::string result;
    bool ran = false, inside = false;
};

struct runinfo {
    std::string folder;
    int udpport = 0;
    std::vector<finalisercase> cases;
    std::vector<outcome> outcomes;
    const finalisercase *current = nullptr;
    bool incommand = false;
} R;

// The amounts of allocation inside the command after which the collection falls due.
constexpr uint64_t Offsets[] = {0, 64, 256, 1024};
constexpr int OffsetCount = int(sizeof Offsets / sizeof Offsets[0]);

int Finaliser(vmstateinfo *vm) {
    if (R.current == nullptr || R.outcomes.empty() || R.outcomes.back().ran) return 0;
    R.outcomes.back().ran = true;
    R.outcomes.back().inside = R.incommand;
    for (const call &c : R.current->frees)
        Call(vm, c);
    return 0;
}

// The result as text: a string's length in bytes for long ones, a number as an integer.
std::string ResultText(vmstateinfo *vm, const char *field) {
    if (field != nullptr) {
        if (GetValueType(vm, -1) != VT_TABLE) return "not a table";
        if (field[0] == '#')
            PushNumber(vm, std::atoi(field + 1));
        else
            PushString(vm, field);
        GetTableValue(vm, -2);
    }
    std::string text;
    if (GetValueType(vm, -1) == VT_NUMBER) {
        text = std::to_string(int64_t(GetNumberValue(vm, -1)));
    } else if (GetValueType(vm, -1) == VT_STRING) {
        size_t length = GetStringLength(vm, -1);
        const char *s = GetStringValue(vm, -1);
        text = length > 100 ? std::to_string(length) + " bytes" : std::string(s, length);
    } else {
        text = "type " + std::to_string(GetValueType(vm, -1));
    }
    return text;
}

// One case at one offset: made, armed, called. Its finaliser runs once this command has returned.
int RunCase(vmstateinfo *vm) {
    const int index = int(GetNumberValue(vm, 1));
    if (index >= int(R.cases.size()) * OffsetCount) return 0;
    const finalisercase &fc = R.cases[size_t(index / OffsetCount)];
    R.current = &fc;
    fc.make(vm);
    outcome o;
    o.name = std::string(fc.command) + " with the collection due after " +
             std::to_string(Offsets[index % OffsetCount]) + " bytes";
    R.outcomes.push_back(o);
    const int top = GetStackTop(vm);
    int n = PushCall(vm, fc.use());
    test::LeaveFinalisedGarbage(vm, Finaliser, Offsets[index % OffsetCount]);
    R.incommand = true;
    int code = CallProtected(vm, n, 1, 0);
    R.incommand = false;
    R.outcomes.back().code = code;
    if (code == 0) R.outcomes.back().result = ResultText(vm, fc.field);
    SetStackTop(vm, top);
    // A command that allocated less than the offset leaves the collection to now: the finaliser follows
    // this case all the same.
    SetCollectorThreshold(vm, 0);
    return 0;
}

void BuildCases() {
    const std::string &dir = R.folder;
    auto n = [](double v) { return value(v); };
    auto s = [](std::string v) { return value(std::move(v)); };
    const value one = n(1);
    {
        std::ofstream(dir + "/long.txt") << std::string(200000, 'x') << "\nnext\n";
        std::string utf8;
        for (int i = 0; i < 100000; i++)
            utf8 += "\xc3\xa9";
        std::ofstream(dir + "/utf8.txt") << utf8;
        std::ofstream(dir + "/small.txt") << "twelve bytes";
    }
    auto openfile = [dir](const char *name) {
        return [dir, name](vmstateinfo *vm) { Call(vm, {"openfile", {1.0, dir + "/" + name, 1005.0}}); };
    };
    const call closefile{"closefile", {one}};
    R.cases = {
        {"ReadTable",
         [dir](vmstateinfo *vm) {
             PushNewTable(vm);
             for (int i = 1; i <= 20000; i++) {
                 PushString(vm, ("item number " + std::to_string(i)).c_str());
                 SetTableIndexRaw(vm, -2, i);
             }
             ref big = Keep(vm);
             Call(vm, {"openfile", {2.0, dir + "/big.tbl", 1006.0}});
             Call(vm, {"writetable", {2.0, big}});
             Call(vm, {"closefile", {2.0}});
             Call(vm, {"openfile", {1.0, dir + "/big.tbl", 1005.0}});
         },
         {closefile},
         [] {
             return call{"readtable", {1.0}};
         },
         "#20000",
         "item number 20000"},
        {"ReadLine",
         openfile("long.txt"),
         {closefile},
         [] {
             return call{"readline", {1.0}};
         },
         nullptr,
         "200000 bytes"},
        {"ReadString",
         openfile("utf8.txt"),
         {closefile},
         [] {
             return call{"readstring", {1.0, 0.0, 1.0}};
         },
         nullptr,
         "200000 bytes"},
        {"FileAttributes",
         openfile("small.txt"),
         {closefile},
         [] {
             return call{"fileattributes", {1.0}};
         },
         "size",
         "12"},
        {"GetSampleData",
         [](vmstateinfo *vm) {
             PushNewTable(vm);
             for (int i = 0; i < 800; i++) {
                 PushNumber(vm, (i % 40) * 3 - 60);
                 SetTableIndexRaw(vm, -2, i);
             }
             ref pcm = Keep(vm);
             Call(vm, {"createsample", {1.0, pcm, 8000.0}});
         },
         {{"freesample", {one}}},
         [] {
             return call{"getsampledata", {1.0}};
         },
         "#799",
         "57"},
        {"PathItems",
         [](vmstateinfo *vm) {
             Call(vm, {"startpath", {1.0}});
             Call(vm, {"moveto", {1.0, 3.0, 4.0}});
             Call(vm, {"lineto", {1.0, 8.0, 8.0}});
             Call(vm, {"closepath", {1.0}});
             Call(vm, {"pathitems", {1.0}}, 1);
             IteratorRef = Keep(vm).index;
         },
         {{"freepath", {one}}},
         [] {
             // The iterator, called as a loop over the items calls it.
             return call{nullptr, {}};
         },
         "x",
         "3"},
        {"GetLayerStyle",
         [](vmstateinfo *vm) {
             Call(vm, {"removelayers", {}});
             Call(vm, {"enablelayers", {}});
             Call(vm, {"createbrush", {1.0, 16.0, 16.0, double(0xff0000)}});
             Call(vm, {"displaybrush", {1.0, 0.0, 0.0}});
             Call(vm, {"displaybrush", {1.0, 5.0, 6.0}});
         },
         {{"removelayer", {one}}},
         [] {
             return call{"getlayerstyle", {1.0}};
         },
         "x",
         "0"},
        {"ReceiveUDPData",
         [s](vmstateinfo *vm) {
             Call(vm, {"createudpobject", {1.0, double(R.udpport), s("127.0.0.1")}});
             int sock = socket(AF_INET, SOCK_DGRAM, 0);
             sockaddr_in to{};
             to.sin_family = AF_INET;
             to.sin_port = htons(uint16_t(R.udpport));
             to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             std::string datagram(3000, 'u');
             sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
             close(sock);
         },
         {{"closeudpobject", {one}}},
         [] {
             return call{"receiveudpdata", {1.0}};
         },
         nullptr,
         "3000 bytes"},
    };
}

int Cases(vmstateinfo *vm) {
    PushNumber(vm, double(R.cases.size() * OffsetCount));
    return 1;
}

moduleinfo Modules[MODULE_COUNT];
int InitLastWithCases(vmstateinfo *vm) {
    if (int code = ModuleTable[MODULE_COUNT - 1].init ? ModuleTable[MODULE_COUNT - 1].init(vm) : 0)
        return code;
    PushString(vm, "fincase");
    PushNativeClosure(vm, RunCase, 0);
    SetTableValueRaw(vm, -3);
    PushString(vm, "fincases");
    PushNativeClosure(vm, Cases, 0);
    SetTableValueRaw(vm, -3);
    return 0;
}

class FinalizerTest : public test::PlayerTest {};

TEST_F(FinalizerTest, FinaliserFreeingWhatACommandUsesWaitsUntilItReturns) {
    // for i = 0, fincases() - 1 do fincase(i) end: the loop's step is the instruction after each case.
    std::string applet = MakeApplet("fin.qva",
                                    ".source \"@fin\"\n.line 1\n"
                                    "GETGLOBAL 1 \"fincases\"\nCALL 1 1 2\nSUB 1 1 #1\n"
                                    "LOADCONST 0 #-1\nLOADCONST 2 #1\nJMP test\n"
                                    "loop:\nGETGLOBAL 4 \"fincase\"\nMOVE 5 0 0\nCALL 4 2 1\n"
                                    "test:\nFORLOOP 0 loop\nRETURN 0 1 0\n",
                                    "version 8 0\nobjects\n    display 1 width 32 height 24\n    end\nend\n");
    R = runinfo{};
    R.folder = dir.Path();
    R.udpport = test::UnusedLoopbackPort(SOCK_DGRAM);
    BuildCases();
    for (int i = 0; i < MODULE_COUNT; i++)
        Modules[i] = ModuleTable[i];
    Modules[MODULE_COUNT - 1].init = InitLastWithCases;
    setenv("QV_PLATFORM", "headless", 1);
    setenv("QV_AUDIOSINK", "null", 1);
    SetModuleTable(Modules);
    test::playerresult result = Run({"-QUIET", applet});
    SetModuleTable(ModuleTable);
    EXPECT_EQ(result.status, 0) << result.output;
    ASSERT_EQ(R.outcomes.size(), R.cases.size() * OffsetCount);
    for (size_t i = 0; i < R.outcomes.size(); i++) {
        const outcome &o = R.outcomes[i];
        const finalisercase &fc = R.cases[i / OffsetCount];
        EXPECT_FALSE(o.inside) << o.name << ": the finaliser ran inside the command";
        EXPECT_TRUE(o.ran) << o.name << ": the finaliser did not run after it";
        EXPECT_EQ(o.code, 0) << o.name;
        EXPECT_EQ(o.result, fc.expected) << o.name;
    }
}

}  // namespace
}  // namespace qv

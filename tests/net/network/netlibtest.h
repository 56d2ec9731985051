// The fixture of the tests that call the network library's commands, and a temporary folder for peers.
#pragma once
#include <stdlib.h>

#include <string>
#include <vector>

#include "net/networklib.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/support/calltest.h"

namespace qv::nettest {

class NetLibraryTest : public calltest::CallTest {
  protected:
    // The last progress message's count and total, and the number of messages.
    struct progressinfo {
        int calls, count, total;
    };
    static inline progressinfo Progress;
    static inline int StopAt = 0;
    // Calls a transfer command with a progress callback behind the given arguments: 0 with the results
    // on the stack, or the error code. With stopat, the callback answers True to that message.
    int CallWithProgress(const char *name, const std::vector<calltest::value> &args, int stopat = 0) {
        Progress = {};
        StopAt = stopat;
        return CallCommand(
            name,
            [&] {
                for (const calltest::value &a : args)
                    Push(a);
                PushNativeClosure(
                    vm,
                    [](vmstateinfo *v) {
                        Progress.calls++;
                        PushString(v, "count");
                        GetTableValueRaw(v, 1);
                        Progress.count = static_cast<int>(GetNumberValue(v, -1));
                        PushString(v, "total");
                        GetTableValueRaw(v, 1);
                        Progress.total = static_cast<int>(GetNumberValue(v, -1));
                        PushNumber(v, Progress.calls == StopAt ? 1 : 0);
                        return 1;
                    },
                    0);
                return static_cast<int>(args.size()) + 1;
            },
            -1);
    }
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitNetworkLibrary);
        NetworkTimeout = 10000;
        NetworkProtocol = 1;
    }
    void TearDown() override {
        FreeNetworkLibrary(vm);
        FreeObjectTypes();
        FreeCommandTables();
        CallTest::TearDown();
    }
};

// A new folder under /tmp, and its removal with everything in it.
inline std::string MakeTempFolder() {
    char dir[] = "/tmp/qvnetXXXXXX";
    return mkdtemp(dir) ? dir : "";
}
inline void RemoveFolder(const std::string &folder) {
    int status = 0;
    if (!folder.empty()) oracle::RunCommand("rm -rf " + folder, &status);
}

}  // namespace qv::nettest

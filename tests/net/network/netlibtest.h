// The fixture of the tests that call the network library's commands, and a temporary folder for peers.
#pragma once
#include <stdlib.h>

#include <string>

#include "net/networklib.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/support/calltest.h"

namespace qv::nettest {

class NetLibraryTest : public calltest::CallTest {
  protected:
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

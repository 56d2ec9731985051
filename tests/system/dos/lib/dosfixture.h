// A VM with the dos library started, a temporary folder, and the library's switches restored afterwards.
#pragma once
#include <gtest/gtest.h>

#include "kernel/objects.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "tests/support/calltest.h"
#include "tests/system/sysfixture.h"

namespace qv {

class DosLibTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDosLibrary);
    }
    void TearDown() override {
        FreeDosLibrary(vm);
        FreeObjectTypes();
        FreeCommandTables();
        IOMode = IO_BUFFERED;
        UseCarriageReturnFlag = 0;
        CallTest::TearDown();
    }

    test::TempDir dir;
};

}  // namespace qv

// Tests of the string library: the call fixture with the string library registered and its default
// encoding reset around every test.
#pragma once
#include <gtest/gtest.h>

#include "kernel/charset/charset.h"
#include "system/string/encoding.h"
#include "system/string/stringlib.h"
#include "tests/support/calltest.h"

namespace qv::strtest {

using calltest::value;

class StringTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        UTF8Mode = 1;
        ResetDefaultStringEncoding();
        InitLibrary(InitStringLibrary);
    }
    void TearDown() override {
        ResetDefaultStringEncoding();
        UTF8Mode = 1;
        CallTest::TearDown();
    }
};

}  // namespace qv::strtest

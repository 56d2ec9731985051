// A display with its headless platform record, the back end installed and the input queue on: the
// fixture of the headless view and input tests. The test opens the window.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>

#include "graphics/platformwindow.h"
#include "kernel/eventqueue.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "records/display.h"

namespace qv {

class HeadlessDisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetShellPlatform(HeadlessPlatform.ops);
        SetPlatformWindowOps(&HeadlessPlatform.ops->window);
        ASSERT_EQ(InitEventQueue(), 0);
        for (evtfuncinfo &e : d.events)
            e = {-1, -1};
        std::snprintf(d.title, sizeof d.title, "view");
        ASSERT_EQ(HeadlessPlatform.ops->CreateWindowInfo(nullptr, &d), 0);
    }
    void TearDown() override {
        HeadlessPlatform.ops->DestroyDisplayWindow(&d);
        HeadlessPlatform.ops->FreeWindowInfo(&d);
        SetHeadlessBackingFactor(1);
        SetPlatformWindowOps(nullptr);
        SetShellPlatform(nullptr);
        FreeEventQueue(nullptr);
    }
    displayarrayinfo d{};
};

}  // namespace qv

// A call test on a 40 x 30 headless display with the libraries that show brushes and sprites on it: the
// display, BGPic, brush, graphics and sprite libraries. Tests of the libraries above them add theirs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/library/gfxlib.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "images/brushlib.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "scene/sprite/spritelib.h"
#include "tests/support/calltest.h"

namespace qv::testdisplay {

class HeadlessDisplayTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitGraphicsLibrary);
        InitLibrary(InitSpriteLibrary);
        SetPlatformOps(HeadlessPlatform.ops);
        InstallImageScaler();
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        ResetDefaultDisplayOptions();
        ASSERT_EQ(Call("CreateDisplay", {1, calltest::value::Table({{"width", 40}, {"height", 30}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    }
    void TearDown() override {
        FreeSpriteLibrary(vm);
        SetCurrentDisplay(nullptr);
        FreeBrushLibrary(vm);
        FreeDisplayLibrary(vm);
        SetPlatformOps(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        CallTest::TearDown();
    }
    // The shown pixel (0xRRGGBB).
    uint32_t Pixel(int32_t x, int32_t y) {
        return ReadBitMapPixel(CurrentDisplay()->windowbitmap, x, y, 0) & 0xFFFFFF;
    }
};

}  // namespace qv::testdisplay

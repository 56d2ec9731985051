// A graphics library started on a test VM with a current display and output, commands called as a script
// calls them, and the pictures that brushes, sprites and masks are made of.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayvideos.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/library/gfxlib.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "kernel/objects.h"
#include "tests/kernel/commandtest.h"

namespace qv::gfxtest {

// Nil as a command argument.
struct nilarg {};

class GraphicsCommands : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        PushNewTable(vm);
        ASSERT_EQ(InitGraphicsLibrary(vm), 0);
        SetStackTop(vm, 0);
        display.outputkind = OUTPUT_DISPLAY;
        output.width = 640;
        output.height = 480;
        SetCurrentDisplay(&display);
        SetCurrentOutput(&output);
    }
    void TearDown() override {
        BrushList = nullptr;
        FreeGraphicsLibrary(vm);
        FreeObjectTypes();
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        for (bitmapinfo *b : pixelbitmaps)
            FreePixelBitMap(b);
        for (bitmapinfo *b : planes)
            b->kind == BITMAP_MASK ? FreeMaskBitMap(b) : FreeAlphaBitMap(b);
        CommandTest::TearDown();
    }

    // Calls the command with the arguments: 0 with its first result (an automatic id as its address) in
    // *result, or the error code.
    template <typename... A>
    int Run(commandfunc command, double *result, A... args) {
        PushNativeClosure(vm, command, 0);
        (Push(args), ...);
        int code = CallProtected(vm, int(sizeof...(args)), 1, 0);
        if (!code && result)
            *result = GetValueType(vm, 1) == VT_LIGHTUSERDATA
                          ? double(reinterpret_cast<uintptr_t>(GetUserData(vm, 1)))
                          : GetNumberValue(vm, 1);
        SetStackTop(vm, 0);
        return code;
    }
    template <typename... A>
    int Run(commandfunc command, A... args) {
        return Run(command, static_cast<double *>(nullptr), args...);
    }
    // A command that returns an automatic id: the object's record.
    template <typename R, typename... A>
    R *Made(commandfunc command, A... args) {
        double result = 0;
        EXPECT_EQ(Run(command, &result, nilarg{}, args...), 0);
        return reinterpret_cast<R *>(uintptr_t(result));
    }

    // Lists the brush as number, the size of its bitmap, in front of the others.
    void ListBrush(brushinfo *brush, int32_t number, bitmapinfo *bitmap, bitmapinfo *mask,
                   bitmapinfo *alpha) {
        *brush = {};
        brush->header = {BRUSH, {number, nullptr}, nullptr};
        brush->next = BrushList;
        brush->width = bitmap->width, brush->height = bitmap->height;
        brush->bitmap = bitmap, brush->mask = mask, brush->alpha = alpha;
        BrushList = brush;
    }
    // A pixel bitmap of width x height 0xRRGGBB pixels, freed with the test.
    bitmapinfo *Picture(int32_t width, int32_t height, const std::vector<uint32_t> &pixels) {
        bitmapinfo *b = AllocPixelBitMap(width, height, 0, nullptr);
        EXPECT_NE(b, nullptr);
        WriteARGBToBitMap(pixels.data(), 0, 0, width * 4, b, 0, 0, width, height);
        pixelbitmaps.push_back(b);
        return b;
    }
    // A mask whose rows are given as text, '#' for a set bit.
    bitmapinfo *Mask(const std::vector<const char *> &rows) {
        const int32_t width = int32_t(std::strlen(rows[0])), height = int32_t(rows.size());
        bitmapinfo *m = AllocMaskBitMap(nullptr, width, height, 1, nullptr, 0);
        EXPECT_NE(m, nullptr);
        planeinfo p = GetPlane(m);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                if (rows[y][x] == '#') p.pixels[y * p.bytesperrow + x / 8] |= uint8_t(0x80 >> (x % 8));
        planes.push_back(m);
        return m;
    }
    // An alpha plane of the bytes, row by row.
    bitmapinfo *Alpha(int32_t width, int32_t height, const std::vector<uint8_t> &bytes) {
        bitmapinfo *a = AllocAlphaBitMap(width, height, 1, nullptr, 0);
        EXPECT_NE(a, nullptr);
        planeinfo p = GetPlane(a);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                p.pixels[y * p.bytesperrow + x] = bytes[size_t(y * width + x)];
        planes.push_back(a);
        return a;
    }
    // The mask's rows as text.
    static std::vector<std::string> MaskRows(const bitmapinfo *mask) {
        planeinfo p = GetPlane(mask);
        std::vector<std::string> rows;
        for (int32_t y = 0; y < p.height; y++) {
            std::string row;
            for (int32_t x = 0; x < p.width; x++)
                row += p.pixels[y * p.bytesperrow + x / 8] & (0x80 >> (x % 8)) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    displayarrayinfo display{};
    bgpicinfo output{};

  private:
    void Push(nilarg) { PushNil(vm); }
    void Push(void *handle) { PushLightUserData(vm, handle); }
    void Push(double number) { PushNumber(vm, number); }
    void Push(int number) { PushNumber(vm, number); }

    std::vector<bitmapinfo *> pixelbitmaps, planes;
};

}  // namespace qv::gfxtest

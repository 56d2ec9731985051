// A fake display adapter for tests of the graphics core and the image operations: its bitmaps are real
// memory, every call is logged, and tests choose what it supports, what it answers and which call fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"

namespace qv {

// A bitmap of the fake. Video bitmaps hold width x height words 0xAARRGGBB; planes have rows as long as
// ours, which their locks count in bytes.
struct fakebitmap {
    int32_t kind, width, height, bytesperrow;
    std::vector<uint8_t> memory;
    bool video = false;
    int32_t flags = 0;             // video bitmaps: the allocation flags
    const void *source = nullptr;  // video bitmaps: tag 1
};

struct fakeadapterstate {
    std::vector<std::string> log;
    bool failalloc = false, faillock = false;
    long failallocat = -1;  // this many allocations (bitmaps and video bitmaps) succeed, then one fails
    int live = 0;           // bitmaps not freed
    // ReadVideoPixels: the format and alpha flag it reports, whether it fails, and pixel reads not given
    // back.
    int32_t readformat = 10, readalpha = 0;
    bool failread = false;
    int liveread = 0;
    // Display slots (MakeFakeDisplayAdapter): the last display blit record, the screen modes reported
    // ({width, height, depth}), and the requesters' answers and the tag lists they were given.
    displayblitinfo lastblit{};
    std::vector<uint8_t> lastextra;  // the 32 bytes lastblit.extradata pointed at, empty for none
    std::vector<std::vector<int32_t>> modes;
    std::string fontanswer = "Sans|12|255";
    uint32_t fontflags = 0;
    std::vector<std::string> filesanswer;  // empty: cancelled
    uint32_t lastrequestflags = 0;
    std::vector<std::pair<int32_t, int64_t>> lasttags;
    int livetexts = 0;         // requester answers not given back
    bool failpointer = false;  // CreatePointer answers NULL
    bool failopen = false;     // OpenDisplay answers NULL
    // AllocVideoBitMap: the last tag list and the 4 doubles its tag 5 pointed at (empty for none).
    std::vector<std::pair<int32_t, int64_t>> videotags;
    std::vector<double> videomatrix;
    int32_t closeerror = 0;  // what CloseDisplay answers
};
extern fakeadapterstate FakeState;

// Every slot the fake has, pixel format 10, no flags. A video bitmap made from pixels (tag 1 without
// BMF_VIDEOSOURCE) and not scaled (no tag 2) holds a copy of them.
displayadapterinfo MakeFakeAdapter();
// The same with the display slots too: windows (borders 2, 2, 20, 2; the window handle is &FakeState), blits,
// fills, pixels, lines, VWait, monitor modes, pointers, the requesters and double buffering (Flip logs its
// tags), each logged. Pointer images count as live bitmaps until freed.
displayadapterinfo MakeFakeDisplayAdapter();
// Fills a video bitmap of the fake with width x height words.
void SetFakeVideoPixels(bitmapinfo *bitmap, const std::vector<uint32_t> &words);
// A bitmap's adapter memory as the fake holds it.
fakebitmap *FakeBitmap(bitmapinfo *bitmap);

class FakeAdapter : public ::testing::Test {
  protected:
    displayadapterinfo table = MakeFakeAdapter();

    void SetUp() override { FakeState = fakeadapterstate{}; }
    void Install(uint32_t flags) {
        table.flags = flags;
        InstallDisplayAdapter(&table);
    }
    void TearDown() override {
        UninstallDisplayAdapter();
        EXPECT_EQ(FakeState.live, 0) << "adapter bitmaps leaked";
        EXPECT_EQ(FakeState.liveread, 0) << "video pixels not given back";
    }
    std::vector<std::string> TakeLog() { return std::exchange(FakeState.log, {}); }
};

}  // namespace qv

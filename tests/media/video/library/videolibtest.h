// The video library's call tests: a headless display with the video library (and the layers library for
// VideoLayers), CDXL files from tests/media/video/data and crafted ones.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/library/gfxlib.h"
#include "graphics/primitives.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/engine.h"
#include "media/audio/mixer.h"
#include "media/video/library/videolib.h"
#include "media/video/videoengine.h"
#include "platform/headless/nullaudio.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "scene/layervideo.h"
#include "scene/library/layerslib.h"
#include "tests/media/video/cdxlcraft.h"
#include "tests/support/calltest.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/testfiles.h"

namespace qv::videolibtest {

using calltest::value;

inline std::string Data(const char *name) {
    return std::string(QV_SOURCE_DIR) + "/tests/media/video/data/" + name;
}

// Frames of 12,800 bytes (12 a second) of 16 x 2 pixels without sound, written to a temporary file.
inline std::string CraftedVideo(const char *name, int frames) {
    // Only the frame size is set here, so the other properties of the frames come from the
    // defaults of craft.
    craft c;
    c.size = 12800;
    std::string p = testfiles::TempPath(name);
    testfiles::WriteFile(p, Chunks(c, frames));
    return p;
}

// 24 frames: two seconds.
inline const std::string &LongVideo() {
    // The static is initialised on the first call, so one file is written and its path shared by
    // later callers in the process; a test must not change that file.
    static std::string path = CraftedVideo("long.cdxl", 24);
    return path;
}

// Polls done() up to 5000 times with a sleep of at least 1 ms between tries, so a condition that
// stays false gives up after five seconds or more.
template <typename F>
bool WaitUntil(F done) {
    for (int32_t i = 0; i < 5000 && !done(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // This last call catches a condition met during the final sleep. It also runs after an early
    // success, so done() must stay true once it has held and must bear being called again.
    return done();
}

class VideoLibrary : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitVideoLibrary);
        SetAudioSink(&NullAudioSink);
        // A failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(CreateSoundLocks(), 0);
    }
    void TearDown() override {
        // The library is freed while the VM, the audio engine and the sound locks still exist; the
        // base fixture goes last.
        FreeVideoLibrary(vm);
        CloseAudioEngine();
        FreeSoundLocks();
        SetAudioSink(nullptr);
        HeadlessDisplayTest::TearDown();
    }
    videoinfo *Video(int32_t number) {
        qvidinfo id{number, nullptr};
        videoinfo *v = nullptr;
        // A failed lookup is recorded without stopping the test, so the caller may get null.
        EXPECT_EQ(FindVideo(&id, &v, 0), 0);
        return v;
    }
    // Draws the frames that wait for the display, as the main loop does, until done() holds.
    template <typename F>
    bool DrawUntil(F done) {
        // Each try draws before it asks done(), so the condition sees the result of that draw. The
        // closing call in WaitUntil draws once more after success.
        return WaitUntil([&] {
            DrawDisplayVideoFrames(CurrentDisplay());
            return done();
        });
    }
    double Number(const char *command, const std::vector<value> &args) {
        std::vector<value> results;
        EXPECT_EQ(Call(command, args, &results), 0);
        // A call without results gives -1, which looks the same as a command that returned -1.
        return results.empty() ? -1 : results[0].number;
    }
};

// The first pixel of the picture a layer shows, as 0xRRGGBB.
inline uint32_t LayerPixel(qvLayer *layer, int32_t x = 0, int32_t y = 0) {
    return layer && layer->base && layer->base->bitmap ? ReadBitMapPixel(layer->base->bitmap, x, y, 0)
                                                       : 0xDEAD;
}

inline uint32_t ReferencePixel(const char *name, int32_t frame, int32_t i) {
    testfiles::bytes reference = testfiles::ReadFile(Data(name));
    // The reference holds three bytes a pixel and 120 pixels a frame: frame 2, pixel 5 starts at
    // byte (240 + 5) * 3 = 735. Both indexes must lie within the file.
    const uint8_t *p = reference.data() + (frame * 120 + i) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

class VideoLayers : public VideoLibrary {
  protected:
    void SetUp() override {
        VideoLibrary::SetUp();
        InitLibrary(InitLayersLibrary);
    }
    void TearDown() override {
        // Frees the videos before the layers library; the base TearDown alone would do so after
        // it. The base calls FreeVideoLibrary again, so a second call must remain possible.
        FreeVideoLibrary(vm);
        FreeLayersLibrary(vm);
        VideoLibrary::TearDown();
    }
    bgpicinfo *Stack() { return CurrentOutput(); }
    // Layer(0) asks for index 1, so index 0 is out of reach for n from 0.
    qvLayer *Layer(int32_t n) { return GetLayerByIndex(Stack(), n + 1); }  // n from 0
};

}  // namespace qv::videolibtest

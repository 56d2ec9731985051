// The anim commands and anim layers on a headless display with layers on, as a script calls them: the
// commands' edge cases, frames drawn into, CreateLayer's blank anims that live with their layer, and
// ModifyLayerFrames on the script's anims and the layers' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/asyncdraw.h"
#include "graphics/brushrecord.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/drawsettings.h"
#include "graphics/framepacing.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/library/gfxlib.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "media/anim/animobjects.h"
#include "media/anim/animplugin.h"
#include "media/anim/library/animlib.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "plugins/loader.h"
#include "plugins/manager.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "scene/library/layerslib.h"
#include "scene/sprite/spritelib.h"
#include "sdk/qvplugin.h"
#include "system/streams/pluginrecord.h"
#include "tests/media/anim/animdata.h"
#include "tests/support/calltest.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/loadedplugins.h"
#include "tests/support/runcommand.h"
#include "tests/support/scriptinside.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t BRUSHTYPE = 3, KEEPASPRAT = 100000, DEFAULTSPEED = -4, CENTER = -100000;

// A frame clock that only moves when someone sleeps on it, the sleeps it saw, and what happens in them.
uint64_t ClockMicros = 0;
std::vector<int32_t> Sleeps;
std::function<void()> WhileAsleep;
const frameclockinfo FakeClock = {
    [](qvos_timeval *tv) {
        tv->seconds = uint32_t(ClockMicros / 1000000);
        tv->microseconds = uint32_t(ClockMicros % 1000000);
    },
    [](int32_t ms) {
        if (ms) Sleeps.push_back(ms);
        ClockMicros += uint64_t(ms) * 1000;
        if (WhileAsleep) WhileAsleep();
    },
};

// A fake anim-saver plug-in: what it was asked to begin and the frames it was sent.
struct savedframe {
    int32_t rowlength, colorcount, pen, delay, flags, formatid;
    uint32_t first;           // the first pixel's colour
    uint32_t alphas[2] = {};  // true colour: the alpha bytes of pixels 0 and 18
};
std::vector<savedframe> Saved;
int32_t SavedFlags = -1, Finished = 0;
void *FakeBegin(const char *, int32_t, int32_t, int32_t flags, int32_t, int32_t) {
    SavedFlags = flags;
    return &Saved;
}
// Script code the saver runs at each frame, as a plug-in can through the interpreter's table.
std::function<void()> WhileWriting;
int FakeWrite(void *, const AnimFrameRecord *r) {
    if (WhileWriting) WhileWriting();
    const uint32_t first = r->palette ? r->palette[static_cast<const uint8_t *>(r->pixels)[0]]
                                      : static_cast<const uint32_t *>(r->pixels)[0];
    Saved.push_back(
        {r->rowlength, r->colorcount, r->transparentpen, r->delay, r->flags, r->formatid, first & 0xFFFFFF});
    if (!r->palette) {
        const auto *pixels = static_cast<const uint32_t *>(r->pixels);
        Saved.back().alphas[0] = pixels[0] >> 24;
        if (r->rowlength == 32) Saved.back().alphas[1] = pixels[18] >> 24;
    }
    return 1;
}
void FakeFinish(void *) {
    Finished++;
}
saverformatrecord SaverFormats[] = {{ANIMSAVER_TRUECOLOUR, 7, "true colour"},
                                    {0, 8, "palette"},
                                    {ANIMSAVER_TRUECOLOUR | ANIMSAVER_ALPHA, 9, "alpha"},
                                    {0, 0, nullptr}};
// A saver plug-in of the fakes above.
plugininfo FakeSaver() {
    plugininfo saver{};
    saver.name = saver.modulename = "saver";
    saver.capabilities = PLUGINCAPS_SAVEANIM;
    saver.BeginAnimStream = reinterpret_cast<void *>(FakeBegin);
    saver.WriteAnimFrame = reinterpret_cast<void *>(FakeWrite);
    saver.FinishAnimStream = reinterpret_cast<void *>(FakeFinish);
    saver.animsaverformats = SaverFormats;
    return saver;
}

class AnimDisplay : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitLayersLibrary);
        InitLibrary(InitAnimLibrary);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
    }
    void TearDown() override {
        FreeLayersLibrary(vm);
        FreeAnimLibrary(vm);
        HeadlessDisplayTest::TearDown();
    }
    qvLayer *At(int32_t n) { return GetLayerByIndex(CurrentOutput(), n); }
    animinfo *Shown(int32_t n) {
        animinfo *a = nullptr;
        EXPECT_EQ(FindAnim(&At(n)->id, &a, FINDANIM_FREED), 0);
        return a;
    }
    // The script's anim 1: count 4 x 3 frames, frame k filled with colour k * 0x40.
    animinfo *ScriptAnim(int32_t count) {
        auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(count), 1));
        for (int32_t k = 0; k < count; k++) {
            EXPECT_EQ(MakeBlankFrame(4, 3, uint32_t(k) * 0x40, 0, 0, 0, &frames[k]), 0);
            frames[k].delay = -1;
        }
        qvidinfo id{1, nullptr};
        animinfo *a = nullptr;
        EXPECT_EQ(CreateAnimRecord(&id, 4, 3, frames, count, -1, 0, 0, 0, &a), 0);
        return a;
    }
    // Anim number of 4 x 4 frames, each one colour where its mask (or alpha plane) shows it: frame k shows
    // columns k * 2 and k * 2 + 1 of its colour.
    void HalfMaskedAnim(std::initializer_list<uint32_t> colours, int32_t number = 1, int32_t alpha = 0) {
        const int32_t count = int32_t(colours.size());
        auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(count), 1));
        int32_t k = 0;
        for (uint32_t colour : colours) {
            ASSERT_EQ(MakeBlankFrame(4, 4, colour, !alpha, alpha, 1, &frames[k]), 0);
            if (alpha) {
                FillAlphaRect(frames[k].alpha, k * 2 % 4, 0, 2, 4, 255);
            } else {
                FillMaskRect(frames[k].mask, k * 2 % 4, 0, 2, 4, MASKVISIBLE);
            }
            frames[k++].delay = -1;
        }
        qvidinfo id{number, nullptr};
        animinfo *a = nullptr;
        ASSERT_EQ(CreateAnimRecord(&id, 4, 4, frames, count, -1, alpha, 0, 0, &a), 0);
    }
    std::vector<uint32_t> Row(int32_t y, int32_t from, int32_t to) {
        std::vector<uint32_t> out;
        for (int32_t x = from; x <= to; x++)
            out.push_back(Pixel(x, y));
        return out;
    }
    // Brush id: width x height of one colour.
    void Brush(int32_t id, int32_t width, int32_t height, uint32_t colour) {
        qvidinfo i{id, nullptr};
        ASSERT_EQ(CreateBlankBrush(&i, width, height, colour, 0, nullptr, nullptr), 0);
    }
    brushinfo *BrushOf(int32_t number) {
        qvidinfo id{number, nullptr};
        brushinfo *b = nullptr;
        return FindBrush(vm, &id, &b, 0) ? nullptr : b;
    }
    animinfo *Anim(int32_t number) {
        qvidinfo id{number, nullptr};
        animinfo *a = nullptr;
        return FindAnim(&id, &a, 0) ? nullptr : a;
    }
    static std::vector<std::string> Lines(const std::string &text) {
        std::vector<std::string> out;
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }
    static uint32_t FirstPixel(bitmapinfo *b) { return ReadBitMapPixel(b, 0, 0, 0) & 0xFFFFFF; }
    static void ShowFrame(qvLayer *layer, int32_t frame) {
        for (layeriteminfo *item : {layer->base, layer->unscaled, layer->current})
            if (item) item->frame = frame;
    }
};

TEST_F(AnimDisplay, CommandsRefuseWhatTheyCannotDo) {
    Brush(1, 128, 96, 0x102030);
    Brush(2, 127, 96, 0x102030);
    // 10 frames of 32 x 32 at 4 a row need 128 x 96.
    ASSERT_EQ(Call("CreateAnim", {1, 1, 32, 32, 10, 4}), 0);
    struct commandcase {
        const char *command;
        std::vector<value> args;
        int error;
    } cases[] = {
        {"CreateAnim", {2, 2, 32, 32, 10, 4}, ERR_BRUSHSIZE},
        {"CreateAnim", {2, 1, 32, 32, 10, 4, 1}, ERR_BRUSHSIZE},
        {"CreateAnim", {2, 1, 32, 32, 10, 4, -1}, ERR_NEGCOORDS},
        {"CreateAnim", {2, 1, 0, 32, 10, 4}, ERR_WRONGUSAGE},
        {"GetAnimFrame", {value::Nil(), 0, 1}, ERR_ANIMFRAME},
        {"GetAnimFrame", {value::Nil(), 11, 1}, ERR_ANIMFRAME},
        {"SetAnimFrameDelay", {9, 1, -1}, ERR_WRONGUSAGE},  // before the lookup
        {"SetAnimFrameDelay", {9, 1, 5}, ERR_FINDANIM},
        {"SetAnimFrameDelay", {1, 11, 5}, ERR_ANIMFRAME},
        {"CopyAnim", {1, 1}, ERR_WRONGUSAGE},
        {"CopyAnim", {9, 2}, ERR_FINDANIM},
        {"FreeAnim", {9}, ERR_FINDANIM},
        {"ModifyAnimFrames", {1, -10}, ERR_WRONGUSAGE},
        {"ScaleAnim", {1, 0, 10}, ERR_BADDIMENSIONS},
        {"SelectAnim", {1, 11}, ERR_ANIMFRAME},
        {"DisplayAnimFrame", {1, 0, 0, 11}, ERR_ANIMFRAME},
        {"LoadAnimFrame", {3, 3, AnimDataPath("two.png")}, ERR_ANIMFRAME},
        {"LoadAnimFrame", {3, 1, AnimDataPath("two.png"), value::Table({{"loadalpha", 1}})}, ERR_NOALPHA},
        {"LoadAnim", {3, AnimDataPath("wave.avi")}, ERR_OPENANIM2},
    };
    for (const commandcase &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.error) << c.command;
    EXPECT_EQ(Anim(2), nullptr);
    EXPECT_EQ(Anim(3), nullptr);
    ASSERT_NE(Anim(1), nullptr);
    EXPECT_EQ(Anim(1)->framecount, 10);
    // IsAnim: no loader, a one-frame GIF (a picture), a two-frame GIF under a picture's name.
    for (auto [file, want] : {std::pair{"wave.avi", 0}, {"one.gif", 0}, {"two.png", 1}, {"mjpeg.avi", 1}}) {
        std::vector<value> results;
        ASSERT_EQ(Call("IsAnim", {AnimDataPath(file)}, &results), 0);
        EXPECT_EQ(results.at(0), value(want)) << file;
    }
}

TEST_F(AnimDisplay, FramesGoIntoBrushesAndComeFromFiles) {
    ASSERT_EQ(Call("LoadAnim", {1, AnimDataPath("two.png")}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("GetAnimFrame", {value::Nil(), 2, 1}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].type, VT_LIGHTUSERDATA);
    const qvidinfo handle{0, results[0].pointer};
    brushinfo *brush = nullptr;
    ASSERT_EQ(FindBrush(vm, &handle, &brush, 0), 0);
    EXPECT_EQ(FirstPixel(brush->bitmap), 0xFF0000u);  // frame 2 of the GIF is red
    EXPECT_NE(brush->bitmap, Anim(1)->frames[1].image);
    // Frame -1 of the file is its last.
    ASSERT_EQ(Call("LoadAnimFrame", {5, -1, AnimDataPath("two.png")}), 0);
    qvidinfo five{5, nullptr};
    ASSERT_EQ(FindBrush(vm, &five, &brush, 0), 0);
    EXPECT_EQ(FirstPixel(brush->bitmap), 0xFF0000u);
    ASSERT_EQ(Call("LoadAnimFrame", {5, 1, AnimDataPath("two.png")}), 0);  // replaces brush 5
    ASSERT_EQ(FindBrush(vm, &five, &brush, 0), 0);
    EXPECT_EQ(FirstPixel(brush->bitmap), 0u);
    // Delays: set ones count, unset ones of memory anims are the file's.
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 1, 40}), 0);
    EXPECT_EQ(GetAnimFrameDelay(Anim(1), 0), 40);
    EXPECT_EQ(GetAnimFrameDelay(Anim(1), 1), 130);
    // Copies are independent.
    ASSERT_EQ(Call("CopyAnim", {1, 2}), 0);
    ASSERT_EQ(Call("ModifyAnimFrames", {2, 1}), 0);
    EXPECT_EQ(Anim(2)->framecount, 3);
    EXPECT_EQ(Anim(1)->framecount, 2);
}

// An anim-loader plug-in that reads every file as one black frame of 2 x 2.
uint32_t BlackFrame[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
const animloaderfuncs OneFrame = {
    [](const char *, AnimOpenRecord *r) -> void * {
        r->width = r->height = 2;
        r->frames = 1;
        return BlackFrame;
    },
    [](void *, int32_t, AnimLoadRecord *) -> uint32_t * { return BlackFrame; },
    [](void *, uint32_t *) {},
    [](void *, int32_t) -> int32_t { return 40; },
    [](void *) {},
};

// A brush of a file's frame names the loader that read the file.
TEST_F(AnimDisplay, AFrameLoadedIntoABrushNamesItsLoader) {
    plugininfo reader{};
    reader.name = reader.modulename = "oneframe";
    reader.capabilities = PLUGINCAPS_ANIM;
    *AnimLoaderFuncs(&reader) = OneFrame;
    SetLoadedPlugins({&reader});
    ASSERT_EQ(AddPluginToCapability(&reader, PLUGINCAPS_ANIM), 0);
    EXPECT_EQ(Call("LoadAnimFrame", {5, 1, "any.file"}), 0);
    std::vector<value> results;
    EXPECT_EQ(Call("GetAttribute", {BRUSHTYPE, 5, 91}, &results), 0);  // ATTRLOADER
    EXPECT_EQ(results.at(0), value("oneframe"));
    ASSERT_EQ(Call("FreeBrush", {5}), 0);
    SetLoadedPlugins({});
    FreeCapabilityLists();
}

TEST_F(AnimDisplay, ScaleAnimTakesPercentsOfTheDisplayAndKeepsProportions) {
    Brush(1, 40, 30, 0x00FF00);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 40, 30, 1, 1}), 0);
    ASSERT_EQ(Call("ScaleAnim", {1, "50%", KEEPASPRAT}), 0);
    animinfo *a = Anim(1);
    EXPECT_EQ(a->width, 20);
    EXPECT_EQ(a->height, 15);
    EXPECT_EQ(a->frames[0].image->width, 20);
    // The same size again changes nothing, not even the smooth flag.
    ASSERT_EQ(Call("ScaleAnim", {1, 20, 15, 1}), 0);
    EXPECT_EQ(a->smoothscale, 0);
    ASSERT_EQ(Call("ScaleAnim", {1, 8, KEEPASPRAT, 1}), 0);
    EXPECT_EQ(a->height, 6);
    EXPECT_EQ(a->smoothscale, 1);
}

// A disk anim scaled by ScaleAnim keeps its size as a layer when its frame changes, whether it was shown with
// an options table or without one.
TEST_F(AnimDisplay, AScaledDiskAnimLayerKeepsItsSizeThroughItsFrames) {
    ASSERT_EQ(Call("LoadAnim", {1, AnimDataPath("two.png"), value::Table({{"fromdisk", 1}})}), 0);  // 8 x 6
    ASSERT_EQ(Call("ScaleAnim", {1, 24, 12}), 0);
    const std::vector<std::vector<std::pair<const char *, std::vector<value>>>> cases = {
        {{"DisplayAnimFrame", {1, 0, 0, 1}}, {"NextFrame", {1}}},
        {{"PlayAnim", {1, 0, 0, 0, 1}}},
        {{"DisplayAnimFrame", {1, 0, 0, 1, value::Table({})}}, {"NextFrame", {1}}},
    };
    for (const auto &calls : cases) {
        SCOPED_TRACE(calls.front().first + std::to_string(calls.front().second.size()));
        for (const auto &[command, args] : calls)
            ASSERT_EQ(Call(command, args), 0) << command;
        EXPECT_EQ(Pixel(23, 11), 0xFF0000u);  // frame 2, red, at the anim's size
        EXPECT_EQ(Pixel(24, 12), 0u);
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

TEST_F(AnimDisplay, DrawingIntoAFrameLeavesLayersTheirPicture) {
    Brush(1, 8, 6, 0x0000FF);
    Brush(2, 4, 3, 0xFF0000);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 8, 6, 1, 1}), 0);
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 0, 0, 1}), 0);
    ASSERT_EQ(At(1)->type, LAYER_ANIM);
    ASSERT_EQ(Call("SelectAnim", {1, 1}), 0);
    EXPECT_EQ(Call("FreeAnim", {1}), ERR_MODIFYAANIM);
    EXPECT_EQ(Call("ModifyAnimFrames", {1, 1}), ERR_MODIFYAANIM);
    EXPECT_EQ(Call("ScaleAnim", {1, 4, 4}), ERR_MODIFYAANIM);
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    // The frame was drawn into; the layer kept a copy of the old one.
    EXPECT_EQ(FirstPixel(Anim(1)->frames[0].image), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_NE(Shown(1), Anim(1));
    EXPECT_EQ(Call("FreeAnim", {1}), 0);
    // Disk anims cannot be drawn into.
    ASSERT_EQ(Call("LoadAnim", {2, AnimDataPath("two.png"), value::Table({{"fromdisk", 1}})}), 0);
    EXPECT_EQ(Call("SelectAnim", {2, 1}), ERR_ANIMDISK);
}

// Anim files written by SaveAnim and anim streams, read by giftext, Pillow and ffprobe.
TEST_F(AnimDisplay, SavedAnimsAndStreamsAreReadByOtherTools) {
    Brush(1, 60, 20, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 20, 20, 3, 3}), 0);
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 1, 100}), 0);
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 3, 50}), 0);
    const std::string gif = testfiles::TempPath("saved.gif"), avi = testfiles::TempPath("saved.avi");
    ASSERT_EQ(Call("SaveAnim", {1, gif}), 0);
    std::string delays;
    for (const std::string &line : Lines(RunCommand("giftext '" + gif + "'")))
        if (line.find("DelayTime:") != std::string::npos) delays += line.substr(line.find(':') + 2) + " ";
    EXPECT_EQ(delays, "10 0 5 ");
    ASSERT_EQ(Call("SaveAnim", {1, avi, 1, value::Table({{"fps", 10}})}), 0);
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v -show_entries stream=codec_name,width,height,"
                         "r_frame_rate,nb_frames -of csv=p=0 '" +
                         avi + "'"),
              "mjpeg,20,20,10/1,3\n");
    struct refusal {
        std::vector<value> args;
        int error;
    } refusals[] = {
        {{1, gif, 0, value::Table({{"colors", 1}})}, ERR_WRONGUSAGE},
        {{1, gif, 0, value::Table({{"colors", 257}})}, ERR_WRONGUSAGE},
        {{1, gif, 0, value::Table({{"usealpha", 1}, {"transparency", 0xFF}})}, ERR_MASKNALPHA},
        {{1, gif, 7}, ERR_UNKNOWNANMOUT},
        {{9, gif}, ERR_FINDANIM},
    };
    for (const refusal &r : refusals)
        EXPECT_EQ(Call("SaveAnim", r.args), r.error);
    // A small brush inside a larger stream: the rest of the frame is the transparent colour, or black.
    Brush(2, 10, 10, 0xFF0000);
    const std::string first = testfiles::TempPath("first.gif"), second = testfiles::TempPath("second.avi");
    ASSERT_EQ(Call("BeginAnimStream", {1, first, 20, 20}), 0);
    ASSERT_EQ(Call("WriteAnimFrame", {1, 2, value::Table({{"x", 5}, {"y", 5}, {"transparency", 0x00FF00}})}),
              0);
    ASSERT_EQ(Call("WriteAnimFrame", {1, 2, value::Table({{"x", CENTER}, {"y", CENTER}})}), 0);  // at 5, 5
    // The same id again finishes the first file: transparent, then black around the brush.
    ASSERT_EQ(Call("BeginAnimStream", {1, second, 20, 20, 1}), 0);
    EXPECT_EQ(
        RunCommand("/usr/bin/python3 -c \"from PIL import Image, ImageSequence; im = Image.open('" + first +
                   "'); print([f.convert('RGBA').getpixel(p) for f in ImageSequence.Iterator(im) for p in "
                   "((0, 0), (10, 10), (19, 19))])\""),
        "[(0, 255, 0, 0), (255, 0, 0, 255), (0, 255, 0, 0), (0, 0, 0, 255), (255, 0, 0, 255), "
        "(0, 0, 0, 255)]\n");
    ASSERT_EQ(Call("WriteAnimFrame", {1, 2}), 0);
    ASSERT_EQ(Call("FinishAnimStream", {1}), 0);
    EXPECT_EQ(RunCommand("ffprobe -v error -select_streams v -count_frames -show_entries "
                         "stream=nb_read_frames -of csv=p=0 '" +
                         second + "'"),
              "1\n");
    EXPECT_EQ(Call("FinishAnimStream", {1}), ERR_FINDANIMSTREAM);
    EXPECT_EQ(Call("BeginAnimStream", {2, first, 0, 20}), ERR_WRONGUSAGE);
}

// A transparent colour makes only the frames' pixels of that colour transparent: a frame without it stays
// whole, also after another such frame (where the optimiser would leave unchanged pixels out), and a frame
// with it shows the background, not the frame before. Pillow reads every frame, SaveAnim's and a stream's.
TEST_F(AnimDisplay, SavedGIFsMakeOnlyTheirTransparentColourTransparent) {
    // Red, green (the transparent colour), blue, then blue with a yellow right half.
    Brush(1, 16, 4, 0xFF0000);
    FillBitMapRect(BrushOf(1)->bitmap, 4, 0, 4, 4, 0x00FF00);
    FillBitMapRect(BrushOf(1)->bitmap, 8, 0, 8, 4, 0x0000FF);
    FillBitMapRect(BrushOf(1)->bitmap, 14, 0, 2, 4, 0xFFFF00);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 4, 4}), 0);
    const value transparent = value::Table({{"transparency", 0x00FF00}});
    const std::string saved = testfiles::TempPath("transparent.gif"),
                      streamed = testfiles::TempPath("transparent-stream.gif");
    ASSERT_EQ(Call("SaveAnim", {1, saved, 0, transparent}), 0);
    ASSERT_EQ(Call("BeginAnimStream", {1, streamed, 4, 4}), 0);
    for (int32_t frame = 1; frame <= 4; frame++) {
        ASSERT_EQ(Call("GetAnimFrame", {2, frame, 1}), 0);
        ASSERT_EQ(Call("WriteAnimFrame", {1, 2, transparent}), 0);
    }
    ASSERT_EQ(Call("FinishAnimStream", {1}), 0);
    for (const std::string &file : {saved, streamed})
        EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image, ImageSequence; im = Image.open('" +
                             file +
                             "'); print([c if c[3] else 'clear' for f in ImageSequence.Iterator(im) "
                             "for c in (f.convert('RGBA').getpixel(p) for p in ((0, 0), (3, 0)))])\""),
                  "[(255, 0, 0, 255), (255, 0, 0, 255), 'clear', 'clear', (0, 0, 255, 255), "
                  "(0, 0, 255, 255), (0, 0, 255, 255), (255, 255, 0, 255)]\n")
            << file;
    // A frame of 256 colours without the transparent colour has no slot to spare: it is reduced again.
    Brush(3, 16, 16, 0);
    for (int32_t i = 0; i < 256; i++)
        FillBitMapRect(BrushOf(3)->bitmap, i % 16, i / 16, 1, 1, uint32_t(i) * 0x010203 + 0x100);
    ASSERT_EQ(Call("CreateAnim", {3, 3, 16, 16, 1, 1}), 0);
    ASSERT_EQ(Call("SaveAnim", {3, saved, 0, transparent}), 0);
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + saved +
                         "').convert('RGBA').getextrema()[3])\""),
              "(255, 255)\n");
}

// Playback without layers on the frame clock: the speeds, the frames' own delays, loops and clipping.
TEST_F(AnimDisplay, PlaybackPacesFramesAndLoops) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    SetFrameClock(&FakeClock);
    // The display's refresh waits take no time: only the playback's own waits are seen.
    const int32_t fpslimit = DrawSettings.fpslimit;
    DrawSettings.fpslimit = 1000000;
    Brush(1, 8, 4, 0x0000FF);
    FillBitMapRect(BrushOf(1)->bitmap, 4, 0, 4, 4, 0x00FF00);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);  // blue, then green
    struct pacecase {
        std::vector<value> args;
        std::vector<int32_t> sleeps;
    } cases[] = {
        {{1, 0, 0, value::Table({{"speed", 2}, {"times", 3}})}, {40, 40, 40, 40, 40, 40}},
        {{1, 0, 0, -1, 1}, {60, 60}},            // NORMALSPEED: 3 ticks
        {{1, 0, 0, -2, 2}, {}},                  // FASTSPEED: no wait
        {{1, 0, 0, DEFAULTSPEED, 2}, {30, 30}},  // the frames' delays: 30 set, none 0
        {{1, -2, 0, 1, 1}, {20, 20}},            // partly off the left edge
    };
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 1, 30}), 0);
    for (const pacecase &c : cases) {
        Sleeps.clear();
        EXPECT_EQ(Call("PlayAnim", c.args), 0);
        EXPECT_EQ(Sleeps, c.sleeps) << c.args[3];
    }
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);                        // the last frame stays
    EXPECT_EQ(Call("PlayAnim", {1, CENTER, CENTER, -2}), 0);  // a symbolic position, placed once
    EXPECT_EQ(Pixel(18, 13), 0x00FF00u);
    EXPECT_EQ(Pixel(17, 13), 0u);
    EXPECT_EQ(Anim(1)->lockcount, 0);
    EXPECT_EQ(Call("PlayAnim", {1, -4, 0}), ERR_WRONGUSAGE);  // wholly off the left edge
    EXPECT_EQ(Call("PlayAnim", {1, 0, -4}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("PlayAnim", {1, 40, 0}), ERR_BITMAP);  // nothing on the output
    EXPECT_EQ(Anim(1)->lockcount, 0);
    // A disk anim of a file, freed afterwards: the file's delays (70 and 130 ms).
    Sleeps.clear();
    EXPECT_EQ(Call("PlayAnimDisk", {AnimDataPath("two.png"), 0, 0, value::Nil(), DEFAULTSPEED}), 0);
    EXPECT_EQ(Sleeps, (std::vector<int32_t>{70, 130}));
    EXPECT_EQ(AnimList->next, nullptr);
    // A disk anim scaled to another display size is drawn at that size.
    ASSERT_EQ(Call("LoadAnim", {3, AnimDataPath("two.png"), value::Table({{"fromdisk", 1}})}), 0);
    ASSERT_EQ(Call("ScaleAnim", {3, 16, 12}), 0);
    ASSERT_EQ(Call("PlayAnim", {3, 20, 10, -2}), 0);
    std::vector<uint32_t> row(18, 0xFF0000u);
    row.front() = row.back() = 0;
    EXPECT_EQ(Row(21, 19, 36), row);  // the last of its 12 rows
    EXPECT_EQ(Pixel(20, 22), 0u);
    SetFrameClock(nullptr);
    DrawSettings.fpslimit = fpslimit;
}

// PlayAnim's display options run script code before the playback locks the anim: it cannot be freed or
// replaced then; the step is refused, PlayAnim ends with that error and the anim stays playable.
TEST_F(AnimDisplay, DisplayOptionsCannotFreeTheAnimToPlay) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {2, 1, 4, 4, 2, 2}), 0);
    struct step {
        const char *command;
        std::vector<value> args;
    } steps[] = {{"FreeAnim", {2}}, {"CopyAnim", {3, 2}}};
    ASSERT_EQ(Call("CopyAnim", {2, 3}), 0);
    for (const step &s : steps) {
        // The three reads of PlayAnim's own keys pass; the display options' first one runs the step.
        int code = CallCommand(
            "PlayAnim",
            [&] {
                for (int n : {2, 0, 0})
                    PushNumber(vm, n);
                scriptinside::PushOptionsRunning(
                    vm, [&] { return Call(s.command, s.args); }, 3);
                return 4;
            },
            0);
        SetStackTop(vm, 0);
        EXPECT_EQ(code, ERR_LOCKEDOBJ);
        EXPECT_EQ(CountObjectHolds(), 0);
        ASSERT_NE(Anim(2), nullptr);
        EXPECT_EQ(Anim(2)->framecount, 2);
        EXPECT_EQ(Anim(2)->lockcount, 0);
    }
    EXPECT_EQ(Call("PlayAnim", {2, 0, 0, -2, 1}), 0);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Call("FreeAnim", {2}), 0);
}

// Without layers a masked frame is composed over the saved background off-screen and reaches the display
// in one piece: the frame before leaves no trail, also where the anim is clipped, scaled or turned.
TEST_F(AnimDisplay, MaskedFramesWithoutLayersReachTheDisplayComposed) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    Brush(9, 40, 30, 0x808080);
    ASSERT_EQ(Call("DisplayBrush", {9, 0, 0}), 0);
    HalfMaskedAnim({0xFF0000, 0x00FF00});  // red left, then green right
    constexpr uint32_t G = 0x808080, R = 0xFF0000, V = 0x00FF00;
    // Partly off the left edge: the first column is cut off.
    ClearPresentedRects();
    ASSERT_EQ(Call("PlayAnim", {1, -1, 0, -2, 1}), 0);
    ASSERT_EQ(PresentedRects().size(), 2u);
    for (const presentedrectinfo &r : PresentedRects())
        EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.width, r.height}), std::vector<int32_t>({0, 0, 3, 4}));
    EXPECT_EQ(Row(1, 0, 3), (std::vector<uint32_t>{G, V, V, G}));
    // Scaled twice by the display options, at 10, 10.
    ClearPresentedRects();
    ASSERT_EQ(Call("PlayAnim", {1, 10, 10, value::Table({{"speed", -2}, {"scalex", 2}, {"scaley", 2}})}), 0);
    ASSERT_EQ(PresentedRects().size(), 2u);
    EXPECT_EQ(PresentedRects()[1].width, 8);
    EXPECT_EQ(Row(12, 9, 18), (std::vector<uint32_t>{G, G, G, G, G, V, V, V, V, G}));
    ClearPresentedRects();
    ASSERT_EQ(Call("PlayAnim", {1, 30, 10, value::Table({{"speed", -2}, {"rotate", 90}})}), 0);
    // Turned a quarter about its top-left corner: the box above 30, 10, the green columns now rows.
    ASSERT_EQ(PresentedRects().size(), 2u);
    EXPECT_EQ(PresentedRects()[1].y, 6);
    std::vector<uint32_t> column;
    for (int32_t y = 5; y <= 10; y++)
        column.push_back(Pixel(31, y));
    EXPECT_EQ(column, (std::vector<uint32_t>{G, V, V, G, G, G}));
    // Frames with alpha planes.
    HalfMaskedAnim({0xFF0000, 0x00FF00}, 2, 1);
    ASSERT_EQ(Call("PlayAnim", {2, 0, 20, -2, 1}), 0);
    EXPECT_EQ(Row(21, 0, 4), (std::vector<uint32_t>{G, G, V, V, G}));
    // Stopped after its first frame: red where the mask shows it, the background elsewhere.
    ASSERT_EQ(Call("PlayAnim", {1, 20, 20, value::Table({{"async", 1}})}), 0);
    ASSERT_EQ(DrawAsyncFrame(vm, AsyncDrawList, 0), 0);
    EXPECT_EQ(Row(21, 19, 24), (std::vector<uint32_t>{G, R, R, G, G, G}));
    FreeAsyncDraws(vm);
    EXPECT_EQ(Anim(1)->lockcount, 0);
}

// A display that changes its size while an anim plays: the background is grabbed again, so masked frames
// show what now lies under them.
TEST_F(AnimDisplay, PlaybackGrabsTheBackgroundAgainWhenTheDisplayChangesSize) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    SetFrameClock(&FakeClock);
    const int32_t fpslimit = DrawSettings.fpslimit;
    DrawSettings.fpslimit = 1000000;
    HalfMaskedAnim({0xFF0000, 0x00FF00});
    int32_t sleeps = 0;
    WhileAsleep = [&] {
        if (sleeps++) return;
        ASSERT_EQ(ResizeDisplay(vm, CurrentDisplay(), 0, 0, 50, 40, 0, 0, 0, 0), 0);
        ASSERT_EQ(CurrentOutput()->width, 50);
        FillBitMapRect(CurrentDisplay()->displaybitmap, 0, 0, 50, 40, 0x0000FF);
    };
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, 1, 1}), 0);
    WhileAsleep = nullptr;
    EXPECT_EQ(sleeps, 2);
    // Frame 2 over the new picture: blue where it is transparent (the old black would be a stale grab).
    EXPECT_EQ(Row(1, 0, 3), (std::vector<uint32_t>{0x0000FFu, 0x0000FFu, 0x00FF00u, 0x00FF00u}));
    SetFrameClock(nullptr);
    DrawSettings.fpslimit = fpslimit;
}

// An asynchronous playback whose anim layer is made again (a new frame or anim given by SetLayerStyle)
// goes on with the new layer record; the old one is freed (ASan sees a stale pointer).
TEST_F(AnimDisplay, AnAsynchronousPlaybackFollowsItsReplacedLayer) {
    SetFrameClock(&FakeClock);
    Brush(1, 12, 4, 0x0000FF);
    FillBitMapRect(BrushOf(1)->bitmap, 4, 0, 4, 4, 0x00FF00);
    FillBitMapRect(BrushOf(1)->bitmap, 8, 0, 4, 4, 0xFF0000);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 3, 3}), 0);  // blue, green, red
    ASSERT_EQ(Call("CreateAnim", {2, 1, 4, 4, 3, 3}), 0);
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}, {"speed", 1}})}), 0);
    asyncdrawinfo *object = AsyncDrawList;
    ASSERT_EQ(DrawAsyncFrame(vm, object, 0), 0);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    for (const value &style : {value::Table({{"frame", 3}}), value::Table({{"id", 2}})}) {
        const qvLayer *old = At(1);
        ASSERT_EQ(Call("SetLayerStyle", {1, style}), 0);
        ASSERT_NE(At(1), old);
        EXPECT_EQ(Call("RemoveLayer", {1}), ERR_REMADLAYER);  // the new record is the one being drawn
    }
    ClockMicros += 20000;
    ASSERT_EQ(DrawAsyncFrame(vm, object, 0), 0);
    EXPECT_EQ(At(1)->current->frame, 1);
    EXPECT_EQ(Pixel(1, 1), 0x00FF00u);
    FreeAsyncDraws(vm);
    EXPECT_EQ(Call("RemoveLayer", {1}), 0);
    SetFrameClock(nullptr);
}

TEST_F(AnimDisplay, AnAsynchronousPlaybackLocksItsAnim) {
    SetFrameClock(&FakeClock);
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}, {"speed", 1}})}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Call("FreeAnim", {1}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("ScaleAnim", {1, 2, 2}), ERR_LOCKEDOBJ);
    asyncdrawinfo *object = AsyncDrawList;
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(At(1)->type, LAYER_ANIM);  // through one anim layer
    // Frames come when they are due: none before 20 ms have passed.
    EXPECT_EQ(DrawAsyncFrame(vm, object, 0), 0);
    EXPECT_EQ(At(1)->current->frame, 0);
    EXPECT_EQ(DrawAsyncFrame(vm, object, 0), 0);  // not due yet
    EXPECT_EQ(At(1)->current->frame, 0);
    ClockMicros += 20000;
    EXPECT_EQ(DrawAsyncFrame(vm, object, 0), 0);
    EXPECT_EQ(At(1)->current->frame, 1);
    const qvidinfo handle{0, results[0].pointer};
    RemoveAsyncDraw(vm, &handle, 0);
    EXPECT_EQ(Call("ScaleAnim", {1, 2, 2}), 0);
    EXPECT_EQ(Call("FreeAnim", {1}), 0);
    SetFrameClock(nullptr);
}

// Without layers an asynchronous playback draws every frame with the display options it was given.
TEST_F(AnimDisplay, AnAsynchronousPlaybackWithoutLayersKeepsItsDisplayOptions) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}, {"scalex", 2}, {"scaley", 2}})}), 0);
    ASSERT_NE(AsyncDrawList, nullptr);
    ASSERT_EQ(DrawAsyncFrame(vm, AsyncDrawList, 0), 0);
    EXPECT_EQ(Pixel(6, 6), 0x0000FFu);
    EXPECT_EQ(Pixel(9, 9), 0u);
    FreeAsyncDraws(vm);
    EXPECT_EQ(Anim(1)->lockcount, 0);
}

// Shutdown with asynchronous playbacks running ends them before their anims go (LSan sees their jobs).
TEST_F(AnimDisplay, FreeingAllAnimsEndsTheirAsynchronousPlaybacks) {
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("DisableLayers", {}), 0);  // the jobs keep a background and their options
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}})}), 0);
    ASSERT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}, {"scalex", 2}})}), 0);
    FreeAllAnims(vm);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(AnimList, nullptr);
}

TEST_F(AnimDisplay, PlayingTheAnimBeingDrawnIntoEndsTheDrawing) {
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("CreateAnim", {2, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("SelectAnim", {1, 1}), 0);
    EXPECT_EQ(Call("PlayAnim", {2, 0, 0, -2}), ERR_SELECTANIM);
    EXPECT_EQ(Call("PlayAnim", {1, 0, 0, -2}), 0);
    EXPECT_EQ(CurrentDisplay()->outputkind, OUTPUT_DISPLAY);
    // A disk anim through its layer, which keeps showing its last frame once the anim is freed.
    EXPECT_EQ(Call("PlayAnimDisk", {AnimDataPath("two.png"), 10, 10, value::Nil(), -2}), 0);
    EXPECT_EQ(Pixel(10, 10), 0xFF0000u);
}

// Frames drawn while refreshes are batched would not be seen until EndRefresh: playback is refused.
TEST_F(AnimDisplay, PlaybackIsRefusedWhileRefreshesAreBatched) {
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("BeginRefresh", {1}), 0);
    EXPECT_EQ(Call("PlayAnim", {1, 0, 0, -2}), ERR_BEGINREFRESH);
    EXPECT_EQ(Call("PlayAnim", {1, 0, 0, value::Table({{"async", 1}})}), ERR_BEGINREFRESH);
    EXPECT_EQ(Call("PlayAnimDisk", {AnimDataPath("two.png"), 0, 0, value::Nil(), -2}), ERR_BEGINREFRESH);
    EXPECT_EQ(AnimList->next, nullptr);  // the disk anim is freed again
    EXPECT_EQ(Anim(1)->lockcount, 0);
    EXPECT_EQ(CountLayers(CurrentOutput()), 0);
    ASSERT_EQ(Call("EndRefresh", {}), 0);
    EXPECT_EQ(Call("PlayAnim", {1, 0, 0, -2}), 0);
}

TEST_F(AnimDisplay, AnimSaverPluginsGetTheFramesTheirFormatTakes) {
    plugininfo saver = FakeSaver();
    SetLoadedPlugins({&saver});
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 70}), 0);
    struct savercase {
        int32_t format;
        std::vector<std::pair<const char *, int32_t>> options;
        int error;
        int32_t beginflags;
        savedframe frame;  // the second one
    } cases[] = {
        {7, {}, 0, 0, {16, 0, 0, 70, 0, 7, 0x0000FF}},
        {8, {}, 0, ANIMSTREAM_PALETTE, {4, 1, 0, 70, 0, 8, 0x0000FF}},
        {8, {{"transparency", 0x0000FF}}, 0, ANIMSTREAM_PALETTE, {4, 1, 0, 70, ANIMFRAME_PEN, 8, 0x0000FF}},
        {9, {{"usealpha", 1}}, 0, ANIMSTREAM_ALPHA, {16, 0, 0, 70, 0, 9, 0x0000FF}},
        {7, {{"usealpha", 1}}, ERR_SAVERALPHA, -1, {}},
        {10, {}, ERR_UNKNOWNANMOUT, -1, {}},
    };
    for (const savercase &c : cases) {
        Saved.clear(), SavedFlags = -1, Finished = 0;
        value options = value::Table({});
        for (auto [key, number] : c.options)
            options = value::Table({{key, number}});
        EXPECT_EQ(Call("SaveAnim", {1, "file.anim", c.format, options}), c.error) << c.format;
        EXPECT_EQ(SavedFlags, c.beginflags) << c.format;
        if (c.error) continue;
        ASSERT_EQ(Saved.size(), 2u);
        const savedframe &f = Saved[1], &w = c.frame;
        EXPECT_EQ(std::vector<int32_t>({f.rowlength, f.colorcount, f.pen, f.delay, f.flags, f.formatid}),
                  std::vector<int32_t>({w.rowlength, w.colorcount, w.pen, w.delay, w.flags, w.formatid}))
            << c.format;
        EXPECT_EQ(f.first, w.first);
        EXPECT_EQ(Finished, 1);
    }
    // A brush with alpha inside a larger stream frame: invisible around it, as it is inside.
    qvidinfo three{3, nullptr};
    ASSERT_EQ(CreateBlankBrush(&three, 4, 4, 0xFF0000, BLANK_ALPHA, nullptr, nullptr), 0);
    Saved.clear();
    ASSERT_EQ(Call("BeginAnimStream", {5, "stream.anim", 8, 8, 9, value::Table({{"usealpha", 1}})}), 0);
    ASSERT_EQ(Call("WriteAnimFrame", {5, 3, value::Table({{"x", 2}, {"y", 2}})}), 0);
    ASSERT_EQ(Call("FinishAnimStream", {5}), 0);
    ASSERT_EQ(Saved.size(), 1u);
    EXPECT_EQ(Saved[0].flags, ANIMFRAME_ALPHA);
    EXPECT_EQ(Saved[0].alphas[0], 0u);
    EXPECT_EQ(Saved[0].alphas[1], 255u);
    SetLoadedPlugins({});
}

// The saver's script code cannot free the anim being saved: the free is refused and every frame is saved.
// Nor can it finish or replace the stream it takes a frame of.
TEST_F(AnimDisplay, ASaverCannotFreeTheAnimItSaves) {
    plugininfo saver = FakeSaver();
    SetLoadedPlugins({&saver});
    Brush(1, 8, 4, 0x0000FF);
    ASSERT_EQ(Call("CreateAnim", {2, 1, 4, 4, 2, 2}), 0);
    int freed = 0;
    WhileWriting = [&] { freed = Call("FreeAnim", {2}); };
    Saved.clear();
    EXPECT_EQ(Call("SaveAnim", {2, "file.anim", 7}), 0);
    WhileWriting = nullptr;
    EXPECT_EQ(freed, ERR_LOCKEDOBJ);
    EXPECT_EQ(Saved.size(), 2u);
    EXPECT_EQ(CountObjectHolds(), 0);
    EXPECT_EQ(Call("FreeAnim", {2}), 0);
    for (const char *command : {"FinishAnimStream", "BeginAnimStream"}) {
        ASSERT_EQ(Call("BeginAnimStream", {5, "stream.anim", 8, 4, 7}), 0);
        Finished = 0;
        WhileWriting = [&] {
            freed = command[0] == 'F' ? Call(command, {5}) : Call(command, {5, "other.anim", 8, 4, 7});
        };
        EXPECT_EQ(Call("WriteAnimFrame", {5, 1}), 0);
        WhileWriting = nullptr;
        EXPECT_EQ(freed, ERR_LOCKEDOBJ) << command;
        EXPECT_EQ(Finished, 0) << command;
        EXPECT_EQ(Call("FinishAnimStream", {5}), 0);
        EXPECT_EQ(Finished, 1) << command;
    }
    SetLoadedPlugins({});
}

// An anim saver in C, loaded as the plug-in manager loads it: the frames reach it in the interface's records.
// One of the foreign calling convention is asked too, but cannot be called here: its streams fail.
TEST_F(AnimDisplay, AnimSaverPluginsInCAreCalledByTheirConvention) {
    const auto load = [&](const char *file) {
        pluginnodeinfo *node = nullptr;
        EXPECT_EQ(LoadPluginFile((std::string(QV_ANIMSAVERS) + "/" + file).c_str(), 0, &node), 0) << file;
        EXPECT_EQ(RegisterPluginFeatures(vm, node), 0);
        return GetPluginInfo(node->handle);
    };
    plugininfo *foreign = load("foreignsaver.qvp");
    load("animsaver.qvp");
    // The list the foreign one would register, which cannot be asked for here; it comes first.
    ASSERT_EQ(foreign->animsaverformats, nullptr);
    auto *rows = static_cast<saverformatrecord *>(AllocateMemory(sizeof(saverformatrecord) * 2, 1));
    rows[0] = {ANIMSAVER_TRUECOLOUR, 33, "foreign"};
    foreign->animsaverformats = rows;
    Brush(1, 8, 4, 0x0000FF);
    FillBitMapRect(BrushOf(1)->bitmap, 4, 0, 4, 4, 0xFF0000);
    ASSERT_EQ(Call("CreateAnim", {1, 1, 4, 4, 2, 2}), 0);  // blue, then red
    ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 70}), 0);
    const auto pixels = [](const char *argb) {
        std::string out;
        for (int i = 0; i < 16; i++)
            out += std::string(" ") + argb;
        return out;
    };
    const std::string truecolour = testfiles::TempPath("saved.rgb"),
                      palette = testfiles::TempPath("saved.pal");
    ASSERT_EQ(Call("SaveAnim", {1, truecolour, 31, value::Table({{"fps", 10}, {"quality", 70}})}), 0);
    EXPECT_EQ(testfiles::ReadFileString(truecolour), "begin 4 4 0 70 10\nframe 16 0 0 0 0 31" +
                                                         pixels("ff0000ff") + "\nframe 16 0 0 70 0 31" +
                                                         pixels("ffff0000") + "\nfinish\n");
    ASSERT_EQ(Call("SaveAnim", {1, palette, 32, value::Table({{"transparency", 0xFF0000}})}), 0);
    // Palette frames: one colour each, the second one the transparent pen.
    EXPECT_EQ(testfiles::ReadFileString(palette), "begin 4 4 1 90 25\nframe 4 1 0 0 0 32" +
                                                      pixels("000000ff") + "\nframe 4 1 0 70 2 32" +
                                                      pixels("00ff0000") + "\nfinish\n");
    const std::string refused = testfiles::TempPath("foreign.anim");
    EXPECT_EQ(Call("SaveAnim", {1, refused, 33}), ERR_SAVEANIM);
    EXPECT_NE(access(refused.c_str(), F_OK), 0);
    FreePlugins();
}

// NextFrame steps an anim layer: the next frame (wrapping to the first), a frame by number (1 based), the
// last (-1), and a move with it; a frame beyond the anim is refused.
TEST_F(AnimDisplay, NextFrameStepsAnAnimLayer) {
    ASSERT_EQ(Call("CreateLayer", {10, 5, 4, 3, value::Table({{"frames", 3}, {"color", 0x00FF00}})}), 0);
    const auto frame = [&] { return At(1)->current->frame; };
    ASSERT_EQ(frame(), 0);
    for (int32_t want : {1, 2, 0}) {
        ASSERT_EQ(Call("NextFrame", {1}), 0);
        EXPECT_EQ(frame(), want);
    }
    ASSERT_EQ(Call("NextFrame", {1, 20, 7, 2}), 0);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(At(1)->current->x, 20);
    EXPECT_EQ(Pixel(21, 8), 0x00FF00u);
    EXPECT_EQ(Pixel(11, 6), 0u);
    ASSERT_EQ(Call("NextFrame", {1, value::Nil(), value::Nil(), -1}), 0);
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(Call("NextFrame", {1, value::Nil(), value::Nil(), 4}), ERR_ANIMFRAME);
    EXPECT_EQ(frame(), 2);
}

TEST_F(AnimDisplay, CreateLayerMakesABlankAnimThatGoesWithItsLayer) {
    ASSERT_EQ(
        Call("CreateLayer", {10, 5, 4, 3, value::Table({{"frames", 3}, {"color", 0x00FF00}, {"mask", 1}})}),
        0);
    ASSERT_EQ(At(1)->type, LAYER_ANIM);
    animinfo *a = Shown(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->framecount, 3);
    EXPECT_EQ(a->delayedfree, 1);  // the script cannot reach it
    EXPECT_EQ(a->transparency, BLANK_TRANSPARENT);
    EXPECT_NE(a->frames[2].mask, nullptr);
    EXPECT_EQ(GetAnimFrameDelay(a, 2), 0);
    EXPECT_EQ(Pixel(11, 6), 0x00FF00u);
    EXPECT_EQ(Pixel(14, 6), 0u);
    // The layer's own anim changes in place.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, 2}), 0);
    EXPECT_EQ(Shown(1), a);
    EXPECT_EQ(a->framecount, 5);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, -5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(AnimList, nullptr);
    // A clear alpha plane shows nothing.
    ASSERT_EQ(
        Call("CreateLayer",
             {0, 0, 4, 3, value::Table({{"frames", 1}, {"alphachannel", 1}, {"clear", 1}, {"color", 0xFF}})}),
        0);
    EXPECT_EQ(Shown(1)->transparency, -1);
    EXPECT_EQ(Pixel(1, 1), 0u);
}

TEST_F(AnimDisplay, ModifyLayerFramesGivesTheLayerACopyOfTheScriptsAnim) {
    animinfo *script = ScriptAnim(2);
    ASSERT_EQ(InsertAnimLayer(vm, &script->header.id, 0, 0, 0), 0);
    ShowFrame(At(1), 1);
    // One frame in front: the layer's copy grows, the script's anim does not, and the layer still shows
    // the frame it showed.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, 1, 1}), 0);
    animinfo *copy = Shown(1);
    ASSERT_NE(copy, script);
    EXPECT_EQ(copy->delayedfree, 1);
    EXPECT_EQ(copy->framecount, 3);
    EXPECT_EQ(script->framecount, 2);
    EXPECT_EQ(At(1)->base->frame, 2);
    EXPECT_EQ(At(1)->current->frame, 2);
    // Removing the shown frame falls back to the first.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, -1, 3}), 0);
    EXPECT_EQ(Shown(1), copy);
    EXPECT_EQ(At(1)->base->frame, 0);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, 0}), ERR_WRONGUSAGE);
    qvidinfo one{1, nullptr};
    ASSERT_EQ(DisposeAnim(vm, &one, 1), 0);
    EXPECT_EQ(AnimList, copy);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(AnimList, nullptr);
}

// Every allocation of CreateLayer's anim layer failing in turn leaves neither an anim nor a layer.
TEST_F(AnimDisplay, AFailedAnimLayerLeavesNothing) {
    for (long n = 0;; n++) {
        FailAllocationAfter(n);
        const int error =
            Call("CreateLayer", {0, 0, 4, 3, value::Table({{"frames", 2}, {"alphachannel", 1}})});
        FailAllocationAfter(-1);
        if (!error) break;
        EXPECT_EQ(AnimList, nullptr) << n;
        EXPECT_EQ(CountLayers(CurrentOutput()), 0) << n;
        ASSERT_LT(n, 300);
    }
    EXPECT_EQ(CountLayers(CurrentOutput()), 1);
}

// A callback that frees the display an anim plays on (after making another one current) ends the playback;
// the loop never reads the freed record.
TEST_F(AnimDisplay, APlaybackEndsWhenACallbackFreesItsDisplay) {
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    SetFrameClock(&FakeClock);
    const int32_t fpslimit = DrawSettings.fpslimit;
    DrawSettings.fpslimit = 1000000;
    HalfMaskedAnim({0xFF0000, 0x00FF00});
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 40}, {"height", 30}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    int32_t sleeps = 0;
    WhileAsleep = [&] {
        if (sleeps++) return;
        EXPECT_EQ(Call("SelectDisplay", {2}), 0);
        qvidinfo id{1, nullptr};
        EXPECT_EQ(DeleteDisplay(vm, &id, 1), 0);
    };
    EXPECT_EQ(Call("PlayAnim", {1, 0, 0, 1, 1}), 0);
    WhileAsleep = nullptr;
    SetFrameClock(nullptr);
    DrawSettings.fpslimit = fpslimit;
    EXPECT_EQ(CurrentDisplay()->header.id.number, 2);
}

}  // namespace
}  // namespace qv

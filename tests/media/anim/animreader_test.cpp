// The anim reader chain: plug-ins first, the built-in readers by the file's first bytes, then the
// platform's slot, which opens nothing here.
#include "media/anim/animreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animplugin.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"
#include "system/streams/stream.h"
#include "tests/media/anim/animdata.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

// A plug-in that opens files whose name ends in ".fake" as 2 x 1 anims of three frames.
namespace fakeanim {
// The plug-in interface consists of plain functions, so what they see is kept in globals: the
// order of the free and close calls, and copies of the last records passed in.
std::vector<std::string> Log;
AnimOpenRecord Opened{};
AnimLoadRecord Loaded{};
// Just its address is used, as a handle that isn't null.
int Handle;
void *OpenAnim(const char *name, AnimOpenRecord *r) {
    std::string n = name;
    // Copied before the name is checked and before the fields are filled, so it shows the record
    // as the host passed it, for refused names too.
    Opened = *r;
    // The length is tested first, because for a shorter name size() - 5 would wrap around and
    // substr would throw.
    if (n.size() < 5 || n.substr(n.size() - 5) != ".fake") return nullptr;
    r->width = 2, r->height = 1, r->frames = 3, r->hasalpha = 1;
    return &Handle;
}
uint32_t *LoadFrame(void *, int32_t frame, AnimLoadRecord *r) {
    Loaded = *r;
    r->hasalpha = 1;
    // Two pixels of 4 bytes, for the 2 x 1 frame. The frame number goes into the low bits, so
    // frame 2 is 0x80000002.
    auto *p = static_cast<uint32_t *>(AllocateMemory(8, 0));
    p[0] = p[1] = 0x80000000u | uint32_t(frame);
    return p;
}
void FreeFrame(void *, uint32_t *p) {
    Log.push_back("free");
    FreeMemory(p);
}
int32_t GetFrameDelay(void *, int32_t frame) {
    return 40 + frame;
}
void CloseAnim(void *) {
    Log.push_back("close");
}
const animloaderfuncs Funcs = {OpenAnim, LoadFrame, FreeFrame, GetFrameDelay, CloseAnim};
}  // namespace fakeanim

// Registers the fake plug-in for each test and keeps one open reader at a time, which Open
// replaces and TearDown closes.
class AnimReaderChain : public testing::Test {
  protected:
    void SetUp() override {
        fakeanim::Log.clear();
        plugin.name = plugin.modulename = "fakeanim";
        plugin.capabilities = PLUGINCAPS_ANIM;
        *AnimLoaderFuncs(&plugin) = fakeanim::Funcs;
        SetLoadedPlugins({&plugin});
        ASSERT_EQ(AddPluginToCapability(&plugin, PLUGINCAPS_ANIM), 0);
    }
    void TearDown() override {
        // The reader may belong to the plug-in, so it is closed before the plug-in lists are taken
        // down.
        CloseAnimReader(reader);
        SetLoadedPlugins({});
        FreeCapabilityLists();
    }
    int32_t Open(const std::string &name, const char *loaders = nullptr, int32_t loadtransparency = 0) {
        return Open(name.c_str(), loaders, loadtransparency);
    }
    // The name is passed on as a raw pointer because it can also be a memory file descriptor,
    // which a conversion to std::string would cut at its first zero byte.
    int32_t Open(const char *name, const char *loaders = nullptr, int32_t loadtransparency = 0) {
        CloseAnimReader(reader);
        // Without this reset, a failed open could leave the closed reader here to be closed again.
        reader = nullptr;
        return OpenAnimReader(name, loaders, adapter, 0, loadtransparency, &reader, &width, &height, &frames,
                              &hasalpha, &loader);
    }
    plugininfo plugin{};
    const char *adapter = nullptr;
    animreaderinfo *reader = nullptr;
    int32_t width = 0, height = 0, frames = 0, hasalpha = 0;
    const void *loader = nullptr;
};

TEST_F(AnimReaderChain, BuiltInReadersAreChosenByTheFirstBytes) {
    struct kind {
        const char *file;
        int32_t kind, width, height, frames;
    };
    const kind cases[] = {
        {"frames3.anim", ANIMREADER_IFF, 16, 8, 3},
        {"two.png", ANIMREADER_GIF, 8, 6, 2},  // a GIF whatever its name says
        {"mjpeg.avi", ANIMREADER_AVI, 32, 24, 3},
    };
    for (const kind &c : cases) {
        ASSERT_EQ(Open(AnimDataPath(c.file)), 0) << c.file;
        EXPECT_EQ(reader->kind, c.kind) << c.file;
        // A null loader stands for a built-in reader; a plug-in would give its own record.
        EXPECT_EQ(loader, nullptr);
        EXPECT_EQ(IsIFFAnimReader(reader), c.kind == ANIMREADER_IFF);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(frames, c.frames);
        for (int32_t n = 0; n < c.frames; n++) {
            // Starts at -1, so a 0 afterwards proves that the reader wrote it.
            int32_t alpha = -1;
            uint32_t *p = LoadReaderFrame(reader, n, 0, &alpha);
            ASSERT_NE(p, nullptr) << c.file << " " << n;
            EXPECT_EQ(alpha, 0);
            FreeReaderFrame(reader, p);
        }
        // The index equal to the frame count is the first invalid one and gives no frame.
        EXPECT_EQ(LoadReaderFrame(reader, c.frames, 0, nullptr), nullptr);
    }
    // GIF delays in milliseconds; AVI files give none.
    ASSERT_EQ(Open(AnimDataPath("two.png")), 0);
    EXPECT_EQ(GetReaderFrameDelay(reader, 0), 70);
    EXPECT_EQ(GetReaderFrameDelay(reader, 1), 130);
    ASSERT_EQ(Open(AnimDataPath("mjpeg.avi")), 0);
    EXPECT_EQ(GetReaderFrameDelay(reader, 1), 0);
}

// A file that exists but suits no reader gives ERR_OPENANIM2, one that can't be opened
// ERR_READFILE, and one too short for the first-bytes check ERR_READ. The first two name the file
// in the error string.
TEST_F(AnimReaderChain, FilesNoReaderTakesFailNamingTheFile) {
    struct failure {
        std::string file;
        const char *loaders;
        int32_t error;
    };
    const failure cases[] = {
        {AnimDataPath("wave.avi"), nullptr, ERR_OPENANIM2},       // RIFF, but not "AVI "
        {AnimDataPath("one.gif"), "native", ERR_OPENANIM2},       // the platform opens nothing
        {AnimDataPath("streams17.avi"), nullptr, ERR_OPENANIM2},  // the AVI reader refuses it
        {AnimDataPath("missing.gif"), nullptr, ERR_READFILE},
    };
    for (const failure &c : cases) {
        // Emptied for each case, so a name left by the previous case can't satisfy the check.
        SetErrorString("");
        EXPECT_EQ(Open(c.file, c.loaders), c.error) << c.file;
        EXPECT_EQ(reader, nullptr);
        EXPECT_EQ(GetErrorString(), c.file);
    }
    // Fewer than 12 bytes.
    std::vector<uint8_t> tiny = {'G', 'I', 'F', '8', '9', 'a'};
    memfiledescinfo desc;
    MakeMemoryFileName(&desc, tiny.data(), tiny.size());
    EXPECT_EQ(Open(reinterpret_cast<const char *>(&desc)), ERR_READ);
}

// Checks both directions: the adapter and the flags reach the plug-in, and its size, frame count
// and alpha come back through the chain.
TEST_F(AnimReaderChain, PluginsComeFirstAndGetTheirRecords) {
    adapter = "default";
    ASSERT_EQ(Open("clip.fake", nullptr, 1), 0);
    EXPECT_EQ(reader->kind, ANIMREADER_PLUGIN);
    EXPECT_EQ(loader, &plugin);
    EXPECT_STREQ(GetLoaderName(loader), "fakeanim");
    EXPECT_STREQ(fakeanim::Opened.adapter, "default");
    EXPECT_EQ(fakeanim::Opened.flags, ANIMOPEN_LOADTRANSPARENCY);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(hasalpha, 1);
    int32_t alpha = 0;
    uint32_t *p = LoadReaderFrame(reader, 2, 1, &alpha);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[1], 0x80000002u);
    EXPECT_EQ(fakeanim::Loaded.loadalpha, 1);
    // alpha started at 0, so the 1 comes from the plug-in's record.
    EXPECT_EQ(alpha, 1);
    FreeReaderFrame(reader, p);
    EXPECT_EQ(GetReaderFrameDelay(reader, 2), 42);
    CloseAnimReader(reader);
    // The reader was closed by hand, so it is cleared to keep Open and TearDown from closing it a
    // second time.
    reader = nullptr;
    // The frame went back to the plug-in's own FreeFrame, and before its anim was closed.
    EXPECT_EQ(fakeanim::Log, (std::vector<std::string>{"free", "close"}));
    // Not offered to the plug-in: a list without it, a disabled plug-in, a foreign one.
    EXPECT_EQ(Open("clip.fake", "inbuilt"), ERR_READFILE);
    plugin.disabled = 1;
    EXPECT_EQ(Open("clip.fake"), ERR_READFILE);
    // Enabled again, so that the calling convention alone can be the reason for the next refusal.
    plugin.disabled = 0;
    plugin.convention = 2;
    EXPECT_EQ(Open("clip.fake"), ERR_READFILE);
}

// A GIF of one frame counts as a picture and gives 0. The file two.png gives 1 because its content
// is a GIF of two frames; the name's ending plays no part.
TEST_F(AnimReaderChain, ProbeCountsOnlyAnimsOfMoreThanOneGIFFrame) {
    EXPECT_EQ(ProbeAnimFile(AnimDataPath("one.gif").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(ProbeAnimFile(AnimDataPath("two.png").c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(ProbeAnimFile(AnimDataPath("frames2.anim").c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(ProbeAnimFile(AnimDataPath("wave.avi").c_str(), nullptr, nullptr), 0);
}

}  // namespace
}  // namespace qv

// Opening videos: which decoders the loader list lets the chain try, the decoder's results, the file size.
#include <cstdio>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "tests/media/video/videotest.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

void *BuiltinOpen(const char *, videoopeninfo *) {
    fakevideo::Note("Builtin");
    return nullptr;
}
videoloaderfuncs LoggingBuiltin() {
    videoloaderfuncs f = fakevideo::Funcs;
    f.OpenVideo = BuiltinOpen;
    return f;
}
// The platform's decoder takes any file.
void *NativeOpen(const char *path, videoopeninfo *info) {
    fakevideo::Note(std::string("Native ") + path);
    return fakevideo::OpenAny(info);
}

TEST_F(VideoTest, LoaderListsChooseTheDecoders) {
    videoloaderfuncs builtin = LoggingBuiltin(), native = fakevideo::Funcs;
    native.OpenVideo = NativeOpen;
    SetBuiltinVideoReader(&builtin);
    struct variant {
        const char *name, *file, *loaders;
        int32_t callkind, platform, error;  // platform: the platform's decoder is installed
        const char *loader;                 // "plugin", "native" or nullptr
        std::vector<std::string> calls;
    } variants[] = {
        {"native only", "clip.fake", "native", 0, 1, 0, "native", {"Native clip.fake"}},
        {"plug-in first", "clip.fake", nullptr, 0, 1, 0, "plugin", {"Open -2"}},
        {"default order",
         "clip.other",
         "default",
         0,
         1,
         0,
         "native",
         {"Open -2", "Builtin", "Native clip.other"}},
        // Without the platform's decoder nothing opens the file as a stream: a missing file is a video that
        // no loader knows.
        {"never native",
         "clip.other",
         "inbuilt|plugin",
         0,
         1,
         ERR_LOADVIDEO,
         nullptr,
         {"Open -2", "Builtin"}},
        {"foreign convention skipped",
         "clip.fake",
         "inbuilt|plugin",
         2,
         1,
         ERR_LOADVIDEO,
         nullptr,
         {"Builtin"}},
        {"built-in reader only", "clip.other", "inbuilt", 0, 1, ERR_LOADVIDEO, nullptr, {"Builtin"}},
        // Before the platform starts (and in a player without one) "native" recognises nothing.
        {"no platform decoder", "clip.fake", "native", 0, 0, ERR_READFILE, nullptr, {}},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        plugin.convention = v.callkind;
        SetNativeVideoDecoder(v.platform ? &native : nullptr);
        SetErrorString("");
        EXPECT_EQ(Open(v.file, v.loaders), v.error);
        EXPECT_EQ(fakevideo::TakeLog(), v.calls);
        if (v.error) {
            EXPECT_EQ(handle, nullptr);
            EXPECT_STREQ(GetErrorString(), v.file);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        if (std::string(v.loader) == "native")
            EXPECT_EQ(handle->loader, reinterpret_cast<const void *>(uintptr_t(1)));
        else
            EXPECT_EQ(handle->loader, &plugin);
        // The platform's videos play on the engine too: the decoder names the format and counts frames.
        EXPECT_STREQ(GetVideoFormatName(handle), "Fake video");
        EXPECT_EQ(GetVideoFrameCount(handle), 6);
        FreeVideoHandle(handle);
        handle = nullptr;
        fakevideo::TakeLog();
    }
}

// Each decoder of the chain opens a clean record that names the adapter the file is read through.
TEST_F(VideoTest, EveryOpenAttemptGetsTheAdapterAndACleanRecord) {
    static std::vector<std::string> seen;
    seen.clear();
    auto open = [](const char *, videoopeninfo *info) -> void * {
        seen.push_back(std::string(info->adapter ? info->adapter : "none") + " " +
                       std::to_string(info->filesize) + " " + std::to_string(info->width));
        info->width = 99;  // left behind for the next attempt, which must not see it
        return nullptr;
    };
    videoloaderfuncs builtin = fakevideo::Funcs, native = fakevideo::Funcs;
    builtin.OpenVideo = open;
    native.OpenVideo = open;
    SetBuiltinVideoReader(&builtin);
    SetNativeVideoDecoder(&native);
    EXPECT_EQ(Open("clip.other", "inbuilt|native", "zipfs"), ERR_READFILE);
    SetNativeVideoDecoder(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"zipfs -2 0", "zipfs -2 0"}));
}

TEST_F(VideoTest, UnknownFileNamesItselfInTheError) {
    EXPECT_EQ(Open("movie.bin"), ERR_READFILE);
    EXPECT_STREQ(GetErrorString(), "movie.bin");
    EXPECT_EQ(ProbeVideoFile("movie.bin", nullptr, nullptr), 0);
    EXPECT_EQ(ProbeVideoFile("clip.fake", nullptr, nullptr), 1);
    EXPECT_EQ(fakevideo::TakeLog().back(), "Close");
}

TEST_F(VideoTest, FileSizeIsFoundOnlyForSeekingByBytes) {
    std::string path = testfiles::TempPath("sized.fake");
    testfiles::WriteFile(path, testfiles::bytes(1234, 7));
    struct variant {
        const char *name;
        std::string file;
        int32_t seekbybytes;
        int64_t decoder, expected;
    } variants[] = {
        {"by time", path, 0, -2, -1},
        {"by bytes", path, 1, -2, 1234},
        {"by bytes, missing file", testfiles::TempPath("none.fake"), 1, -2, -1},
        {"decoder's own size", path, 1, 99, 99},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        fakevideo::Settings.seekbybytes = v.seekbybytes;
        fakevideo::Settings.filesize = v.decoder;
        ASSERT_EQ(Open(v.file.c_str()), 0);
        EXPECT_EQ(Engine()->filesize, v.expected);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
}

TEST_F(VideoTest, DecoderResultsOutsideTheLimitsAreRefused) {
    struct variant {
        const char *name;
        int32_t width, height, channels, frequency;
    } variants[] = {
        {"no width", 0, 6, 0, 8000},
        {"too many pixels", 1 << 15, 1 << 15, 0, 8000},
        {"three channels", 8, 6, 3, 8000},
        {"no frequency", 8, 6, 2, 0},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        fakevideo::Settings.width = v.width;
        fakevideo::Settings.height = v.height;
        fakevideo::Settings.channels = v.channels;
        fakevideo::Settings.frequency = v.frequency;
        EXPECT_EQ(Open("clip.fake", "inbuilt|plugin"), ERR_LOADVIDEO);
        EXPECT_STREQ(GetErrorString(), "clip.fake");
        EXPECT_EQ(fakevideo::TakeLog().back(), "Close");
    }
}

}  // namespace
}  // namespace qv

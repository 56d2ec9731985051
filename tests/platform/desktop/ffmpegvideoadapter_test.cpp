// The platform video decoder reading through the stream layer: files linked into the applet and files a
// file adapter serves (the adapter's records cannot share a file with the display's).
#include <fstream>
#include <iterator>

#include "system/streams/fileadapter.h"
#include "tests/platform/desktop/ffmpegvideotest.h"
#include "tests/system/streams/fakeadapter.h"

namespace qv {
namespace {

using namespace ffvideotest;

// A file linked into the applet and a file a file adapter serves decode as the same file by path does; an
// adapter stream that cannot seek is refused.
TEST_F(FFmpegVideo, LinkedAndAdapterFilesDecodeAsByPath) {
    std::string path = Path("clip.webm");
    std::ifstream in(path, std::ios::binary);
    std::string webm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(webm.empty());
    std::string appletpath = Path("applet.bin");
    std::ofstream(appletpath, std::ios::binary) << std::string(777, 'U') << webm << std::string(300, 'x');
    test::fakeadapter adapter("fakevideo", webm);
    test::UseAdapters({&adapter});
    std::vector<std::vector<uint8_t>> oracle = OracleLuma(path, 160, 120);
    ASSERT_EQ(oracle.size(), 50u);
    const std::string linked = ":::chunk777:" + std::to_string(webm.size()) + "*clip.webm?" + appletpath;
    for (const std::string &name : {linked, std::string("fake:clip.webm")}) {
        SCOPED_TRACE(name);
        videoopeninfo info{};
        void *handle = FFmpegVideoDecoder.OpenVideo(name.c_str(), &info);
        ASSERT_TRUE(handle);
        decoded all = DecodeAll(handle, info);
        ASSERT_EQ(all.luma.size(), 50u);
        for (size_t n = 0; n < 50; n += 7)
            EXPECT_EQ(MaxDifference(all.luma[n], oracle[n]), 0) << n;
        // Seeking goes through the stream layer too.
        ASSERT_EQ(FFmpegVideoDecoder.SeekVideo(handle, 1000, 0), 0);
        FFmpegVideoDecoder.FlushVideo(handle);
        decoded one = DecodeAll(handle, info, 1);
        ASSERT_EQ(one.luma.size(), 1u);
        EXPECT_EQ(MaxDifference(one.luma[0], oracle[25]), 0);
        FFmpegVideoDecoder.CloseVideo(handle);
    }
    EXPECT_FALSE(adapter.names.empty());
    adapter.reportflags = ADAPTERFLAG_NOSEEK;
    videoopeninfo info{};
    EXPECT_FALSE(FFmpegVideoDecoder.OpenVideo("fake:clip.webm", &info));
    test::UseAdapters({});
}

}  // namespace
}  // namespace qv

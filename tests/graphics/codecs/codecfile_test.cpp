// The codecs on files of the stream layer: readers that take a streaminfo over and one that borrows it.
#include "graphics/codecs/codecfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/codecs/gifreader.h"
#include "graphics/codecs/gifwriter.h"
#include "graphics/codecs/iffanim.h"
#include "graphics/codecs/ilbm.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv {
namespace {

using namespace codectest;

// Writes one 3 x 2 picture as GIF and as ILBM, reads both back through file streams, then hands
// the ILBM file to the two readers that must refuse it.
TEST(CodecFiles, ReadersTakeStreamsOfTheStreamLayer) {
    std::string gif = TempPath("stream.gif"), iff = TempPath("stream.iff");
    // Pens 0 and 1 of the palette below. They spell the same picture as the pixels array, which
    // serves as the expected result for both formats.
    uint8_t indices[6] = {0, 1, 1, 0, 1, 0};
    std::vector<uint32_t> palette(256, 0);
    palette[1] = 0x336699;
    gifwriterinfo *w = nullptr;
    ASSERT_EQ(CreateGIFWriter(gif.c_str(), 3, 2, &w), 0);
    ASSERT_EQ(WriteGIFFrame(w, indices, 3, 2, 0, palette.data(), 2, -1, 0, 0), 0);
    ASSERT_EQ(CloseGIFWriter(w), 0);
    const uint32_t pixels[6] = {0, 0x336699, 0x336699, 0, 0x336699, 0};
    ASSERT_EQ(WriteILBM(iff.c_str(), pixels, 3, 2), 0);

    int32_t width = 0, height = 0, frames = 0;
    gifreaderinfo *r =
        OpenGIFReader(OpenFileStream(gif.c_str(), STREAM_READ, nullptr), &width, &height, &frames, 0, 1, 0);
    ASSERT_NE(r, nullptr);
    uint32_t *frame = GetGIFFrame(r, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    // The mask drops the top byte, which holds alpha in GIF frames. The ILBM pixels below are
    // compared without a mask, so their top byte has to be 0.
    EXPECT_EQ(Words(frame, 6, 0xFFFFFF), std::vector<uint32_t>(pixels, pixels + 6));
    FreeMemory(frame);
    CloseGIFReader(r);

    streaminfo *s = OpenFileStream(iff.c_str(), STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    uint32_t *decoded = nullptr;
    int32_t transparency;
    ASSERT_EQ(ReadILBM(s, 0, nullptr, -1, 0, 0, &transparency, &width, &height, &decoded, nullptr), 0);
    EXPECT_EQ(Words(decoded, 6), std::vector<uint32_t>(pixels, pixels + 6));
    FreeMemory(decoded);
    EXPECT_GT(SeekFileStream(s, 0, 0), 0) << "the stream is still the caller's, open";
    CloseFileStream(s);

    // Not an anim: the reader closes the stream it was given and reports nothing.
    EXPECT_EQ(OpenIFFAnim(OpenFileStream(iff.c_str(), STREAM_READ, nullptr), 0, &width, &height, &frames, 0),
              nullptr);
    // The stream is created inside the call and the test keeps no pointer to it, so a reader that
    // refuses the file is the one that has to close it.
    EXPECT_EQ(
        OpenGIFReader(OpenFileStream(iff.c_str(), STREAM_READ, nullptr), &width, &height, &frames, 0, 1, 0),
        nullptr);
}

}  // namespace
}  // namespace qv

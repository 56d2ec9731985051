// Bitmaps with a fake display adapter installed: its call log is the oracle for delegation.
#include "graphics/adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "records/display.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

using Log_t = std::vector<std::string>;

// The alloc, lock and free entries carry the kind of bitmap: 0 for pixel, 1 for alpha, 2 for mask.
// TakeLog hands over the entries so far and empties the log, so a comparison covers the calls
// since the last one.
TEST_F(FakeAdapter, AdapterThatOwnsBitmapsGetsEveryAllocationLockAndFree) {
    Install(ADAPTERF_OWNSBITMAPS);
    uint8_t memory[64];
    bitmapinfo *pixels = AllocPixelBitMap(5, 2, BMF_VIDEO, nullptr);  // no video bitmaps: still the adapter's
    bitmapinfo *alpha = AllocAlphaBitMap(6, 2, 1, nullptr, 0);
    bitmapinfo *wrapped = AllocAlphaBitMap(6, 2, 0, memory, 8);
    bitmapinfo *mask = AllocMaskBitMap(pixels, 5, 2, 1, nullptr, 0);
    ASSERT_TRUE(pixels && alpha && wrapped && mask);
    // Extra tags appear where an argument was given: 2 and 3 for the caller's memory and row
    // length, 1 for the bitmap that the mask goes with.
    EXPECT_EQ(TakeLog(), (Log_t{"alloc 0 5x2 clear 0 tags", "alloc 1 6x2 clear 1 tags",
                                "alloc 1 6x2 clear 0 tags 2 3", "alloc 2 5x2 clear 1 tags 1"}));

    bitmaplockinfo lock{};
    ASSERT_TRUE(LockBitMapPixels(pixels, LOCKF_READ, &lock));
    EXPECT_EQ(lock.pixelformat, PIXFMT_ARGB32);
    EXPECT_EQ(lock.bytesperpixel, 4);
    // Counted in pixels, not bytes; BMATTR_BYTESPERROW below gives 5 * 4 = 20 for the same bitmap.
    EXPECT_EQ(lock.rowstride, 5);
    EXPECT_EQ(lock.width, 5);
    EXPECT_EQ(lock.planeflag, 0);
    UnlockBitMapPixels(&lock);
    ASSERT_TRUE(LockBitMapPixels(mask, 0, &lock));
    UnlockBitMapPixels(&lock);
    // LOCKF_DATA goes with a bitmap's handle, where the locks above pass the record. The log still
    // shows kind 1, so the adapter sees the same alpha bitmap.
    ASSERT_TRUE(LockBitMapPixels(alpha->handle, LOCKF_DATA, &lock));
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(TakeLog(),
              (Log_t{"lock 0 read 1", "unlock 0", "lock 2 read 0", "unlock 2", "lock 1 read 0", "unlock 1"}));

    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_BYTESPERROW), 20);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_ROWPIXELS), 5);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_PIXELFORMAT), PIXFMT_ARGB32);
    // The memory address has to be fetched with a lock and unlock pair, the one seen in the log.
    // The three queries before it make two attr calls between them.
    EXPECT_NE(QueryBitMapAttr(alpha, BMATTR_ALPHAMEMORY), 0);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_WIDTH), 5);  // from the record: no call
    EXPECT_EQ(GetBitMapDataSize(pixels->handle, 1), 2);
    EXPECT_EQ(TakeLog(), (Log_t{"attr 2", "attr 2", "lock 1 read 0", "unlock 1", "attr 1"}));
    // Not a software buffer: the platform has nothing to say about it.
    EXPECT_EQ(GetPlatformBitMapAttr(pixels, BMATTR_PIXELMEMORY), 0);

    FreeMaskBitMap(mask);
    FreeAlphaBitMap(wrapped);
    FreeAlphaBitMap(alpha);
    FreePixelBitMap(pixels);
    EXPECT_EQ(TakeLog(), (Log_t{"free 2", "free 1", "free 1", "free 0"}));
}

TEST_F(FakeAdapter, FailuresReachTheCaller) {
    Install(ADAPTERF_OWNSBITMAPS);
    FakeState.failalloc = true;
    EXPECT_EQ(AllocPixelBitMap(4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(4, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 4, 4, 0, nullptr, 0), nullptr);
    FakeState.failalloc = false;

    bitmapinfo *pixels = AllocPixelBitMap(4, 4, 0, nullptr);
    // Stays on to the end of the test, so the alpha memory query, which needs a lock, gives 0 as
    // well. Freeing needs no lock and still reaches the adapter.
    FakeState.faillock = true;
    bitmaplockinfo lock{};
    EXPECT_EQ(LockBitMapPixels(pixels, 0, &lock), 0);
    EXPECT_EQ(lock.lockhandle, 0u);
    UnlockBitMapPixels(&lock);  // nothing to unlock
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_ALPHAMEMORY), 0);
    TakeLog();
    FreePixelBitMap(pixels);
    EXPECT_EQ(TakeLog(), (Log_t{"free 0"}));
}

TEST_F(FakeAdapter, SixteenBitAdapterMakesTwoByteSoftwareBuffers) {
    table.pixelformat = PIXFMT_RGB565;
    Install(0);
    EXPECT_EQ(GetScreenDepth(), 16);
    // Rows are padded to a multiple of 8 bytes: width 1 needs 2 and gets 8, width 5 needs 10 and
    // gets 16. The stride counts two-byte pixels, so it is half of that.
    for (auto [width, bytes, stride] : {std::tuple{1, 8, 4}, {4, 8, 4}, {5, 16, 8}}) {
        bitmapinfo *bitmap = AllocPixelBitMap(width, 2, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_PIXELFORMAT), PIXFMT_RGB565);
        EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_BYTESPERROW), bytes);
        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(bitmap, 0, &lock));
        EXPECT_EQ(lock.bytesperpixel, 2);
        EXPECT_EQ(lock.rowstride, stride);
        UnlockBitMapPixels(&lock);
        FreePixelBitMap(bitmap);
    }
    EXPECT_TRUE(TakeLog().empty()) << "an adapter that does not own bitmaps is not called";

    // A format the buffers cannot use leaves the default.
    table.pixelformat = 14;
    // No second Install is made: the changed table takes effect on the next allocation, and the
    // screen depth follows it back to 32.
    bitmapinfo *bitmap = AllocPixelBitMap(3, 1, 0, nullptr);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_PIXELFORMAT), PIXFMT_BGRA32);
    EXPECT_EQ(GetScreenDepth(), 32);
    FreePixelBitMap(bitmap);
}

TEST_F(FakeAdapter, VideoBitmaps) {
    table.drawcaps = 0x1 | 0x8 | 0x20;
    Install(ADAPTERF_VIDEOBITMAPS);
    // Answer bits are numbered differently from drawcaps: ADAPTERF_VIDEOBITMAPS gives 0x8, and
    // drawcaps 0x1, 0x8 and 0x20 give 0x4, 0x80 and 0x400.
    EXPECT_EQ(QueryVideoCaps(0x7FF), 0x8u | 0x4u | 0x80u | 0x400u);

    const std::vector<uint32_t> pixels(21, 0xFF102030);
    videobitmaprequestinfo source{};
    source.pixels = pixels.data();
    bitmapinfo *video = AllocPixelBitMap(7, 3, BMF_VIDEO, &source);
    bitmapinfo *plain = AllocPixelBitMap(7, 3, 0, nullptr);  // without flag 8: a software buffer
    ASSERT_TRUE(video && plain);
    EXPECT_EQ(video->hardware, 1);
    EXPECT_EQ(plain->hardware, 0);
    EXPECT_EQ(TakeLog(), (Log_t{"allocvideo 7x3 flags 8 tags 1"}));
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_SOFTWAREHARDWARE), 0);
    // The handle is the adapter's: software attributes and locks do not read it.
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_BYTESPERROW), 0);
    EXPECT_EQ(GetPlatformBitMapAttr(video, BMATTR_ROWPIXELS), 0);
    bitmaplockinfo lock{};
    EXPECT_EQ(LockBitMapPixels(video, 0, &lock), 0);

    // The first call sets transparent in the record, and that flag keeps the second from reaching
    // the adapter. The log therefore holds one entry, with the 42.
    SetVideoBitMapTransparent(video, 42);
    SetVideoBitMapTransparent(video, 43);  // already transparent
    SetVideoBitMapTransparent(plain, 44);  // not a video bitmap
    EXPECT_EQ(video->transparent, 1);
    EXPECT_EQ(plain->transparent, 0);
    EXPECT_EQ(TakeLog(), (Log_t{"method 1 1 42"}));

    // Without a video-capable adapter a hardware bitmap counts as held in software.
    UninstallDisplayAdapter();
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_SOFTWAREHARDWARE), 1);
    // An adapter must be in place again before the frees, since the video bitmap's handle belongs
    // to it and goes back through freevideo.
    Install(ADAPTERF_VIDEOBITMAPS);

    FreePixelBitMap(video);
    FreePixelBitMap(plain);
    EXPECT_EQ(TakeLog(), (Log_t{"freevideo"}));
}

TEST_F(FakeAdapter, ForeignCallingConventionCallsNothing) {
    // With this convention the adapter's functions are not callable from here. Allocation then
    // returns null and does not fall back to software buffers.
    table.callconv = ADAPTER_CALLCONV_FOREIGN;
    Install(ADAPTERF_OWNSBITMAPS | ADAPTERF_VIDEOBITMAPS);
    EXPECT_EQ(AllocPixelBitMap(4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBitMap(4, 4, BMF_VIDEO, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(4, 4, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FakeAdapter, InvertedAlphaConvention) {
    Install(0);
    EXPECT_EQ(ToAdapterColor(0x80123456, 0), 0x80123456u);
    UninstallDisplayAdapter();
    Install(ADAPTERF_INVERTEDALPHA);
    // Alpha becomes 255 minus itself and the colour bits stay: 0x80 turns into 0x7F.
    EXPECT_EQ(ToAdapterColor(0x00123456, 0), 0xFF123456u);
    EXPECT_EQ(ToAdapterColor(0x80123456, 0), 0x7F123456u);
    EXPECT_EQ(ToAdapterColor(0xFF123456, 0), 0x00123456u);
}

TEST_F(FakeAdapter, DrawCapsMapping) {
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0u);  // not installed
    table.drawcaps = 0x3F;
    Install(ADAPTERF_DISPLAYVIDEOBITMAPS);
    // ADAPTERF_DISPLAYVIDEOBITMAPS gives 0x20; drawcaps 0x1, 0x2, 0x4, 0x8, 0x10 and 0x20 give
    // 0x4, 0x10, 0x40, 0x80, 0x200 and 0x400. Bit 0x8 is absent, as it takes
    // ADAPTERF_VIDEOBITMAPS.
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0x20u | 0x4u | 0x10u | 0x40u | 0x80u | 0x200u | 0x400u);
    EXPECT_EQ(MapAdapterDrawCaps(0x1 | 0x2 | 0x100), 0u);  // never answered
    EXPECT_EQ(QueryVideoCaps(0xFFFF), 0u);                 // no video bitmaps offered
    UninstallDisplayAdapter();
    // Each declared bit answers its own request bit and no other.
    const struct {
        uint32_t flags, drawcaps, answer;
    } rows[] = {{ADAPTERF_VIDEOBITMAPS, 0, 0x8},
                {ADAPTERF_DISPLAYVIDEOBITMAPS, 0, 0x20},
                {0, 0x1, 0x4},
                {0, 0x2, 0x10},
                {0, 0x4, 0x40},
                {0, 0x8, 0x80},
                {0, 0x10, 0x200},
                {0, 0x20, 0x400},
                {ADAPTERF_SOFTWAREFALLBACK | ADAPTERF_OWNSBITMAPS | ADAPTERF_SCALEDBLIT, 0x40, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.answer);
        table.drawcaps = r.drawcaps;
        Install(r.flags);
        EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), r.answer);
        // Leaving the expected bit out of the request must give 0, which shows that nothing
        // unasked is reported.
        EXPECT_EQ(MapAdapterDrawCaps(0xFFFF & ~r.answer), 0u);
        UninstallDisplayAdapter();
    }
}

// The words a video bitmap of the fake holds.
std::vector<uint32_t> VideoWords(void *handle) {
    const std::vector<uint8_t> &memory = static_cast<fakebitmap *>(handle)->memory;
    // Expects whole 32-bit pixels: the byte size has to be a multiple of 4 for the words to hold
    // what memcpy copies.
    std::vector<uint32_t> words(memory.size() / 4);
    std::memcpy(words.data(), memory.data(), memory.size());
    return words;
}

int64_t Address(const void *pointer) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}

// Runs AllocAdapterVideoBitMap over several kinds of source and checks the flags and tags the
// adapter receives. Tag 1 holds the pixels or the source handle, 2 the smooth flag, 3 and 4 the
// source width and height, 5 the matrix and 6 the display's window. A video source is passed on by
// handle with its size; a software bitmap is first turned into one ARGB copy and needs no size
// tags.
TEST_F(FakeAdapter, VideoBitmapSourcesBecomeTheAdaptersTagList) {
    Install(ADAPTERF_VIDEOBITMAPS);
    using tags_t = std::vector<std::pair<int32_t, int64_t>>;
    int window = 0;
    displayarrayinfo display{};
    display.window = &window;
    // 3 x 2 pixels; green is keyed out into the mask.
    const std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x00FF00, 0x445566};
    // Kept pixels get alpha 0xFF and keyed-out ones alpha 0, with the green left in their colour
    // bits.
    const std::vector<uint32_t> keyed = {0xFFFF0000, 0x0000FF00, 0xFF0000FF,
                                         0xFF112233, 0x0000FF00, 0xFF445566};
    std::vector<uint32_t> translucent = px, opaque = px;
    for (size_t i = 0; i < px.size(); i++) {
        // Alpha rises by 0x20 a pixel, from 0 to 0xA0 at the sixth, so a misplaced or flattened
        // alpha shows up.
        translucent[i] |= uint32_t(i * 0x20) << 24;
        opaque[i] |= 0xFF000000u;
    }
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr, *alphabitmap = nullptr;
    // 12 is the row length in bytes, 3 pixels of 4. This call keys on green and makes a mask; the
    // next passes -1 for no key and gets a separate alpha bitmap instead.
    ASSERT_EQ(CreateBitMapFromARGB(px.data(), 0x00FF00, 3, 2, 12, 0, &bitmap, &mask, nullptr), 0);
    ASSERT_EQ(
        CreateBitMapFromARGB(translucent.data(), -1, 3, 2, 12, ARGBF_ALPHA, &alphabitmap, nullptr, &alpha),
        0);
    bitmapinfo *video = AllocPixelBitMap(3, 2, BMF_VIDEO, nullptr);
    ASSERT_TRUE(video && video->hardware);
    const int64_t handle = Address(video->handle), at = Address(&window);

    videobitmaprequestinfo array{}, triple{}, bare{}, scale{}, turn{};
    array.pixels = translucent.data();
    array.sourcewidth = 3, array.sourceheight = 2;
    array.display = &display;
    triple.bitmap = bitmap, triple.mask = mask;
    triple.sourcewidth = 3, triple.sourceheight = 2;
    // Without its mask the same bitmap counts as opaque, so its green pixels are expected to come
    // out as 0xFF00FF00.
    bare = triple, bare.mask = nullptr, bare.display = &display;
    scale.bitmap = video, scale.mask = mask;  // a video bitmap carries its own transparency
    scale.sourcewidth = 3, scale.sourceheight = 2, scale.smooth = 1;
    scale.operation = VIDEOREQ_SCALE;
    scale.display = &display;
    turn.bitmap = video;
    turn.sourcewidth = 3, turn.sourceheight = 2;
    turn.operation = VIDEOREQ_TRANSFORM;
    const double matrix[4] = {0.5, -1.25, 2, 3};
    std::memcpy(turn.matrix, matrix, sizeof matrix);
    // Starts from bare for the source size, then swaps in the bitmap with its alpha and drops the
    // display, so no tag 6 is expected.
    videobitmaprequestinfo alphatriple = bare;
    alphatriple.bitmap = alphabitmap, alphatriple.alpha = alpha, alphatriple.display = nullptr;

    const int64_t composed = -1;  // a copy made for the call: its address is not checked
    struct row {
        const char *what;
        const videobitmaprequestinfo *source;
        int32_t width, height;
        int32_t flags;  // what the adapter receives
        tags_t tags;
        int32_t converted;                   // -1: left as it was
        const std::vector<uint32_t> *words;  // what the video bitmap holds, NULL: not a copy
    } rows[] = {
        {"array for a display",
         &array,
         3,
         2,
         BMF_VIDEO,
         {{6, at}, {1, Address(translucent.data())}},
         -1,
         &translucent},
        {"software bitmap with a mask",
         &triple,
         3,
         2,
         BMF_VIDEO | BMF_TRANSPARENT,
         {{1, composed}},
         1,
         &keyed},
        {"software bitmap with alpha",
         &alphatriple,
         3,
         2,
         BMF_VIDEO | BMF_TRANSPARENT,
         {{1, composed}},
         1,
         &translucent},
        {"opaque software bitmap", &bare, 3, 2, BMF_VIDEO, {{6, at}, {1, composed}}, -1, &opaque},
        {"scaled video bitmap",
         &scale,
         6,
         4,
         BMF_VIDEO | BMF_VIDEOSOURCE,
         {{6, at}, {1, handle}, {2, 1}, {3, 3}, {4, 2}},
         -1,
         nullptr},
        {"transformed video bitmap",
         &turn,
         4,
         4,
         BMF_VIDEO | BMF_VIDEOSOURCE,
         {{1, handle}, {2, 0}, {3, 3}, {5, composed}, {4, 2}},
         -1,
         nullptr},
        {"no source", nullptr, 2, 2, BMF_VIDEO, {}, -1, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Neither 0 nor 1, so a flag that was left alone can be told from one that was written.
        int32_t converted = -1;
        void *made = AllocAdapterVideoBitMap(r.width, r.height, BMF_VIDEO, &converted, r.source);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(static_cast<fakebitmap *>(made)->flags, r.flags);
        tags_t tags = FakeState.videotags;
        // Changes a copy of the tags, so the true matrix address is still there for the check
        // below. A missing or extra tag still fails, since whole lists are compared.
        for (size_t i = 0; i < tags.size() && i < r.tags.size(); i++)
            if (r.tags[i].second == composed) tags[i].second = composed;
        EXPECT_EQ(tags, r.tags);
        EXPECT_EQ(converted, r.converted);
        if (r.words) {
            EXPECT_EQ(VideoWords(made), *r.words);
        }
        if (r.source == &turn) {
            EXPECT_EQ(FakeState.videomatrix, std::vector<double>(matrix, matrix + 4));
            EXPECT_NE(FakeState.videotags[3].second, Address(turn.matrix)) << "the adapter gets a copy";
        }
        AdapterFreeVideoBitMap(made);
    }
    // The bitmap record knows whether the adapter's copy carries transparency.
    for (const videobitmaprequestinfo *source : {&triple, &bare}) {
        bitmapinfo *made = AllocPixelBitMap(3, 2, BMF_VIDEO, source);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->transparent, source == &triple);
        FreePixelBitMap(made);
    }

    // Failures: a source rectangle outside the bitmap asks nothing of the adapter; a failing adapter
    // leaves the converted flag alone (and the copy is freed either way).
    TakeLog();
    videobitmaprequestinfo outside = triple;
    // One pixel wider than the 3-pixel bitmap.
    outside.sourcewidth = 4;
    int32_t converted = 0;
    EXPECT_EQ(AllocAdapterVideoBitMap(4, 2, BMF_VIDEO, &converted, &outside), nullptr);
    EXPECT_TRUE(TakeLog().empty());
    FakeState.failalloc = true;
    EXPECT_EQ(AllocAdapterVideoBitMap(3, 2, BMF_VIDEO, &converted, &triple), nullptr);
    EXPECT_EQ(converted, 0);
    // A failed video allocation gives null here too, with no software bitmap in its place.
    EXPECT_EQ(AllocPixelBitMap(3, 2, BMF_VIDEO, &triple), nullptr);
    FakeState.failalloc = false;

    FreePixelBitMap(video);
    // Takes the alpha from the second creation call together with the bitmap and mask from the
    // first, so alphabitmap has to be freed by itself.
    FreeBitMapTriple(bitmap, mask, alpha);
    FreePixelBitMap(alphabitmap);
}

}  // namespace
}  // namespace qv

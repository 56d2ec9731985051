// Anim records: lookups, disposal while layers show an anim, copy-on-write, and frames decoded from disk.
#include "media/anim/animobjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animreader.h"
#include "tests/media/anim/animdata.h"

namespace qv {
namespace {

// Layers reduced to the ids they show.
std::vector<qvidinfo> Shown;
// An id is a number or a handle, so both fields must agree: {1, null} and {0, record} are
// different ids even when they stand for the same anim.
bool Same(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}
// The lambdas capture nothing because the table holds plain function pointers, so they work on the
// global Shown. Entries not set here stay null from the value-initialisation, which makes this
// table fit only for code that asks about use and redirects.
layeropsinfo FakeLayers() {
    layeropsinfo ops{};
    // The two output pointers are left untouched; the answer lies in the return value alone.
    ops.isobjectusedbylayer = [](int32_t type, const qvidinfo *id, const qvLayer *, bgpicinfo **,
                                 qvLayer **) {
        for (const qvidinfo &s : Shown)
            if (type == LAYER_ANIM && Same(s, *id)) return int32_t(1);
        return int32_t(0);
    };
    // Each matching entry loses its number and keeps just the handle, so {1, null} redirected to
    // record R becomes {0, R}. From then on a lookup by number 1 no longer matches that layer.
    ops.redirectlayerstoobject = [](int32_t type, const qvidinfo *id, void *handle) {
        int32_t any = 0;
        for (qvidinfo &s : Shown)
            if (type == LAYER_ANIM && Same(s, *id)) s = {0, handle}, any = 1;
        return any;
    };
    return ops;
}
const layeropsinfo Layers = FakeLayers();

// A memory anim of count frames of width x height, frame k filled with colour 0xFF000000 | k.
animinfo *MemoryAnim(int32_t number, int32_t count, int32_t width = 4, int32_t height = 3) {
    // The array is handed to CreateAnimRecord below and not freed here; the tests reach it again
    // as the record's frames.
    auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(count), 1));
    for (int32_t k = 0; k < count; k++) {
        // The frame number sits in the blue channel, so FirstPixel returns it directly: frame 2 is
        // 0xFF000002 and reads back as 2.
        std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u | uint32_t(k));
        // This has to be EXPECT, as the ASSERT macros can only be used in functions returning
        // void.
        EXPECT_EQ(CreateBitMapFromARGB(pixels.data(), -1, width, height, width * 4, 0, &frames[k].image,
                                       &frames[k].mask, &frames[k].alpha),
                  0);
        // -1 marks a delay that was never set. GetAnimFrameDelay then answers 0 for a memory anim
        // and asks the reader for a disk anim.
        frames[k].delay = -1;
    }
    qvidinfo id{number, nullptr};
    animinfo *a = nullptr;
    EXPECT_EQ(CreateAnimRecord(&id, width, height, frames, count, -1, 0, 0, 0, &a), 0);
    return a;
}

// A disk anim of the file through the reader chain.
animinfo *DiskAnim(int32_t number, const char *file, int32_t loadtransparency = 0) {
    // The frames carry no bitmaps, just unset delays; FetchAnimFrame has to decode the pictures
    // through the reader. The 1 passed to CreateAnimRecord, where MemoryAnim passes 0, makes it a
    // disk anim.
    animreaderinfo *reader = nullptr;
    int32_t w, h, n, alpha;
    const std::string path = AnimDataPath(file);
    EXPECT_EQ(OpenAnimReader(path.c_str(), nullptr, nullptr, 0, loadtransparency, &reader, &w, &h, &n, &alpha,
                             nullptr),
              0);
    auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(n), 1));
    for (int32_t k = 0; k < n; k++)
        frames[k].delay = -1;
    qvidinfo id{number, nullptr};
    animinfo *a = nullptr;
    EXPECT_EQ(CreateAnimRecord(&id, w, h, frames, n, -1, 0, 1, 0, &a), 0);
    // The reader, the transparency request and the file name are put into the record after its
    // creation. The record needs its own copy of the name, with the terminating zero, because path
    // ends with this function.
    a->reader = reader;
    a->loadtransparency = loadtransparency;
    a->filename = static_cast<char *>(AllocateMemory(path.size() + 1, 0));
    std::copy(path.c_str(), path.c_str() + path.size() + 1, a->filename);
    return a;
}

// Reads one pixel and drops its alpha. A failed read gives 0xDEADBEEF, which has bits above the
// low 24 and so can't equal a real result.
uint32_t FirstPixel(bitmapinfo *b) {
    uint32_t *pixels = nullptr;
    int32_t hasalpha;
    EXPECT_EQ(ReadBitmapPixels(b, 0, 0, 1, 1, &hasalpha, &pixels), 0);
    uint32_t p = pixels ? pixels[0] & 0xFFFFFF : 0xDEADBEEF;
    FreeMemory(pixels);
    return p;
}

class AnimObjects : public testing::Test {
  protected:
    void SetUp() override {
        // Shown is global and outlives a test, so entries left by the previous one are dropped
        // here.
        Shown.clear();
        SetLayerOps(&Layers);
        RegisterAnimServices();
    }
    void TearDown() override {
        // The anims go first, while the layer table and the anim services are still installed.
        FreeAllAnims(nullptr);
        SetLayerOps(nullptr);
        SetAnimServices(nullptr);
    }
    // Turns every failure into NULL; tests that care about the error code call FindAnim
    // themselves.
    animinfo *Find(int32_t number, int32_t flags = 0) {
        qvidinfo id{number, nullptr};
        animinfo *a = nullptr;
        return FindAnim(nullptr, &id, &a, flags) ? nullptr : a;
    }
};

// Follows one record through a delayed disposal: its number is released, the layer is moved to a
// handle, and FreePendingAnims removes the record once no layer shows it.
TEST_F(AnimObjects, FreeingAnAnimALayerShowsKeepsItsFramesUntilTheLayerGoes) {
    animinfo *old = MemoryAnim(1, 2);
    Shown.push_back({1, nullptr});
    qvidinfo one{1, nullptr};
    EXPECT_EQ(DisposeAnim(nullptr, &one, 1), 0);
    EXPECT_EQ(Find(1), nullptr);  // the id is free at once
    // FINDANIM_FREED doesn't bring the number back either; a record waiting to be freed is reached
    // by its handle and with that flag, as the next lookups show.
    EXPECT_EQ(Find(1, FINDANIM_FREED), nullptr);
    EXPECT_TRUE(Same(Shown[0], qvidinfo{0, old}));  // the layer shows the record itself
    animinfo *found = nullptr;
    qvidinfo own{0, old};
    ASSERT_EQ(FindAnim(nullptr, &own, &found, FINDANIM_FREED), 0);
    EXPECT_EQ(FindAnim(nullptr, &own, &found, 0), ERR_FINDARRAY);
    // Number 1 can be used again while the old record still exists, so two records that were both
    // anim 1 are in the list.
    animinfo *fresh = MemoryAnim(1, 1);
    EXPECT_EQ(Find(1), fresh);
    FreePendingAnims(nullptr);
    EXPECT_EQ(AnimList, old);  // still shown
    Shown.clear();
    FreePendingAnims(nullptr);
    EXPECT_EQ(AnimList, fresh);
    // The old record was unlinked from the front, which leaves the new one as the whole list.
    EXPECT_EQ(fresh->next, nullptr);
}

TEST_F(AnimObjects, LockedAndMissingAnimsRefuse) {
    animinfo *a = MemoryAnim(3, 1);
    a->lockcount = 1;
    // The handle points at an id and not at an anim record, so it must be refused as unknown.
    qvidinfo three{3, nullptr}, nine{9, nullptr}, handle{0, &three};
    EXPECT_EQ(DisposeAnim(nullptr, &three, 0), ERR_LOCKEDOBJ);  // reported even when not asked to
    animinfo *found = nullptr;
    // The lock stops disposal and a lookup meant for a change, but not the plain lookup that
    // follows.
    EXPECT_EQ(FindAnim(nullptr, &three, &found, FINDANIM_MODIFY), ERR_LOCKEDOBJ);
    EXPECT_EQ(FindAnim(nullptr, &three, &found, 0), 0);
    a->lockcount = 0;
    EXPECT_EQ(DisposeAnim(nullptr, &nine, 1), ERR_FINDANIM);
    // With 0 as the last argument a missing anim is no error. A bad handle has its own code,
    // ERR_FINDARRAY, where a bad number gives ERR_FINDANIM.
    EXPECT_EQ(DisposeAnim(nullptr, &nine, 0), 0);
    EXPECT_EQ(DisposeAnim(nullptr, &handle, 1), ERR_FINDARRAY);
    EXPECT_EQ(DisposeAnim(nullptr, &three, 1), 0);
    EXPECT_EQ(AnimList, nullptr);
}

// The caller keeps the original record and the layers get the copy, so later changes don't reach
// what is on display.
TEST_F(AnimObjects, AChangeGivesTheLayersAPrivateCopyFirst) {
    animinfo *a = MemoryAnim(5, 2);
    a->frames[1].delay = 80;
    Shown.push_back({5, nullptr});
    animinfo *found = nullptr;
    qvidinfo five{5, nullptr};
    // FINDANIM_NOCOPY suppresses the copy: the layer still shows number 5 afterwards.
    ASSERT_EQ(FindAnim(nullptr, &five, &found, FINDANIM_MODIFY | FINDANIM_NOCOPY), 0);
    EXPECT_TRUE(Same(Shown[0], five));
    ASSERT_EQ(FindAnim(nullptr, &five, &found, FINDANIM_MODIFY), 0);
    EXPECT_EQ(found, a);
    // The redirect stored the copy's record pointer as the layer's handle.
    auto *copy = static_cast<animinfo *>(Shown[0].handle);
    ASSERT_NE(copy, a);
    EXPECT_EQ(copy->delayedfree, 1);
    EXPECT_EQ(copy->framecount, 2);
    // The bitmaps must be distinct too; sharing them would let a change to the original show
    // through in the copy.
    EXPECT_NE(copy->frames[1].image, a->frames[1].image);
    EXPECT_EQ(FirstPixel(copy->frames[1].image), 1u);
    EXPECT_EQ(GetAnimFrameDelay(copy, 1), 80);
    EXPECT_EQ(GetAnimFrameDelay(copy, 0), 0);  // never set
}

TEST_F(AnimObjects, DiskFramesDecodeAtTheFileSizeAndScaleToTheDisplaySize) {
    animinfo *a = DiskAnim(7, "two.png");
    // The file is 8 x 6, so the display size is exactly twice the source size.
    a->width = 16, a->height = 12;  // as a scaled anim
    bitmapinfo *image, *mask, *alpha;
    int32_t owned = 0;
    // The last argument selects the size: 0 gives the display size (16 wide), 1 the file's own (8
    // wide). With owned set to 1 the three bitmaps belong to the caller, who frees them.
    ASSERT_EQ(FetchAnimFrame(a, 1, &image, &mask, &alpha, &owned, 0), 0);
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(FirstPixel(image), 0xFF0000u);
    FreePixelBitMap(image), FreeMaskBitMap(mask), FreeAlphaBitMap(alpha);
    EXPECT_EQ(GetAnimFrameDelay(a, 1), 130);  // the reader's
    // A delay set in the record takes precedence over the reader's 130.
    a->frames[1].delay = 5;
    EXPECT_EQ(GetAnimFrameDelay(a, 1), 5);
    // A copy opens its own reader and keeps the file's size as its source size.
    qvidinfo copyid{8, nullptr};
    animinfo *copy = nullptr;
    ASSERT_EQ(CloneAnim(nullptr, a, &copyid, &copy), 0);
    EXPECT_NE(copy->reader, a->reader);
    EXPECT_EQ(copy->sourcewidth, 8);
    EXPECT_EQ(copy->width, 16);
    ASSERT_EQ(FetchAnimFrame(copy, 0, &image, &mask, &alpha, &owned, 0), 0);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 12);
    FreePixelBitMap(image), FreeMaskBitMap(mask), FreeAlphaBitMap(alpha);
    ASSERT_EQ(FetchAnimFrame(copy, 0, &image, &mask, &alpha, &owned, 1), 0);
    EXPECT_EQ(image->width, 8);
    FreePixelBitMap(image), FreeMaskBitMap(mask), FreeAlphaBitMap(alpha);
    // The anim has two frames, 0 and 1, so index 2 is the first one out of range.
    EXPECT_EQ(FetchAnimFrame(copy, 2, &image, &mask, &alpha, &owned, 1), ERR_ANIMFRAME);
}

TEST_F(AnimObjects, LoadTransparencyFailsAtTheFirstFetchNotAtLoad) {
    animinfo *a = DiskAnim(9, "mjpeg.avi", 1);
    ASSERT_NE(a, nullptr);
    bitmapinfo *image, *mask, *alpha;
    int32_t owned = 0;
    // Emptied first, so that the file name found below must come from the failing fetch.
    SetErrorString("");
    EXPECT_EQ(FetchAnimFrame(a, 0, &image, &mask, &alpha, &owned, 0), ERR_NOTRANSPARENCY);
    EXPECT_EQ(GetErrorString(), AnimDataPath("mjpeg.avi"));
    // The pointer was uninitialised before the call, so the fetch itself must clear it on failure.
    EXPECT_EQ(image, nullptr);
}

TEST_F(AnimObjects, AFailedCopyLeavesNothing) {
    animinfo *memory = MemoryAnim(10, 3);
    animinfo *disk = DiskAnim(11, "two.png");
    for (animinfo *source : {memory, disk}) {
        // Fail every allocation of the copy in turn until one succeeds.
        for (long n = 0;; n++) {
            qvidinfo id{12, nullptr};
            animinfo *copy = nullptr;
            // n counts the allocations that may still succeed: 0 fails the first one, 1 the
            // second, and so on. The -1 after the call switches failing off before the checks run.
            FailAllocationAfter(n);
            int32_t error = CloneAnim(nullptr, source, &id, &copy);
            FailAllocationAfter(-1);
            if (!error) {
                qvidinfo twelve{12, nullptr};
                // Number 12 is released so that the second source can be copied to the same id.
                EXPECT_EQ(DisposeAnim(nullptr, &twelve, 1), 0);
                break;
            }
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(Find(12), nullptr) << n;
            // Stops the loop if the copy keeps failing for a reason other than the forced
            // allocation.
            ASSERT_LT(n, 200);
        }
    }
}

// Positions count from 1, and 0 means the end. With b for black, the colours go 0 1 2, then 0 1 2
// b b, then b 0 1 2 b b, then b 2 b b, and finally b 2 b.
TEST_F(AnimObjects, FramesAreInsertedBlackAndRemovedInPlace) {
    animinfo *a = MemoryAnim(13, 3);
    a->frames[0].alpha = AllocAlphaBitMap(4, 3, 1, nullptr, 0);
    qvidinfo id{13, nullptr};
    ASSERT_EQ(ResizeAnimFrameList(nullptr, &id, 2, 0, 0), 0);  // two at the end
    ASSERT_EQ(a->framecount, 5);
    EXPECT_EQ(FirstPixel(a->frames[2].image), 2u);
    EXPECT_EQ(FirstPixel(a->frames[3].image), 0u);
    ASSERT_NE(a->frames[4].alpha, nullptr);  // the first frame has an alpha plane
    EXPECT_EQ(a->frames[4].mask, nullptr);
    EXPECT_EQ(GetAnimFrameDelay(a, 4), 0);
    ASSERT_EQ(ResizeAnimFrameList(nullptr, &id, 1, 1, 0), 0);  // one in front
    EXPECT_EQ(FirstPixel(a->frames[0].image), 0u);
    EXPECT_EQ(FirstPixel(a->frames[1].image), 0u);
    // Black and colour 0 both read as 0, so it is this frame that proves the others moved up by
    // one.
    EXPECT_EQ(FirstPixel(a->frames[2].image), 1u);
    ASSERT_EQ(ResizeAnimFrameList(nullptr, &id, -2, 2, 0), 0);  // frames 2 and 3 go
    ASSERT_EQ(a->framecount, 4);
    EXPECT_EQ(FirstPixel(a->frames[1].image), 2u);
    ASSERT_EQ(ResizeAnimFrameList(nullptr, &id, -1, 0, 0), 0);  // the last one
    EXPECT_EQ(a->framecount, 3);
    struct refusal {
        int32_t count, position;
    };
    // With three frames left: no change at all, a negative position, removal of all three, removal
    // of more than exist, removal of frames 3 and 4 where 4 is missing, and insertion at 5, beyond
    // the place right after the last frame.
    for (refusal r : {refusal{0, 0}, {1, -1}, {-3, 1}, {-4, 0}, {-2, 3}, {1, 5}})
        EXPECT_EQ(ResizeAnimFrameList(nullptr, &id, r.count, r.position, 0), ERR_WRONGUSAGE)
            << r.count << " " << r.position;
    EXPECT_EQ(a->framecount, 3);
    a->lockcount = 1;
    EXPECT_EQ(ResizeAnimFrameList(nullptr, &id, 1, 0, 0), ERR_LOCKEDOBJ);
    a->lockcount = 0;
    DiskAnim(14, "two.png");
    qvidinfo disk{14, nullptr};
    EXPECT_EQ(ResizeAnimFrameList(nullptr, &disk, 1, 0, 0), ERR_ANIMDISK);
}

}  // namespace
}  // namespace qv

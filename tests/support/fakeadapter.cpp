#include "tests/support/fakeadapter.h"

#include <cstring>

#include "graphics/kernels/pixelformat.h"

namespace qv {

fakeadapterstate FakeState;

namespace {

void Log(const std::string &line) {
    FakeState.log.push_back(line);
}

std::string Tags(const adaptertaginfo *tags) {
    std::string s;
    for (; tags && tags->tag; tags++)
        s += " " + std::to_string(tags->tag);
    return s;
}

const void *TagValue(const adaptertaginfo *tags, int32_t tag) {
    for (; tags && tags->tag; tags++)
        if (tags->tag == tag) return reinterpret_cast<const void *>(static_cast<intptr_t>(tags->value));
    return nullptr;
}

// False for a failure a test asked for.
bool AllocationGoesAhead() {
    if (FakeState.failalloc) return false;
    if (FakeState.failallocat >= 0 && FakeState.failallocat-- == 0) return false;
    FakeState.live++;
    return true;
}

void *FakeAlloc(int32_t kind, int32_t width, int32_t height, int32_t clear, const adaptertaginfo *tags) {
    Log("alloc " + std::to_string(kind) + " " + std::to_string(width) + "x" + std::to_string(height) +
        " clear " + std::to_string(clear) + " tags" + Tags(tags));
    if (!AllocationGoesAhead()) return nullptr;
    int32_t bpr = width * 4;
    return new fakebitmap{kind, width, height, bpr, std::vector<uint8_t>(size_t(bpr) * height)};
}

void FakeFree(void *handle) {
    Log("free " + std::to_string(static_cast<fakebitmap *>(handle)->kind));
    FakeState.live--;
    delete static_cast<fakebitmap *>(handle);
}

void *FakeLock(void *handle, int32_t readonly, adapterlockinfo *lock, void *) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("lock " + std::to_string(b->kind) + " read " + std::to_string(readonly));
    if (FakeState.faillock) return nullptr;
    *lock = {b->memory.data(), b->width, b->width, b->height};
    return b;
}

void FakeUnlock(void *lock) {
    Log("unlock " + std::to_string(static_cast<fakebitmap *>(lock)->kind));
}

intptr_t FakeAttr(void *handle, int32_t attribute, void *) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("attr " + std::to_string(attribute));
    return attribute == 0 ? b->width : attribute == 1 ? b->height : b->bytesperrow;
}

void *FakeAllocVideo(int32_t width, int32_t height, int32_t flags, const adaptertaginfo *tags) {
    Log("allocvideo " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
        std::to_string(flags) + " tags" + Tags(tags));
    if (!AllocationGoesAhead()) return nullptr;
    auto *b = new fakebitmap{0, width, height, width * 4, std::vector<uint8_t>(size_t(width) * height * 4)};
    b->video = true, b->flags = flags, b->source = TagValue(tags, 1);
    return b;
}

void FakeFreeVideo(void *handle) {
    Log("freevideo");
    FakeState.live--;
    delete static_cast<fakebitmap *>(handle);
}

// The video words in the chosen format, with the chosen alpha flag.
void *FakeReadVideoPixels(void *handle, const adaptertaginfo *tags) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("readvideo");
    if (FakeState.failread) return nullptr;
    auto *alpha = static_cast<int32_t *>(const_cast<void *>(TagValue(tags, 1)));
    auto *format = static_cast<int32_t *>(const_cast<void *>(TagValue(tags, 2)));
    if (alpha) *alpha = FakeState.readalpha;
    if (format) *format = FakeState.readformat;
    const int32_t bpp = GetFormatBytesPerPixel(FakeState.readformat);
    const size_t count = size_t(b->width) * size_t(b->height);
    auto *out = new uint8_t[count * (bpp ? bpp : 4)];
    for (size_t i = 0; i < count; i++) {
        uint32_t argb;
        std::memcpy(&argb, b->memory.data() + i * 4, 4);
        uint32_t value = RGBToPixel(argb, FakeState.readformat, 1);
        if (bpp == 2) {
            uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(out + i * 2, &v, 2);
        } else if (bpp == 3) {
            out[i * 3] = uint8_t(value >> 16), out[i * 3 + 1] = uint8_t(value >> 8),
                    out[i * 3 + 2] = uint8_t(value);
        } else {
            std::memcpy(out + i * 4, &value, 4);
        }
    }
    FakeState.liveread++;
    return out;
}

void FakeFreeVideoPixels(void *pixels) {
    Log("freevideopixels");
    FakeState.liveread--;
    delete[] static_cast<uint8_t *>(pixels);
}

int32_t FakeMethod(void *, int32_t method, int32_t value, intptr_t argument) {
    Log("method " + std::to_string(method) + " " + std::to_string(value) + " " + std::to_string(argument));
    return 1;
}

}  // namespace

displayadapterinfo MakeFakeAdapter() {
    displayadapterinfo table{};
    table.pixelformat = PIXFMT_ARGB32;
    table.AllocVideoBitMap = FakeAllocVideo;
    table.FreeVideoBitMap = FakeFreeVideo;
    table.ReadVideoPixels = FakeReadVideoPixels;
    table.FreeVideoPixels = FakeFreeVideoPixels;
    table.DoVideoBitMapMethod = FakeMethod;
    table.AllocBitMap = FakeAlloc;
    table.FreeBitMap = FakeFree;
    table.LockBitMap = FakeLock;
    table.UnLockBitMap = FakeUnlock;
    table.GetBitMapAttr = FakeAttr;
    return table;
}

fakebitmap *FakeBitmap(bitmapinfo *bitmap) {
    return static_cast<fakebitmap *>(bitmap->handle);
}

void SetFakeVideoPixels(bitmapinfo *bitmap, const std::vector<uint32_t> &words) {
    std::vector<uint8_t> &memory = FakeBitmap(bitmap)->memory;
    ASSERT_EQ(memory.size(), words.size() * 4);
    std::memcpy(memory.data(), words.data(), memory.size());
}

}  // namespace qv

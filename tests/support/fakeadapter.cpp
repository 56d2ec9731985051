/*
 * Implements a display adapter in plain memory: callbacks with the signatures of a
 * displayadapterinfo table, and two functions that put them in the table's slots. The graphics
 * core calls through the table; the callbacks work on heap-allocated fakebitmap objects, whose
 * addresses serve as the handles. Settings and records alike live in the one global FakeState,
 * where a test sets failures and answers before a call and reads logs, copied tags and live counts
 * after it. What a callback hands out must come back through its matching free callback, or the
 * counts stay above zero.
 */
#include "tests/support/fakeadapter.h"

#include <cstring>

#include "graphics/kernels/pixelformat.h"
#include "kernel/errorcodes.h"

namespace qv {

// Shared by all tables made here, since the callbacks reach it directly and not through the table.
// Its address doubles as the window handle, and resetting it by assignment keeps that address.
fakeadapterstate FakeState;

namespace {

void Log(const std::string &line) {
    FakeState.log.push_back(line);
}

// Writes the tag numbers without their values, so a log line stays the same whatever address a tag
// carries. A list ends at tag 0, and a null list gives an empty string.
std::string Tags(const adaptertaginfo *tags) {
    std::string s;
    for (; tags && tags->tag; tags++)
        s += " " + std::to_string(tags->tag);
    return s;
}

bool HasTag(const adaptertaginfo *tags, int32_t tag) {
    for (; tags && tags->tag; tags++)
        if (tags->tag == tag) return true;
    return false;
}

// Null means either that the tag is missing or that its value is 0; HasTag tells the two apart.
const void *TagValue(const adaptertaginfo *tags, int32_t tag) {
    for (; tags && tags->tag; tags++)
        if (tags->tag == tag) return reinterpret_cast<const void *>(static_cast<intptr_t>(tags->value));
    return nullptr;
}

// False for a failure a test asked for.
bool AllocationGoesAhead() {
    if (FakeState.failalloc) return false;
    // Counts down to a single failure. With failallocat 2, two calls lower it to 1 and 0, the
    // third finds 0, fails and leaves -1, and later calls succeed again because a negative count
    // is not tested further.
    if (FakeState.failallocat >= 0 && FakeState.failallocat-- == 0) return false;
    // Counted here for bitmaps and video bitmaps both, so a caller that gets true must go on to
    // create the bitmap; FakeFree or FakeFreeVideo takes the count back.
    FakeState.live++;
    return true;
}

void *FakeAlloc(int32_t kind, int32_t width, int32_t height, int32_t clear, const adaptertaginfo *tags) {
    Log("alloc " + std::to_string(kind) + " " + std::to_string(width) + "x" + std::to_string(height) +
        " clear " + std::to_string(clear) + " tags" + Tags(tags));
    // Decided after logging, so a refused request still shows in the log.
    if (!AllocationGoesAhead()) return nullptr;
    // Planes are as long a row as ours: alpha a byte a pixel, masks a bit, padded alike.
    const auto bpr = int32_t(kind == 1   ? AlphaBytesPerRow(width)
                             : kind == 2 ? MaskBytesPerRow(width)
                                         : width * 4);
    // The vector starts out zeroed whatever clear asks; clear only reaches the log.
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
    // A refused lock leaves the caller's lock record untouched.
    if (FakeState.faillock) return nullptr;
    // Pixel rows are counted in pixels, plane rows in bytes.
    *lock = {b->memory.data(), b->kind ? b->bytesperrow : b->width, b->width, b->height};
    // The lock handle is the bitmap itself, which is how FakeUnlock can log the kind.
    return b;
}

void FakeUnlock(void *lock) {
    Log("unlock " + std::to_string(static_cast<fakebitmap *>(lock)->kind));
}

intptr_t FakeAttr(void *handle, int32_t attribute, void *) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("attr " + std::to_string(attribute));
    // Any attribute other than 0 and 1 answers the row length in bytes.
    return attribute == 0 ? b->width : attribute == 1 ? b->height : b->bytesperrow;
}

void *FakeAllocVideo(int32_t width, int32_t height, int32_t flags, const adaptertaginfo *tags) {
    Log("allocvideo " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
        std::to_string(flags) + " tags" + Tags(tags));
    // Tags and matrix are recorded before the allocation can fail, so a test can inspect a refused
    // request too.
    FakeState.videotags.clear();
    for (const adaptertaginfo *t = tags; t && t->tag; t++)
        FakeState.videotags.emplace_back(t->tag, t->value);
    const auto *matrix = static_cast<const double *>(TagValue(tags, 5));
    // The four doubles belong to the caller, so they are copied. Without tag 5 both ends of the
    // range are null and the vector becomes empty.
    FakeState.videomatrix.assign(matrix, matrix ? matrix + 4 : matrix);
    if (!AllocationGoesAhead()) return nullptr;
    auto *b = new fakebitmap{0, width, height, width * 4, std::vector<uint8_t>(size_t(width) * height * 4)};
    b->video = true, b->flags = flags, b->source = TagValue(tags, 1);
    // The copy takes the bitmap's full size from the source, so the source must hold width x
    // height words with no padding between rows: 16 bytes for 2x2. With tag 2 the source size may
    // differ from the bitmap's, so only the pointer is kept.
    if (b->source && !(flags & BMF_VIDEOSOURCE) && !HasTag(tags, 2))
        std::memcpy(b->memory.data(), b->source, b->memory.size());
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
    // On failure the caller's alpha and format variables are not written.
    if (FakeState.failread) return nullptr;
    auto *alpha = static_cast<int32_t *>(const_cast<void *>(TagValue(tags, 1)));
    auto *format = static_cast<int32_t *>(const_cast<void *>(TagValue(tags, 2)));
    if (alpha) *alpha = FakeState.readalpha;
    if (format) *format = FakeState.readformat;
    // A format reported as 0 bytes a pixel is stored as whole 32-bit words, both in the buffer
    // size and in the last branch of the loop.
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
            // Three-byte pixels are written high byte first on any host: 0x112233 becomes 11 22
            // 33. The two- and four-byte branches copy the value in the host's own byte order.
            out[i * 3] = uint8_t(value >> 16), out[i * 3 + 1] = uint8_t(value >> 8),
                    out[i * 3 + 2] = uint8_t(value);
        } else {
            std::memcpy(out + i * 4, &value, 4);
        }
    }
    // Balanced by FakeFreeVideoPixels, which must get this same pointer because it releases it as
    // a uint8_t array.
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

// Replaces the previous list with a copy of the tag and value pairs, as the caller's list need not
// outlive the call. A null list leaves lasttags empty.
void KeepTags(const adaptertaginfo *tags) {
    FakeState.lasttags.clear();
    for (; tags && tags->tag; tags++)
        FakeState.lasttags.emplace_back(tags->tag, tags->value);
}

int32_t FakeDisplayBlt(void *, void *target, const blitinfo *info, uint32_t flags, const adaptertaginfo *) {
    // Copies a whole displayblitinfo through the base-typed pointer, so callers must pass a record
    // of that full type.
    FakeState.lastblit = *reinterpret_cast<const displayblitinfo *>(info);
    const auto *extra = static_cast<const uint8_t *>(FakeState.lastblit.extradata);
    // A non-null extradata must point at 32 readable bytes; null gives an empty range.
    FakeState.lastextra.assign(extra, extra ? extra + 32 : extra);
    FakeState.lastblit.extradata = nullptr;  // it pointed into the caller's frame
    Log("blt " + std::to_string(flags) + (target ? " window" : " none"));
    return 0;
}

int32_t FakeRectFill(void *, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, uint32_t,
                     const adaptertaginfo *) {
    Log("rectfill " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
        std::to_string(height) + " " + std::to_string(colour));
    return 0;
}

int32_t FakeVWait(void *, const adaptertaginfo *tags) {
    KeepTags(tags);
    Log("vwait");
    return 0;
}

int32_t FakeMonitorInfo(int32_t type, int32_t, void **array, intptr_t) {
    // Other types get the error and leave the caller's array pointer unwritten.
    if (type != 1) return ERR_GETMONITORINFO;
    // One extra row of three zeros ends the list: two modes make nine ints, the last three zero,
    // and no modes make just the zero row. Each entry of modes must have at least three numbers.
    auto *entries = new int32_t[(FakeState.modes.size() + 1) * 3]();
    for (size_t i = 0; i < FakeState.modes.size(); i++)
        for (size_t j = 0; j < 3; j++)
            entries[i * 3 + j] = FakeState.modes[i][j];
    *array = entries;
    // Shares its counter with the requester answers, but the memory is an int32_t array, so it
    // must go back through FakeFreeMonitorInfo and not FakeFreeRequest.
    FakeState.livetexts++;
    return 0;
}

void FakeFreeMonitorInfo(int32_t, void *array) {
    delete[] static_cast<int32_t *>(array);
    FakeState.livetexts--;
}

int32_t FakeSystemRequest(void *, const char *, const char *, uint32_t flags, int32_t *choice,
                          const adaptertaginfo *tags) {
    FakeState.lastrequestflags = flags;
    KeepTags(tags);
    *choice = 1;
    return 0;
}

char *NewAnswer(const std::string &text) {
    char *answer = new char[text.size() + 1];
    // Copies by length, because a file answer has NUL bytes inside it.
    std::memcpy(answer, text.data(), text.size());
    answer[text.size()] = '\0';
    FakeState.livetexts++;
    return answer;
}

int32_t FakeFileRequest(void *, const char *, int32_t mode, char **list, const adaptertaginfo *tags) {
    // The same field holds the flags of FakeSystemRequest, so it describes whichever of the two
    // ran last.
    FakeState.lastrequestflags = static_cast<uint32_t>(mode);
    KeepTags(tags);
    std::string joined;
    // Ends each path with a NUL, and NewAnswer adds one more to close the list: "a" and "bc"
    // become a, NUL, b, c, NUL, NUL. With no paths the caller gets a null list, nothing is
    // counted, and the result is still 0.
    for (const std::string &path : FakeState.filesanswer)
        joined += path + std::string(1, '\0');
    *list = FakeState.filesanswer.empty() ? nullptr : NewAnswer(joined);
    return 0;
}

int32_t FakeFontRequest(void *, const char *, intptr_t, char **description, uint32_t *flags,
                        const adaptertaginfo *tags) {
    KeepTags(tags);
    *description = NewAnswer(FakeState.fontanswer);
    *flags = FakeState.fontflags;
    return 0;
}

void FakeFreeRequest(void *data) {
    delete[] static_cast<char *>(data);
    FakeState.livetexts--;
}

void *FakeCreatePointer(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx, int32_t hoty,
                        intptr_t) {
    // The first pixel is read before the failure check, so pixels must hold at least one word even
    // when the call is set to fail.
    Log("createpointer " + std::to_string(width) + "x" + std::to_string(height) + " hot " +
        std::to_string(hotx) + "," + std::to_string(hoty) + " first " + std::to_string(pixels[0]));
    if (FakeState.failpointer) return nullptr;
    // Does not go through AllocationGoesAhead, so failalloc has no effect on pointers and they use
    // up none of the failallocat countdown.
    FakeState.live++;
    // Keeps the size but no pixels; its memory is empty.
    return new fakebitmap{3, width, height, width * 4, {}};
}

void FakeFreePointer(void *pointer) {
    Log("freepointer");
    FakeState.live--;
    delete static_cast<fakebitmap *>(pointer);
}

int32_t FakeSetPointer(void *, int32_t kind, void *pointer) {
    Log("setpointer " + std::to_string(kind) + (pointer ? " image" : " none"));
    return 0;
}

int32_t FakeShowHidePointer(void *, int32_t show) {
    Log("showpointer " + std::to_string(show));
    return 0;
}

int32_t FakeMovePointer(void *, int32_t x, int32_t y) {
    Log("movepointer " + std::to_string(x) + " " + std::to_string(y));
    return 0;
}

int32_t FakeBorderSizes(uint32_t flags, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) {
    Log("borders " + std::to_string(flags));
    *left = *right = *bottom = 2;
    *top = 20;
    return 0;
}

void *FakeOpenDisplay(const char *title, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                      const adaptertaginfo *tags) {
    std::string line = "open \"" + std::string(title) + "\" " + std::to_string(x) + "," + std::to_string(y) +
                       " " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
                       std::to_string(flags) + " tags";
    FakeState.lasttags.clear();
    // The list itself must not be null here, though it may be empty.
    for (const adaptertaginfo *t = tags; t->tag; t++) {
        FakeState.lasttags.emplace_back(t->tag, t->value);
        if (t->tag == 3 || t->tag == 4 || t->tag == 5) {
            // Logged by number alone. Tag 3 carries the address of an int of the caller's, which
            // would make the line differ between runs.
            line += " " + std::to_string(t->tag);
            // Asks for whole-buffer presentation; leaves transitions alone.
            if (t->tag == 3) *reinterpret_cast<int *>(static_cast<intptr_t>(t->value)) = 1;
        } else {
            line += " " + std::to_string(t->tag) + "=" + std::to_string(t->value);
        }
    }
    Log(line);
    // By now the tags are recorded, the line is logged and the int behind tag 3 is set, even
    // though no window comes back.
    if (FakeState.failopen) return nullptr;
    return &FakeState;
}

int32_t FakeCloseDisplay(void *handle) {
    // Only tells the handles apart in the log; the answer is closeerror either way, and nothing is
    // released.
    Log(handle == &FakeState ? "close" : "close of an unknown window");
    return FakeState.closeerror;
}

int32_t FakeSizeMoveDisplay(void *, int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags,
                            intptr_t) {
    Log("sizemove " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
        std::to_string(height) + " " + std::to_string(flags));
    return 0;
}

int32_t FakeSetDisplayTitle(void *, const char *title) {
    Log("title \"" + std::string(title) + "\"");
    return 0;
}

int32_t FakeActivateDisplay(void *, int32_t flags) {
    Log("activate " + std::to_string(flags));
    return 0;
}

int32_t FakeBeginDoubleBuffer(void *, const adaptertaginfo *) {
    Log("begindoublebuffer");
    return 0;
}

int32_t FakeEndDoubleBuffer(void *) {
    Log("enddoublebuffer");
    return 0;
}

// Tags go into the log line with their values and not into lasttags, so a flip leaves the tags of
// an earlier call readable.
int32_t FakeFlip(void *, const adaptertaginfo *tags) {
    std::string line = "flip";
    for (const adaptertaginfo *t = tags; t && t->tag; t++)
        line += " " + std::to_string(t->tag) + "=" + std::to_string(t->value);
    Log(line);
    return 0;
}

}  // namespace

// Starts from the bitmap table and adds the display slots, so a bitmap slot changed in
// MakeFakeAdapter changes here too.
displayadapterinfo MakeFakeDisplayAdapter() {
    displayadapterinfo table = MakeFakeAdapter();
    table.BltBitMap = FakeDisplayBlt;
    table.RectFill = FakeRectFill;
    table.VWait = FakeVWait;
    table.GetMonitorInfo = FakeMonitorInfo;
    table.FreeMonitorInfo = FakeFreeMonitorInfo;
    table.SystemRequest = FakeSystemRequest;
    table.FileRequest = FakeFileRequest;
    table.FontRequest = FakeFontRequest;
    table.FreeRequest = FakeFreeRequest;
    table.CreatePointer = FakeCreatePointer;
    table.FreePointer = FakeFreePointer;
    table.SetPointer = FakeSetPointer;
    table.ShowHidePointer = FakeShowHidePointer;
    table.MovePointer = FakeMovePointer;
    table.DetermineBorderSizes = FakeBorderSizes;
    table.OpenDisplay = FakeOpenDisplay;
    table.CloseDisplay = FakeCloseDisplay;
    table.SizeMoveDisplay = FakeSizeMoveDisplay;
    table.SetDisplayTitle = FakeSetDisplayTitle;
    table.ActivateDisplay = FakeActivateDisplay;
    table.BeginDoubleBuffer = FakeBeginDoubleBuffer;
    table.EndDoubleBuffer = FakeEndDoubleBuffer;
    table.Flip = FakeFlip;
    return table;
}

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

// Valid only for bitmaps whose handle came from this fake, as the cast is unchecked. The adapter
// memory stays owned by the bitmap, so the pointer ends with its free call.
fakebitmap *FakeBitmap(bitmapinfo *bitmap) {
    return static_cast<fakebitmap *>(bitmap->handle);
}

void SetFakeVideoPixels(bitmapinfo *bitmap, const std::vector<uint32_t> &words) {
    std::vector<uint8_t> &memory = FakeBitmap(bitmap)->memory;
    // A mismatch returns from this function before the copy, so no byte is read or written out of
    // bounds; the calling test records the failure but runs on. A 2x2 bitmap needs exactly 4
    // words.
    ASSERT_EQ(memory.size(), words.size() * 4);
    std::memcpy(memory.data(), words.data(), memory.size());
}

}  // namespace qv

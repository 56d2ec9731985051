/*
 * Keeps one pointer record per display in a static map; the pointer operations change it and write
 * a line to the window log when the call has an effect worth noting. A record comes into being
 * with the first operation on a display, while HeadlessPointer only looks one up. Cursor images
 * are private copies that the records point to but do not own, so freeing an image first takes it
 * out of the records that show it.
 */
#include "platform/headless/pointers.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "kernel/os/memory.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"

namespace qv {

namespace {

// No system takes pointers bigger than a screen; the limit also keeps the size from wrapping.
constexpr uint64_t MAXPIXELS = uint64_t{1} << 26;

std::map<const displayarrayinfo *, headlesspointerinfo> &Pointers() {
    static std::map<const displayarrayinfo *, headlesspointerinfo> pointers;
    return pointers;
}

headlesspointerinfo &PointerOf(const displayarrayinfo *display) {
    // A new record is a visible, unmoved standard pointer. So a first hide counts as a change and
    // is logged, while a first show finds nothing to do.
    auto [it, made] = Pointers().try_emplace(display, headlesspointerinfo{nullptr, 0, 1, 0, 0, 0});
    return it->second;
}

const char *Describe(const headlesspointerinfo &p, char *text, size_t size) {
    if (p.cursor)
        std::snprintf(text, size, "image %dx%d hot %d,%d", p.cursor->width, p.cursor->height, p.cursor->hotx,
                      p.cursor->hoty);
    else
        std::snprintf(text, size, "standard %d", p.kind);
    return text;
}

}  // namespace

void *HeadlessCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                  int32_t hoty) {
    // The sides are widened before they are multiplied: 65536 x 65536 would be 0 in 32 bits, but
    // is 4294967296 here and is refused.
    if (!pixels || width < 1 || height < 1 || uint64_t(width) * uint64_t(height) > MAXPIXELS) return nullptr;
    const size_t bytes = size_t(width) * size_t(height) * sizeof(uint32_t);
    auto *cursor = static_cast<headlesscursorinfo *>(AllocateMemory(sizeof(headlesscursorinfo), 1));
    auto *copy = static_cast<uint32_t *>(AllocateMemory(bytes, 0));
    // Only one of the two allocations may have failed, so both are given back.
    if (!cursor || !copy) {
        FreeMemory(cursor);
        FreeMemory(copy);
        return nullptr;
    }
    std::memcpy(copy, pixels, bytes);
    *cursor = {copy, width, height, hotx, hoty};
    return cursor;
}

void HeadlessFreePointerCursor(void *cursor) {
    auto *made = static_cast<headlesscursorinfo *>(cursor);
    if (!made) return;
    // A window that shows it goes back to the standard pointer.
    for (auto &[display, p] : Pointers())
        if (p.cursor == made) p.cursor = nullptr, p.kind = 0;
    FreeMemory(made->pixels);
    FreeMemory(made);
}

void HeadlessMoveSystemPointer(displayarrayinfo *display, int32_t x, int32_t y) {
    headlesspointerinfo &p = PointerOf(display);
    p.moved = 1, p.x = x, p.y = y;
    SetHeadlessMouse(x, y);
    char extra[64];
    std::snprintf(extra, sizeof extra, "to %d,%d", x, y);
    LogWindowCall("MoveSystemPointer", display, extra);
}

void HeadlessShowDisplayPointer(displayarrayinfo *display) {
    headlesspointerinfo &p = PointerOf(display);
    if (p.visible) return;
    p.visible = 1;
    LogWindowCall("ShowDisplayPointer", display);
}

void HeadlessHideDisplayPointer(displayarrayinfo *display) {
    headlesspointerinfo &p = PointerOf(display);
    if (!p.visible) return;
    p.visible = 0;
    LogWindowCall("HideDisplayPointer", display);
}

void HeadlessSetDisplayPointer(displayarrayinfo *display, void *cursor, int32_t kind) {
    headlesspointerinfo &p = PointerOf(display);
    // The old record is copied because the call also shows a hidden pointer: setting the same
    // image on a hidden pointer is still a change and is logged.
    const headlesspointerinfo was = p;
    // Kinds 0 and 1 are the standard pointers whatever image comes with them.
    p.cursor = kind == 0 || kind == 1 ? nullptr : static_cast<const headlesscursorinfo *>(cursor);
    // An image keeps the kind it came with and a missing image falls back to 0: kind 5 stays 5
    // with a cursor and becomes 0 without one.
    p.kind = kind == 1 ? 1 : (p.cursor ? kind : 0);
    p.visible = 1;
    if (was.cursor == p.cursor && was.kind == p.kind && was.visible) return;
    char extra[96];
    LogWindowCall("SetDisplayPointer", display, Describe(p, extra, sizeof extra));
}

void HeadlessRestoreDefaultPointer() {
    bool changed = false;
    for (auto &[display, p] : Pointers()) {
        // Must be read before the fields are reset. One log line stands for the whole call,
        // however many windows changed.
        changed = changed || p.cursor || p.kind || !p.visible;
        p.cursor = nullptr, p.kind = 0, p.visible = 1;
    }
    if (changed) LogWindowLine("RestoreDefaultPointer");
}

// The pointer returned leads into the map and stays valid until this display is forgotten or the
// pointers are reset; records added for other displays do not move it.
const headlesspointerinfo *HeadlessPointer(const displayarrayinfo *display) {
    auto it = Pointers().find(display);
    return it == Pointers().end() ? nullptr : &it->second;
}

void ForgetHeadlessPointer(const displayarrayinfo *display) {
    Pointers().erase(display);
}

void ResetHeadlessPointers() {
    Pointers().clear();
}

}  // namespace qv

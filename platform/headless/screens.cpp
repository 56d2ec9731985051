#include "platform/headless/screens.h"

#include <cstring>
#include <map>

#include "kernel/os/memory.h"

namespace qv {

namespace {

struct headlessscreenstate {
    std::vector<screenmodeinfo> modes;
    int32_t mousex = 0, mousey = 0;
    uint32_t qualifiers = 0;
    std::map<int32_t, intptr_t> attributes;
    std::vector<std::string> log;
    int32_t fades = 0;
};

headlessscreenstate &State() {
    static headlessscreenstate state;
    return state;
}

void Log(const std::string &line) {
    State().log.push_back(line);
}

std::vector<screenmodeinfo> DistinctModes() {
    std::vector<screenmodeinfo> distinct;
    for (const screenmodeinfo &m : State().modes) {
        bool seen = false;
        for (const screenmodeinfo &d : distinct)
            seen = seen || (d.width == m.width && d.height == m.height);
        if (!seen) distinct.push_back({m.width, m.height, {}});
    }
    if (distinct.empty()) distinct.push_back({1920, 1080, {}});
    return distinct;
}

struct headlesscursorinfo {
    int32_t width, height, hotx, hoty;
};

}  // namespace

void *HeadlessCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                  int32_t hoty) {
    if (!pixels || width < 1 || height < 1) return nullptr;
    auto *cursor = static_cast<headlesscursorinfo *>(AllocateMemory(sizeof(headlesscursorinfo), 0));
    if (cursor) *cursor = {width, height, hotx, hoty};
    return cursor;
}

void HeadlessFreePointerCursor(void *cursor) {
    FreeMemory(cursor);
}

void HeadlessMoveSystemPointer(displayarrayinfo *, int32_t x, int32_t y) {
    State().mousex = x;
    State().mousey = y;
    Log("movepointer " + std::to_string(x) + " " + std::to_string(y));
}

intptr_t HeadlessGetPlatformAttribute(int32_t attribute, displayarrayinfo *) {
    if (attribute == PLATFORMATTR_MOUSEX) return State().mousex;
    if (attribute == PLATFORMATTR_MOUSEY) return State().mousey;
    auto it = State().attributes.find(attribute);
    return it == State().attributes.end() ? 0 : it->second;
}

uint32_t HeadlessGetQualifiers() {
    return State().qualifiers;
}

// There is no screen to read.
uint32_t *HeadlessGrabScreenPixels(displayarrayinfo *, int32_t, int32_t, int32_t, int32_t) {
    return nullptr;
}

int32_t HeadlessGetMonitorModes(displayarrayinfo *, screenmodeinfo *modes) {
    std::vector<screenmodeinfo> distinct = DistinctModes();
    if (modes) std::memcpy(modes, distinct.data(), distinct.size() * sizeof(screenmodeinfo));
    return static_cast<int32_t>(distinct.size());
}

int32_t HeadlessSwitchToBestDisplayMode(displayarrayinfo *, int32_t width, int32_t height, int32_t depth,
                                        int32_t options) {
    Log("switchmode " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth) +
        " " + std::to_string(options));
    return 0;
}

int32_t HeadlessRestoreDisplayMode(displayarrayinfo *) {
    Log("restoremode");
    return 0;
}

void HeadlessFadeOutDisplay(void **token, int32_t wait) {
    Log("fadeout " + std::to_string(wait));
    *token = reinterpret_cast<void *>(static_cast<intptr_t>(++State().fades));
}

void HeadlessFadeInDisplay(void *token, int32_t wait) {
    if (!token) return;
    Log("fadein " + std::to_string(wait));
}

void SetHeadlessModes(const std::vector<screenmodeinfo> &modes) {
    State().modes = modes;
}

void SetHeadlessMouse(int32_t x, int32_t y) {
    State().mousex = x;
    State().mousey = y;
}

void SetHeadlessQualifiers(uint32_t qualifiers) {
    State().qualifiers = qualifiers;
}

void SetHeadlessAttribute(int32_t attribute, intptr_t value) {
    State().attributes[attribute] = value;
}

const std::vector<std::string> &HeadlessScreenLog() {
    return State().log;
}

void ResetHeadlessScreens() {
    State() = headlessscreenstate{};
}

}  // namespace qv

/*
 * Plays the part of a screen with one static state: tests set modes, pictures, qualifiers and
 * attributes, and the platform operations read them back or log what they were asked. A mode
 * switch saves the monitor's current mode, picks the best match from the modes on offer and
 * records it; a restore puts the saved one back. Grabs read the test's picture for the monitor or,
 * without one, the display's own window. The mouse position is also written by the pointer and
 * view code.
 */
#include "platform/headless/screens.h"

#include <cstring>
#include <map>

#include "graphics/argbimage.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/services/screenmodes.h"
#include "platform/shell/input.h"
#include "records/display.h"

namespace qv {

namespace {

struct headlessscreenstate {
    std::vector<screenmodeinfo> modes;
    int32_t mousex = 0, mousey = 0;
    uint32_t qualifiers = 0;
    std::map<int32_t, intptr_t> attributes;
    int32_t fades = 0;
    int32_t presentation = 0;
    int32_t failswitch = 0;
    struct picture {
        int32_t x, y, width, height;
        std::vector<uint32_t> pixels;
    };
    std::map<int32_t, picture> pictures;  // by monitor
    // Per monitor index: the mode switched to and the mode saved before the switch.
    std::map<int32_t, screenmodeinfo> current, saved;
};

headlessscreenstate &State() {
    static headlessscreenstate state;
    return state;
}

void Log(const std::string &line) {
    LogWindowLine(line.c_str());
}

// The monitor the display uses and its rectangle.
int32_t MonitorOf(const displayarrayinfo *display, monitornodeinfo *rect) {
    int32_t index = ResolveMonitorIndex(display, HeadlessMonitor(-1, nullptr));
    HeadlessMonitor(index, rect);
    return index;
}

// Until a switch records a mode, the monitor's own size stands in for it, with the remaining
// fields left at zero.
screenmodeinfo CurrentMode(int32_t index) {
    auto it = State().current.find(index);
    if (it != State().current.end()) return it->second;
    monitornodeinfo m{};
    HeadlessMonitor(index, &m);
    return {m.width, m.height, {}};
}

// The modes a test set, or only the current one.
std::vector<screenmodeinfo> ModesOf(int32_t index) {
    if (State().modes.empty()) return {CurrentMode(index)};
    return State().modes;
}

}  // namespace

// The two mouse attributes are answered from the kept position before the table is searched, so a
// value set for them with SetHeadlessAttribute is not seen. An attribute that was never set reads
// as 0.
intptr_t HeadlessGetPlatformAttribute(int32_t attribute, displayarrayinfo *) {
    if (attribute == PLATFORMATTR_MOUSEX) return State().mousex;
    if (attribute == PLATFORMATTR_MOUSEY) return State().mousey;
    auto it = State().attributes.find(attribute);
    return it == State().attributes.end() ? 0 : it->second;
}

uint32_t HeadlessGetQualifiers(displayarrayinfo *display) {
    return DisplayQualifiers(display) | State().qualifiers;
}

// There is no screen to read, only the picture a test gave the display's monitor; without one, what the
// display's own window shows where the rectangle lies inside it.
uint32_t *HeadlessGrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                   int32_t height) {
    // Without a display the picture of monitor 0 is used; the window fallback below needs a
    // display and returns null.
    auto it = State().pictures.find(display ? display->monitor : 0);
    if (width < 1 || height < 1) return nullptr;
    if (it == State().pictures.end()) {
        if (!display || !display->windowbitmap) return nullptr;
        // An auto-scaled picture is scaled only in the view: what the screen shows is read there.
        if (display->scaled && display->scaledwidth > 0 && display->scaledheight > 0 &&
            HasHeadlessView(display))
            return ReadHeadlessViewUnits(display, x - display->x, y - display->y, width, height);
        // The rectangle arrives in desktop coordinates, and subtracting the display's position
        // makes it relative to the window: desktop x 130 with the window at 100 reads from 30.
        uint32_t *pixels =
            ReadBitMapARGB(display->windowbitmap, x - display->x, y - display->y, width, height, 0);
        // The null test in the loop condition lets a failed read fall through to the return.
        for (size_t i = 0; pixels && i < size_t(width) * size_t(height); i++)
            pixels[i] |= 0xFF000000u;  // a screen is opaque
        return pixels;
    }
    const auto &p = it->second;
    // Computed in 64 bits so that far-off coordinates cannot wrap and pass the test below.
    const int64_t left = int64_t{x} - p.x, top = int64_t{y} - p.y;
    // A grab must lie wholly inside the picture; it is not clipped. With a picture at x 100, 50
    // wide, a grab at 140, 20 wide, has left 40 and ends at 60, past 50, so it fails.
    if (left < 0 || top < 0 || left + width > p.width || top + height > p.height) return nullptr;
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!pixels) return nullptr;
    // Rows are copied one by one because the picture may be wider than the rectangle, while the
    // result is packed without gaps.
    for (int32_t row = 0; row < height; row++)
        std::memcpy(pixels + size_t(row) * size_t(width),
                    &p.pixels[size_t(top + row) * size_t(p.width) + size_t(left)], size_t(width) * 4);
    return pixels;
}

void SetHeadlessScreenPicture(int32_t monitor, int32_t x, int32_t y, int32_t width, int32_t height,
                              const std::vector<uint32_t> &pixels) {
    // A pixel count that does not match the size also forgets the picture, since the grab relies
    // on width x height words being there.
    if (pixels.empty() || int64_t{width} * height != int64_t(pixels.size())) {
        State().pictures.erase(monitor);
        return;
    }
    State().pictures[monitor] = {x, y, width, height, pixels};
}

int32_t HeadlessGetMonitorModes(displayarrayinfo *display, screenmodeinfo *modes) {
    std::vector<screenmodeinfo> all = ModesOf(MonitorOf(display, nullptr));
    return ListDistinctModes(all.data(), static_cast<int32_t>(all.size()), modes);
}

// Nothing changes on screen: the mode chosen is kept for tests to read and the call goes to the log; it
// fails when a test asked it to.
int32_t HeadlessSwitchToBestDisplayMode(displayarrayinfo *display, int32_t width, int32_t height,
                                        int32_t depth, int32_t options) {
    // Monitors are counted from 1 in the log and from 0 in the code.
    std::string extra = "monitor " + std::to_string(display->monitor + 1) + " to " + std::to_string(width) +
                        "x" + std::to_string(height) + "x" + std::to_string(depth) + " options " +
                        std::to_string(options);
    if (State().failswitch) extra += " refused";
    // Logged before the refusal is acted on, so tests see refused switches too.
    LogWindowCall("SwitchToBestDisplayMode", display, extra.c_str());
    const int32_t index = MonitorOf(display, nullptr);
    // The desktop's mode stays saved while a full-screen display changes its size.
    if (!display->fullscreen) State().saved[index] = CurrentMode(index);
    // A refusal returns before the current mode is touched, so HeadlessCurrentMode still gives the
    // mode from before the call.
    if (State().failswitch) return ERR_SCREEN;
    std::vector<screenmodeinfo> modes = ModesOf(index);
    int32_t best = FindBestScreenMode(modes.data(), static_cast<int32_t>(modes.size()), width, height);
    // When no mode fits, the monitor keeps the one it has and the call still succeeds.
    State().current[index] = best >= 0 ? modes[size_t(best)] : CurrentMode(index);
    return 0;
}

int32_t HeadlessRestoreDisplayMode(displayarrayinfo *display) {
    std::string extra = "monitor " + std::to_string(display->monitor + 1);
    LogWindowCall("RestoreDisplayMode", display, extra.c_str());
    const int32_t index = MonitorOf(display, nullptr);
    // The saved mode is used up by the restore. A second restore without a switch in between is
    // logged but changes nothing.
    auto it = State().saved.find(index);
    if (it != State().saved.end()) {
        State().current[index] = it->second;
        State().saved.erase(it);
    }
    return 0;
}

// The token is the running fade number cast to a pointer. Counting starts at 1, so a token is not
// null, which HeadlessFadeInDisplay takes to mean that there is no fade to undo.
void HeadlessFadeOutDisplay(void **token, int32_t wait) {
    *token = reinterpret_cast<void *>(static_cast<intptr_t>(++State().fades));
    Log("FadeOutDisplay " + std::to_string(State().fades) + " wait " + std::to_string(wait));
}

void HeadlessFadeInDisplay(void *token, int32_t wait) {
    if (!token) return;
    Log("FadeInDisplay " + std::to_string(reinterpret_cast<intptr_t>(token)) + " wait " +
        std::to_string(wait));
}

void HeadlessSetPresentationMode(int32_t mode) {
    if (mode == State().presentation) return;
    State().presentation = mode;
    Log("SetPresentationMode " + std::to_string(mode));
}

void SetHeadlessSwitchFails(int32_t fails) {
    State().failswitch = fails;
}

void SetHeadlessModes(const std::vector<screenmodeinfo> &modes) {
    State().modes = modes;
}

// There is one position for all displays, and the last writer wins: a test,
// HeadlessMoveSystemPointer or InjectHeadlessMouse.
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

screenmodeinfo HeadlessCurrentMode(int32_t monitor) {
    return CurrentMode(monitor);
}

// A fresh state also drops the recorded and saved modes, the pictures and the switch refusal. The
// window log is separate and keeps its lines.
void ResetHeadlessScreens() {
    State() = headlessscreenstate{};
}

}  // namespace qv

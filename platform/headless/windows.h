// The headless back end's display windows: a software buffer stands for each window on screen, and every
// rectangle that the graphics core asks to show is logged, so that tests can check what was presented.
// Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platformops.h"

namespace qv {

// The headless back end's platform table.
extern const platformbootstrapinfo HeadlessPlatform;
// The monitors the headless back end reports, in this order; none (count 0) restores the default, one
// 1920 x 1080 monitor at 0, 0.
void SetHeadlessMonitors(const monitornodeinfo *monitors, int32_t count);
// The number of monitors; with out, also the rectangle of the monitor of that index (unchanged when there
// is none).
int32_t HeadlessMonitor(int32_t index, monitornodeinfo *out);

struct displayarrayinfo;

// One refresh request: the window's display and the rectangle as asked.
struct presentedrectinfo {
    const displayarrayinfo *display;
    int32_t x, y, width, height;
};

// Installs only the back end's window operations in the graphics core (SetPlatformOps installs them with
// the rest of the table).
void InstallHeadlessWindows();

// Gives the display a window of that size: a cleared pixel buffer as its window bitmap, the window size,
// and the open state. 0, ERR_BADDIMENSIONS for a size below 1, or ERR_MEM. A window it had is closed first.
int32_t OpenHeadlessWindow(displayarrayinfo *display, int32_t width, int32_t height);
// Frees the window bitmap and closes the display; its log entries stay.
void CloseHeadlessWindow(displayarrayinfo *display);

// Every window call, one line each ("CreateDisplayWindow \"title\" x,y widthxheight", ...), oldest first,
// kept only while RecordWindowLog is on (off at start; turning it off also frees the log). With
// $QV_WINDOW_LOG set each line is also appended to that file, for end-to-end cases.
const std::vector<std::string> &WindowLog();
void ClearWindowLog();
void RecordWindowLog(bool on);
// Appends a line to the log; LogWindowCall a call on the display's window in the format above, followed by
// extra when given.
void LogWindowLine(const char *line);
void LogWindowCall(const char *call, const displayarrayinfo *display, const char *extra = nullptr);
// The frame's border sizes of a bordered window (default 0 everywhere).
void SetHeadlessBorders(int32_t left, int32_t right, int32_t top, int32_t bottom);

// The refresh requests since the log was last cleared, oldest first.
const std::vector<presentedrectinfo> &PresentedRects();
void ClearPresentedRects();
// Whether refresh requests are logged (the default); turning it off also frees the log.
void RecordPresentedRects(bool on);

}  // namespace qv

// The built-in display-window operations: what the display dispatch does with blits, fills, pixels and
// lines onto a display when no display-adapter plug-in is installed. They draw into the bitmap behind the
// display's window, keep videos that play directly on the display visible, scale in auto-scale mode, and
// ask the platform to show the changed rectangle. Script thread only.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

struct displayarrayinfo;

// Built-in BltBitMap onto an open display's window. A scaled size of 0 x 0 means unscaled. flags:
// DISPBLT_* (graphics/displaydispatch.h).
void BltToDisplayWindow(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                        int32_t ty, int32_t width, int32_t height, int32_t scaledwidth, int32_t scaledheight,
                        int32_t flags);

// Shows a bitmap of the window's size and layout at (x, y) = (0, 0) without copying it: the window's bitmap
// and the lent one exchange their pixel buffers until the loan ends, and then the lender gets it back
// through giveback. The loan ends when a newer bitmap is presented, when anything else is drawn on the
// window (the picture is copied into the window's own pixels first, so it stays shown), when the window's
// bitmap goes (EndWindowLoan, before it is freed) and when the lender ends its loans. Meanwhile the lent
// bitmap must be neither written nor locked: its pixels are read where the lender kept them. False when the
// window cannot show it so (an adapter, satellites, scaling, another size or layout): draw a copy then.
using windowgivebackfunc = void (*)(void *lender, bitmapinfo *bitmap);
bool PresentLentBitMap(displayarrayinfo *display, bitmapinfo *bitmap, int32_t x, int32_t y,
                       windowgivebackfunc giveback, void *lender);
// Ends the loan a window bitmap shows, if any; keeppicture copies the picture into the window's own pixels.
void EndWindowLoan(bitmapinfo *window, int32_t keeppicture);
// Ends every loan of this lender, keeping the pictures shown.
void EndWindowLoansOf(void *lender);

// Built-in RectFill, WritePixel and Line onto the window's bitmap; colours are 0xAARRGGBB.
void FillDisplayWindowRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour);
void PlotDisplayWindowPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t colour);
void DrawDisplayWindowLine(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           uint32_t colour);

// Hardware double buffering without an adapter: nothing is drawn, and a clear is left to the caller
// (ClearHardwareBuffer returns 0, not handled).
void BltToHardwareBuffer(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display, int32_t tx,
                         int32_t ty, int32_t width, int32_t height);
void FillHardwareBufferRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint32_t colour);
void DrawHardwareBufferLine(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            uint32_t colour);
int32_t ClearHardwareBuffer(displayarrayinfo *display, uint32_t colour);

}  // namespace qv

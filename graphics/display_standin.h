// stand-in (kernel/standins.h): the display records and display calls that the safe blit, the special
// coordinates and the built-in display-window operations need, until the display library exists: the
// display record's drawing fields, the current display and output, the output-selection state, the display
// blit dispatch and the refresh wait. Only the fields the graphics core reads or writes are here.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "kernel/os/timeval.h"

namespace qv {

struct vmstateinfo;
struct clipregioninfo;

// Display states.
enum : int32_t { DISPSTATE_CLOSED = 0, DISPSTATE_OPEN = 1, DISPSTATE_MINIMIZED = 2 };

// Output-target kinds: what drawing on the current display goes to.
enum : int32_t {
    OUTPUT_BGPIC = 1,
    OUTPUT_BRUSH = 3,
    OUTPUT_ANIM = 4,
    OUTPUT_DISPLAY = 21,
    OUTPUT_LAYER = 22,
    OUTPUT_MASK = 28,
    OUTPUT_ALPHACHANNEL = 30,
};

// Selection modes of the output selection.
enum : int32_t { SELMODE_NORMAL = 0, SELMODE_COMBO = 1, SELMODE_LAYERS = 2 };

// One sprite shown on an output.
struct spriteentryinfo {
    spriteentryinfo *next;
    int32_t x, y, width, height;
    bitmapinfo *image;  // what the stand-in composition draws; NULL draws nothing
    // The region the sprite is drawn through, or NULL.
    clipregioninfo *clipregion = nullptr;
};

// The output record (a BGPic's layout) as drawing sees it.
struct bgpicinfo {
    int32_t width, height;
    bitmapinfo *picture;  // the background picture that the stand-in composition draws; may be NULL
    spriteentryinfo *sprites;
    clipregioninfo *clipregion;  // the active clip region or NULL
    const uint32_t *palette;     // 256 colours 0xRRGGBB of a palette picture, or NULL
    int32_t layercount;          // layers in its stack
};

struct displayarrayinfo {
    int32_t state;       // DISPSTATE_*
    int32_t outputkind;  // OUTPUT_*
    int32_t layers;      // 1: layers are on
    bgpicinfo *shownbgpic;
    bitmapinfo *displaybitmap;
    bitmapinfo *seconddisplaybitmap;  // composes sprites; the source of a scaled display
    bitmapinfo *selectedbitmap;       // the hardware bitmap of the object selected as output, or NULL
    bitmapinfo *selectedmask;         // the selected mask output, or NULL
    bitmapinfo *selectedalpha;        // the selected alpha output, or NULL
    bitmapinfo *windowbitmap;         // the bitmap behind the window on screen (the platform's)
    int32_t windowwidth, windowheight;
    int32_t swdoublebuffer, hwdoublebuffer;
    int32_t scaled, scaledwidth, scaledheight;  // scaled sizes of 0: not scaled
    int32_t scaledoffsets[4];                   // x, y of the first pair, x, y of the second
    int32_t smoothscale;
    double scalex, scaley;
    int32_t refreshbatching;  // between BeginRefresh and EndRefresh
    // The text cursor and margins.
    int32_t cursorx, cursory, leftmargin, rightmargin;
    qvos_timeval lastframetime;
};

// The selection mode and the alpha-combine mode (0, 1 or 2) of the current output selection.
struct outputselectioninfo {
    int32_t mode;
    int32_t alphacombine;
};
extern outputselectioninfo OutputSelection;

// NULL when there is none.
displayarrayinfo *CurrentDisplay();
void SetCurrentDisplay(displayarrayinfo *display);
bgpicinfo *CurrentOutput();
void SetCurrentOutput(bgpicinfo *output);

// Flags of the display blit dispatch that the built-in window operations read.
enum : int32_t {
    DISPBLT_NOVIDEOMASK = 0x20,  // videos on the display are drawn over
    DISPBLT_SCALEDSIZE = 0x1000,
    DISPBLT_WHOLEWINDOW = 0x2000,
};

// A rectangle of a bitmap onto the display's window, scaled to the scaled size when one is given. Without
// a display adapter: the hardware-buffer hook in hardware double-buffer mode, else BltToDisplayWindow.
intptr_t BlitBitMapToDisplay(bitmapinfo *bitmap, int32_t sx, int32_t sy, displayarrayinfo *display,
                             int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t scaledwidth,
                             int32_t scaledheight, int32_t flags, bitmapinfo *mask, bitmapinfo *alpha,
                             void *last);

// Waits for the display's next refresh: the built-in frame pacing.
void WaitDisplayRefresh(vmstateinfo *vm, displayarrayinfo *display, int32_t argument);

}  // namespace qv

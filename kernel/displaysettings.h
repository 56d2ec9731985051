// Display settings: the record that describes one declared display, with the shared backfill, display-mode
// and gradient records, and the default display 1 that every applet gets.
#pragma once
#include <cstdint>

#include "kernel/gradientinfo.h"

namespace qv {

struct appletinfo;

// A drag or size region of a borderless window.
struct qvreginfo {
    int type, x, y, width, height;
};

constexpr int MAX_DISPLAYREGIONS = 64;

// Backfill types.
enum : int {
    BACKFILL_NONE = 0,
    BACKFILL_COLOR = 1,
    BACKFILL_GRADIENT = 2,
    BACKFILL_TEXTURE = 3,
    BACKFILL_PICTURE = 4
};

struct qvos_backfillstyle {
    int type;
    uint32_t startcolor;
    uint32_t endcolor;
    int x;
    int y;
    int brush;
    int scalepicture;
    uint32_t transparent;  // -1 = none
    char brushfile[1024];
    int hidetitlebar;
    int smoothscale;
};

struct dispmodeinfo {
    int mode;  // 1 windowed
    int scrwidth, scrheight, scrdepth;
    int desktop;
    qvos_backfillstyle backfill;
};

// Display flags (the CreateDisplay keys are the names in lower case).
enum : uint32_t {
    DISPFLAG_BORDERLESS = 0x1,
    DISPFLAG_SIZEABLE = 0x2,
    DISPFLAG_FIXED = 0x4,
    DISPFLAG_NOMODESWITCH = 0x8,
    DISPFLAG_HIDEPOINTER = 0x10,
    DISPFLAG_NOHIDE = 0x20,
    DISPFLAG_AUTOSCALE = 0x40,
    DISPFLAG_SMOOTHSCALE = 0x80,
    DISPFLAG_LAYERSCALE = 0x100,
    DISPFLAG_BGPIC = 0x200,
    DISPFLAG_ACTIVE = 0x400,
};

// The special coordinate that centres a display.
constexpr int DISPLAY_CENTER = -100000;

struct displaysettingsinfo {
    char title[256];
    uint32_t flags;
    uint32_t flags2;  // 0x1: no cycler menu
    int bgpic;
    int x, y;
    int width, height;
    uint32_t color;
    double scalefactor;
    int scalewidth, scaleheight;
    int restorewidth, restoreheight;
    qvreginfo dragregions[MAX_DISPLAYREGIONS];
    qvreginfo sizeregions[MAX_DISPLAYREGIONS];
    int dragcount, sizecount;
    int fillstyle;
    qvgradientinfo gradient;
    int texturebrush, texturex, texturey;
    char text52[64];  // carried by the applet, not used
    int orientation;
    int monitor;  // 0-based
    int menu;     // -1 = none
    dispmodeinfo dispmode;
    char text60a[256], text60b[64], text60c[256], text80[256];  // carried by the applet, not used
};

// The names of display modes ("windowed" 1, "fullscreen" 2, "fullscreenscale" 7, "ask" 3, "fakefullscreen"
// 6, "moderequester" 4, "systemscale" 8) and backfill types ("color" 1 to "picture" 4), or "(not found)".
const char *GetDisplayModeName(int mode);
const char *GetBackfillName(int type);
// The number of a mode or backfill name, in any case; 0 for none.
int FindDisplayModeNumber(const char *name);
int FindBackfillNumber(const char *name);

// Zeroes style and sets type none, no colours, centred position and no transparent colour.
void InitBackfillStyle(qvos_backfillstyle *style);
// Zeroes mode and sets windowed with an initialised backfill.
void InitDisplayModeInfo(dispmodeinfo *mode);
// Linear style, centre and balance 0.5, border 0; unless keep, also no colour stops and angle 0.
void ResetGradientInfo(qvgradientinfo *gradient, int keep);
// The defaults of a declared display: 640 x 480, centred, titled with the product's name, windowed.
void InitDisplaySettings(displaysettingsinfo *settings);

// Appends display 1 with the defaults, active, titled title when it is not empty (at most 255 bytes), to
// the applet's declared objects. 0 or ERR_MEM.
int AddDefaultDisplay(appletinfo *applet, const char *title);

// Applies the applet's display overrides (sections 7, 16, 17, 21, 22, 23, collected in overrides: mode 0,
// sizes, depth and desktop -1, backfill type -1 and hide-title-bar 0 when unset) to declared display 1,
// which is made when the applet declares none. Nothing happens when no override is set. 0 or ERR_MEM.
int ApplyAppletDisplayOverrides(appletinfo *applet, const dispmodeinfo *overrides);

}  // namespace qv

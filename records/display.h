// The records of displays and of the pictures they show: the display record (displayarrayinfo) with its
// small types, and the BGPic record (bgpicinfo) with the fill it is made from. The same BGPic layout serves
// as a display's output record while another drawing target is selected. Types only: the graphics core
// reads these fields, the display and images libraries own the records.
#pragma once
#include <cstdint>

#include "kernel/displaysettings.h"
#include "kernel/gradientinfo.h"
#include "kernel/objects.h"
#include "kernel/os/timeval.h"

namespace qv {

struct bitmapinfo;
struct clipregioninfo;
struct spriteinfo;
struct imagesourceinfo;
struct qvLayer;
struct qvos_menutreeinfo;
struct videoframelist;
struct qvBGPicButton;

// Object types of these records.
inline constexpr int32_t BGPIC = 1;
inline constexpr int32_t DISPLAY = 21;
inline constexpr int32_t MENU = 57;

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

// Display modes of dispmodeinfo.
enum : int32_t {
    DISPMODE_WINDOWED = 1,
    DISPMODE_FULLSCREEN = 2,
    DISPMODE_ASK = 3,
    DISPMODE_MODEREQUESTER = 4,
    DISPMODE_FAKEFULLSCREEN = 6,
    DISPMODE_FULLSCREENSCALE = 7,
    DISPMODE_SYSTEMSCALE = 8,
};

// Special positions of a display.
enum : int32_t { POSITION_CENTER = -100000, POSITION_KEEP = 100000, POSITION_NOTGIVEN = 200000 };

constexpr int32_t kDisplayKeyStates = 628;  // 314 character keys, then 314 raw keys
constexpr int32_t kDisplayEventSlots = 35;
constexpr int32_t kDisplayTabStops = 32;

// Per-display slots that the dispatcher names (the rest follow DisplayEventNames).
enum : int32_t {
    DEVT_KEYDOWN = 0,
    DEVT_KEYUP = 1,
    DEVT_MOUSEMOVE = 2,
    DEVT_CLOSEWINDOW = 3,
    DEVT_DROPFILE = 17,
    DEVT_CLIPBOARDCHANGE = 18,
};

// A rectangle with inclusive corners (x2 = x + width - 1).
struct qvrect2 {
    int32_t x1, y1, x2, y2;
};

// Changed rectangles waiting to be presented.
struct rectctrlinfo {
    qvrect2 *rects;
    int32_t count, capacity;
};

// An event handler slot: registry references, -1 = none.
struct evtfuncinfo {
    int32_t function, userdata;
};

// The display's drawing state kept while an off-screen target is selected.
struct psvd_settings {
    int32_t saved;
    int32_t cursorx, cursory, leftmargin, rightmargin;
    int32_t layers;
};

// A plug-in's hook on a display.
struct dispsatelliteinfo {
    dispsatelliteinfo *next;
    intptr_t (*callback)(dispsatelliteinfo *satellite, int32_t message, void *data, void *userdata);
    void *userdata;
    int32_t foreign;
    int32_t wantsrefresh;
    struct displayarrayinfo *display;
    int32_t tag4;
    int32_t draws;
    int32_t toldwidth, toldheight;  // the display's size the satellite last knew of
};

// A menu strip (MENU object); the platform shows its tree in the menu bar of the displays it is attached
// to. The tree's texts live in its nodes' blocks.
struct menuarrayinfo {
    objectheaderinfo header;  // type MENU
    menuarrayinfo *next;
    qvos_menutreeinfo *tree;
};

// Fill styles.
enum : int32_t { FILLNONE = 0, FILLCOLOR = 1, FILLGRADIENT = 2, FILLTEXTURE = 3 };

// How an area is filled: nothing, a colour, a gradient or a tiled texture brush.
struct fillstyleinfo {
    int32_t style;  // FILL*
    uint32_t fillcolor;
    qvgradientinfo gradient;
    qvidinfo texturebrush;
    bitmapinfo
        *texture;  // private copy of the texture brush's bitmap, owned by the record; made on first use
    int32_t texturex, texturey;
    int32_t texturewidth, textureheight;
    int32_t rerenderable;  // 1: the picture is nothing but this fill
};

// One sprite instance or video shown on a BGPic, in drawing order (later ones above); instances that show
// videos follow all sprite instances.
struct spriteentryinfo {
    spriteentryinfo *next;
    int32_t x, y, width, height;
    bitmapinfo *image;  // a video instance's picture; NULL draws nothing
    // The region the sprite is drawn through, or NULL.
    clipregioninfo *clipregion = nullptr;
    const void *video = nullptr;   // the video shown here, or NULL
    qvidinfo id{};                 // the sprite's id
    int32_t frame = 1;             // frame shown, 1-based
    spriteinfo *sprite = nullptr;  // the sprite shown, or NULL for a video
    // 0: drawn by every redraw but the pass for marked instances; -1: never drawn by the redraw; any other
    // value marks an instance that every redraw draws.
    int32_t redrawstate = 0;
};

// A BGPic's layer stack, bottom layer first.
struct layerlistinfo {
    qvLayer *first, *last;
};

// A background picture, and the layout of a display's output records.
struct bgpicinfo {
    objectheaderinfo header;  // type BGPIC
    bgpicinfo *next;
    imagesourceinfo *source;  // kept for re-renderable pictures, NULL otherwise
    // The current set (what the display shows; differs from the base set only under layer scaling).
    bitmapinfo *bitmap, *mask, *alpha;
    bitmapinfo *basebitmap, *basemask, *basealpha;        // at the logical size
    bitmapinfo *masterbitmap, *mastermask, *masteralpha;  // as created or loaded
    int32_t width, height;                                // current size
    int32_t basewidth, baseheight;                        // logical size, what scripts see
    int32_t masterwidth, masterheight;
    int32_t rowlength;    // pixels per row of the image source's pixels
    int32_t transparent;  // 0xRRGGBB made transparent on loading, -1 none
    uint32_t *palette;    // 256 colours owned by the record, or NULL
    layerlistinfo layers;
    int32_t layerschanged;  // set by every insertion and removal of a layer
    spriteentryinfo *sprites;
    int32_t lockcount;
    int32_t freed;  // the script freed it; it stays while a display shows it or layers use it
    qvBGPicButton *buttons;
    int32_t selectedtype, selectedframe;  // output-record use
    void *selectedobject;
    bgpicinfo *selectedstack;  // output-record use: the BGPic whose layer is selected
    uint64_t selectedserial;   // output-record use: that layer's serial
    int32_t modified;
    fillstyleinfo fill;
    int32_t kind;  // BGPICKIND_*
    const void *loader;
    clipregioninfo *clipregion;  // the clip region active while drawing into it, or NULL
    int32_t layerown;  // a layer's own copy, made when it became a drawing target (freed is set too)
};

enum : int32_t { BGPICKIND_RASTER = 0, BGPICKIND_RERENDER = 1 };

// Display flags beyond the declared ones (kernel/displaysettings.h).
enum : uint32_t {
    DISPFLAG_HIDDEN = 0x800,
    DISPFLAG_LAYERS = 0x1000,
    DISPFLAG_NOCLOSE = 0x4000,
    DISPFLAG_KEEPPROPORTIONS = 0x8000,
    DISPFLAG_FITSCALE = 0x10000,
    DISPFLAG_HIDEFROMTASKBAR = 0x80000,
    DISPFLAG_ALWAYSONTOP = 0x400000,
    DISPFLAG_DISABLEBLANKER = 0x1000000,
    DISPFLAG_REMEMBERPOSITION = 0x8000000,
    DISPFLAG_NOSCALEENGINE = 0x40000000,
};

// The display record. The byte layout is ours: plug-ins never see it.
struct displayarrayinfo {
    objectheaderinfo header;  // type DISPLAY
    displayarrayinfo *next;
    int32_t layers;  // 1: the display keeps its content as a layer stack
    // The output that drawing goes to while an off-screen target is selected.
    bitmapinfo *selectedbitmap, *selectedmask, *selectedalpha;
    int32_t outputkind;  // OUTPUT_*
    int32_t hwtarget;    // 1: the selected target's bitmap is a hardware bitmap
    bgpicinfo *shownbgpic;
    int32_t ownsbgpic;
    int32_t swdoublebuffer, hwrequest, hwdoublebuffer;
    int32_t refreshbatching;  // between BeginRefresh and EndRefresh
    int32_t dbsuspended, dbsavedadapter;
    int32_t backfilldisplay, resourcemonitor;
    int32_t x, y;           // window frame's top-left corner
    int32_t width, height;  // inner size
    int32_t state;          // DISPSTATE_*
    int32_t fillstyle;
    uint32_t fillcolor;
    qvgradientinfo gradient;
    qvidinfo texturebrush;
    int32_t texturex, texturey;
    uint32_t flags, flags2;
    char title[256];
    int32_t borderleft, bordertop, borderwidth, borderheight;
    qvreginfo dragregions[MAX_DISPLAYREGIONS], userdragregions[MAX_DISPLAYREGIONS];
    qvreginfo sizeregions[MAX_DISPLAYREGIONS], usersizeregions[MAX_DISPLAYREGIONS];
    int32_t dragcount, sizecount;
    int32_t draggiven, sizegiven;
    // The background buffer (a plain copy of the shown BGPic over which layers are composed) and the
    // composition buffer that redraws compose into; the source of a scaled display.
    bitmapinfo *displaybitmap, *seconddisplaybitmap;
    bitmapinfo *presentbitmap, *drawbitmap;  // double buffering
    int32_t scaled, layerscaled;             // auto scaling, layer scaling
    int32_t scaledoffsets[4];                // letterbox margins left, top, right, bottom
    int32_t scaledwidth, scaledheight;       // size the BGPic is scaled to on screen; 0: not scaled
    int32_t smoothscale;
    double scalex, scaley;  // scale size / BGPic size, 1.0 unscaled
    rectctrlinfo dirty;
    evtfuncinfo events[kDisplayEventSlots];
    int32_t leftbutton, rightbutton, middlebutton;
    int32_t mousemoved, moveeventstate;
    qvos_timeval lastmovetime;
    qvos_timeval lastframetime;
    uint8_t keystates[kDisplayKeyStates];
    int32_t requesteropen;
    int32_t closehandler;     // 1: the script handles the close button, which then does not end the program
    bgpicinfo *selection;     // output record of off-screen selections, made on first use
    bgpicinfo *doublebuffer;  // output record while double buffering
    // The text cursor and margins.
    int32_t cursorx, cursory, leftmargin, rightmargin;
    int32_t tabstops[kDisplayTabStops];
    int32_t tabcount;
    void *pointer;
    int32_t pointerhidden;
    int32_t activate;      // activate the window when it opens
    int32_t windowactive;  // the window has the keyboard focus
    bitmapinfo *windowmask, *windowalpha;
    psvd_settings savedoutput;
    int32_t orientation;
    int32_t reserved[2];
    dispsatelliteinfo *satellites;
    dispsatelliteinfo *refreshsatellite;
    int32_t mousex, mousey;
    uint32_t qualifiers;
    void *framemutex;
    videoframelist *frames;
    int32_t dpix, dpiy;
    int32_t fullscreen, fullscreenscale, fakefullscreen;
    int32_t monitor;         // 0-based
    int32_t restoremonitor;  // 1-based, 0 none
    int32_t savedx, savedy;
    uint32_t savedflags;
    int32_t saved;
    menuarrayinfo *menu;
    dispmodeinfo mode;
    int32_t xpending, ypending;
    int32_t bordersknown;
    // The left and top border of the frame the window had when it went bare: where it goes when it gets a
    // frame back that the platform cannot tell before the window manager has put it around the window.
    int32_t lastframeleft, lastframetop;
    char *placement;
    int32_t placementlength;
    int32_t restorewidth, restoreheight;
    int32_t adaptertransitions, adapterfullrefresh;
    int32_t scalefactoron;
    double scalefactor, userscalefactor;
    double backingscalex, backingscaley;
    qvidinfo backfillid, backfillbgpic, backfillbrush;
    displayarrayinfo *backeddisplay;
    bitmapinfo *scratchbitmap;      // at the BGPic's current size
    bitmapinfo *blitscratchbitmap;  // the last scaled copy a blit to the display made, at its size
    void *window;                   // adapter handle or platform window record; NULL while closed
    void *platformdata;  // the platform layer's record of the display (platform/shell/windowrecord.h)
    // The platform's window: the bitmap behind it on screen and its size.
    bitmapinfo *windowbitmap;
    int32_t windowwidth, windowheight;
    // 1 while a synchronous transition to another BGPic runs on this display (the transition engine sets
    // it): a whole-display redraw then shows only the background buffer, which holds the old picture, and
    // video layers do not refresh their frames on screen, so that nothing paints over the half-uncovered
    // new picture.
    int32_t bgpictransition;
};

}  // namespace qv

/*
 * Supplies the defaults of display records, maps mode and backfill names to numbers and back, and
 * merges an applet's overrides into its display 1. The Init functions build on one another, from
 * the backfill through the display mode to the full settings. AddDefaultDisplay wraps such
 * settings in an object at the end of the applet's list, where ApplyAppletDisplayOverrides finds
 * them.
 */
#include "kernel/displaysettings.h"

#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

namespace {

struct namedinfo {
    const char *name;
    int number;
};

constexpr namedinfo ModeNames[] = {{"windowed", 1},   {"fullscreen", 2},     {"fullscreenscale", 7},
                                   {"ask", 3},        {"fakefullscreen", 6}, {"moderequester", 4},
                                   {"systemscale", 8}};
constexpr namedinfo BackfillNames[] = {{"color", 1}, {"gradient", 2}, {"texture", 3}, {"picture", 4}};

// The result is never NULL: a number without a row, such as mode 5, gives the literal below.
template <size_t N>
const char *NameOf(const namedinfo (&table)[N], int number) {
    for (const namedinfo &row : table)
        if (row.number == number) return row.name;
    return "(not found)";
}

// No row is numbered 0, which leaves 0 free to mean an unknown name.
template <size_t N>
int NumberOf(const namedinfo (&table)[N], const char *name) {
    for (const namedinfo &row : table)
        if (CompareNoCase(row.name, name) == 0) return row.number;
    return 0;
}

}  // namespace

const char *GetDisplayModeName(int mode) {
    return NameOf(ModeNames, mode);
}

const char *GetBackfillName(int type) {
    return NameOf(BackfillNames, type);
}

int FindDisplayModeNumber(const char *name) {
    return NumberOf(ModeNames, name);
}

int FindBackfillNumber(const char *name) {
    return NumberOf(BackfillNames, name);
}

void InitBackfillStyle(qvos_backfillstyle *style) {
    std::memset(style, 0, sizeof *style);
    style->type = BACKFILL_NONE;
    style->startcolor = 0xFFFFFFFFu;
    style->endcolor = 0xFFFFFFFFu;
    style->x = DISPLAY_CENTER;
    style->y = DISPLAY_CENTER;
    style->transparent = 0xFFFFFFFFu;
}

void InitDisplayModeInfo(dispmodeinfo *mode) {
    std::memset(mode, 0, sizeof *mode);
    mode->mode = 1;
    InitBackfillStyle(&mode->backfill);
}

// Assigns just the fields named here, so a new record has to be zeroed first, as
// InitDisplaySettings does.
void ResetGradientInfo(qvgradientinfo *gradient, int keep) {
    gradient->style = 2;
    gradient->centerx = 0.5;
    gradient->centery = 0.5;
    gradient->balance = 0.5;
    gradient->border = 0;
    if (!keep) {
        gradient->numcolors = 0;
        gradient->angle = 0;
    }
}

void InitDisplaySettings(displaysettingsinfo *settings) {
    std::memset(settings, 0, sizeof *settings);
    std::strcpy(settings->title, "Quarvelle");
    settings->x = DISPLAY_CENTER;
    settings->y = DISPLAY_CENTER;
    settings->width = 640;
    settings->height = 480;
    settings->scalefactor = 1.0;
    settings->fillstyle = 1;
    ResetGradientInfo(&settings->gradient, 0);
    settings->menu = -1;
    InitDisplayModeInfo(&settings->dispmode);
}

int AddDefaultDisplay(appletinfo *applet, const char *title) {
    auto *object = static_cast<declaredobjectinfo *>(AllocateMemory(sizeof(declaredobjectinfo), 1));
    auto *settings = static_cast<displaysettingsinfo *>(AllocateMemory(sizeof(displaysettingsinfo), 0));
    // Checking after both requests lets one branch release whichever block was obtained, with the
    // applet's list still untouched.
    if (!object || !settings) {
        FreeMemory(object);
        FreeMemory(settings);
        return ERR_MEM;
    }
    InitDisplaySettings(settings);
    settings->flags = DISPFLAG_ACTIVE;
    if (title && title[0]) {
        // Emptied first, because AppendString would otherwise add to the default title.
        settings->title[0] = 0;
        AppendString(settings->title, sizeof settings->title, title);
    }
    object->type = DECL_DISPLAY;
    object->id = 1;
    object->value = -1;
    object->payload = settings;
    // tail points at the link to fill, so an empty list needs no case of its own. The new object's
    // next is not set here and must already be NULL.
    declaredobjectinfo **tail = &applet->objects;
    while (*tail)
        tail = &(*tail)->next;
    *tail = object;
    return 0;
}

namespace {

displaysettingsinfo *FindDisplayOne(appletinfo *applet) {
    for (declaredobjectinfo *object = applet->objects; object; object = object->next)
        if (object->type == DECL_DISPLAY && object->id == 1 && object->payload)
            return static_cast<displaysettingsinfo *>(object->payload);
    return nullptr;
}

}  // namespace

int ApplyAppletDisplayOverrides(appletinfo *applet, const dispmodeinfo *overrides) {
    const dispmodeinfo &o = *overrides;
    // Other backfill fields do not count alone: a start colour with type still -1 returns here.
    if (o.mode == 0 && o.scrwidth == -1 && o.scrheight == -1 && o.scrdepth == -1 && o.desktop == -1 &&
        o.backfill.type == -1 && o.backfill.hidetitlebar == 0)
        return 0;
    displaysettingsinfo *display = FindDisplayOne(applet);
    if (!display) {
        if (int error = AddDefaultDisplay(applet, nullptr)) return error;
        // The search succeeds now, since the new object has id 1 and a payload.
        display = FindDisplayOne(applet);
    }
    dispmodeinfo &m = display->dispmode;
    if (o.mode != 0) m.mode = o.mode;
    if (o.scrwidth != -1) m.scrwidth = o.scrwidth;
    if (o.scrheight != -1) m.scrheight = o.scrheight;
    if (o.scrdepth != -1) m.scrdepth = o.scrdepth;
    if (o.desktop != -1) m.desktop = o.desktop;
    // A backfill type replaces the whole record, its hidetitlebar included even when that is 0.
    // Without a type the flag is merged alone.
    if (o.backfill.type != -1)
        m.backfill = o.backfill;
    else if (o.backfill.hidetitlebar != 0)
        m.backfill.hidetitlebar = o.backfill.hidetitlebar;
    return 0;
}

}  // namespace qv

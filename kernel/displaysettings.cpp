#include "kernel/displaysettings.h"

#include <cstring>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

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

void ResetGradientInfo(qvgradientinfo *gradient, int keep) {
    gradient->style = 2;
    gradient->centerx = 0.5;
    gradient->centery = 0.5;
    gradient->balance = 0.5;
    gradient->border = 0;
    if (!keep) {
        gradient->stopcount = 0;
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
    if (!object || !settings) {
        FreeMemory(object);
        FreeMemory(settings);
        return ERR_MEM;
    }
    InitDisplaySettings(settings);
    settings->flags = DISPFLAG_ACTIVE;
    if (title && title[0]) {
        settings->title[0] = 0;
        AppendString(settings->title, sizeof settings->title, title);
    }
    object->type = DECL_DISPLAY;
    object->id = 1;
    object->value = -1;
    object->payload = settings;
    declaredobjectinfo **tail = &applet->objects;
    while (*tail)
        tail = &(*tail)->next;
    *tail = object;
    return 0;
}

}  // namespace qv

// SaveSnapshot: the display window, the display's picture or the whole monitor saved as a picture file.
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/outputselection.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

enum : int32_t { SNAPWINDOW = 0, SNAPDISPLAY = 1, SNAPDESKTOP = 2 };

// The display's picture at its full size: the back buffer while double buffering, else the shown BGPic
// with what is drawn on it. NULL when there is none; *owned when the caller frees it.
bitmapinfo *DisplayPicture(vmstateinfo *vm, displayarrayinfo *display, int32_t *width, int32_t *height,
                           bool *owned) {
    *owned = false;
    if (display->swdoublebuffer && display->drawbitmap) {
        // What the script has drawn since the last flip, not what the window shows.
        *width = display->drawbitmap->width;
        *height = display->drawbitmap->height;
        return display->drawbitmap;
    }
    bgpicinfo *bgpic = display->shownbgpic;
    if (!bgpic || bgpic->width < 1 || bgpic->height < 1) return nullptr;
    bitmapinfo *picture = AllocPixelBitMap(bgpic->width, bgpic->height, 0, nullptr);
    if (!picture) return nullptr;
    RedrawDisplayRect(vm, display, bgpic, picture, 0, 0, bgpic->width, bgpic->height, 0);
    *width = bgpic->width;
    *height = bgpic->height;
    *owned = true;
    return picture;
}

}  // namespace

int SaveSnapshot(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    int32_t type = GetOptionalIntegerArg(vm, 2, SNAPWINDOW);
    int32_t format = GetOptionalIntegerArg(vm, 3, 0);
    int32_t quality = 90, colours = 256, dither = 0;
    ParseSaveOptions(vm, 4, &quality, &colours, &dither);
    displayarrayinfo *display = CurrentDisplay();
    int32_t width = 0, height = 0;
    bool owned = true;
    bitmapinfo *picture = nullptr;
    switch (type) {
        // The screen under the window, its frame included, or the whole monitor; without a screen to read
        // (headless), ERR_GRABSCREEN.
        case SNAPWINDOW: {
            if (!display || display->state != DISPSTATE_OPEN) return ERR_CLOSEDDISPLAY;
            width = display->width + display->borderwidth;
            height = display->height + display->borderheight;
            if (int32_t error = GrabScreenPixels(display, display->x, display->y, width, height, &picture))
                return error;
            break;
        }
        case SNAPDESKTOP: {
            if (!display) return ERR_GRABSCREEN;
            int32_t x, y;
            if (DisplayMonitorArea(display, &x, &y, &width, &height) != 0) return ERR_GRABSCREEN;
            if (int32_t error = GrabScreenPixels(display, x, y, width, height, &picture)) return error;
            break;
        }
        case SNAPDISPLAY:
            if (!display || display->hwdoublebuffer) return ERR_WRONGUSAGE;
            picture = DisplayPicture(vm, display, &width, &height, &owned);
            if (!picture) return ERR_MEM;
            break;
        default:
            return ERR_WRONGUSAGE;
    }
    uint32_t *pixels = ReadBitMapARGB(picture, 0, 0, width, height, 0);
    if (owned) FreePixelBitMap(picture);
    if (!pixels) return ERR_MEM;
    for (size_t i = 0; i < size_t(width) * size_t(height); i++)
        pixels[i] |= 0xFF000000u;
    int error = WriteImageFile(format, pixels, width, height, name, -1, 0, quality, colours, dither);
    FreeMemory(pixels);
    return error;
}

}  // namespace qv

// Buttons of BGPics: their records and commands, the click stage and the hover sweep of the dispatcher.
#include "display/events/buttons.h"

#include <cstring>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "graphics/clipregion.h"
#include "graphics/collision.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// Keeps each BGPic's buttons as a linked list, newest first, and turns mouse input into at most
// one callback per call. EvtMakeButton reads the script's table by these names; the index of a
// name is its slot in a button's callbacks. The click stage and the hover sweep pick a slot, and
// FillButtonMessage uses it for both the function and the action name, so the two tables and the
// BCB_ constants must keep one order. Script code runs inside a delivery and may free buttons,
// which is why flags and cursors are updated before it and FreeButton repairs the dispatcher's
// pointers.
const char *const ButtonCallbackNames[8] = {
    "onmouseover",      "onmouseout",     "onmousedown",    "onmouseup",
    "onrightmousedown", "onrightmouseup", "onmidmousedown", "onmidmouseup",
};
const char *const ButtonActions[8] = {
    "OnMouseOver",      "OnMouseOut",     "OnMouseDown",    "OnMouseUp",
    "OnRightMouseDown", "OnRightMouseUp", "OnMidMouseDown", "OnMidMouseUp",
};

// A hidden layer silences its button unless activewhilehidden is set. The layer is read through a
// plain pointer, so a layer button has to be freed before its layer is.
bool Active(const qvBGPicButton *b) {
    if (b->enabled != 1) return false;
    if (b->type == SIMPLEBUTTON) return true;
    if (b->type != LAYERBUTTON) return false;
    return !static_cast<const qvLayer *>(b->layer)->hidden || b->activewhilehidden;
}

// The point in BGPic pixels against the layer's current item: its rectangle, its clip region with the
// region's mask, and with pixelexact the item's own mask and alpha.
int HitTestLayer(vmstateinfo *vm, int32_t x, int32_t y, const qvBGPicButton *b) {
    auto *layer = static_cast<qvLayer *>(b->layer);
    layeriteminfo *item = layer->current ? layer->current : layer->base;
    if (!item) return 0;
    if (!RectsOverlap(item->drawnx, item->drawny, item->drawnwidth, item->drawnheight, x, y, 1, 1)) return 0;
    // The 1 x 1 probe against the region's rectangle and, when it has one, its mask.
    if (const clipregioninfo *c = item->clipregion)
        if (!TestPixelCollision(c->x, c->y, c->width, c->height, nullptr, nullptr, 0, 0, x, y, 1, 1, nullptr,
                                nullptr, 0, 0, c, nullptr))
            return 0;
    // Without pixelexact the drawn rectangle and the clip region decide alone, and transparent
    // pixels count as hits.
    if (!b->pixelexact) return 1;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    // When the item's bitmaps cannot be had, the point counts as a miss.
    if (GetLayerItemBitMaps(vm, layer, item, 0, 0, -1, &bitmap, &mask, &alpha, nullptr, nullptr, nullptr))
        return 0;
    // Items of these types show a section of a larger image, so the mask is read from partx, party
    // on; for the others it is read from 0, 0.
    const bool part =
        layer->type == LAYER_BRUSHPART || layer->type == LAYER_BGPICPART || layer->type == LAYER_VIDEO;
    return TestPixelCollision(item->drawnx, item->drawny, item->drawnwidth, item->drawnheight, mask, alpha,
                              part ? item->partx : 0, part ? item->party : 0, x, y, 1, 1, nullptr, nullptr, 0,
                              0, nullptr, nullptr);
}

// Number and handle must both match: an automatic id is {0, record}, so looking for {0, null} does
// not find it.
qvBGPicButton *FindIn(bgpicinfo *bgpic, const qvidinfo &id) {
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
        if (b->id.number == id.number && b->id.handle == id.handle) return b;
    return nullptr;
}

// The current output BGPic; with check the output must be the display or a BGPic.
int OutputBGPic(int check, bgpicinfo **out) {
    displayarrayinfo *d = CurrentDisplay();
    *out = CurrentOutput();
    // The output's kind is tested only on request; EvtDumpButtons passes 0 and needs no more than
    // a current BGPic.
    if (check && (!d || (d->outputkind != OUTPUT_BGPIC && d->outputkind != OUTPUT_DISPLAY)))
        return ERR_BGPICBUTTON;
    return *out ? 0 : ERR_BGPICBUTTON;
}

int FindButtonArg(vmstateinfo *vm, bgpicinfo **bgpic, qvBGPicButton **button) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    if (int code = OutputBGPic(1, bgpic)) return code;
    *button = FindIn(*bgpic, id);
    if (*button) return 0;
    // An id with a handle has no number worth reporting, so it gets an error of its own; a numeric
    // id is named in the message.
    if (id.handle) return ERR_FINDARRAY;
    SetErrorNumber(id.number);
    return ERR_FINDBUTTON;
}

// The layer of a layer button, by its position in the stack or its name; any layer not there is out of
// range.
int GetButtonLayerArg(vmstateinfo *vm, int n, bgpicinfo *bgpic, qvLayer **layer) {
    // The value's own type decides, without conversion: the string "2" is looked up as a layer
    // name, not as position 2.
    switch (GetValueType(vm, n)) {
        case VT_NUMBER:
            *layer = GetLayerByIndex(bgpic, CheckIntegerArg(vm, n));
            break;
        case VT_STRING:
            *layer = GetLayerByIndex(bgpic, FindLayerByName(bgpic, GetStringValue(vm, n)));
            break;
        default:
            SetErrorNumber(n);
            return ERR_STRORNUM;
    }
    return *layer ? 0 : ERR_LAYERRANGE;
}

// Releases the first n references only, so that a partly filled array can be given up: when field
// i is bad, entries 0 to i - 1 are the ones already written.
void ReleaseCallbacks(vmstateinfo *vm, const int32_t *refs, int n) {
    for (int i = 0; i < n; i++)
        ReleaseReference(vm, VM_REGISTRY_INDEX, refs[i]);
}

// A callback field of the table at t: a reference, -1 when missing, or -2 when it is no function.
int32_t GetCallbackReference(vmstateinfo *vm, int t, const char *name) {
    if (!PushTableField(vm, t, name)) return -1;
    if (GetValueType(vm, -1) != VT_FUNCTION) {
        SetStackTop(vm, -2);
        return -2;
    }
    return CreateReference(vm, VM_REGISTRY_INDEX);
}

int32_t Truncate(double value) {
    return TruncateSaturated(value);
}

// Setting kind to a nonzero value also tells the click stage's caller that a callback was chosen:
// ObjectStage clears kind beforehand and reads it afterwards.
void FillButtonMessage(eventmessageinfo *m, displayarrayinfo *d, bgpicinfo *bgpic, qvBGPicButton *b,
                       int slot) {
    m->kind = 1;
    m->bgpic = bgpic;
    CopyString(m->action, sizeof m->action, ButtonActions[slot]);
    m->function = b->callbacks[slot];
    m->userdata = b->userdata;
    m->display = d;
    m->data = b;
}

}  // namespace

int HitTestButton(vmstateinfo *vm, const displayarrayinfo *d, int32_t x, int32_t y, const qvBGPicButton *b) {
    // A scale that is not positive counts as 1, which keeps the divisions below defined.
    double sx = d->scalex > 0 ? d->scalex : 1.0, sy = d->scaley > 0 ? d->scaley : 1.0;
    if (b->type == LAYERBUTTON) {
        // Layers are laid out for the scaled display unless it scales automatically.
        double lx = x - d->scaledoffsets[0], ly = y - d->scaledoffsets[1];
        if (d->scaled) lx /= sx, ly /= sy;
        return HitTestLayer(vm, Truncate(lx), Truncate(ly), b);
    }
    if (b->type != SIMPLEBUTTON) return 0;
    // Undoes the display's offset first, then its scale: with offset 10 and scale 2, window x 50
    // becomes (50 - 10) / 2 = 20 in the picture.
    int32_t bx = Truncate((x - d->scaledoffsets[0]) / sx), by = Truncate((y - d->scaledoffsets[1]) / sy);
    return b->x1 <= bx && bx <= b->x2 && b->y1 <= by && by <= b->y2;
}

void FreeButton(vmstateinfo *vm, bgpicinfo *bgpic, qvBGPicButton *button) {
    ReleaseCallbacks(vm, button->callbacks, 8);
    ReleaseReference(vm, VM_REGISTRY_INDEX, button->userdata);
    // Script code may free a button while a hover sweep is suspended between two calls. The cursor
    // moves on to the next button so that the sweep can resume; the other two pointers are
    // cleared, and without a pressed button the sweep no longer skips the rest.
    if (eventdispatcherinfo *D = EventDispatcher) {
        if (D->buttoncursor == button) D->buttoncursor = button->next;
        if (D->hitbutton == button) D->hitbutton = nullptr;
        if (D->pressedbutton == button) D->pressedbutton = nullptr;
    }
    // Walks the links rather than the nodes, so the head of the list is unlinked like any other
    // button.
    for (qvBGPicButton **link = &bgpic->buttons; *link; link = &(*link)->next) {
        if (*link != button) continue;
        *link = button->next;
        break;
    }
    FreeMemory(button);
}

void FreeBGPicButtons(vmstateinfo *vm, bgpicinfo *bgpic) {
    // FreeButton unlinks the head each time, which is what ends this loop.
    while (bgpic->buttons)
        FreeButton(vm, bgpic, bgpic->buttons);
}

void FreeLayerButton(vmstateinfo *vm, bgpicinfo *bgpic, void *layer) {
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next) {
        if (b->type != LAYERBUTTON || b->layer != layer) continue;
        FreeButton(vm, bgpic, b);
        // EvtMakeButton refuses a second button on the same layer, so one match is enough; b is
        // freed by now and its next must not be read.
        return;
    }
}

int ButtonClickStage(vmstateinfo *vm, const inputeventinfo &e, eventmessageinfo *m, int *code) {
    *code = 0;
    displayarrayinfo *d = e.display;
    bgpicinfo *bgpic = d ? d->shownbgpic : nullptr;
    // Event types 1, 2 and 16 become the indexes 0, 1 and 2 of pressed: left, right, middle.
    int which = e.type == 1 ? 0 : e.type == 2 ? 1 : e.type == 16 ? 2 : -1;
    if (!bgpic || which < 0) return 0;
    bool press = e.state != 0;
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next) {
        if (!Active(b) || !HitTestButton(vm, d, e.x, e.y, b)) continue;
        // A release counts only on a button that took the press; otherwise the search goes on to
        // buttons further down the list.
        if (!press && !b->pressed[which]) continue;
        // Recorded before the callback, which may free this button; b is not touched after the
        // delivery.
        b->pressed[which] = press ? 1 : 0;
        // Down and up slots come in pairs for each mouse button: a middle release gives 2 + 2 * 2
        // + 1 = 7, OnMidMouseUp.
        int slot = BCB_DOWN + 2 * which + (press ? 0 : 1);
        if (b->callbacks[slot] != -1) {
            FillButtonMessage(m, d, bgpic, b, slot);
            m->time = e.time.seconds + e.time.microseconds / 1e6;
            *code = DeliverEventMessage(vm, m, 0, 0);
        }
        // The first button hit ends the search even when it has no callback for this slot, so it
        // shields the buttons below it.
        return 1;
    }
    // A release outside the pressed button reports nothing.
    if (!press)
        for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
            if (b->enabled) b->pressed[which] = 0;
    return 0;
}

int ButtonHoverStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered) {
    eventdispatcherinfo &D = *EventDispatcher;
    *delivered = false;
    // The state says that the previous delivery came from this sweep. The display and button
    // cursors and the hit and pressed buttons are then still valid for the interrupted display and
    // must not be worked out again.
    bool resume = D.state == DSTATE_HOVER;
    if (!resume) {
        D.displaycursor = DisplayList;
        D.buttoncursor = nullptr;
    }
    while (displayarrayinfo *d = D.displaycursor) {
        bgpicinfo *bgpic = d->shownbgpic;
        if (!resume) {
            if (!d->mousemoved || !bgpic || !bgpic->buttons) {
                d->mousemoved = 0;
                D.displaycursor = d->next;
                continue;
            }
            // MouseMoveStage reads this flag earlier in the pass and leaves it set; it is used up
            // here. Clearing it before any callback lets a movement reported meanwhile count for
            // the next pass.
            d->mousemoved = 0;
            int32_t x = 0, y = 0;
            GetDisplayMousePos(d, &x, &y);
            // The pass stops once it knows both the held button and the one under the pointer: with two
            // mouse buttons held on two buttons, the held one under the pointer wins when it comes first.
            D.hitbutton = D.pressedbutton = nullptr;
            for (qvBGPicButton *b = bgpic->buttons; b && !(D.hitbutton && D.pressedbutton); b = b->next) {
                if (!Active(b)) continue;
                if (b->pressed[0] || b->pressed[1] || b->pressed[2]) D.pressedbutton = b;
                // The first hit stays, so among overlapping buttons the newest gets the hover, as
                // it gets the click.
                if (!D.hitbutton && HitTestButton(vm, d, x, y, b)) D.hitbutton = b;
            }
            D.buttoncursor = bgpic->buttons;
        }
        // Only the interrupted display is resumed; each later one needs its own look at the mouse.
        resume = false;
        while (auto *b = static_cast<qvBGPicButton *>(D.buttoncursor)) {
            // Advanced before the callback, so the sweep does not depend on b still existing
            // afterwards.
            D.buttoncursor = b->next;
            // While a mouse button is held on a button, the others get neither over nor out; their
            // over flags wait for a sweep after the release.
            if (!Active(b) || (D.pressedbutton && b != D.pressedbutton)) continue;
            int slot = -1;
            if (b != D.hitbutton && b->over) {
                b->over = 0;
                slot = BCB_OUT;
            } else if (b == D.hitbutton && !b->over) {
                qvBGPicButton *out = nullptr;
                // Entering a button first takes the pointer off the others. Say A is hit, B still
                // has its over flag, and A comes first in the list: this call delivers B's
                // OnMouseOut, and the next one starts from the head and delivers A's OnMouseOver.
                if (!D.pressedbutton)
                    for (qvBGPicButton *o = bgpic->buttons; o; o = o->next) {
                        if (o == b || !o->over) continue;
                        o->over = 0;
                        // One call delivers one message, so the first active button with an out
                        // callback is reported; the flags of the others are just cleared.
                        if (!out && Active(o) && o->callbacks[BCB_OUT] != -1) out = o;
                    }
                if (out) {
                    // The hit button's turn comes when the sweep starts again from the head.
                    D.buttoncursor = bgpic->buttons;
                    b = out;
                    slot = BCB_OUT;
                } else {
                    b->over = 1;
                    slot = BCB_OVER;
                }
            }
            // The over flag has changed by now even without a callback, so the sweep simply goes
            // on to the next button.
            if (slot < 0 || b->callbacks[slot] == -1) continue;
            // Makes the next dispatcher call come straight back to this sweep.
            D.state = DSTATE_HOVER;
            FillButtonMessage(m, d, bgpic, b, slot);
            *delivered = true;
            return DeliverEventMessage(vm, m, 0, 1);
        }
        D.displaycursor = d->next;
    }
    return 0;
}

// MakeButton(id, SIMPLEBUTTON, x, y, width, height, callbacks, [userdata]) or
// MakeButton(id, LAYERBUTTON, layer, pixelexact, activewhilehidden, callbacks, [userdata])
int EvtMakeButton(vmstateinfo *vm) {
    CheckArgs(vm, 6, 8, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t type = CheckIntegerArg(vm, 2);
    if (type != SIMPLEBUTTON && type != LAYERBUTTON) return ERR_WRONGUSAGE;
    const bool simple = type == SIMPLEBUTTON;
    const int table = simple ? 7 : 6;
    // The size defaults to 1 so that a layer button, which has none, passes the check shared by
    // both types.
    int32_t x = 0, y = 0, width = 1, height = 1, pixelexact = 0, activewhilehidden = 0;
    if (simple) {
        x = CheckIntegerArg(vm, 3), y = CheckIntegerArg(vm, 4);
        width = CheckIntegerArg(vm, 5), height = CheckIntegerArg(vm, 6);
    } else {
        pixelexact = CheckIntegerArg(vm, 4), activewhilehidden = CheckIntegerArg(vm, 5);
    }
    CheckTableArg(vm, table);
    if (width < 1 || height < 1) return ERR_WRONGUSAGE;
    bgpicinfo *bgpic = nullptr;
    qvLayer *layer = nullptr;
    auto find = [&]() -> int {
        displayarrayinfo *d = CurrentDisplay();
        // On a double-buffered display the button goes to the shown picture, the one the click and
        // hover stages search, whatever the current output is.
        if (d && (d->swdoublebuffer || d->hwdoublebuffer) && d->shownbgpic)
            bgpic = d->shownbgpic;
        else if (int code = OutputBGPic(1, &bgpic))
            return code;
        if (!simple) {
            if (int code = GetButtonLayerArg(vm, 3, bgpic, &layer)) return code;
            for (qvBGPicButton *o = bgpic->buttons; o; o = o->next)
                if (o->type == LAYERBUTTON && o->layer == layer) return ERR_WRONGUSAGE;
        }
        return 0;
    };
    if (int code = find()) return code;
    int32_t refs[8];
    bool any = false;
    for (int i = 0; i < 8; i++) {
        refs[i] = GetCallbackReference(vm, table, ButtonCallbackNames[i]);
        if (refs[i] == -2) {
            // Entries from i on hold no reference yet, so only those before it are released.
            ReleaseCallbacks(vm, refs, i);
            SetErrorNumber(table);
            return ERR_FUNCEXPECTED;
        }
        any = any || refs[i] != -1;
    }
    // Every entry is -1 here, so there is nothing to release.
    if (!any) return ERR_WRONGUSAGE;
    // The callbacks were read with their metamethods, whose script code may have freed the picture or the
    // layer: both are found again.
    if (int code = find()) {
        ReleaseCallbacks(vm, refs, 8);
        return code;
    }
    // Nothing below sets pressed or over, so the record has to come zeroed from this call.
    auto *b = static_cast<qvBGPicButton *>(AllocateMemory(sizeof(qvBGPicButton), 1));
    if (!b) {
        ReleaseCallbacks(vm, refs, 8);
        return ERR_MEM;
    }
    // The button with the same number is replaced only now, after the last step that can fail with
    // an error code, so a refused call leaves it in place.
    if (!isnil)
        if (qvBGPicButton *old = FindIn(bgpic, {number, nullptr})) FreeButton(vm, bgpic, old);
    b->id = isnil ? qvidinfo{0, b} : qvidinfo{number, nullptr};
    b->type = type;
    if (simple) {
        // Clicks are tested in the picture's own size, also when its layers are drawn scaled.
        int32_t placewidth, placeheight;
        LogicalSize(bgpic, &placewidth, &placeheight);
        b->x1 = ResolveSpecialX(x, width, placewidth, 0);
        b->y1 = ResolveSpecialY(y, height, placeheight, 0);
        // Corners are inclusive: x1 20 with width 10 gives x2 29, and 30 is already outside.
        b->x2 = b->x1 + width - 1;
        b->y2 = b->y1 + height - 1;
    } else {
        // Hit tests of a layer button go through its layer and do not read this rectangle;
        // EvtDumpButtons still prints it.
        b->x2 = b->y2 = -1;
        b->layer = layer;
        b->pixelexact = pixelexact;
        b->activewhilehidden = activewhilehidden;
    }
    b->enabled = 1;
    std::memcpy(b->callbacks, refs, sizeof refs);
    b->userdata = -1;
    // The optional userdata follows the callback table: argument 8 for a simple button, 7 for a
    // layer button.
    if (GetStackTop(vm) >= table + 1) {
        PushStackValue(vm, table + 1);
        b->userdata = CreateReference(vm, VM_REGISTRY_INDEX);
    }
    // Linking at the head is what makes the newest button win where several overlap.
    b->next = bgpic->buttons;
    bgpic->buttons = b;
    // Only an automatic id is handed back; a number came from the script itself.
    return isnil ? PushObjectID(vm, &b->id) : 0;
}

int EvtDeleteButton(vmstateinfo *vm) {
    bgpicinfo *bgpic;
    qvBGPicButton *b;
    if (int code = FindButtonArg(vm, &bgpic, &b)) return code;
    FreeButton(vm, bgpic, b);
    return 0;
}

namespace {

// Disabling and enabling both forget the presses; the over flag stays.
int SetButtonEnabled(vmstateinfo *vm, int32_t enabled) {
    bgpicinfo *bgpic;
    qvBGPicButton *b;
    if (int code = FindButtonArg(vm, &bgpic, &b)) return code;
    b->enabled = enabled;
    // A release is not recorded on a disabled button, so a press left over from before would give
    // a false up callback after enabling and keep the hover sweep tied to this button.
    b->pressed[0] = b->pressed[1] = b->pressed[2] = 0;
    return 0;
}

}  // namespace

int EvtDisableButton(vmstateinfo *vm) {
    return SetButtonEnabled(vm, 0);
}

int EvtEnableButton(vmstateinfo *vm) {
    return SetButtonEnabled(vm, 1);
}

int EvtDumpButtons(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    bgpicinfo *bgpic;
    if (int code = OutputBGPic(0, &bgpic)) return code;
    // Counted in a pass of its own because the total is printed ahead of the list.
    int count = 0;
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
        count++;
    PrintFormatted("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvBGPicButton): %d\nButtons: %d\n",
                   bgpic->header.id.number, static_cast<void *>(bgpic),
                   static_cast<int>(sizeof(qvBGPicButton)), count);
    int n = 0;
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next)
        PrintFormatted("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", ++n, b->type, b->x1, b->y1,
                       b->x2, b->y2);
    return 0;
}

}  // namespace qv

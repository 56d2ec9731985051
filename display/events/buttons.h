// Buttons: invisible hot areas of a BGPic that the dispatcher hit-tests on mouse button events and mouse
// movement. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;
struct eventmessageinfo;
struct inputeventinfo;

enum : int32_t { SIMPLEBUTTON = 0, LAYERBUTTON = 1 };

// Callback slots, in the order of ButtonCallbackNames.
enum : int32_t { BCB_OVER = 0, BCB_OUT = 1, BCB_DOWN = 2, BCB_UP = 3 };  // right: +2, middle: +4

struct qvBGPicButton {
    qvBGPicButton *next;
    qvidinfo id;  // automatic: {0, the record}
    int32_t type;
    int32_t x1, y1, x2, y2;  // BGPic pixels, corners inclusive
    int32_t enabled;
    int32_t pressed[3];  // left, right, middle
    int32_t over;
    int32_t callbacks[8];  // registry references, -1 none
    void *layer;
    int32_t pixelexact, activewhilehidden;
    int32_t userdata;
};

// Frees one button: its references, the dispatcher's hover cursors on it, its node.
void FreeButton(vmstateinfo *vm, bgpicinfo *bgpic, qvBGPicButton *button);
// Every button of a BGPic (when the BGPic goes).
void FreeBGPicButtons(vmstateinfo *vm, bgpicinfo *bgpic);
// The button bound to a layer, if any.
void FreeLayerButton(vmstateinfo *vm, bgpicinfo *bgpic, void *layer);
// 1 when the point in window pixels of the display hits the button.
int HitTestButton(vmstateinfo *vm, const displayarrayinfo *display, int32_t x, int32_t y,
                  const qvBGPicButton *button);

// The click stage of a mouse button event (types 1, 2, 16) of the display's shown BGPic: 1 when a button
// consumed it (*delivered when a callback ran; its result is in *code).
int ButtonClickStage(vmstateinfo *vm, const inputeventinfo &event, eventmessageinfo *m, int *code);
// The hover sweep over the displays whose mouse moved; resumes where it delivered last (state 7).
int ButtonHoverStage(vmstateinfo *vm, eventmessageinfo *m, bool *delivered);

int EvtMakeButton(vmstateinfo *vm);
int EvtDeleteButton(vmstateinfo *vm);
int EvtDisableButton(vmstateinfo *vm);
int EvtEnableButton(vmstateinfo *vm);
int EvtDumpButtons(vmstateinfo *vm);

}  // namespace qv

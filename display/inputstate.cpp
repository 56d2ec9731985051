// The display's input state, cleared after requesters and programs that took the input.
#include <cstring>

#include "display/displaylist.h"
#include "display/events/buttons.h"
#include "graphics/adapter.h"

namespace qv {

namespace {
// The pressed and hover flags of every button of the BGPic (the records are the event library's).
void ResetButtonStates(bgpicinfo *bgpic) {
    for (qvBGPicButton *b = bgpic->buttons; b; b = b->next) {
        b->pressed[0] = b->pressed[1] = b->pressed[2] = 0;
        b->over = 0;
    }
}
}  // namespace

void ResetDisplayInputState(displayarrayinfo *display) {
    std::memset(display->keystates, 0, sizeof display->keystates);
    display->leftbutton = display->rightbutton = display->middlebutton = 0;
    if (!GetDisplayAdapter() && Platform && Platform->ResetKeyboardState)
        Platform->ResetKeyboardState(display);
    if (display->shownbgpic) ResetButtonStates(display->shownbgpic);
}

}  // namespace qv

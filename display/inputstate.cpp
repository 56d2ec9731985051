// The display's input state, cleared after requesters and programs that took the input.
#include <cstring>

#include "display/displaylist.h"
#include "graphics/adapter.h"

namespace qv {

namespace {
// stand-in (kernel/standins.h): the event library's button reset; BGPics have no buttons yet.
void ResetButtonStates(bgpicinfo *) {}
}  // namespace

void ResetDisplayInputState(displayarrayinfo *display) {
    std::memset(display->keystates, 0, sizeof display->keystates);
    display->leftbutton = display->rightbutton = display->middlebutton = 0;
    if (!GetDisplayAdapter() && Platform && Platform->ResetKeyboardState)
        Platform->ResetKeyboardState(display);
    if (display->shownbgpic) ResetButtonStates(display->shownbgpic);
}

}  // namespace qv

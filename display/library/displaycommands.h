// The display library's script commands beyond creating, opening, closing and freeing displays and the
// mode commands (display/modes.h); the command table in displaylib.cpp lists them all in their order.
#pragma once

namespace qv {

struct vmstateinfo;

// Changing the current display.
int ChangeDisplaySize(vmstateinfo *vm);
int SetTitle(vmstateinfo *vm);
int MoveDisplay(vmstateinfo *vm);
int HideDisplay(vmstateinfo *vm);
int ShowDisplay(vmstateinfo *vm);
int SetDisplayAttributes(vmstateinfo *vm);
// Which display is current, which window is in front.
int SelectDisplay(vmstateinfo *vm);
int ActivateDisplay(vmstateinfo *vm);
// GetPubScreens, ShowScreen, HideScreen, SetScreenTitle, GetFrontScreen, SetSubtitle.
int UnsupportedScreenCommand(vmstateinfo *vm);

// Menus (display/library/menus.cpp).
int CreateMenu(vmstateinfo *vm);
int FreeMenu(vmstateinfo *vm);
int SelectMenuItem(vmstateinfo *vm);
int DeselectMenuItem(vmstateinfo *vm);
int IsMenuItemSelected(vmstateinfo *vm);
int DisableMenuItem(vmstateinfo *vm);
int EnableMenuItem(vmstateinfo *vm);
int IsMenuItemDisabled(vmstateinfo *vm);

}  // namespace qv

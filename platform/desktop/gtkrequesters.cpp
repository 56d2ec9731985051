// The desktop back end's requester table: its clipboard and the requesters it opens as GTK dialogs.
#include "platform/desktop/gtkinternal.h"
#include "platform/headless/requesters.h"
#include "system/system/requesters.h"

namespace qv {

const requesteropsinfo DesktopRequesters = [] {
    requesteropsinfo ops = HeadlessRequesters;
    FillDesktopClipboardOps(&ops);
    return ops;
}();

}  // namespace qv

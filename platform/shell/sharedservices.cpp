/*
 * Announces a clipboard change to the displays that handle it, and checks the text of number
 * fields character by character.
 */
#include "platform/shell/sharedservices.h"

#include "kernel/eventqueue.h"
#include "platform/shell/pump.h"
#include "records/display.h"

namespace qv {

void BroadcastClipboardChange() {
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next)
        if (d->events[DEVT_CLIPBOARDCHANGE].function != -1) PostEvent(d, 15, 0, 0, 0, nullptr);
    // One wake-up after the loop serves every event posted above; it also runs when no display has
    // a handler.
    ForceEventLoopIteration();
}

int IsNumberString(const char *text, size_t length) {
    if (length == 0) return 0;
    size_t i = text[0] == '-' ? 1 : 0;
    int points = 0;
    for (; i < length; i++) {
        if (text[i] == '.') {
            if (++points > 1) return 0;
        } else if (text[i] < '0' || text[i] > '9') {
            return 0;
        }
    }
    return 1;
}

}  // namespace qv

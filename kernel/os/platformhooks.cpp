/*
 * Stubs that do nothing: both functions with a result return 0.
 */
#include "kernel/os/platformhooks.h"

namespace qv {

int OpenConsoleOutput() {
    return 0;
}

void CloseConsoleOutput() {}

void ResetKeyboardState() {}

int CallForeignFunction(void *, int, void **) {
    return 0;
}

}  // namespace qv

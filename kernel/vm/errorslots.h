// The two argument slots of the next error message. A failing routine fills the slot its message shows,
// then returns its code; the message must be built before the next failing call overwrites the slot.
// They live below the virtual machine because the interpreter fills them too. Script thread only.
#pragma once
#include <cstddef>

namespace qv {

constexpr size_t ERRORSTRING_SIZE = 1024;
// The "%s" of the next message and the whole text of the free-text codes.
extern char ErrorString[ERRORSTRING_SIZE];
// The "%d" of the next message: usually an object number that was not found, or an argument's position.
extern int ErrorNumber;

// Copies text (NULL = empty) into the error string, cut to 1023 bytes.
void SetErrorString(const char *text);
const char *GetErrorString();
void SetErrorNumber(int n);
int GetErrorNumber();

}  // namespace qv

/*
 * Keeps the message arguments in plain unsynchronised globals, each overwritten by the next set.
 */
#include "kernel/vm/errorslots.h"

#include <cstring>

namespace qv {

char ErrorString[ERRORSTRING_SIZE];
int ErrorNumber;

void SetErrorString(const char *text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    // A 2000-byte text keeps its first 1023 bytes, leaving room for the final 0.
    if (n > ERRORSTRING_SIZE - 1) n = ERRORSTRING_SIZE - 1;
    std::memmove(ErrorString, text, n);  // text may point into the slot itself
    ErrorString[n] = 0;
}

const char *GetErrorString() { return ErrorString; }

void SetErrorNumber(int n) { ErrorNumber = n; }

int GetErrorNumber() { return ErrorNumber; }

}  // namespace qv

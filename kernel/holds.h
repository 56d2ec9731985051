// Objects held busy by a running command. Script code can run inside a command: an options table's
// metamethods, a callback, an event handler delivered at once, a global the command calls by name. That
// code may call any command, so a command that keeps an object's record (or a part of it, such as a
// bitmap) across script code holds it for that span; a command called from the script code that would then
// free, close or replace the record finds it held and refuses with the error its library gives for an
// object in use. A command that creates an object holds its id the same way, so that one id never names
// two objects. The holding command itself is not refused: holds compare the call depth of the command that
// made them with that of the one asking.
//
// Holds live on the native stack (ObjectHold) and go when the command returns or an error unwinds it.
// Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

class ObjectHold {
public:
    // Holds a record; NULL holds nothing.
    ObjectHold(vmstateinfo *vm, const void *record);
    // Holds an id of a type while an object is created under it.
    ObjectHold(vmstateinfo *vm, int32_t type, const qvidinfo &id);
    ~ObjectHold();
    ObjectHold(const ObjectHold &) = delete;
    ObjectHold &operator=(const ObjectHold &) = delete;
    // Moves the hold to another record (a command that replaced its own object); NULL holds nothing.
    void Reset(const void *record);

private:
    int slot;
};

// Whether a command other than the running one holds the record: the caller refuses to free, close or
// replace it (ERR_LOCKEDOBJ, or its library's error for an object in use). NULL is never held.
bool IsObjectHeld(vmstateinfo *vm, const void *record);
// Whether a command other than the running one is creating an object of type under id.
bool IsObjectIdHeld(vmstateinfo *vm, int32_t type, const qvidinfo &id);
// ERR_LOCKEDOBJ when IsObjectHeld, else 0.
int32_t CheckObjectHeld(vmstateinfo *vm, const void *record);
// How many holds are in place (for tests: 0 between commands).
int CountObjectHolds();

}  // namespace qv

// Raw access to one key of an options table, for readers whose value may be of several types.
#pragma once

namespace qv {

struct vmstateinfo;

// Pushes t[key] (t an absolute index; metamethods apply): 1, or 0 with nothing pushed when it is nil.
int PushTableKey(vmstateinfo *vm, int t, const char *key);

}  // namespace qv

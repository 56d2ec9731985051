// Strings built in place: a buffer that native code fills, whose bytes then become a VM string without a
// copy (a large body received from the network, for instance, is never held twice).
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

struct stringinfo;

// A buffer for a string's bytes: room for capacity bytes, NULL when memory runs out. Resizing keeps the
// bytes (NULL: the buffer stays as it was; resizing NULL makes a new one). A buffer that is not pushed is
// freed with FreeStringBuffer (NULL does nothing).
char *NewStringBuffer(vmstateinfo *vm, size_t capacity);
char *ResizeStringBuffer(vmstateinfo *vm, char *buffer, size_t capacity);
void FreeStringBuffer(vmstateinfo *vm, char *buffer);
// Pushes the buffer's first length bytes (at most its capacity) as a string; the buffer is the VM's then.
void PushStringBuffer(vmstateinfo *vm, char *buffer, size_t length);

// The VM's side: a buffer is the text of a string block that is no value yet, its length the capacity.
// The string of the block's first length bytes: the block itself cut to length, or, when the table holds
// those bytes already, that string (the block is freed).
stringinfo *InternStringBlock(vmstateinfo *vm, stringinfo *block, size_t length);

}  // namespace qv

// The brush script library: its start (commands, constants, the brush list with the object registry, the
// store's answers to the graphics core, to GetAttribute and to the clipboard) and its shutdown.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

int InitBrushLibrary(vmstateinfo *vm);
// Frees every brush and forgets the store's answers.
void FreeBrushLibrary(vmstateinfo *vm);

// The brush answer of GetAttribute.
int BrushAttribute(vmstateinfo *vm, int32_t attribute);

}  // namespace qv

// The icon script library: its seven commands, the icon answers of GetAttribute, start and shutdown.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

int InitIconLibrary(vmstateinfo *vm);
// Frees every icon and the application icons.
void FreeIconLibrary(vmstateinfo *vm);

}  // namespace qv

// The bgpic script library: its start (commands, the BGPic list with the object registry, the store's
// answers to the graphics core and to GetAttribute) and its shutdown.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

int InitBGPicLibrary(vmstateinfo *vm);
// Frees every BGPic and forgets the store's answers.
void FreeBGPicLibrary(vmstateinfo *vm);

// The BGPic answer of GetAttribute.
int BGPicAttribute(vmstateinfo *vm, int32_t attribute);

}  // namespace qv

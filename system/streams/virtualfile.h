// Virtual string files through the VM's registry: the reference in a ":::chunkS" name is a registry key
// holding a light userdata that points at the file's memfileinfo.
#pragma once

#include "kernel/vm/vm.h"
#include "system/os/chunkname.h"

namespace qv {

// 1 while file is a live virtual string file (the dos library's list).
using virtualfilelivefunc = int (*)(const memfileinfo *file);

// Resolves ":::chunkS" names through the registry of vm from now on: a key that holds no light userdata,
// or one that islive does not know (the file was undefined), names no file. NULL vm restores no files.
// Script thread only: the registry is read without a lock.
void UseRegistryVirtualFiles(vmstateinfo *vm, virtualfilelivefunc islive);

// 1 while file is a live virtual string file; 0 once it was freed or the files were given up at shut-down,
// when a stream still open on it must no longer touch it.
int IsVirtualFileLive(const memfileinfo *file);

}  // namespace qv

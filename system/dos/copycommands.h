// The dos library's CopyFile, MoveFile and DeleteFile, and the device test of MoveFile, which tests replace
// to reach the copy-and-delete path without a second file system.
#pragma once
#include <sys/stat.h>

#include "kernel/vm/vm.h"

namespace qv {

int DosCopyFile(vmstateinfo *vm);
int DosMoveFile(vmstateinfo *vm);
int DosDeleteFile(vmstateinfo *vm);

// 1 when a rename can move source into the folder destfolder.
using samedevicefunc = int (*)(const struct stat *source, const struct stat *destfolder);
// NULL restores the comparison of the devices.
void SetMoveDeviceTest(samedevicefunc test);

}  // namespace qv

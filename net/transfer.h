// The file transfer client behind DownloadFile and UploadFile.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// mode 0 download, 1 upload: the command's result count, or an error code.
int TransferFile(vmstateinfo *vm, int mode);

}  // namespace qv

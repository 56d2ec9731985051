// The brush commands that read and write picture files.
#pragma once

namespace qv {

struct vmstateinfo;

int LoadBrushCommand(vmstateinfo *vm);
int SaveBrushCommand(vmstateinfo *vm);

}  // namespace qv

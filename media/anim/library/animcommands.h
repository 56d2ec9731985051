// The anim library's command table.
#pragma once

#include "kernel/command.h"
#include "kernel/registry.h"

namespace qv {

extern const commandinfo AnimCommands[];

}  // namespace qv

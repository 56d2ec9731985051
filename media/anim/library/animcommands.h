// The anim library's command and constant tables.
#pragma once

#include "kernel/command.h"
#include "kernel/registry.h"

namespace qv {

extern const commandinfo AnimCommands[];
extern const constantinfo AnimConstants[];

}  // namespace qv

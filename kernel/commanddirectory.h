// The built-in commands of the globals, entered at their first use (see commanddirectory.cpp).
#pragma once
#include <cstddef>

#include "kernel/command.h"

namespace qv {

struct commanddirectoryinfo;

// The directory of owed commands of the table at stack index `index` when that table is the globals, made
// at the first call, with room for `rows` more names; NULL when the rows must be entered at once (another
// table, or no memory for the directory).
commanddirectoryinfo *OpenGlobalDirectory(vmstateinfo *vm, int index, size_t rows);
// Owes the row's command to the globals until its name is first used, replacing an older row owed under the
// same name: 1, or 0 when the caller must enter it at once (a name not of plain ASCII or over 127 bytes, or
// one the table holds already). A directory has room for the rows it was opened for.
int DeferGlobalCommand(vmstateinfo *vm, commanddirectoryinfo *d, const commandinfo *row);

}  // namespace qv

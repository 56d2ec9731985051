// The built-in commands of the globals, entered at their first use (see commanddirectory.cpp).
#pragma once
#include <cstddef>

#include "kernel/command.h"

namespace qv {

struct commanddirectoryinfo;

// The directory of owed commands of the table at stack index `index` when that table is the globals, made
// at the first call, with the rows noted as the newest; NULL when the rows must be entered at once (another
// table, a directory that has been indexed already, or no memory).
commanddirectoryinfo *OpenGlobalDirectory(vmstateinfo *vm, int index, const commandinfo *rows);
// Owes the command of a row of the rows just opened to the globals until its name is first used: 1, or 0
// when the caller must enter it at once (a name not of plain ASCII or over 127 bytes, or one the table
// holds a key for already).
int DeferGlobalCommand(vmstateinfo *vm, commanddirectoryinfo *d, const commandinfo *row);

}  // namespace qv

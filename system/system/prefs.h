// The preferences file "PRFS" of an applet: one serialised table per applet identifier in the user's
// preferences folder ($XDG_CONFIG_HOME, else ~/.config, in the product's own folder).
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

// The product's folder below the configuration folder.
inline constexpr const char PREFS_FOLDER[] = "QuarvellePlayer";

// The product's preferences folder into buffer, made (each level, mode 0700) when missing. 0, or
// ERR_WRITEFILE when it does not fit or cannot be made (the folder as the message's "%s").
int GetPreferencesDir(char *buffer, size_t size);

// The file of the current applet into buffer (file-system form), creating the folder levels (mode 0700)
// when create is set. 0; ERR_WRONGUSAGE without an identifier or when the identifier is not one plain file
// name; ERR_WRITEFILE when the folder cannot be made or the path does not fit.
int GetPrefsPath(char *buffer, size_t size, int create);

// Reads the file's items into the table at stack index 1 (merge) or into a new table left on top.
// 0, ERR_WRONGUSAGE, ERR_READFILE (path as the message's "%s"), ERR_READ (shorter than its magic),
// ERR_FILEFORMAT (another magic), or the item reader's error (the stack is then as it was).
int ReadPrefsFile(vmstateinfo *vm, int merge);
// Writes the table at index as the file. It goes to a temporary file in the same folder that then
// replaces the old one, so that a failed write leaves the old preferences as they were. 0, ERR_WRONGUSAGE,
// ERR_WRITEFILE (path as "%s") or the item writer's error.
int WritePrefsFile(vmstateinfo *vm, int index);

// The system library's commands.
int SysLoadPrefs(vmstateinfo *vm);
int SysSavePrefs(vmstateinfo *vm);
int SysDeletePrefs(vmstateinfo *vm);

}  // namespace qv

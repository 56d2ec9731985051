// The requester wrappers: every requester goes to the requester-adapter plug-in when one is installed and
// offers it, else to the built-in requesters (the system library's RequesterOps). While a requester is
// open over a display, its requester flag is set; its input state is reset afterwards. Script thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/adapter.h"
#include "records/display.h"
#include "system/system/requesters.h"

namespace qv {

struct vmstateinfo;

// Installs the requester adapter's table (its flags: REQADAPTER_* bits); NULL uninstalls. The table must
// outlive its installation. SetRequesterAdapter (display/library/pluginhooks.h) is the plug-ins' way in.
void InstallRequesterAdapter(const displayadapterinfo *adapter);
const displayadapterinfo *GetRequesterAdapter();

// Connects the system library's requester commands and the error requester to these wrappers on the
// current display. Uninstall restores the display-less paths.
void InstallRequesterWrappers();
void UninstallRequesterWrappers();

// The flag word of a system requester for the adapter: the button-set bit (1 "OK", 2 "OK|Cancel",
// 4 "Yes|No", 8 "Yes|No|Cancel", also in the catalog's language; 16 any other list) plus the icon bit.
uint32_t SystemRequesterFlags(const char *buttons, int32_t icon);

// All take display NULL for no display. value: the caller's value for the adapter (scripts pass 1).
// 0, ERR_MEM, or the adapter's or built-in requester's error code.
int32_t ShowSystemRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, const char *text,
                            const char *buttons, int32_t icon, int32_t mode, int32_t *choice);

// The result of a file requester: the folder of the first path, the file names (each NUL-terminated, an
// empty one ends them), their count and whether something was chosen. FreeFileRequestResult frees it.
struct filerequestresultinfo {
    char *folder;
    char *names;
    int32_t count;
    int32_t success;
};
void FreeFileRequestResult(filerequestresultinfo *result);
int32_t ShowFileRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, const char *pattern,
                          int32_t mode, const char *initial1, const char *initial2, intptr_t value,
                          filerequestresultinfo *result);
// *path: a new text (FreeMemory), NULL when cancelled. mode 2: save.
int32_t ShowPathRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, int32_t mode,
                          const char *initial, intptr_t value, char **path);
// *text: a new text (FreeMemory), NULL when cancelled.
int32_t ShowStringRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, const char *text,
                            const char *def, int32_t type, int32_t maxlength, int32_t secret, intptr_t value,
                            char **result);
// choices: NUL-terminated texts ended by an empty one; *index -1 when cancelled.
int32_t ShowListRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, const char *text,
                          const char *choices, int32_t initial, intptr_t value, int32_t *index);
// *ok 1 when a font was chosen.
int32_t ShowFontRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, const char *font,
                          int32_t size, intptr_t value, fontrequestinfo *result, int32_t *ok);
// *colour -1 when cancelled.
int32_t ShowColorRequester(vmstateinfo *vm, displayarrayinfo *display, const char *title, int32_t initial,
                           intptr_t value, int32_t *colour);

// Reads an adapter's font answer ("family|size|colour" and the flags word) into the result record.
void ParseFontDescription(const char *description, uint32_t flags, fontrequestinfo *result);

}  // namespace qv

// The applet loader's operations: loading the applet into the records of kernel/applet.h, its bytecode,
// the linked plug-ins block and the user constants.
#pragma once
#include <cstdint>

#include "kernel/applet.h"

namespace qv {

struct streaminfo;
struct vmstateinfo;

// Loads the applet named by clargs->appletpath (AppletRun.containeroffset into the file) into applet:
// unpacks a packed container into a temporary file, changes to the applet's folder unless NOCHDIR, and
// reads the sections up to the bytecode. 0 or an error code; applet keeps what was read before a failure.
// Besides the file errors: ERR_NOAPPLET, ERR_APPLETVERSION, ERR_UNKNOWNSEC, ERR_UNEXPECTEDEOF when the file
// ends before the bytecode, ERR_READ for a short record or a count or offset the file cannot back, and
// ERR_FILEFORMAT for what the reader does not take: an unknown object type, more than 64 regions or gradient
// stops, menu or directory trees nested deeper than 64, negative sizes, tag texts beyond their block.
int LoadApplet(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet);

// Reads the sections of a plain applet from the open stream, positioned after the magic; base is the
// container offset of the applet in hostpath. The loader's second half, used alone by the fuzz target.
int ReadAppletSections(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet, streaminfo *stream,
                       int64_t base, const char *hostpath);

// Loads the applet's bytecode as a chunk named name and pushes its main function; then every label of the
// applet must lie inside the main function's code, else ERR_BADBYTECODE (nothing pushed).
int LoadAppletBytecode(vmstateinfo *vm, appletinfo *applet, const char *name);

// Frees what the loader put into applet (bytecode, declared objects, includes, linked files), leaving the
// list heads empty.
void FreeAppletContents(appletinfo *applet);

// ---- Linked plug-ins and user constants ----

// Linked mode: reads the linked plug-ins block ("QVP!") at AppletRun.containeroffset in the executable path,
// extracts each plug-in as "<name>.qvp" into a private folder (AppletRun.plugindir) and moves the container
// offset past the block. Without the block nothing changes. 0 or an error code.
int ReadLinkedPlugins(const char *exepath);
// Deletes the extracted plug-ins and their folder (shutdown).
void RemoveLinkedPlugins();

// Defines the constants of the SETCONSTANTS text: items "NAME", "NAME=number" or "NAME=[text]" separated
// by '|'. 0 or an error code.
int SetUserConstants(vmstateinfo *vm, const char *text);

}  // namespace qv

// The shutdown: ends every run, after the main chunk and after a failed start-up alike. It reports the
// error it is given, frees every library's objects in a fixed order, the records, the virtual machine, the
// plug-ins and the temporary files, and shuts the platform down. Whatever it frees may be missing.
#pragma once

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// code 0: no error; ERR_USERABORT ends without a report. vm, clargs and applet may be NULL; the records
// are freed (they come from AllocateMemory) and the VM is closed. The finalisers still waiting run first.
// Returns the code reported: code, or when that was 0, the error of a finaliser that ended the finalisers
// (0 when none did).
int ShutdownPlayer(int code, vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet);

// The console form of an error report: "<file>:<line>: <text>" when the file is known, else
// "Error: <text>". Writes into buffer (size counts the NUL).
void FormatConsoleErrorReport(const char *file, int line, const char *text, char *buffer, unsigned size);

}  // namespace qv

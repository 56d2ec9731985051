// The dos library's commands for tables and functions stored in open files.
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/dos/serialise.h"

namespace qv {

namespace {

// The open file of argument 1; a file of the wrong direction gives refused.
int GetSerialFile(vmstateinfo *vm, int32_t refusedmode, int refused, filehandleinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, 1);
    int code = FindFileHandle(&id, out);
    // A refused direction still leaves the found handle in *out, so callers must test the code
    // before they touch file->stream.
    if (code == 0 && (*out)->mode == refusedmode) code = refused;
    return code;
}

}  // namespace

// The table stays at stack index 2, and that index is handed on to WriteTableFile. Nothing is
// pushed for the script, so success returns the plain 0. A file opened for reading only is refused
// with ERR_READONLY before any byte is written.
int DosWriteTable(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    int text = GetOptionalIntegerArg(vm, 3, 0);
    int nolinebreaks = GetOptionalIntegerArg(vm, 4, 0);
    CheckTableArg(vm, 2);
    filehandleinfo *file;
    int code = GetSerialFile(vm, MODE_READ, ERR_READONLY, &file);
    return code != 0 ? code : WriteTableFile(vm, file->stream, 2, text, nolinebreaks);
}

int DosReadTable(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetSerialFile(vm, MODE_WRITE, ERR_WRITEONLY, &file);
    if (code == 0) code = ReadTableFile(vm, file->stream);
    // ReadTableFile has left the new table on top of the stack, so success returns 1 for that one
    // result.
    return code != 0 ? code : 1;
}

int DosWriteFunction(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    CheckFunctionArg(vm, 2);
    int text = GetOptionalIntegerArg(vm, 3, 0);
    int nolinebreaks = GetOptionalIntegerArg(vm, 4, 0);
    filehandleinfo *file;
    int code = GetSerialFile(vm, MODE_READ, ERR_READONLY, &file);
    // Index 2 is the function that CheckFunctionArg has already accepted; WriteFunctionFile can
    // still refuse it, for instance when it is native.
    return code != 0 ? code : WriteFunctionFile(vm, file->stream, 2, text, nolinebreaks);
}

int DosReadFunction(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    filehandleinfo *file;
    int code = GetSerialFile(vm, MODE_WRITE, ERR_WRITEONLY, &file);
    if (code == 0) code = ReadFunctionFile(vm, file->stream);
    // As in DosReadTable, the 1 stands for the single value pushed, here the loaded function.
    return code != 0 ? code : 1;
}

}  // namespace qv

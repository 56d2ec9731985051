// GetAttribute's answers for the dos library's objects: open files and directories.
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/dos/dirobjects.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/os/dirstream.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

enum : int32_t { ATTRMODE = 42, ATTRADAPTER = 87 };

// A null name stands for a stream without an adapter and is answered as "inbuilt".
void PushAdapterName(vmstateinfo *vm, const char *name) { PushString(vm, name ? name : "inbuilt"); }

// The object's ID is argument 2. A return of 1 means one value was pushed; a failed lookup passes
// its error code on unchanged.
int FileAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    filehandleinfo *file;
    if (int error = FindFileHandle(&id, &file)) return error;
    switch (attribute) {
        case ATTRMODE:
            PushNumber(vm, file->mode);
            return 1;
        case ATTRADAPTER:
            PushAdapterName(vm, GetStreamAdapterName(file->stream));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

int DirectoryAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    dirhandleinfo *dir;
    if (int error = FindDirHandle(&id, &dir)) return error;
    // This test comes before the watch test, so a watch gives ERR_WRONGUSAGE for ATTRADAPTER alone
    // and ERR_UNKNOWNATTR for other attributes.
    if (attribute != ATTRADAPTER) return ERR_UNKNOWNATTR;
    if (dir->watch) return ERR_WRONGUSAGE;  // a watch has no adapter to name
    // Directories of linked trees have no stream: they are the player's own.
    PushAdapterName(vm, dir->stream ? GetDirStreamAdapterName(dir->stream) : nullptr);
    return 1;
}

}  // namespace

// Earlier answers are removed first, so a repeated call starts afresh. The directory answer is
// added only if the file answer was accepted, and the first error is returned.
int AddDosAttributeAnswers() {
    RemoveDosAttributeAnswers();
    int error = AddAttributeAnswer(OBJECT_FILE, FileAttribute, 1);
    return error ? error : AddAttributeAnswer(OBJECT_DIRECTORY, DirectoryAttribute, 1);
}

void RemoveDosAttributeAnswers() {
    RemoveAttributeAnswer(OBJECT_FILE);
    RemoveAttributeAnswer(OBJECT_DIRECTORY);
}

}  // namespace qv

// The dos library's virtual files: byte ranges of other files and script strings under ":::chunk" names.
#include <cstdint>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/os/chunkname.h"
#include "system/streams/virtualfile.h"

namespace qv {

namespace {

// Builds names that stand for bytes instead of disk files: a range of another file, which is
// described wholly by the returned name, or a script string, which needs a memfileinfo record. The
// string records are linked in VirtualStringFileList, and the name of each carries the registry
// reference made for its record, so that parsing the name leads back to it.
// StartVirtualStringFiles has to hand the list's membership test to the chunk name code before
// such names are used. Records are unlinked before they are freed, both one by one and at the end.
constexpr size_t CHUNKNAME_SIZE = 1024;
constexpr size_t EMPTYCOPY_SIZE = 65536;
constexpr size_t HOSTPATH_SIZE = 4096;

memfileinfo *VirtualStringFileList = nullptr;

// Unlinks nothing: frees the file's buffer when it owns one, its references and the record.
void FreeVirtualStringFile(vmstateinfo *vm, memfileinfo *file) {
    // Only a copied string sets writable, so bytes that still belong to the VM's string are not
    // freed here.
    if (file->writable) FreeMemory(file->data);
    ReleaseReference(vm, VM_REGISTRY_INDEX, file->stringref);
    ReleaseReference(vm, VM_REGISTRY_INDEX, file->nameref);
    FreeMemory(file);
}

// A '?' would end the display name inside the chunk name, so no such name can be built.
bool UsableDisplayName(const char *display) {
    return std::strchr(display, '?') == nullptr;
}

int IsVirtualStringFile(const memfileinfo *file) {
    // Compares addresses and does not read through the argument, so a pointer to a record that has
    // been freed can be tested too.
    for (const memfileinfo *f = VirtualStringFileList; f; f = f->next)
        if (f == file) return 1;
    return 0;
}

}  // namespace

int DosDefineVirtualFile(vmstateinfo *vm) {
    CheckArgs(vm, 4, 4, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    int64_t offset = CheckIntegerArg(vm, 2);
    int64_t size = CheckIntegerArg(vm, 3);
    const char *display = CheckStringArg(vm, 4, nullptr);
    if (size == 0 || file[0] == '\0' || offset < 0 || size < 0 || !UsableDisplayName(display))
        return ERR_WRONGUSAGE;
    int64_t base = 0;
    // Declared outside the branch because file may point into it until the name has been made.
    char host[HOSTPATH_SIZE];
    if (IsChunkFileName(file)) {
        int64_t hostoffset, hostsize;
        if (!ParseChunkFileName(file, &hostoffset, &hostsize, nullptr, 0, host, sizeof host, nullptr, 0,
                                nullptr))
            return ERR_MEM;
        // A virtual string file has no host path that a range could name.
        if (host[0] == '\0' || hostsize < offset + size) return ERR_WRONGUSAGE;
        // A range of a range is tied to the real file: with an outer range at 1000 and an offset
        // of 20, the new name is made from offset 20, base 1000 and the host path.
        base = hostoffset;
        file = host;
    }
    char name[CHUNKNAME_SIZE];
    if (!MakeChunkFileName(display, name, sizeof name, offset, static_cast<uint64_t>(size), base, file))
        return ERR_MEM;
    PushString(vm, name);
    return 1;
}

int DosDefineVirtualFileFromString(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    size_t length;
    const char *data = CheckStringArg(vm, 1, &length);
    const char *display = CheckStringArg(vm, 2, nullptr);
    int copy = GetOptionalIntegerArg(vm, 3, 0) != 0;
    if (display[0] == '\0' || !UsableDisplayName(display)) return ERR_WRONGUSAGE;
    size_t namelength = std::strlen(display);
    // Record and name share one allocation, so freeing the record frees the name as well.
    auto *file = static_cast<memfileinfo *>(AllocateMemory(sizeof(memfileinfo) + namelength + 1, 1));
    if (!file) return ERR_MEM;
    file->name = reinterpret_cast<char *>(file + 1);
    std::memcpy(file->name, display, namelength + 1);
    file->stringref = -1;
    file->nameref = -1;
    file->length = static_cast<int64_t>(length);
    if (copy) {
        // A copied empty string gets room for 65536 bytes while its length stays 0; a copied
        // string of 10 bytes gets a capacity of exactly 10.
        size_t capacity = length > 0 ? length : EMPTYCOPY_SIZE;
        file->data = static_cast<uint8_t *>(AllocateMemory(capacity, 0));
        if (!file->data) {
            // No reference has been made yet, so freeing the record alone is enough.
            FreeMemory(file);
            return ERR_MEM;
        }
        if (length > 0) std::memcpy(file->data, data, length);
        file->writable = 1;
        file->capacity = static_cast<int64_t>(capacity);
    } else {
        // The string's bytes stay where they are while the reference keeps it alive.
        PushStackValue(vm, 1);
        file->stringref = CreateReference(vm, VM_REGISTRY_INDEX);
        file->data = reinterpret_cast<uint8_t *>(const_cast<char *>(data));
        file->capacity = file->length;
    }
    PushLightUserData(vm, file);
    file->nameref = CreateReference(vm, VM_REGISTRY_INDEX);
    char name[CHUNKNAME_SIZE];
    if (file->nameref < 0 || !MakeChunkFileName(display, name, sizeof name, -1, 0, file->nameref, "unused")) {
        // The record is not in the list yet, so it can be freed without unlinking.
        FreeVirtualStringFile(vm, file);
        return ERR_MEM;
    }
    // Linked only once nothing can fail any more, so the list holds finished records only.
    file->next = VirtualStringFileList;
    VirtualStringFileList = file;
    PushString(vm, name);
    return 1;
}

int DosUndefineVirtualStringFile(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    memfileinfo *file = nullptr;
    if (!IsChunkFileName(name) ||
        !ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &file) || !file ||
        !IsVirtualStringFile(file))
        return ERR_WRONGUSAGE;
    // An open file, a music or any other stream still reads its bytes.
    if (__atomic_load_n(&file->streams, __ATOMIC_ACQUIRE) > 0) return ERR_LOCKEDOBJ;
    // link is the address of the pointer that leads to each record, the list head or a next field,
    // so removing the first record needs no special case.
    for (memfileinfo **link = &VirtualStringFileList; *link; link = &(*link)->next) {
        if (*link == file) {
            *link = file->next;
            break;
        }
    }
    FreeVirtualStringFile(vm, file);
    return 0;
}

void StartVirtualStringFiles(vmstateinfo *vm) {
    UseRegistryVirtualFiles(vm, IsVirtualStringFile);
}

void FreeVirtualStringFiles(vmstateinfo *vm) {
    // Withdraws the membership test before the list is emptied. The loop does not look at the
    // stream counts, so streams over these files must be finished before this call.
    UseRegistryVirtualFiles(nullptr, nullptr);
    while (VirtualStringFileList) {
        memfileinfo *file = VirtualStringFileList;
        VirtualStringFileList = file->next;
        FreeVirtualStringFile(vm, file);
    }
}

}  // namespace qv

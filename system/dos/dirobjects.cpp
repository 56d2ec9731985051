// The dos library's directory objects: their list, lookup and freeing, and the search of linked trees.
#include "system/dos/dirobjects.h"

#include <string>

#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/os/dirlock.h"
#include "system/os/dirstream.h"
#include "system/os/systemservices.h"

namespace qv {

dirhandleinfo *DirHandleList = nullptr;

namespace {

// Frees the tree of an owning handle, unless another open handle lists a level of it: that one owns it
// from now on, so that closing the handle a level was opened from never leaves the other dangling.
void ReleaseTree(dirhandleinfo *dir) {
    if (dir->borrowed || !dir->treeroot) return;
    for (dirhandleinfo *other = DirHandleList; other; other = other->next) {
        if (other != dir && other->treeroot == dir->treeroot) {
            other->borrowed = 0;
            return;
        }
    }
    FreeNodeTree(dir->treeroot);
}

}  // namespace

int FindDirHandle(const qvidinfo *id, dirhandleinfo **out) {
    for (dirhandleinfo *d = DirHandleList; d; d = d->next) {
        if (d->header.id.number == id->number && d->header.id.handle == id->handle) {
            *out = d;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDDIR;
}

void CloseDirHandle(vmstateinfo *vm, dirhandleinfo *dir) {
    dirhandleinfo **link = &DirHandleList;
    while (*link && *link != dir)
        link = &(*link)->next;
    if (*link) *link = dir->next;
    if (dir->watch) StopDirectoryMonitor(dir->watch);
    ReleaseReference(vm, VM_REGISTRY_INDEX, dir->userdataref);
    if (dir->stream) {
        CloseDirStream(dir->stream);
        ReleaseDirKey(dir->key);
    }
    ReleaseTree(dir);
    FreeObjectDataList(vm, dir->header.data);
    FreeMemory(dir);
}

void FreeDirHandles(vmstateinfo *vm) {
    while (DirHandleList)
        CloseDirHandle(vm, DirHandleList);
}

direntryinfo *FindDirTreeNode(direntryinfo *tree, const char *path, const char *prefix) {
    for (direntryinfo *node = tree; node; node = node->next) {
        std::string built = prefix;
        if (!built.empty() && built.back() != '/') built += '/';
        for (const char *c = node->name; *c; c++)
            built += *c == '\\' ? '/' : *c;
        if (CompareNoCase(built.c_str(), path) == 0) return node;
        if (node->child) {
            if (direntryinfo *hit = FindDirTreeNode(node->child, path, built.c_str())) return hit;
        }
    }
    return nullptr;
}

}  // namespace qv

/*
 * Keeps copies of file paths in one linked list, oldest first, then unlinks each path and frees
 * its node when the list is emptied.
 */
#include "kernel/tempfiles.h"

#include <unistd.h>

#include <cstring>

#include "kernel/os/memory.h"

namespace qv {

namespace {

struct tempfilenode {
    tempfilenode *next;
    char path[1];  // the path's bytes follow
};

tempfilenode *TempFileList = nullptr;

}  // namespace

int RememberTempFile(const char *path) {
    size_t length = std::strlen(path);
    // The one-byte path field already makes room for the terminator: a 10-byte path copies 11
    // bytes.
    auto *node = static_cast<tempfilenode *>(AllocateMemory(sizeof(tempfilenode) + length, 0));
    if (!node) return 0;
    std::memcpy(node->path, path, length + 1);
    tempfilenode **tail = &TempFileList;
    while (*tail)
        tail = &(*tail)->next;
    node->next = nullptr;
    *tail = node;
    return 1;
}

void DeleteTempFiles() {
    while (TempFileList) {
        tempfilenode *next = TempFileList->next;
        unlink(TempFileList->path);
        FreeMemory(TempFileList);
        TempFileList = next;
    }
}

}  // namespace qv

// Directory objects of the dos library: the open-directory list, its lookup and freeing, the in-memory
// trees of directories linked into the applet, and the directory command handlers.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct dirstreaminfo;
struct direntryinfo;

constexpr int32_t OBJECT_DIRECTORY = 45;

// A directory opened by OpenDirectory (on a path, or on a level of a linked tree), or a watch of
// MonitorDirectory.
struct dirhandleinfo {
    objectheaderinfo header;  // type OBJECT_DIRECTORY
    dirhandleinfo *next;
    int32_t ended;        // the listing has returned its last entry
    int32_t recursive;    // 0 hides subdirectories from NextDirectoryEntry
    int32_t currentdate;  // entries report flags 15 and the current date instead of their own
    dirstreaminfo *stream;
    int key;               // iteration key of the stream
    void *watch;           // directory monitor, or NULL
    direntryinfo *tree;    // first entry of the level this handle lists
    direntryinfo *cursor;  // last entry returned from the tree
    int32_t cursorstarted;
    int32_t borrowed;        // the tree belongs to another handle
    int32_t userdataref;     // registry reference of a watch's user value, -1 none
    direntryinfo *treeroot;  // the whole tree the level belongs to, freed by its owner
};

// In order of opening.
extern dirhandleinfo *DirHandleList;

// 0 with *out the directory of that id; ERR_FINDARRAY for an automatic id, else ERR_FINDDIR with the
// number as the message's "%d".
int FindDirHandle(const qvidinfo *id, dirhandleinfo **out);
// Unlinks the directory, stops its watch, closes its stream, frees its tree (or hands it to a handle that
// still lists part of it), its values and the record.
void CloseDirHandle(vmstateinfo *vm, dirhandleinfo *dir);
// Shut-down: closes every directory.
void FreeDirHandles(vmstateinfo *vm);

// The entry whose path below tree ('/'-separated, each level's name joined to prefix) equals path,
// compared case-insensitively; depth first, the first hit wins. NULL when none.
direntryinfo *FindDirTreeNode(direntryinfo *tree, const char *path, const char *prefix);

// dircommands.cpp: the script commands.
int DosOpenDirectory(vmstateinfo *vm);
int DosCloseDirectory(vmstateinfo *vm);
int DosNextDirectoryEntry(vmstateinfo *vm);
int DosRewindDirectory(vmstateinfo *vm);
int DosCountDirectoryEntries(vmstateinfo *vm);
int DosGetDirectoryEntry(vmstateinfo *vm);
int DosReadDirectory(vmstateinfo *vm);
int DosDirectoryItems(vmstateinfo *vm);
int DosMonitorDirectory(vmstateinfo *vm);
// The __gc of "DIR*" userdata: closes a stream that an abandoned DirectoryItems loop left open.
int DosCloseDirectoryItems(vmstateinfo *vm);

}  // namespace qv

// stand-in (kernel/standins.h): the directory-adapter chain and the file adapters' Stat entry points, until
// the plug-in manager owns them.
#include "system/os/diradapter.h"

namespace qv {

namespace {

diradapterinfo *DirAdapterChain = nullptr;
const fileadapterstatinfo *FileAdapterStats = nullptr;

}  // namespace

diradapterinfo *GetDirAdapterChain() {
    return DirAdapterChain;
}

void SetDirAdapterChain(diradapterinfo *head) {
    DirAdapterChain = head;
}

fileadapterstatfunc GetFileAdapterStat(const fileadapterinfo *adapter) {
    for (const fileadapterstatinfo *entry = FileAdapterStats; entry; entry = entry->next)
        if (entry->adapter == adapter) return entry->Stat;
    return nullptr;
}

void SetFileAdapterStats(const fileadapterstatinfo *head) {
    FileAdapterStats = head;
}

}  // namespace qv

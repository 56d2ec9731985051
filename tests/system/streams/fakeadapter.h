// A file adapter for the tests: it serves names beginning "fake:" (and virtual files, when it says it
// takes them) from one block of bytes, counts what it is asked, and can say that it cannot seek or has no
// size to report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "system/streams/fileadapter.h"
#include "system/streams/pluginrecord.h"

namespace qv::test {

struct fakeadapter {
    plugininfo info{};  // a file-adapter plug-in's record
    std::string content;
    uint32_t reportflags = 0;      // stored through the flags tag at open
    bool hassize = true;           // FStat reports the size, else -1
    int64_t claimedsize = -1;      // when set, the size FStat reports in place of the real one
    bool statfails = false;        // FStat fails
    size_t writelimit = SIZE_MAX;  // writes past this many bytes come up short (a full disk)
    std::function<void()> onread;  // runs at the start of every read, as script code an adapter calls
    // What it saw.
    std::vector<std::string> names;
    std::vector<int> modes;
    std::vector<fileadaptertaginfo> tags;  // of the last open
    uint64_t bytesread = 0;
    std::vector<std::pair<int64_t, int>> seeks;

    explicit fakeadapter(const char *name, std::string bytes = "");
};

// Makes the adapters the whole file-adapter chain, in order; none clears it.
void UseAdapters(std::vector<fakeadapter *> adapters);

}  // namespace qv::test

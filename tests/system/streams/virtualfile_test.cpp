/*
 * Opens streams through a name that points into the VM registry, and checks when the lookup yields
 * a file. The registry key holds a bare pointer, so IsLiveFile compares it with the shared Live
 * before it is used. The test therefore changes Live and the registry entry separately: a stream
 * opens when both refer to file, and the open gives null otherwise.
 */
#include "system/streams/virtualfile.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/vm/api.h"
#include "system/streams/stream.h"

namespace qv {
namespace {

memfileinfo *Live = nullptr;
int IsLiveFile(const memfileinfo *file) {
    return file == Live;
}

TEST(VirtualFile, ChunkSNamesFollowTheRegistry) {
    vmstateinfo *vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    uint8_t data[] = {'a', 'b', 'c'};
    memfileinfo file{};
    file.data = data;
    file.length = file.capacity = 3;
    file.name = const_cast<char *>("abc.txt");
    Live = &file;
    UseRegistryVirtualFiles(vm, IsLiveFile);
    const char *name = ":::chunkS5:0*abc.txt?unused";
    EXPECT_EQ(OpenFileStream(name, STREAM_READ, nullptr), nullptr);  // key 5 is empty

    PushLightUserData(vm, &file);
    SetTableIndexRaw(vm, VM_REGISTRY_INDEX, 5);
    int top = GetStackTop(vm);
    streaminfo *s = OpenFileStream(name, STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    // Reading the registry may push values, so the open has to leave the stack height as it was.
    EXPECT_EQ(GetStackTop(vm), top);
    char buffer[8];
    EXPECT_EQ(ReadStreamBytes(s, buffer, sizeof buffer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    CloseFileStream(s);

    Live = nullptr;  // undefined, though the key still points at it
    EXPECT_EQ(OpenFileStream(name, STREAM_READ, nullptr), nullptr);
    Live = &file;
    PushNumber(vm, 1234);  // the key now holds something else
    SetTableIndexRaw(vm, VM_REGISTRY_INDEX, 5);
    EXPECT_EQ(OpenFileStream(name, STREAM_READ, nullptr), nullptr);

    // Unhook the lookup before the VM it was given is closed.
    UseRegistryVirtualFiles(nullptr, nullptr);
    CloseVm(vm);
}

}  // namespace
}  // namespace qv

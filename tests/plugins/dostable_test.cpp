// The files table as plug-ins receive it: streams that the linked-file override, the adapter switch and
// memory names lead, path records whose texts are shared or copied, and files checked by the system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "graphics/loaders/imagesource.h"
#include "kernel/errorcodes.h"
#include "plugins/loader.h"
#include "system/streams/stream.h"
#include "tests/plugins/hostplugin.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

// Each test calls through the function pointers of the host's table, as a plug-in would, and not
// through the C++ functions behind them.
class HostDosTable : public HostPluginTest {
  protected:
    // Fetched while the fixture object is constructed, which is before SetUp runs, so the subtable
    // slot has to be filled by then.
    const dosbaseinfo *dos = static_cast<const dosbaseinfo *>(PluginApiTable.subtables[QVP_DOSBASE]);

    // Takes over the stream and closes it, so callers can pass an open's result straight in. A
    // null stream gives an empty text, which turns a failed open into a mismatch instead of a
    // crash.
    std::string ReadAll(streaminfo *stream) {
        std::string text;
        // The result stays an int until its sign is tested, because a negative value ends the
        // text; only then is it narrowed to a char.
        for (int c; stream && (c = dos->ReadStreamChar(stream)) >= 0;)
            text += char(c);
        if (stream) dos->CloseFileStream(stream);
        return text;
    }
};

TEST_F(HostDosTable, TheOverrideAndTheAdapterSwitchChooseWhatAnOpenReads) {
    const std::string linked = testfiles::TempPath("linked.txt");
    testfiles::WriteFile(linked, {'l', 'i', 'n', 'k'});
    // Only the pointer is stored, so linked must outlive the override. It is reset below, as later
    // opens would otherwise still be led to this file.
    LoaderFileOverride = linked.c_str();
    EXPECT_EQ(ReadAll(dos->OpenFileForPlugin("any/name/at/all.svg", 0)), "link");
    LoaderFileOverride = nullptr;
    // The same name opens nothing once the override is gone, which proves that "link" came from
    // the linked file.
    EXPECT_EQ(dos->OpenFileForPlugin("any/name/at/all.svg", 0), nullptr);

    // A file adapter serves "plug:" names; flag bit 3 keeps it out, and no such file exists.
    ASSERT_NO_FATAL_FAILURE(Load("../load/fileplug.qvp"));
    // Tag values are 64-bit integers, so the pointer to the adapter names goes through uintptr_t;
    // the entry with tag 0 ends the list.
    const plugintagitem tags[] = {{1, uint64_t(uintptr_t("fileplug|inbuilt"))}, {0, 0}};
    EXPECT_EQ(ReadAll(dos->OpenFileWithTags("plug:a", 0, tags)), "hello");
    EXPECT_EQ(dos->OpenFileWithTags("plug:a", 8, tags), nullptr);
}

TEST_F(HostDosTable, PathRecordsShareTheHostsTextsUnlessCopiesAreAsked) {
    const std::string a = testfiles::TempPath("examine_a.txt"), b = testfiles::TempPath("examine_b.txt");
    testfiles::WriteFile(a, {1, 2, 3});
    testfiles::WriteFile(b, {});
    pluginpathinfo first{}, second{};
    ASSERT_EQ(dos->ExaminePathForPlugin(a.c_str(), 0, &first), 1);
    EXPECT_EQ(first.size, 3);
    EXPECT_EQ(first.type, 0);
    // Copied before the second call, since first.name points into a buffer which that call fills
    // with the other path.
    const std::string firstname = first.name;
    EXPECT_NE(firstname.find("examine_a.txt"), std::string::npos);
    ASSERT_EQ(dos->ExaminePathForPlugin(b.c_str(), 0, &second), 1);
    EXPECT_EQ(first.name, second.name) << "the next call overwrites the same buffer";
    EXPECT_NE(std::string(first.name).find("examine_b.txt"), std::string::npos);

    pluginpathinfo copied{};
    // Flag value 2 asks for texts of the caller's own: the name has a different address but equal
    // content, and both name and comment must be freed here.
    ASSERT_EQ(dos->ExaminePathForPlugin(a.c_str(), 2, &copied), 1);
    EXPECT_NE(copied.name, second.name);
    EXPECT_EQ(std::string(copied.name), firstname);
    const auto *sys = static_cast<const sysbaseinfo *>(PluginApiTable.subtables[QVP_SYSBASE]);
    sys->FreePluginMemory(copied.name);  // ASan reports a copy that is not the plug-in's to free
    sys->FreePluginMemory(copied.comment);

    EXPECT_EQ(dos->ExaminePathForPlugin(testfiles::TempPath("missing.txt").c_str(), 0, &copied), 0);
}

TEST_F(HostDosTable, SavedDataTempFilesAndMemoryNames) {
    const char data[] = "0123456789";
    // On /dev/full the open succeeds and the writing fails, while a missing folder already fails
    // at the open; the two cases have separate error codes.
    EXPECT_EQ(dos->SaveFileData("/dev/full", data, 0, 10, 1), ERR_WRITE);
    EXPECT_EQ(dos->SaveFileData("/no/such/folder/file", data, 0, 10, 1), ERR_WRITEFILE);
    const std::string refused = testfiles::TempPath("refused.bin");
    for (uint32_t flags : {0u, 1u}) {
        // First a negative length, then a negative offset: either is refused, whichever flag is
        // given.
        EXPECT_EQ(dos->SaveFileData(refused.c_str(), data, 0, -1, flags), ERR_WRONGUSAGE) << flags;
        EXPECT_EQ(dos->SaveFileData(refused.c_str(), data, -1, 2, flags), ERR_WRONGUSAGE) << flags;
    }
    const std::string saved = testfiles::TempPath("saved.bin");
    for (uint32_t flags : {0u, 1u}) {
        // Offset 2 and length 5 pick "23456" from the digits. The second pass writes over the
        // first one's file, so appended output would show as ten characters.
        ASSERT_EQ(dos->SaveFileData(saved.c_str(), data, 2, 5, flags), 0) << flags;
        EXPECT_EQ(testfiles::ReadFileString(saved), "23456") << flags;
    }

    char name[1024];
    ASSERT_EQ(dos->CreateTempFileName(name), 1);
    struct stat st;
    // The call creates the file as well as naming it, so stat finds it, empty and open to its
    // owner alone.
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(dos->DeletePath(name), 1);

    char memory[64];
    // One data pointer and the text after the pointers are needed: both sets two pointers and bare
    // lacks the text, so each gives 0. In direct, offset 3 and length 4 select "3456"; file uses
    // the second pointer instead and yields "01".
    const pluginmemoryfile both{data, data, "txt", 0, 4}, bare{data, nullptr, nullptr, 0, 4},
        direct{data, nullptr, "txt", 3, 4}, file{nullptr, data, "bin", 0, 2};
    EXPECT_EQ(dos->MakeMemoryFile(memory, sizeof memory, &both), 0);
    EXPECT_EQ(dos->MakeMemoryFile(memory, sizeof memory, &bare), 0);
    ASSERT_EQ(dos->MakeMemoryFile(memory, sizeof memory, &direct), 1);
    EXPECT_EQ(ReadAll(dos->OpenFileForPlugin(memory, 0)), "3456");
    ASSERT_EQ(dos->MakeMemoryFile(memory, sizeof memory, &file), 1);
    EXPECT_EQ(ReadAll(dos->OpenFileForPlugin(memory, 0)), "01");
}

TEST_F(HostDosTable, DirectoriesListTheirEntries) {
    char folder[1024];
    ASSERT_EQ(dos->CreateTempFileName(folder), 1);
    // The temporary name comes with a file, which has to go before a directory can take its place.
    dos->DeletePath(folder);
    ASSERT_EQ(dos->CreateDir(folder), 0);
    // Room for a folder name of up to 1023 characters, the 10 of "/entry.txt" and the NUL, 1034 in
    // all.
    char file[1100];
    std::snprintf(file, sizeof file, "%s/entry.txt", folder);
    testfiles::WriteFile(file, {'a', 'b'});
    dirstreaminfo *dir = dos->OpenDirForPlugin(folder, 0);
    ASSERT_NE(dir, nullptr);
    plugindirentry entry{};
    // This describes the opened directory itself, hence isdir is 1; its entries come from the
    // keyed calls below.
    EXPECT_EQ(dos->ExamineDirForPlugin(dir, &entry), 1);
    EXPECT_EQ(entry.isdir, 1);
    const int32_t key = dos->ObtainDirKey(dir);
    ASSERT_GE(key, 0);
    ASSERT_EQ(dos->NextDirEntryForPlugin(dir, key, &entry), 1);
    EXPECT_STREQ(entry.name, "entry.txt");
    EXPECT_EQ(entry.size, 2);
    EXPECT_EQ(entry.isdir, 0);
    // The one file was the whole listing, so "." and ".." are not reported as entries.
    EXPECT_EQ(dos->NextDirEntryForPlugin(dir, key, &entry), 0);
    dos->ReleaseDirKey(dir, key);
    dos->CloseDirStream(dir);
    // The file goes first, so that the folder is empty when its turn comes.
    EXPECT_EQ(dos->DeletePath(file), 1);
    EXPECT_EQ(dos->DeletePath(folder), 1);
}

// A plug-in is written from the header: what it says beside a slot about the slot's result is what the slot
// returns, success and failure alike.
TEST_F(HostDosTable, TheHeaderSaysWhatTheSlotsReturn) {
    const std::string header = testfiles::ReadFileString(QV_SOURCE_DIR "/sdk/qvplugin.h");
    // The comment that follows the slot's declaration on its last line.
    auto said = [&](const std::string &slot) -> std::string {
        // The "(*" and ")(" around the name make the match exact, so a slot whose name merely
        // contains this one is not found.
        const size_t at = header.find("(*" + slot + ")(");
        if (at == std::string::npos) return "no such slot";
        // Searching from the semicolon copes with declarations that span several lines.
        const size_t end = header.find(';', at), line = header.find('\n', end),
                     open = header.find("/* ", end);
        // A comment opening beyond the line's end belongs to something else; npos, for no comment
        // at all, also compares greater than a found line end.
        if (open > line) return "";
        return header.substr(open + 3, header.find(" */", open) - open - 3);
    };
    const auto *unicode = static_cast<const unicodebaseinfo *>(PluginApiTable.subtables[QVP_UNICODEBASE]);
    char folder[1024], encoded[5];
    // Called ahead of the table so that the name is free again for the CreateDir row.
    const int64_t made = dos->CreateTempFileName(folder);
    dos->DeletePath(folder);
    const std::string moved = std::string(folder) + ".moved";
    // The rows depend on their order: CreateDir makes the folder that RenamePath moves, and
    // DeletePath removes the moved one. Each repeated call fails because the first one succeeded.
    struct row {
        const char *slot, *says;
        std::vector<int64_t> returned, expected;
    } rows[] = {
        // A list's elements are evaluated in order: each slot's success comes before its failure.
        {"CreateTempFileName", "1024 bytes; 1, or 0 with an empty buffer", {made}, {1}},
        {"CreateDir",
         "0 on success, else 1084",
         {dos->CreateDir(folder), dos->CreateDir(folder)},
         {0, ERR_CREATEDIR}},
        {"RenamePath",
         "1 on success, else 0",
         {dos->RenamePath(folder, moved.c_str()), dos->RenamePath(folder, moved.c_str())},
         {1, 0}},
        {"DeletePath",
         "1 on success, else 0",
         {dos->DeletePath(moved.c_str()), dos->DeletePath(moved.c_str())},
         {1, 0}},
        {"UTF8LengthForPlugin",
         "-1: not valid UTF-8",
         {unicode->UTF8LengthForPlugin("\xc3\xa9!"), unicode->UTF8LengthForPlugin("\xff")},
         {2, -1}},
        {"EncodeUTF8Char",
         "1-4 bytes, a NUL; the count (0: no code point)",
         {unicode->EncodeUTF8Char(encoded, 0xE9), unicode->EncodeUTF8Char(encoded, 0x110000)},
         {2, 0}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(said(r.slot), r.says) << r.slot;
        EXPECT_EQ(r.returned, r.expected) << r.slot;
    }
    // The last encoding call was for 0x110000, one past the highest code point, so its NUL must
    // have replaced the first byte left by 0xE9.
    EXPECT_EQ(encoded[0], 0) << "a NUL even for no character";
}

}  // namespace
}  // namespace qv

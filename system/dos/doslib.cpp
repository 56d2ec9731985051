// The dos library's start and shut-down, its command table and its constant table.
#include "system/dos/doslib.h"

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "system/dos/copycommands.h"
#include "system/dos/dirobjects.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/memblock/memblock.h"

namespace qv {

namespace {

// In the library's table order; rows without a function belong to commands not built yet.
constexpr commandinfo DosCommands[] = {
    {"OpenFile", DosOpenFile},
    {"Eof", DosEof},
    {"ReadChr", DosReadChr},
    {"ReadLine", DosReadLine},
    {"ReadString", DosReadString},
    {"Seek", DosSeek},
    {"WriteChr", DosWriteChr},
    {"WriteLine", DosWriteLine},
    {"WriteString", DosWriteString},
    {"Exists", DosExists},
    {"FileSize", DosFileSize},
    {"PathPart", DosPathPart},
    {"FilePart", DosFilePart},
    {"MakeDirectory", DosMakeDirectory},
    {"GetVolumeInfo", DosGetVolumeInfo},
    {"DeleteFile", DosDeleteFile},
    {"Execute", DosExecute},
    {"Run", DosRun},
    {"ChangeDirectory", DosChangeDirectory},
    {"GetVolumeName", DosGetVolumeName},
    {"CloseFile", DosCloseFile},
    {"ReadDirectory", DosReadDirectory},
    {"FullPath", DosFullPath},
    {"CopyFile", DosCopyFile},
    {"Rename", DosRename},
    {"IsDirectory", DosIsDirectory},
    {"CRC32", DosCRC32},
    {"WriteShort", DosWriteShort},
    {"WriteInt", DosWriteInt},
    {"WriteFloat", DosWriteFloat},
    {"ReadShort", DosReadShort},
    {"ReadInt", DosReadInt},
    {"ReadFloat", DosReadFloat},
    {"FilePos", DosFilePos},
    {"MatchPattern", DosMatchPattern},
    {"FlushFile", DosFlushFile},
    {"SetIOMode", DosSetIOMode},
    {"GetFileAttributes", DosGetFileAttributes},
    {"SetFileAttributes", DosSetFileAttributes},
    {"GetTempFileName", DosGetTempFileName},
    {"FileLength", DosFileLength},
    {"CompressFile", DosCompressFile},
    {"DecompressFile", DosDecompressFile},
    {"OpenDirectory", DosOpenDirectory},
    {"CloseDirectory", DosCloseDirectory},
    {"NextDirectoryEntry", DosNextDirectoryEntry},
    {"WriteFunction", DosWriteFunction},
    {"ReadFunction", DosReadFunction},
    {"DefineVirtualFile", DosDefineVirtualFile},
    {"ReadTable", DosReadTable},
    {"WriteTable", DosWriteTable},
    {"GetCurrentDirectory", DosGetCurrentDirectory},
    {"ApplyPatch", DosApplyPatch},
    {"DefineVirtualFileFromString", DosDefineVirtualFileFromString},
    {"UndefineVirtualStringFile", DosUndefineVirtualStringFile},
    {"FileToString", DosFileToString},
    {"StringToFile", DosStringToFile},
    {"GetEnv", DosGetEnv},
    {"SetEnv", DosSetEnv},
    {"UnsetEnv", DosUnsetEnv},
    {"MD5", DosMD5},
    {"FileLines", DosFileLines},
    {"FileAttributes", DosFileAttributes},
    {"GetAsset", DosGetAsset},
    {"ReadByte", DosReadByte},
    {"WriteByte", DosWriteByte},
    {"ReadBytes", DosReadBytes},
    {"WriteBytes", DosWriteBytes},
    {"DirectoryItems", DosDirectoryItems},
    {"MoveFile", DosMoveFile},
    {"UseCarriageReturn", DosUseCarriageReturn},
    {"HaveVolume", DosHaveVolume},
    {"GetDirectoryEntry", DosGetDirectoryEntry},
    {"RewindDirectory", DosRewindDirectory},
    {"CountDirectoryEntries", DosCountDirectoryEntries},
    {"MonitorDirectory", DosMonitorDirectory},
    {nullptr, nullptr},
};
// 76 commands and the row of nulls that ends the table. A new command needs its row above that
// last one and this number raised with it, so a row dropped or doubled by accident stops the
// build.
static_assert(sizeof DosCommands / sizeof DosCommands[0] == 77);

// Some values repeat numbers used elsewhere and must change together with them: the COUNT values
// equal the enum that CountDirectoryEntries tests, and the DOSTYPE values equal the type that
// PushTreeEntryTable stores, 0 for a file and 1 for a directory. Each FILEATTR value is a single
// bit of its own, so scripts can combine them: read 1, write 2, delete 4 and execute 8 for the
// user make 15, the flags of a directory entry in current-date form.
constexpr constantinfo DosConstants[] = {
    {"FREESPACE", nullptr, 1},
    {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},
    {"MODE_READWRITE", nullptr, MODE_READWRITE},
    {"MODE_WRITE", nullptr, MODE_WRITE},
    {"MODE_READ", nullptr, MODE_READ},
    {"COPYFILE_STATUS", nullptr, 0},
    {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},
    {"MOVEFILE_UNPROTECT", nullptr, 0},
    {"MOVEFILE_COPY", nullptr, 1},
    {"MOVEFILE_DELETE", nullptr, 2},
    {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1},
    {"IO_BUFFERED", nullptr, IO_BUFFERED},
    {"IO_UNBUFFERED", nullptr, IO_UNBUFFERED},
    {"FILEATTR_NORMAL", nullptr, 65536},
    {"FILEATTR_READ_USR", nullptr, 1},
    {"FILEATTR_WRITE_USR", nullptr, 2},
    {"FILEATTR_DELETE_USR", nullptr, 4},
    {"FILEATTR_EXECUTE_USR", nullptr, 8},
    {"FILEATTR_READ_GRP", nullptr, 512},
    {"FILEATTR_WRITE_GRP", nullptr, 1024},
    {"FILEATTR_EXECUTE_GRP", nullptr, 2048},
    {"FILEATTR_READ_OTH", nullptr, 4096},
    {"FILEATTR_WRITE_OTH", nullptr, 8192},
    {"FILEATTR_EXECUTE_OTH", nullptr, 16384},
    {"FILEATTR_PURE", nullptr, 16},
    {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},
    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},
    {"FILEATTR_READONLY", nullptr, 32768},
    {"DOSTYPE_FILE", nullptr, 0},
    {"DOSTYPE_DIRECTORY", nullptr, 1},
    {"SEEK_BEGINNING", nullptr, 1},
    {"SEEK_CURRENT", nullptr, 0},
    {"SEEK_END", nullptr, 2},
    {"COUNTFILES", nullptr, 0},
    {"COUNTDIRECTORIES", nullptr, 1},
    {"COUNTBOTH", nullptr, 2},
    {nullptr, nullptr, 0},
};
// 41 constants and the closing null row.
static_assert(sizeof DosConstants / sizeof DosConstants[0] == 42);

// A metatable whose __index is itself, with gc as __gc when given.
void MakeMetatable(vmstateinfo *vm, const char *name, commandfunc gc) {
    CreateMetatable(vm, name);
    PushString(vm, "__index");
    // The key lies on top here, so the metatable is at -2. Its copy becomes the value, which moves
    // the table itself to -3 for the raw store.
    PushStackValue(vm, -2);
    SetTableValueRaw(vm, -3);
    if (gc) {
        PushString(vm, "__gc");
        // The finalizer also meets userdata whose loop ran to its end. For "DIR*" that does no
        // harm: CloseItems clears the state after closing, and returns at once when the stream is
        // NULL.
        PushNativeFinalizer(vm, gc);
        SetTableValueRaw(vm, -3);
    }
    // Drops the metatable, so the stack is as high as before the call. Later code fetches the
    // table by its registered name.
    SetStackTop(vm, -2);
}

// The memblock library's ReadMem and WriteMem work on the files opened here.
int FindMemBlockFile(const qvidinfo *id, memblockfileinfo *out) {
    filehandleinfo *file;
    // On an unknown id the error goes back unchanged and *out is not written.
    int code = FindFileHandle(id, &file);
    if (code != 0) return code;
    out->stream = file->stream;
    out->mode = file->mode;
    // Read at every lookup and not kept with the file, so a change of IOMode also counts for files
    // that are already open.
    out->unbuffered = IOMode == IO_UNBUFFERED;
    return 0;
}

}  // namespace

// Returns 0 or the error of the step that failed; the steps after that one do not run.
int InitDosLibrary(vmstateinfo *vm) {
    // Both metatables must exist before a script can start a loop: DosDirectoryItems fetches
    // "DIR*" by name to attach it to its new userdata.
    MakeMetatable(vm, "FILE*", DosCloseFileLines);
    MakeMetatable(vm, "DIR*", DosCloseDirectoryItems);
    RegisterCommands(vm, nullptr, DosCommands, 0);
    if (RegisterCommandTable(DosCommands, "dos") != 0) return ERR_MEM;
    // The array is a template argument, so it has to stay constexpr with static storage.
    RegisterBuiltinConstants(vm, PackedConstants<DosConstants>);
    if (RegisterObjectList(reinterpret_cast<void **>(&FileHandleList)) != 0) return ERR_MEM;
    // The address of the list head is registered, not its present value, so directories appended
    // later are reached without registering again.
    if (RegisterObjectList(reinterpret_cast<void **>(&DirHandleList)) != 0) return ERR_MEM;
    SetMemBlockFileLookup(FindMemBlockFile);
    StartVirtualStringFiles(vm);
    // The last step's result is the result of the whole start.
    return AddDosAttributeAnswers();
}

// Needs a live interpreter, since closing a directory releases its registry reference through vm.
void FreeDosLibrary(vmstateinfo *vm) {
    // The lookup goes first, so that the memblock library cannot ask for a file while the objects
    // are being freed.
    SetMemBlockFileLookup(nullptr);
    RemoveDosAttributeAnswers();
    FreeDosObjects(vm);
    // Closes from the head, in order of opening. If directory 1 owns a linked tree and directory 2
    // lists a level of it, closing 1 passes the tree to 2, and closing 2 frees it, once.
    FreeDirHandles(vm);
    FreeVirtualStringFiles(vm);
    FreeRunWaiters(vm);
    FreeExtractedPrograms();
}

}  // namespace qv

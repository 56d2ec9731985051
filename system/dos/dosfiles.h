// The dos library's command handlers, grouped by theme in the files named below; the command table in
// doslib.cpp lists them.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// filecommands.cpp: open files, their transfers, whole files and the transfer switches.
int DosOpenFile(vmstateinfo *vm);
int DosCloseFile(vmstateinfo *vm);
int DosEof(vmstateinfo *vm);
int DosFilePos(vmstateinfo *vm);
int DosFileLength(vmstateinfo *vm);
int DosSeek(vmstateinfo *vm);
int DosFlushFile(vmstateinfo *vm);
int DosSetIOMode(vmstateinfo *vm);
int DosUseCarriageReturn(vmstateinfo *vm);
int DosReadByte(vmstateinfo *vm);
int DosReadChr(vmstateinfo *vm);
int DosReadLine(vmstateinfo *vm);
int DosReadString(vmstateinfo *vm);
int DosReadBytes(vmstateinfo *vm);
int DosWriteByte(vmstateinfo *vm);
int DosWriteChr(vmstateinfo *vm);
int DosWriteLine(vmstateinfo *vm);
int DosWriteString(vmstateinfo *vm);
int DosWriteBytes(vmstateinfo *vm);
int DosReadShort(vmstateinfo *vm);
int DosReadInt(vmstateinfo *vm);
int DosReadFloat(vmstateinfo *vm);
int DosWriteShort(vmstateinfo *vm);
int DosWriteInt(vmstateinfo *vm);
int DosWriteFloat(vmstateinfo *vm);
int DosFileAttributes(vmstateinfo *vm);
int DosFileLines(vmstateinfo *vm);
int DosFileToString(vmstateinfo *vm);
int DosStringToFile(vmstateinfo *vm);
// The __gc of "FILE*" userdata: closes a stream that an abandoned FileLines loop left open.
int DosCloseFileLines(vmstateinfo *vm);

// objectattributes.cpp: GetAttribute's answers for open files and directories, added (anew) at the start,
// removed at shut-down. 0 or ERR_WRONGUSAGE.
int AddDosAttributeAnswers();
void RemoveDosAttributeAnswers();

// serialcommands.cpp: tables and functions in files.
int DosWriteTable(vmstateinfo *vm);
int DosReadTable(vmstateinfo *vm);
int DosWriteFunction(vmstateinfo *vm);
int DosReadFunction(vmstateinfo *vm);

// checksumcommands.cpp: checksums of whole files.
int DosCRC32(vmstateinfo *vm);
int DosMD5(vmstateinfo *vm);

// packcommands.cpp: packed files.
int DosCompressFile(vmstateinfo *vm);
int DosDecompressFile(vmstateinfo *vm);

// virtualcommands.cpp: virtual files.
int DosDefineVirtualFile(vmstateinfo *vm);
int DosDefineVirtualFileFromString(vmstateinfo *vm);
int DosUndefineVirtualStringFile(vmstateinfo *vm);
// Start: ":::chunkS" names resolve to the library's live virtual string files. Shut-down: frees them all.
void StartVirtualStringFiles(vmstateinfo *vm);
void FreeVirtualStringFiles(vmstateinfo *vm);

// patchcommands.cpp: byte-wise patches.
int DosApplyPatch(vmstateinfo *vm);

// programcommands.cpp: child programs.
int DosExecute(vmstateinfo *vm);
int DosRun(vmstateinfo *vm);
// Shut-down: stops and frees every waiter of Run.
void FreeRunWaiters(vmstateinfo *vm);
// Shut-down: forgets the extracted programs (their files go with the library's temporary files).
void FreeExtractedPrograms();

// envcommands.cpp: environment variables and assets.
int DosGetEnv(vmstateinfo *vm);
int DosSetEnv(vmstateinfo *vm);
int DosUnsetEnv(vmstateinfo *vm);
int DosGetAsset(vmstateinfo *vm);

// pathcommands.cpp: paths, directories, volumes, renaming, temporary files and wildcard patterns.
int DosExists(vmstateinfo *vm);
int DosHaveVolume(vmstateinfo *vm);
int DosFileSize(vmstateinfo *vm);
int DosIsDirectory(vmstateinfo *vm);
int DosPathPart(vmstateinfo *vm);
int DosFilePart(vmstateinfo *vm);
int DosFullPath(vmstateinfo *vm);
int DosMakeDirectory(vmstateinfo *vm);
int DosChangeDirectory(vmstateinfo *vm);
int DosGetCurrentDirectory(vmstateinfo *vm);
int DosGetVolumeInfo(vmstateinfo *vm);
int DosGetVolumeName(vmstateinfo *vm);
int DosRename(vmstateinfo *vm);
int DosGetTempFileName(vmstateinfo *vm);
int DosMatchPattern(vmstateinfo *vm);

// attributecommands.cpp: attribute tables of named files and directories.
int DosGetFileAttributes(vmstateinfo *vm);
int DosSetFileAttributes(vmstateinfo *vm);

}  // namespace qv

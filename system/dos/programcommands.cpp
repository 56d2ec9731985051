// The dos library's child programs: Execute and Run, with programs linked into the applet extracted once
// to an executable temporary file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "system/os/chunkname.h"
#include "system/os/programs.h"
#include "system/os/tempfile.h"
#include "system/streams/linkedfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t EXTRACT_BLOCK = 16384;
constexpr size_t PROGRAMPATH_SIZE = 4096;
constexpr size_t EXTENSION_SIZE = 256;

// A linked program already extracted: its ":::chunk" name and the temporary file, stored behind it.
struct extractedinfo {
    extractedinfo *next;
    char *chunk;
    char *path;
};
extractedinfo *ExtractedPrograms = nullptr;

// The programs that Run started with a completion event, in order of starting.
runwaiterinfo *RunWaiterList = nullptr;
// Installed by the event library: whether a "runfinished" handler is set, and the input reset.
runhandlerqueryfunc RunFinishedQuery = nullptr;
inputresetfunc RunInputReset = nullptr;

void ReleaseRunWaiter(vmstateinfo *vm, runwaiterinfo *waiter) {
    StopRunWaiter(waiter);
    ReleaseReference(vm, VM_REGISTRY_INDEX, waiter->userref);
    FreeMemory(waiter);
}

// Run with a completion event: the program starts on a waiter thread. 0, ERR_MEM or ERR_THREAD.
int StartWaitedProgram(vmstateinfo *vm, const char *program, const char *args) {
    int userref = -1;
    if (GetStackTop(vm) == 3) {
        PushStackValue(vm, 3);
        userref = CreateReference(vm, VM_REGISTRY_INDEX);
    }
    runwaiterinfo *waiter = NewRunWaiter(program, args, userref);
    if (!waiter) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, userref);
        return ERR_MEM;
    }
    if (StartRunWaiter(waiter) != 0) {
        ReleaseRunWaiter(vm, waiter);
        return ERR_THREAD;
    }
    runwaiterinfo **link = &RunWaiterList;
    while (*link)
        link = &(*link)->next;
    *link = waiter;
    return 0;
}

// Copies the linked file into the new file path. 0 or an error code.
int CopyLinkedFile(const char *chunk, const char *path) {
    streaminfo *in = OpenFileStream(chunk, STREAM_READ | STREAM_ADAPTERS, nullptr);
    if (!in) {
        SetErrorString(chunk);
        return ERR_READFILE;
    }
    streaminfo *out = OpenFileStream(path, STREAM_WRITE, nullptr);
    if (!out) {
        CloseFileStream(in);
        SetErrorString(path);
        return ERR_WRITEFILE;
    }
    int code = 0;
    auto *block = static_cast<uint8_t *>(AllocateMemory(EXTRACT_BLOCK, 0));
    if (!block) code = ERR_MEM;
    while (code == 0) {
        uint32_t got = ReadStreamBytes(in, block, EXTRACT_BLOCK);
        if (got > 0 && WriteStreamBytes(out, block, got) != got) code = ERR_WRITE;
        if (got < EXTRACT_BLOCK) break;
    }
    FreeMemory(block);
    CloseFileStream(in);
    CloseFileStream(out);
    // 0600 could not be run; nobody else needs it.
    if (code == 0 && chmod(path, 0700) != 0) code = ERR_WRITEFILE;
    return code;
}

// The temporary file that holds the linked program chunk, extracted on first use. 0 or an error code.
int ExtractLinkedProgram(const char *chunk, char *path, size_t size) {
    for (extractedinfo *e = ExtractedPrograms; e; e = e->next) {
        if (std::strcmp(e->chunk, chunk) == 0) {
            if (std::strlen(e->path) >= size) return ERR_MEM;
            std::strcpy(path, e->path);
            return 0;
        }
    }
    char extension[EXTENSION_SIZE];
    if (!ParseChunkFileName(chunk, nullptr, nullptr, nullptr, 0, nullptr, 0, extension, sizeof extension,
                            nullptr))
        return ERR_MEM;
    if (!CreateTempFileWithSuffix(path, size, extension)) return ERR_WRITEFILE;
    if (AddDosTempFile(path) != 0) {
        std::remove(path);
        return ERR_MEM;
    }
    if (int code = CopyLinkedFile(chunk, path)) return code;
    size_t chunklength = std::strlen(chunk), pathlength = std::strlen(path);
    auto *e =
        static_cast<extractedinfo *>(AllocateMemory(sizeof(extractedinfo) + chunklength + pathlength + 2, 1));
    if (!e) return ERR_MEM;
    e->chunk = reinterpret_cast<char *>(e + 1);
    e->path = e->chunk + chunklength + 1;
    std::memcpy(e->chunk, chunk, chunklength + 1);
    std::memcpy(e->path, path, pathlength + 1);
    e->next = ExtractedPrograms;
    ExtractedPrograms = e;
    return 0;
}

// Execute (async 0) and Run: the program is the first word or the quoted text, the rest its arguments.
int RunCommandLine(vmstateinfo *vm, int async) {
    CheckArgs(vm, 1, async ? 3 : 2, 0, 0);
    const char *line = CheckStringArg(vm, 1, nullptr);
    int32_t reset = GetOptionalIntegerArg(vm, 2, 1);
    if (line[0] == '\0') return ERR_WRONGUSAGE;
    std::string program;
    const char *rest;
    if (line[0] == '"') {
        const char *close = std::strchr(line + 1, '"');
        if (!close) return ERR_WRONGUSAGE;
        program.assign(line + 1, close);
        rest = close + 1;
    } else {
        rest = line + std::strcspn(line, " \t");
        program.assign(line, rest);
    }
    rest += std::strspn(rest, " \t");
    const char *args = rest[0] ? rest : nullptr;
    // The resolver's buffer is static: keep a copy.
    std::string resolved = ResolveLinkedFile(program.c_str(), 0, nullptr);
    char extracted[PROGRAMPATH_SIZE];
    if (IsChunkFileName(resolved.c_str())) {
        if (int code = ExtractLinkedProgram(resolved.c_str(), extracted, sizeof extracted)) return code;
        resolved = extracted;
    }
    int code;
    if (async && RunFinishedQuery && RunFinishedQuery(vm))
        code = StartWaitedProgram(vm, resolved.c_str(), args);
    else if (async)
        code = RunProgram(resolved.c_str(), args, 1);
    else {
        // Execute waits for the program as Wait waits: a quit request or a terminal signal ends the wait.
        programwaitinfo wait = {
            [](void *context) { return PollScriptEvents(static_cast<vmstateinfo *>(context)); }, vm};
        code = RunProgram(resolved.c_str(), args, 0, &wait);
    }
    if (reset && RunInputReset) RunInputReset(vm);
    return code;
}

}  // namespace

int DosExecute(vmstateinfo *vm) {
    return RunCommandLine(vm, 0);
}

int DosRun(vmstateinfo *vm) {
    return RunCommandLine(vm, 1);
}

void SetRunFinishedQuery(runhandlerqueryfunc query) {
    RunFinishedQuery = query;
}

void SetRunInputReset(inputresetfunc reset) {
    RunInputReset = reset;
}

void FreeRunWaiter(vmstateinfo *vm, runwaiterinfo *waiter) {
    for (runwaiterinfo **link = &RunWaiterList; *link; link = &(*link)->next) {
        if (*link == waiter) {
            *link = waiter->next;
            ReleaseRunWaiter(vm, waiter);
            return;
        }
    }
}

void FreeRunWaiters(vmstateinfo *vm) {
    while (RunWaiterList) {
        runwaiterinfo *waiter = RunWaiterList;
        RunWaiterList = waiter->next;
        ReleaseRunWaiter(vm, waiter);
    }
}

void FreeExtractedPrograms() {
    // The files themselves are among the library's temporary files.
    while (ExtractedPrograms) {
        extractedinfo *e = ExtractedPrograms;
        ExtractedPrograms = e->next;
        FreeMemory(e);
    }
}

}  // namespace qv

// The dos library's CopyFile, MoveFile and DeleteFile: their arguments, their script callbacks and the
// checks on the paths they are given before the walks of treewalk.cpp do the work.
#include "system/dos/copycommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/dirpath.h"
#include "system/dos/treewalk.h"
#include "system/os/chunkname.h"
#include "system/os/dirstream.h"
#include "system/os/fileinfo.h"
#include "system/os/osservices.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// The paths the script gives are held in buffers of this size.
constexpr size_t ARGPATH_SIZE = 1024;

int SameDevice(const struct stat *source, const struct stat *destfolder) {
    return source->st_dev == destfolder->st_dev;
}

samedevicefunc MoveDeviceTest = SameDevice;

// Where a command's callback and userdata lie on the stack; 0 for none.
struct callbackinfo {
    vmstateinfo *vm;
    int callback;
    int userdata;
};

// The "action" of each message, for copies and deletions and for moves.
constexpr int ACTIONS[][2] = {
    {1, 1},  // overwrite: COPYFILE_OVERWRITE, MOVEFILE_COPY
    {2, 2},  // unprotectcopy: COPYFILE_UNPROTECT, MOVEFILE_DELETE
    {0, 1},  // copystatus: COPYFILE_STATUS, MOVEFILE_COPY
    {1, 0},  // unprotectdelete: DELETEFILE_UNPROTECT, MOVEFILE_UNPROTECT
    {0, 2},  // deletestatus: DELETEFILE_STATUS, MOVEFILE_DELETE
};

int SendMessage(treejobinfo *job, const treemessageinfo *message, double *answer) {
    const auto *c = static_cast<const callbackinfo *>(job->context);
    vmstateinfo *vm = c->vm;
    PushStackValue(vm, c->callback);
    PushNewTable(vm);
    SetTableFieldInt(vm, "action", ACTIONS[static_cast<int>(message->kind)][job->move ? 1 : 0]);
    if (message->source) SetTableFieldString(vm, "source", message->source);
    if (message->destination) SetTableFieldString(vm, "destination", message->destination);
    if (message->file) SetTableFieldString(vm, "file", message->file);
    if (message->kind == treemessage::copystatus) {
        SetTableFieldNumber(vm, "copied", static_cast<double>(message->copied));
        SetTableFieldNumber(vm, "filesize", static_cast<double>(message->filesize));
    }
    if (c->userdata) {
        PushString(vm, "userdata");
        PushStackValue(vm, c->userdata);
        SetTableValueRaw(vm, -3);
    }
    CallbackNesting++;
    int code = CallProtected(vm, 1, 1, 0);
    CallbackNesting--;
    if (code != 0) return code;
    int notnumber = 0;
    *answer = GetCallbackNumber(vm, -1, &notnumber);
    SetStackTop(vm, -2);
    if (notnumber) {
        if (message->kind == treemessage::copystatus) return ERR_NUMCALLBACK;
        *answer = 0;
    }
    return TerminatePending ? ERR_USERABORT : 0;
}

// Reads the callback at position n and the userdata after it into job; raises ERR_FUNCEXPECTED for a
// callback that is neither Nil nor a function.
void ReadCallback(vmstateinfo *vm, int n, callbackinfo *c, treejobinfo *job) {
    *c = {vm, 0, 0};
    *job = {};
    int top = GetStackTop(vm);
    if (top < n || GetValueType(vm, n) == VT_NIL) return;
    CheckFunctionArg(vm, n);
    c->callback = n;
    c->userdata = top > n ? n + 1 : 0;
    job->send = SendMessage;
    job->context = c;
}

// A stop asked for by the script is no error.
int Finish(int code) {
    return code == ERR_USERABORT ? 0 : code;
}

int CopyArgPath(char *buffer, const char *path) {
    if (std::strlen(path) >= ARGPATH_SIZE) return ERR_MEM;
    std::strcpy(buffer, path);
    return 0;
}

// Removes trailing separators; a path that was only separators (the root) or whose last part is "." or
// ".." is refused: deleting or moving never takes such a path for the directory it stands for.
int TrimEntryPath(char *path) {
    size_t length = std::strlen(path);
    while (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\'))
        path[--length] = '\0';
    const char *part = TreeFilePart(path);
    if (!part[0] || std::strcmp(part, ".") == 0 || std::strcmp(part, "..") == 0) return ERR_WRONGUSAGE;
    return 0;
}

// A trimmed path split into its folder, open as folderfd, and its last part in file-system form.
struct entryinfo {
    int folderfd = -1;  // a command may return before OpenEntry sets it
    char name[PATH_MAX];
    char full[TREEPATH_SIZE];  // the folder's full name joined with the last part, as the runtime shows it
    struct stat folderst;
    ~entryinfo() {
        if (folderfd >= 0) close(folderfd);
    }
};

// 0, ERR_LOCK2 when the folder cannot be opened, ERR_NAMETOOLONG.
int OpenEntry(const char *path, entryinfo *out) {
    const char *part = TreeFilePart(path);
    char folder[ARGPATH_SIZE], raw[PATH_MAX];
    size_t folderlength = static_cast<size_t>(part - path);
    // "/x" lies in "/"; a bare name in the current directory, which the script named by giving no folder.
    if (folderlength == 0) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, path, folderlength);
        folder[folderlength > 1 ? folderlength - 1 : 1] = '\0';
    }
    if (!PreparePath(part, out->name, sizeof out->name, 1) || !PreparePath(folder, raw, sizeof raw, 1) ||
        !GetFullPath(folder, out->full, sizeof out->full) || JoinTreePath(out->full, part) < 0)
        return ERR_NAMETOOLONG;
    out->folderfd = open(raw, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out->folderfd < 0 || fstat(out->folderfd, &out->folderst) != 0) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    return 0;
}

// Opens the directory a lock resolved, by its full name.
int OpenFullDirectory(const char *full, int *fd, struct stat *st) {
    char raw[PATH_MAX];
    *fd = PreparePath(full, raw, sizeof raw, 1) ? open(raw, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (*fd >= 0 && fstat(*fd, st) == 0) return 0;
    SetErrorString(full);
    return ERR_LOCK2;
}

// Pipes and devices are not read: a pipe could keep the command waiting for ever.
int IsSpecialFile(const char *path) {
    char raw[PATH_MAX];
    struct stat st;
    return PreparePath(path, raw, sizeof raw, 1) && stat(raw, &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

// CopyFile from step 3 on, with the arguments read and copied.
int CopyPaths(treejobinfo *job, char *source, const char *dest, const char *newname) {
    dirstreaminfo *probe = OpenDirStream(dest, DIRSTREAM_READ, nullptr);
    CloseDirStream(probe);
    if (!probe)
        if (int code = MakeDirectoryPath(dest)) return code;

    examineinfo info = {};
    char sourcefull[TREEPATH_SIZE] = "";
    int examined = 0;
    dirstreaminfo *sourcedir = OpenDirStream(source, DIRSTREAM_READ | DIRSTREAM_PLUGINS, nullptr);
    streaminfo *stream = nullptr;
    int code = 0;
    if (sourcedir) {
        code = ExamineDirStream(sourcedir, &info);
        examined = code == 0;
        if (code == 0 && !GetDirStreamName(sourcedir, sourcefull, sizeof sourcefull)) code = ERR_NAMETOOLONG;
        if (code == 0 && info.type == 1 && newname[0]) code = ERR_WRONGUSAGE;
    }
    if (code == 0 && !(sourcedir && info.type == 1)) {
        // Files are read by name through the adapters, which also serve files linked into the applet.
        if (!IsSpecialFile(source)) stream = OpenFileStream(source, STREAM_READ | STREAM_ADAPTERS, nullptr);
        if (!stream) {
            SetErrorString(source);
            code = ERR_READFILE;
        } else if (!sourcedir) {
            examined = ExamineFileStream(stream, &info);
            if (examined && info.name) AppendString(sourcefull, sizeof sourcefull, info.name);
        }
    }
    int isdir = sourcedir && info.type == 1;
    if (code == 0 && job->patterns && !isdir) code = ERR_NODIRPATTERN;

    char destfull[TREEPATH_SIZE];
    int destfd = -1, sourcefd = -1;
    struct stat destst, sourcest;
    if (code == 0) {
        dirstreaminfo *destdir = OpenDirStream(dest, DIRSTREAM_READ, nullptr);
        if (!destdir || !GetDirStreamName(destdir, destfull, sizeof destfull)) {
            SetErrorString(dest);
            code = ERR_LOCK2;
        }
        CloseDirStream(destdir);
    }
    if (code == 0) code = OpenFullDirectory(destfull, &destfd, &destst);
    if (code == 0 && isdir && !GetDirStreamAdapterName(sourcedir)) {
        code = OpenFullDirectory(sourcefull, &sourcefd, &sourcest);
        // A tree copied into itself would grow for ever.
        if (code == 0 && LiesWithin(destfd, &sourcest)) code = ERR_WRONGUSAGE;
    }
    if (code == 0 && isdir && sourcefd >= 0) {
        const treeguardinfo destguard = {destst.st_dev, destst.st_ino, nullptr};
        const treeguardinfo guard = {sourcest.st_dev, sourcest.st_ino, &destguard};
        code = CopyDirectory(job, &guard, sourcefd, sourcefull, &sourcest, destfd, destfull);
    } else if (code == 0 && isdir) {
        code = CopyAdapterDirectory(job, sourcedir, sourcefull, &info, destfd, destfull);
    } else if (code == 0) {
        char shown[ARGPATH_SIZE], raw[PATH_MAX];
        if (CopyArgPath(shown, newname[0] ? newname : GetDisplayFilePart(source)) != 0 ||
            !PreparePath(shown, raw, sizeof raw, 1))
            code = ERR_NAMETOOLONG;
        const copysourceinfo file = {stream, sourcefull, examined ? &info : nullptr, -1, nullptr};
        if (code == 0) code = CopyOneFile(job, &file, destfd, destfull, raw, shown);
    }
    if (sourcefd >= 0) close(sourcefd);
    if (destfd >= 0) close(destfd);
    if (stream) CloseFileStream(stream);
    CloseDirStream(sourcedir);
    return code;
}

// MoveFile from step 2 on, with both paths trimmed.
int MovePaths(treejobinfo *job, const char *source, const char *dest) {
    entryinfo from, to;
    int code = OpenEntry(dest, &to);
    if (code != 0) return code;
    struct stat st;
    if (fstatat(to.folderfd, to.name, &st, AT_SYMLINK_NOFOLLOW) == 0) return ERR_WRONGUSAGE;
    if (OpenEntry(source, &from) != 0 || fstatat(from.folderfd, from.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetErrorString(source);
        return ERR_READFILE;
    }
    int isdir = S_ISDIR(st.st_mode);
    if (isdir && IsVolumeRoot(source)) return ERR_WRONGUSAGE;
    // A directory moved into itself: a rename refuses it, and a copy would never end.
    if (isdir && LiesWithin(to.folderfd, &st)) return ERR_WRONGUSAGE;
    if (MoveDeviceTest(&st, &to.folderst)) {
        if (RenameNoReplace(from.folderfd, from.name, to.folderfd, to.name) == 0) return 0;
        if (errno == EEXIST) return ERR_WRONGUSAGE;
        // Two mounts of one file system share a device, but a rename cannot cross them either.
        if (errno != EXDEV) return ERR_MOVEFILE;
    }

    char destfolder[TREEPATH_SIZE];
    std::strcpy(destfolder, to.full);
    destfolder[TreeFilePart(destfolder) - destfolder] = '\0';
    const char *destshown = TreeFilePart(to.full);
    if (S_ISLNK(st.st_mode))
        return MoveLink(job, from.folderfd, from.name, from.full, to.folderfd, destfolder, to.name,
                        destshown);
    if (S_ISREG(st.st_mode)) {
        examineinfo info = {};
        FillExamineInfo(&st, &info);
        const copysourceinfo file = {nullptr, from.full, &info, from.folderfd, from.name};
        return CopyOneFile(job, &file, to.folderfd, destfolder, to.name, destshown);
    }
    if (!isdir) return ERR_MOVEFILE;
    int sourcefd = openat(from.folderfd, from.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sourcefd < 0) {
        SetErrorString(source);
        return ERR_READFILE;
    }
    int destfd = -1;
    if (mkdirat(to.folderfd, to.name, 0755) == 0)
        destfd = openat(to.folderfd, to.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (destfd < 0) {
        SetErrorString(dest);
        code = ERR_CREATEDIR;
    }
    const treeguardinfo guard = {st.st_dev, st.st_ino, nullptr};
    if (code == 0) code = CopyDirectory(job, &guard, sourcefd, from.full, &st, destfd, to.full);
    close(sourcefd);
    if (destfd >= 0) close(destfd);
    if (code != 0) return code;
    // The source stays when it still holds entries that were skipped.
    code = DeleteOneEntry(job, from.folderfd, from.name, from.full);
    return code == ERR_DELETEFILE ? 0 : code;
}

// DeleteFile from step 2 on, with the path trimmed.
int DeletePaths(treejobinfo *job, const char *path, int keep) {
    entryinfo entry;
    struct stat st;
    int code = OpenEntry(path, &entry);
    if (code == ERR_NAMETOOLONG) return code;
    // What cannot be reached is not there.
    if (code != 0 || fstatat(entry.folderfd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) {
        if (job->patterns) return ERR_NODIRPATTERN;
        return DeleteOneEntry(job, entry.folderfd, entry.name, entry.full);
    }
    if (IsVolumeRoot(path)) return ERR_WRONGUSAGE;
    return DeleteTree(job, entry.folderfd, entry.name, entry.full, keep);
}

}  // namespace

void SetMoveDeviceTest(samedevicefunc test) {
    MoveDeviceTest = test ? test : SameDevice;
}

int DosCopyFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 7, 0, 0);
    const char *source = GetFileNameArg(vm, 1, 0, nullptr);
    const char *dest = CheckStringArg(vm, 2, nullptr);
    const char *newname = GetOptionalStringArg(vm, 3, "", nullptr);
    callbackinfo callback;
    treejobinfo job;
    ReadCallback(vm, 4, &callback, &job);
    const char *patterns = GetOptionalStringArg(vm, 6, "", nullptr);
    job.dirpatterns = GetOptionalIntegerArg(vm, 7, 1);
    if (!source[0] && !dest[0]) return ERR_WRONGUSAGE;
    char sourcebuffer[ARGPATH_SIZE], destbuffer[ARGPATH_SIZE];
    if (CopyArgPath(sourcebuffer, source) != 0 || CopyArgPath(destbuffer, dest) != 0) return ERR_MEM;
    if (patterns[0]) {
        job.patterns = patterns;
        // "/" stays the root rather than turning into the current directory.
        size_t length = std::strlen(sourcebuffer);
        if (length > 1 && (sourcebuffer[length - 1] == '/' || sourcebuffer[length - 1] == '\\'))
            sourcebuffer[length - 1] = '\0';
    }
    return Finish(CopyPaths(&job, sourcebuffer, destbuffer, newname));
}

int DosMoveFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    const char *source = CheckStringArg(vm, 1, nullptr);
    const char *dest = CheckStringArg(vm, 2, nullptr);
    callbackinfo callback;
    treejobinfo job;
    ReadCallback(vm, 3, &callback, &job);
    job.move = 1;
    if (!source[0] || !dest[0]) return ERR_WRONGUSAGE;
    char sourcebuffer[ARGPATH_SIZE], destbuffer[ARGPATH_SIZE];
    if (CopyArgPath(sourcebuffer, source) != 0 || CopyArgPath(destbuffer, dest) != 0) return ERR_MEM;
    if (TrimEntryPath(sourcebuffer) != 0 || TrimEntryPath(destbuffer) != 0) return ERR_WRONGUSAGE;
    return Finish(MovePaths(&job, sourcebuffer, destbuffer));
}

int DosDeleteFile(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    callbackinfo callback;
    treejobinfo job;
    ReadCallback(vm, 2, &callback, &job);
    const char *patterns = GetOptionalStringArg(vm, 4, "", nullptr);
    job.dirpatterns = GetOptionalIntegerArg(vm, 5, 1);
    if (!path[0] || IsChunkFileName(path)) return ERR_WRONGUSAGE;
    char buffer[ARGPATH_SIZE];
    if (CopyArgPath(buffer, path) != 0) return ERR_MEM;
    size_t length = std::strlen(buffer);
    // A trailing separator, like a pattern list, keeps the directory itself.
    int keep = buffer[length - 1] == '/' || buffer[length - 1] == '\\';
    if (patterns[0]) {
        job.patterns = patterns;
        keep = 1;
    }
    if (TrimEntryPath(buffer) != 0) return ERR_WRONGUSAGE;
    return Finish(DeletePaths(&job, buffer, keep));
}

}  // namespace qv

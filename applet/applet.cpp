// The applet loader: finds the applet in its file, unpacks a packed container, and hands the sections to
// the section reader; the bytecode load with its label check; the applet version test.
#include "applet/applet.h"

#include <unistd.h>

#include <cstring>

#include "applet/declared.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/tempfiles.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/object.h"
#include "system/dos/packedfile.h"
#include "system/os/paths.h"
#include "system/os/tempfile.h"
#include "system/streams/linkedfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr char MAGIC_APPLET[4] = {'Q', 'V', 'A', 0};
constexpr char MAGIC_CONTAINER[4] = {'Q', 'V', 'Z', 0};

int SetErrorPath(int code, const char *path) {
    SetErrorString(path);
    return code;
}

bool EndsWithQva(const char *path) {
    size_t n = std::strlen(path);
    return n > 4 && CompareNoCase(path + n - 4, ".qva") == 0;
}

// Changes to the applet's folder and keeps the directory it leaves in AppletRun.startdir.
void EnterAppletFolder(const char *path) {
    char folder[1024] = {};
    AppendString(folder, sizeof folder, path);
    *FindFilePart(folder) = 0;
    if (!folder[0]) return;
    char *utf8 = ConvertPathToUTF8(folder, 0);
    char previous[1024];
    if (getcwd(previous, sizeof previous) && chdir(utf8 ? utf8 : folder) == 0) {
        if (UTF8Mode) {
            std::strcpy(AppletRun.startdir, previous);
        } else {
            ConvertToLatin1Buf(previous, AppletRun.startdir);
        }
    }
    FreeMemory(utf8);
}

// Reads the four bytes at the container offset when more than four bytes follow it.
int ReadMagic(streaminfo *stream, int64_t offset, char magic[4]) {
    std::memset(magic, 0, 4);
    int64_t size = GetStreamSize(stream);
    if (SeekFileStream(stream, offset, 1) < 0) return ERR_SEEKFILE;
    if (size - offset > 4 && ReadStreamBytes(stream, magic, 4) != 4) return ERR_READ;
    return 0;
}

// Unpacks the container at the stream's position into a remembered temporary file, which becomes the
// applet; the container's file and the end of its zlib stream are kept for the icons stored behind it.
int UnpackContainer(clargsinfo *clargs, streaminfo **stream, char magic[4]) {
    char temp[1024];
    if (!CreateTempFile(temp, sizeof temp)) return ERR_MEM;
    if (!RememberTempFile(temp)) {
        unlink(temp);
        return ERR_MEM;
    }
    int64_t consumed = 0;
    if (SeekFileStream(*stream, AppletRun.containeroffset, 1) < 0) return ERR_SEEKFILE;
    int error = DecompressPackedFile(MAGIC_CONTAINER, clargs->appletpath, *stream, 0, temp, nullptr, 0,
                                     nullptr, &consumed);
    if (error) return error;
    AppletRun.containerpath[0] = 0;
    AppendString(AppletRun.containerpath, sizeof AppletRun.containerpath, clargs->appletpath);
    AppletRun.containerend = AppletRun.containeroffset + consumed;
    CloseFileStream(*stream);
    clargs->appletpath[0] = 0;
    AppendString(clargs->appletpath, sizeof clargs->appletpath, temp);
    AppletRun.containeroffset = 0;
    *stream = OpenFileStream(temp, STREAM_READ, nullptr);
    if (!*stream) return SetErrorPath(ERR_READFILE, temp);
    return ReadMagic(*stream, 0, magic);
}

// An applet has no script file of its own; the error texts read this. Runs protected: storing may raise.
void MarkNoScript(vmstateinfo *vm, void *) {
    SetRegistryString(vm, "script", ":none:");
}

}  // namespace

int LoadApplet(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    char full[1024];
    if (!ResolveOSPath(clargs->appletpath, full, sizeof full, 0))
        return SetErrorPath(ERR_FILEEXIST, clargs->appletpath);
    std::strcpy(clargs->appletpath, full);
    if (!AppletRun.nochdir) EnterAppletFolder(clargs->appletpath);
    PrintProgress(GetMessageText(EndsWithQva(clargs->appletpath) ? MSG_LOADINGAPPLET : MSG_OPENINGSCRIPT),
                  clargs->appletpath, 1);

    streaminfo *stream = OpenFileStream(clargs->appletpath, STREAM_READ, nullptr);
    if (!stream) return SetErrorPath(ERR_READFILE, clargs->appletpath);
    AppletRun.containerpath[0] = 0;
    char magic[4];
    int error = ReadMagic(stream, AppletRun.containeroffset, magic);
    if (!error && std::memcmp(magic, MAGIC_CONTAINER, 4) == 0)
        error = UnpackContainer(clargs, &stream, magic);
    if (!error) {
        clargs->isapplet = std::memcmp(magic, MAGIC_APPLET, 4) == 0;
        if (!clargs->isapplet) error = SetErrorPath(ERR_NOAPPLET, GetDisplayFilePart(clargs->appletpath));
    }
    if (!error) {
        applet->headerloaded = 1;
        error = ReadAppletSections(vm, clargs, applet, stream, AppletRun.containeroffset, clargs->appletpath);
    }
    if (stream) CloseFileStream(stream);
    if (error) return error;
    PrintDone();
    SetLinkedFiles(applet->linkedfiles, AppletRun.containeroffset, clargs->appletpath);
    return RunProtected(vm, MarkNoScript, nullptr);
}

namespace {

struct bytecodereaderinfo {
    const uint8_t *bytes;
    size_t size;
};

// Hands over the whole buffer once.
const char *ReadWholeBuffer(vmstateinfo *, void *data, size_t *size) {
    auto *buffer = static_cast<bytecodereaderinfo *>(data);
    *size = buffer->size;
    buffer->size = 0;
    return reinterpret_cast<const char *>(buffer->bytes);
}

struct labelcheckinfo {
    int codecount;
    int bad;
};

// Every value of the registry's "labels" table must be an instruction index of the main function.
void CheckLabels(vmstateinfo *vm, void *data) {
    auto *check = static_cast<labelcheckinfo *>(data);
    PushString(vm, "labels");
    GetTableValueRaw(vm, VM_REGISTRY_INDEX);
    if (GetValueType(vm, -1) != VT_TABLE) return;
    PushNil(vm);
    while (GetNextTableEntry(vm, -2)) {
        double index = GetValueType(vm, -1) == VT_NUMBER ? GetNumberValue(vm, -1) : -1;
        if (!(index >= 0 && index < check->codecount) || index != static_cast<int>(index)) check->bad = 1;
        SetStackTop(vm, -2);
    }
}

}  // namespace

int LoadAppletBytecode(vmstateinfo *vm, appletinfo *applet, const char *name) {
    bytecodereaderinfo buffer = {applet->bytecode,
                                 applet->bytecode ? static_cast<size_t>(applet->bytecodesize) : 0};
    if (int error = LoadChunk(vm, ReadWholeBuffer, &buffer, name)) return error;
    const vmvalueinfo *value = vm->top - 1;
    labelcheckinfo check = {ScriptClosureOf(ClosureOf(value))->proto->codecount, 0};
    int top = GetStackTop(vm);
    int error = RunProtected(vm, CheckLabels, &check);
    SetStackTop(vm, top);
    if (!error && check.bad) error = ERR_BADBYTECODE;
    if (error) SetStackTop(vm, -2);
    return error;
}

void FreeAppletContents(appletinfo *applet) {
    SetLinkedFiles(nullptr, 0, nullptr);
    FreeMemory(applet->bytecode);
    applet->bytecode = nullptr;
    applet->bytecodesize = 0;
    FreeMemory(applet->source);
    applet->source = nullptr;
    applet->sourcesize = 0;
    FreeDeclaredObjectList(applet->objects);
    applet->objects = nullptr;
    FreeNodeList(applet->includes, 0);
    applet->includes = nullptr;
    FreeNodeList(applet->linkedfiles, 0);
    applet->linkedfiles = nullptr;
}

}  // namespace qv

/*
 * Keeps one linked list of plug-in files and takes each from a bare listing to a loaded,
 * registered and activated plug-in. A scan sorts the file names of a folder and either loads a
 * file or lists it without a handle, and a later forced load or an activation fills that same
 * node. Registration selects a library index inside the plug-in, reads its tables through the
 * entry points and enters them in the VM. Entry points that receive the VM run through
 * RunForeignVmCode, so an error raised in them comes back as a code. At shutdown
 * FreePluginLibraries has to run before FreePlugins, which closes the libraries and empties the
 * list.
 */
#include "plugins/manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/hooks.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/playerrun.h"
#include "kernel/registry.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "plugins/hosttables.h"
#include "system/os/dirlock.h"
#include "system/os/dirstream.h"
#include "system/streams/stream.h"

namespace qv {

// The list owns its nodes and, through them, the module handles; FreePlugins releases both. A node
// without a handle is only listed.
pluginnodeinfo *PluginList = nullptr;

namespace {

// The activation starts its progress output on a new line once per run.
bool ActivationLineStarted = false;

// The plug-in's own entry points, as the plug-in interface gives them.
using voidfunc = void *(*)();
using intfunc = int32_t (*)();
using setlibraryfunc = void (*)(int32_t index);
using vmfunc = int32_t (*)(vmstateinfo *vm);
using registersaverfunc = void (*)(saverformatrecord *record);
using requirefunc = int32_t (*)(vmstateinfo *vm, int32_t version, int32_t revision, int32_t reserved,
                                const plugintagitem *tags);

// Convention 2 marks entry points that must not be called through the plain function types above.
// The helpers below then answer null or 0, so such a plug-in enters no commands, constants or
// saver formats here.
bool Foreign(const plugininfo *p) {
    return p->convention == 2;
}
// Null covers a missing entry point, a foreign plug-in and an empty answer alike, so callers test
// the pointer before walking a table.
void *CallPointer(const plugininfo *p, pluginentry entry) {
    if (!entry || Foreign(p)) return nullptr;
    return reinterpret_cast<voidfunc>(entry)();
}
int32_t CallInt(const plugininfo *p, pluginentry entry) {
    if (!entry || Foreign(p)) return 0;
    return reinterpret_cast<intfunc>(entry)();
}
// Packs a call into the single data pointer that RunForeignVmCode hands on. The result is written
// only when the entry point returns normally.
struct vmcallinfo {
    vmfunc entry;
    vmstateinfo *vm;
    int32_t result;
};

void RunVmEntry(void *data) {
    auto *call = static_cast<vmcallinfo *>(data);
    call->result = call->entry(call->vm);
}

// An entry point that gets the VM, behind a landing point for the errors it raises through the host
// tables: its result, or 0 with the error's code in *error (the result itself when error is NULL).
int32_t CallVm(const plugininfo *p, pluginentry entry, vmstateinfo *vm, int *error = nullptr) {
    // Cleared before the early return, so a missing entry point counts as success.
    if (error) *error = 0;
    if (!entry || Foreign(p)) return 0;
    vmcallinfo call = {reinterpret_cast<vmfunc>(entry), vm, 0};
    int code = RunForeignVmCode(vm, RunVmEntry, &call);
    if (code && error) *error = code;
    // A raised code 7 gives 0 with *error = 7. Without error the return value is 7, which looks
    // the same as an entry point that answered 7, so callers that need a count pass error.
    return code ? (error ? 0 : code) : call.result;
}

// The counterpart of vmcallinfo for RequirePlugin. The tags belong to the caller's stack frame and
// are valid only during the call.
struct requirecallinfo {
    requirefunc entry;
    vmstateinfo *vm;
    int32_t version, revision;
    const plugintagitem *tags;
    int32_t result;
};

void RunRequire(void *data) {
    auto *call = static_cast<requirecallinfo *>(data);
    call->result = call->entry(call->vm, call->version, call->revision, 0, call->tags);
}

// The getters called afterwards take no index, so the choice lives inside the plug-in and has to
// be made before each group of reads. Without the entry point nothing happens.
void SelectLibrary(const plugininfo *p, int32_t index) {
    if (p->SetCurrentLibrary && !Foreign(p)) reinterpret_cast<setlibraryfunc>(p->SetCurrentLibrary)(index);
}

// A ".qvp" file by its name (more than the extension alone).
bool IsPluginFileName(const char *name) {
    // "blur.qvp" has stem length 4 of 8 and passes; ".qvp" has an empty stem and is refused. A
    // stem as long as the whole name means there is no extension.
    const size_t stem = PluginStemLength(name);
    return stem > 0 && stem < std::strlen(name);
}

// Whether a node's name (with its ".qvp") is the file stem, in any case.
bool NodeHasStem(const pluginnodeinfo *n, const char *stem) {
    // The test for more than 4 characters keeps len - 4 from wrapping round, as it is unsigned.
    // For "blur.qvp" the stem must have 4 characters, and just those are compared.
    const size_t len = std::strlen(n->name);
    return len > 4 && std::strlen(stem) == len - 4 && CompareNoCaseN(n->name, stem, len - 4) == 0;
}

// Names that differ only in case are one node. The caller drops a leading "_" first, because nodes
// are stored without it.
pluginnodeinfo *FindNodeByName(const char *name) {
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        if (CompareNoCase(n->name, name) == 0) return n;
    return nullptr;
}

// Walking the links instead of the nodes makes the empty list no special case. node->next is not
// set here and must be null already.
void AppendNode(pluginnodeinfo *node) {
    pluginnodeinfo **link = &PluginList;
    while (*link)
        link = &(*link)->next;
    *link = node;
}

// True when the skip list names the file (or holds "*").
bool Skipped(const char *file, const char *skiplist) {
    // Entries lie back to back, so the step is the length plus the terminator; an empty entry ends
    // the list and a null list has none.
    for (const char *entry = skiplist; entry && *entry; entry += std::strlen(entry) + 1) {
        // Only the first character is looked at, so an entry that merely begins with "*" skips
        // every file too.
        if (entry[0] == '*') return true;
        char name[256];
        if (WithPluginExtension(entry, name, sizeof name) && CompareNoCase(name, file) == 0) return true;
    }
    return false;
}

// "failed", then the error's text in "(Reason: %s)".
void PrintLoadFailure(int error) {
    PrintFailed();
    char text[512], line[640];
    GetErrorText(error, text, sizeof text);
    // One byte is held back for the newline. The longest text that fits 639 bytes has 638
    // characters; the newline then goes to index 638 and the new terminator to 639, the last byte.
    size_t len = FormatMessageText(line, sizeof line - 1, GetMessageText(MSG_REASON), text, 0);
    line[len] = '\n';
    line[len + 1] = 0;
    PrintProgress(line, nullptr, 0);
}

// Lists a file without loading it, once per name (a leading "_" dropped).
void ListFile(const char *file, const char *path) {
    const char *name = PluginNodeName(file);
    // The first file of a name wins: a second one from another folder changes neither the node nor
    // its path.
    if (FindNodeByName(name)) return;
    auto *node = static_cast<pluginnodeinfo *>(AllocateMemory(sizeof(pluginnodeinfo), 1));
    if (!node) return;
    // A name or path that does not fit is not stored cut: the file is passed over.
    if (!CopyString(node->name, sizeof node->name, name) ||
        !CopyString(node->path, sizeof node->path, path)) {
        // The node is not linked yet, so freeing it is all the undoing needed.
        FreeMemory(node);
        return;
    }
    AppendNode(node);
}

// The count is asked for only when bit 0 of extensions[1] is set as well; otherwise the plug-in
// has exactly one library. A foreign plug-in with both gets 0, and the loops over its libraries do
// not run.
int32_t LibraryCount(const plugininfo *p) {
    if (p->GetLibraryCount && (p->extensions[1] & 1)) return CallInt(p, p->GetLibraryCount);
    return 1;
}

// Enters the rows as methods of the metatable "<modulename>.qvp.<base without ':'>", which is its own
// "__index". The stack holds the globals table and n upvalues on top.
int RegisterMethodTable(vmstateinfo *vm, const plugininfo *p, const char *base, const commandinfo *rows,
                        int n) {
    // The base must end with ':', as the caller has checked; the length leaves that character out.
    // Module "paint" with base "brush:" gives the metatable "paint.qvp.brush".
    size_t len = std::strlen(base) - 1;
    if (len > 63) {
        SetErrorString("");
        return ERR_INTERNAL;
    }
    char name[512];
    std::snprintf(name, sizeof name, "%s.qvp.%.*s", p->modulename ? p->modulename : "", int(len), base);
    CreateMetatable(vm, name);
    PushString(vm, "__index");
    // With the key on top the metatable is at -2, so this pushes the table as its own value; the
    // store then finds it at -3.
    PushStackValue(vm, -2);
    SetTableValueRaw(vm, -3);
    // With the globals at index 1 and two upvalues, the metatable moves from 4 to 2 and the
    // upvalues to 3 and 4. The top is still 4, so table becomes 4 - 2 = 2.
    InsertStackValue(vm, -(n + 1));  // below the upvalues
    const int table = GetStackTop(vm) - n;
    for (const commandinfo *row = rows; row->name; row++) {
        // A row without a function is passed over; only a null name ends the rows.
        if (!row->function) continue;
        char lower[128];
        CopyString(lower, sizeof lower, row->name);
        // Methods are entered under lower-case keys, whatever case the plug-in's row uses.
        LowerString(lower);
        PushString(vm, lower);
        // Each closure gets its own copies, so the originals above the table stay in place for the
        // next row.
        for (int i = 0; i < n; i++)
            PushStackValue(vm, table + 1 + i);
        PushNativeClosure(vm, row->function, n);
        MarkForeignCommand(vm, -1);
        SetTableValueRaw(vm, table);
    }
    return 0;
}

// Asks the plug-in for its formats twice, first to size the memory and then to fill it, and enters
// each as a constant named prefix plus format name. *out receives the record array, which the
// plug-in record then holds until FreePlugins; it is untouched on failure.
int RegisterSaverFormats(vmstateinfo *vm, const char *prefix, const plugininfo *p, pluginentry entry,
                         uint32_t morebit, saverformatrecord **out) {
    if (!entry || Foreign(p)) return 0;
    auto registerentry = reinterpret_cast<registersaverfunc>(entry);
    // Pass one counts; the plug-in starts its enumeration again after a record without the more-bit.
    int count = 0;
    size_t textbytes = 0;
    saverformatrecord record;
    do {
        record = saverformatrecord{};
        registerentry(&record);
        count++;
        // Prefix "imgfmt_" and name "BMP" add 7 + 3 + 1 = 11 bytes. The limit of 4096 records ends
        // the loop for a plug-in that never clears the more-bit.
        textbytes += std::strlen(prefix) + (record.name ? std::strlen(record.name) : 0) + 1;
    } while ((record.flags & morebit) && count < 4096);
    // The spare entries behind count are not written below; the end row of the constants is the
    // memory as allocated.
    auto *formats =
        static_cast<saverformatrecord *>(AllocateMemory(sizeof(saverformatrecord) * (count + 2), 1));
    auto *rows = static_cast<constantinfo *>(AllocateMemory(sizeof(constantinfo) * (count + 2), 1));
    auto *texts = static_cast<char *>(AllocateMemory(textbytes + 1, 1));
    // One test covers all three blocks, since FreeMemory is also given the ones that came back
    // null.
    if (!formats || !rows || !texts) {
        FreeMemory(formats);
        FreeMemory(rows);
        FreeMemory(texts);
        return ERR_MEM;
    }
    char *at = texts;
    for (int i = 0; i < count; i++) {
        formats[i] = saverformatrecord{};
        registerentry(&formats[i]);
        size_t room = textbytes + 1 - size_t(at - texts);
        std::snprintf(at, room, "%s%s", prefix, formats[i].name ? formats[i].name : "");
        // The constant's value is the format id as a number; its name points into texts, so both
        // blocks must last until RegisterConstants returns.
        rows[i] = {at, nullptr, double(formats[i].formatid)};
        at += std::strlen(at) + 1;
    }
    RegisterConstants(vm, rows, 0);
    FreeMemory(rows);
    FreeMemory(texts);
    *out = formats;
    return 0;
}

// The texts of a file type share its block, so one release per record is enough. The list head
// moves on before the record goes.
void FreeFileTypes(plugininfo *p) {
    while (pluginfiletypeinfo *t = p->filetypes) {
        p->filetypes = t->next;
        FreeMemory(t);
    }
}

}  // namespace

// Points into file, without a copy, and drops one "_" only: "__x.qvp" becomes "_x.qvp".
const char *PluginNodeName(const char *file) {
    return file[0] == '_' ? file + 1 : file;
}

int ScanPluginDirectory(const char *directory, const char *skiplist, int *counter) {
    dirstreaminfo *d = OpenDirStream(directory, DIRSTREAM_READ, nullptr);
    int key;
    if (!d) return 0;
    // Without the key the folder cannot be read, and it is treated like a missing one.
    if (ObtainDirKey(d, &key)) {
        CloseDirStream(d);
        return 0;
    }
    // In name order: the load order decides which plug-in a chain asks first, and the folder's own order
    // is the file system's.
    std::vector<std::string> files;
    const char *entry;
    int isdir;
    // The names are copied because the stream is closed before they are used. A folder whose name
    // ends in ".qvp" is left out.
    while (NextDirStreamEntry(d, key, &entry, &isdir, nullptr))
        if (!isdir && IsPluginFileName(entry)) files.emplace_back(entry);
    // Released before the first file is loaded, so no plug-in code runs while the folder is
    // locked.
    ReleaseDirKey(key);
    CloseDirStream(d);
    // Counts files that will be skipped or only listed as well, because the loop below takes one
    // progress step for each file.
    if (counter) {
        *counter += int(files.size());
        return 0;
    }
    // The order is by byte value: "Zoom.qvp" comes before "_old.qvp", and that before "blur.qvp".
    std::sort(files.begin(), files.end());
    int result = 0;
    for (size_t i = 0; i < files.size() && !result; i++) {
        const char *file = files[i].c_str();
        char path[1024];
        const char *slash = directory[0] && directory[std::strlen(directory) - 1] != '/' ? "/" : "";
        if (size_t(std::snprintf(path, sizeof path, "%s%s%s", directory, slash, file)) >= sizeof path) {
            // A cut path would name another file: refused like a file that cannot be loaded.
            PrintProgress(GetMessageText(MSG_LOADINGPLUGIN), file, 1);
            SetErrorString(file);
            PrintLoadFailure(ERR_DLOPEN);
        } else if (file[0] != '_' && !Skipped(file, skiplist)) {
            // Without force a name that is known already gives ERR_USERABORT, which is expected
            // here and not reported as a failure.
            int error = LoadPluginFile(path, 0, nullptr);
            if (error && error != ERR_USERABORT) PrintLoadFailure(error);
        } else {
            ListFile(file, path);
        }
        // Only the progress step can end the scan early. A file that fails to load is reported and
        // the next one is tried.
        result = StepStartupProgress();
    }
    return result;
}

int ScanPluginDirectories(const char *programpath, const char *skiplist, int *counter) {
    // This folder goes first, so its plug-ins take precedence: a file of the same name found later
    // is already known.
    if (AppletRun.plugindir[0])
        if (int error = ScanPluginDirectory(AppletRun.plugindir, skiplist, counter)) return error;
    if (!programpath || !programpath[0]) return 0;
    const char *slash = std::strrchr(programpath, '/');
    if (!slash) return 0;
    // The executable's folder, and its "Plugins" folder unless the applet is linked into the executable.
    char folder[1024];
    size_t len = size_t(slash - programpath);
    // sizeof counts the terminator, so "/Plugins" needs 9 bytes and the longest folder accepted
    // has 1015 characters.
    if (len + sizeof "/Plugins" > sizeof folder) return 0;
    std::memcpy(folder, programpath, len);
    folder[len] = 0;
    if (!AppletRun.linked) std::strcat(folder, "/Plugins");
    return ScanPluginDirectory(folder, skiplist, counter);
}

// A new node enters the list only after the module is loaded and recorded, so a failure leaves the
// list as it was and a listed file stays listed.
int LoadPluginFile(const char *path, int force, pluginnodeinfo **out) {
    char file[256];
    if (!CopyString(file, sizeof file, GetDisplayFilePart(path))) {
        SetErrorString(path);
        return ERR_DLOPEN;
    }
    // The lookup drops the mark, so "_blur.qvp" finds the node "blur.qvp" that the scan listed.
    pluginnodeinfo *node = FindNodeByName(PluginNodeName(file));
    if (node) {
        if (out) *out = node;
        if (!force || node->handle) return ERR_USERABORT;
        // A listed file: the given path when it can be read, else the path it was listed with.
        if (streaminfo *s = OpenFileStream(path, STREAM_READ, nullptr)) {
            // The stream was opened only to learn whether the path can be read.
            CloseFileStream(s);
        } else {
            path = node->path;
        }
    }
    // path may now point into node->path, which is written further down; the local copy keeps
    // source and target apart.
    char stored[1024];
    if (!CopyString(stored, sizeof stored, path)) {
        SetErrorString(path);
        return ERR_DLOPEN;
    }
    PrintProgress(GetMessageText(MSG_LOADINGPLUGIN), stored, 1);
    uint32_t caps = 0;
    pluginhandleinfo *handle = nullptr;
    if (int error = LoadPluginModule(stored, &caps, &handle)) return error;
    if (!node) {
        node = static_cast<pluginnodeinfo *>(AllocateMemory(sizeof(pluginnodeinfo), 1));
        // The allocation is tested first, so the record is not appended to the loaded list when
        // there is no node for it. Unloading also takes the module out of the loader chains it has
        // joined.
        if (!node || AppendPluginNode(GetLoadedPluginList(), GetPluginInfo(handle))) {
            FreeMemory(node);
            UnloadPluginModule(handle);
            return ERR_MEM;
        }
        AppendNode(node);
    } else if (AppendPluginNode(GetLoadedPluginList(), GetPluginInfo(handle))) {
        UnloadPluginModule(handle);
        return ERR_MEM;
    }
    // From here on the node counts as loaded. A node listed before keeps its name; only a new one
    // still has an empty name to fill.
    node->handle = handle;
    node->capabilities = caps;
    if (!node->name[0]) CopyString(node->name, sizeof node->name, PluginNodeName(GetDisplayFilePart(stored)));
    CopyString(node->path, sizeof node->path, stored);
    if (out) *out = node;
    PrintDone();
    return 0;
}

// Enters the constants, the commands or both for each library of the plug-in, and runs InitLibrary
// once at the end if commands were asked for. The VM stack is put back to its height at each exit
// after something was pushed.
int RegisterPluginLibrary(vmstateinfo *vm, pluginnodeinfo *node, int constants, int commands) {
    plugininfo *p = GetPluginInfo(node->handle);
    const int32_t count = LibraryCount(p);
    for (int32_t i = 0; i < count; i++) {
        // Has to come before the three getters, which answer for the library selected last.
        SelectLibrary(p, i);
        auto *base = static_cast<const char *>(CallPointer(p, p->GetBaseTable));
        auto *rows = static_cast<const commandinfo *>(CallPointer(p, p->GetCommands));
        auto *consts = static_cast<const constantinfo *>(CallPointer(p, p->GetConstants));
        if (commands && rows) {
            const int top = GetStackTop(vm);
            PushStackValue(vm, VM_GLOBALS_INDEX);
            int n = 0;
            int error = 0;
            // Bit 3 of extensions[1] announces PushUpvalues. Its answer is the number of values it
            // left above the globals table, and both ways of registering rely on that layout.
            if (p->PushUpvalues && (p->extensions[1] & 8)) n = CallVm(p, p->PushUpvalues, vm, &error);
            if (error) {
                // An entry point that stopped half-way may have left values behind.
                SetStackTop(vm, top);
                return error;
            }
            size_t len = base ? std::strlen(base) : 0;
            // "brush:" makes the rows methods of a metatable; "brush", an empty base or none makes
            // them ordinary commands.
            if (len > 0 && base[len - 1] == ':') {
                error = RegisterMethodTable(vm, p, base, rows, n);
            } else if (RegisterCommands(vm, base, rows, n, 1)) {
                // The rows stay in the plug-in's library, so the table is recorded with its node,
                // by which FreePlugins has it forgotten again.
                RegisterCommandTable(rows, base ? base : "plugin", node);
            }
            SetStackTop(vm, top);
            if (error) return error;
        }
        if (constants && consts) RegisterConstants(vm, consts, 0);
    }
    // A call for constants alone does not initialise the library, so FreeLibrary is not owed for
    // it.
    if (!commands) return 0;
    const int top = GetStackTop(vm);
    int32_t result = CallVm(p, p->InitLibrary, vm);
    SetStackTop(vm, top);
    // Set whatever InitLibrary answered, so FreePluginLibraries calls FreeLibrary even after a
    // failed start.
    p->libraryinitialised = 1;
    return result;
}

int RegisterPluginFeatures(vmstateinfo *vm, pluginnodeinfo *node) {
    if (!node || !node->handle) return 0;
    plugininfo *p = GetPluginInfo(node->handle);
    // Bit 1 of extensions[1] postpones the library to ActivatePlugin. Nothing here remembers that
    // a library is in already, so this function is meant to run once per load.
    if ((p->capabilities & PLUGINCAPS_LIBRARY) && !(p->extensions[1] & 2))
        if (int error = RegisterPluginLibrary(vm, node, 1, 1)) return error;
    // A filled format array shows that the kind is registered, so a repeated call passes over it.
    // Each kind has its own more-bit: 8 for images, 16 for animations, 1 for samples.
    if ((p->capabilities & PLUGINCAPS_SAVEIMAGE) && !p->imagesaverformats)
        if (int error =
                RegisterSaverFormats(vm, "imgfmt_", p, p->RegisterImageSaver, 8, &p->imagesaverformats))
            return error;
    if ((p->capabilities & PLUGINCAPS_SAVEANIM) && !p->animsaverformats)
        if (int error =
                RegisterSaverFormats(vm, "anmfmt_", p, p->RegisterAnimSaver, 16, &p->animsaverformats))
            return error;
    if ((p->capabilities & PLUGINCAPS_SAVESAMPLE) && !p->samplesaverformats)
        if (int error =
                RegisterSaverFormats(vm, "smpfmt_", p, p->RegisterSampleSaver, 1, &p->samplesaverformats))
            return error;
    return 0;
}

// Searches by module name, which is known only once a file is loaded. Listed files whose file name
// fits are therefore loaded on the way, and the first module that answers to the name ends the
// search, even if its version then proves too low.
int ActivatePlugin(vmstateinfo *vm, const char *name, int version, int revision, int skiprequire,
                   int atruntime, plugintaginfo *arglist, int *result) {
    if (result) *result = 0;
    char wanted[256];
    CopyString(wanted, sizeof wanted, name);
    // "blur" and "blur.qvp" ask for the same plug-in.
    wanted[PluginStemLength(wanted)] = 0;
    pluginnodeinfo *match = nullptr;
    for (pluginnodeinfo *n = PluginList; n && !match; n = n->next) {
        // The name given with the file's "_" mark, or one that starts with "_" of its own.
        if (!n->handle && (NodeHasStem(n, PluginNodeName(wanted)) || NodeHasStem(n, wanted))) {
            if (!ActivationLineStarted) {
                PrintProgress("\n", nullptr, 0);
                ActivationLineStarted = true;
            }
            PrintProgress(GetMessageText(MSG_LOADINGPLUGIN), n->name, 1);
            uint32_t caps = 0;
            pluginhandleinfo *handle = nullptr;
            int error = LoadPluginModule(n->path, &caps, &handle);
            // A module that cannot enter the loaded list is unloaded again, and the node stays
            // listed.
            if (!error && AppendPluginNode(GetLoadedPluginList(), GetPluginInfo(handle))) {
                UnloadPluginModule(handle);
                error = ERR_MEM;
            }
            if (!error) {
                // Stored before registration, which works from the node's handle. If registration
                // fails the node stays loaded, and FreePlugins closes the module.
                n->handle = handle;
                n->capabilities = caps;
                error = RegisterPluginFeatures(vm, n);
            }
            if (error) {
                PrintFailed();
                return error;
            }
            PrintDone();
        }
        const plugininfo *p = n->handle ? GetPluginInfo(n->handle) : nullptr;
        // A name given with the file's "_" mark answers as the loader accepted the file.
        if (p && p->modulename && ModuleNameMatches(p->modulename, wanted)) match = n;
    }
    plugininfo *p = match ? GetPluginInfo(match->handle) : nullptr;
    // A request for 2.1 refuses 2.0 and accepts 2.1, 2.5 and 3.0.
    if (!p || p->version < version || (p->version == version && p->revision < revision)) {
        char text[300];
        if (version || revision)
            std::snprintf(text, sizeof text, "%s.qvp %d.%d", wanted, version, revision);
        else
            std::snprintf(text, sizeof text, "%s.qvp", wanted);
        SetErrorString(text);
        return ERR_REQUIREPLUGIN;
    }
    if ((p->capabilities & PLUGINCAPS_LIBRARY) && (p->extensions[1] & 2)) {
        // At run time both parts go in at once. Otherwise skiprequire 1 enters only the constants
        // and 0 only the commands with InitLibrary, so the two calls complete each other.
        int constants = atruntime ? 1 : skiprequire, commands = atruntime ? 1 : !skiprequire;
        if (int error = RegisterPluginLibrary(vm, match, constants, commands)) return error;
    }
    if ((p->capabilities & PLUGINCAPS_REQUIRE) && !skiprequire && !p->activated) {
        // At most two of the three entries are filled, so a zeroed one always ends the list.
        plugintagitem tags[3] = {};
        int n = 0;
        if (result) tags[n++] = {1, uint64_t(uintptr_t(result))};
        if (arglist) tags[n++] = {2, uint64_t(uintptr_t(arglist))};
        // The node is marked before the call: script code that RequirePlugin runs may load the plug-in
        // again, which then finds it active instead of running RequirePlugin once more.
        if (match->activated) return 0;
        match->activated = 1;
        int32_t answer = 0;
        if (!Foreign(p)) {
            requirecallinfo call = {
                reinterpret_cast<requirefunc>(p->RequirePlugin), vm, version, revision, tags, 0};
            int code = RunForeignVmCode(vm, RunRequire, &call);
            // A raised error takes the place of the plug-in's own answer.
            answer = code ? code : call.result;
        }
        // The node's mark says that the call was begun, this one that it is over. Both stay set
        // when the answer is an error, so RequirePlugin is not tried again.
        p->activated = 1;
        return answer;
    }
    // A plug-in without a require entry is active once its features are in: a second load of it is a
    // doublet, and loaders that serve only after activation may use it.
    if (!skiprequire) match->activated = p->activated = 1;
    return 0;
}

int32_t AppendPluginFileType(plugininfo *plugin, int32_t type, const char *name, const char *mimetype,
                             const char *extensions, uint32_t formatid, uint32_t flags) {
    // A missing name or extension list becomes an empty text, while a missing mimetype gets no
    // text at all.
    const char *texts[3] = {name ? name : "", mimetype, extensions ? extensions : ""};
    size_t bytes = sizeof(pluginfiletypeinfo);
    for (const char *t : texts)
        bytes += t ? std::strlen(t) + 1 : 0;
    // Record and texts form one block. Name "Raw", no mimetype and extensions "raw" add 4 + 0 + 4
    // bytes behind the record, and one FreeMemory releases everything.
    auto *record = static_cast<pluginfiletypeinfo *>(AllocateMemory(bytes, 1));
    if (!record) return 0;
    char *at = reinterpret_cast<char *>(record + 1);
    const char **fields[3] = {&record->name, &record->mimetype, &record->extensions};
    for (int i = 0; i < 3; i++) {
        if (!texts[i]) continue;
        std::strcpy(at, texts[i]);
        *fields[i] = at;
        at += std::strlen(at) + 1;
    }
    record->type = type;
    record->flags = flags;
    if (flags & 1) record->formatid = formatid;
    // Appended at the end, so the types keep the order in which the plug-in declared them.
    pluginfiletypeinfo **link = &plugin->filetypes;
    while (*link)
        link = &(*link)->next;
    *link = record;
    return 1;
}

// Compares record addresses, not names, and passes over listed nodes, which have no record.
pluginnodeinfo *FindPluginNode(const plugininfo *plugin) {
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        if (n->handle && GetPluginInfo(n->handle) == plugin) return n;
    return nullptr;
}

void DumpPluginInfo(const char *filename, int withhelp) {
    streaminfo *s = OpenFileStream(filename, STREAM_WRITE, nullptr);
    if (!s) return;
    char line[1024];
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        if (!n->handle) continue;
        const plugininfo *p = GetPluginInfo(n->handle);
        WriteStreamString(s, "::plugin\n");
        std::snprintf(line, sizeof line, "%d.%d\n0x%.8x\n", p->version, p->revision, p->capabilities);
        WriteStreamString(s, line);
        // A missing text still gives an empty line, so a reader can find each of the eight by its
        // position.
        for (const char *text :
             {p->name, p->author, p->description, p->copyright, p->url, p->date, p->settings, p->helpfile}) {
            WriteStreamString(s, text ? text : "");
            WriteStreamString(s, "\n");
        }
        if (!(p->capabilities & PLUGINCAPS_LIBRARY)) continue;
        const int32_t count = LibraryCount(p);
        // The heading is written with the first library that has rows, and left out when none has.
        bool started = false;
        for (int32_t i = 0; i < count; i++) {
            SelectLibrary(p, i);
            auto *base = static_cast<const char *>(CallPointer(p, p->GetBaseTable));
            auto *rows = static_cast<const commandinfo *>(CallPointer(p, p->GetCommands));
            const char *const *help = nullptr;
            if (p->GetHelpStrings && (p->extensions[1] & 4))
                help = static_cast<const char *const *>(CallPointer(p, p->GetHelpStrings));
            if (!rows) continue;
            if (!started) WriteStreamString(s, "::commands\n");
            started = true;
            for (int r = 0; rows[r].name; r++) {
                size_t len = base ? std::strlen(base) : 0;
                // Base "brush" and row "Draw" give "brush.Draw", base "brush:" gives "brush:Draw",
                // and no base gives "Draw".
                std::snprintf(line, sizeof line, "%s%s%s\n", base ? base : "",
                              len && base[len - 1] != ':' ? "." : "", rows[r].name);
                WriteStreamString(s, line);
                if (withhelp && help) {
                    // The help table holds two texts per row: those of row 3 are at 6 and 7.
                    // Either may be null and still takes its line.
                    for (int k = 0; k < 2; k++) {
                        WriteStreamString(s, help[2 * r + k] ? help[2 * r + k] : "");
                        WriteStreamString(s, "\n");
                    }
                }
            }
        }
        // A second round over the libraries puts all constants in one section behind the commands,
        // so each library has to be selected again.
        started = false;
        for (int32_t i = 0; i < count; i++) {
            SelectLibrary(p, i);
            auto *consts = static_cast<const constantinfo *>(CallPointer(p, p->GetConstants));
            if (!consts) continue;
            if (!started) WriteStreamString(s, "::constants\n");
            started = true;
            for (int r = 0; consts[r].name; r++) {
                WriteStreamString(s, consts[r].name);
                WriteStreamString(s, "\n");
            }
        }
    }
    WriteStreamString(s, "::end\n");
    CloseFileStream(s);
}

void FreePluginLibraries(vmstateinfo *vm) {
    for (pluginnodeinfo *n = PluginList; n; n = n->next) {
        if (!n->handle) continue;
        plugininfo *p = GetPluginInfo(n->handle);
        // The result is dropped, so an error in one plug-in does not keep the others from being
        // freed. Needs a VM that still works.
        if ((p->capabilities & PLUGINCAPS_LIBRARY) && p->libraryinitialised) CallVm(p, p->FreeLibrary, vm);
    }
}

void FreePlugins() {
    while (pluginnodeinfo *n = PluginList) {
        // The node leaves the list before its parts are freed, so a walk of the list meanwhile
        // does not meet it.
        PluginList = n->next;
        if (n->handle) {
            plugininfo *p = GetPluginInfo(n->handle);
            // All that hangs on the record goes first, because UnloadPluginModule frees the record
            // itself.
            FreeFileTypes(p);
            ForgetCommandTables(n);  // their rows are in the library
            FreeMemory(p->imagesaverformats);
            FreeMemory(p->animsaverformats);
            FreeMemory(p->samplesaverformats);
            UnloadPluginModule(n->handle);
        }
        FreeMemory(n);
    }
    ActivationLineStarted = false;
    FreePluginEventCallbacks();
}

}  // namespace qv

/*
 * Turns the path of a shared library into a working plug-in record, and takes it apart again.
 * LoadPluginModule opens the library and lets InitPlugin fill the record, with PluginApiTable as
 * its way back into the host. It then checks name and version, has ResolveGroups store the entry
 * points listed in Symbols, and finally enters the record in the loader chains. A failure on the
 * way ends in FailLoad, preceded by the plug-in's own close function once InitPlugin has accepted.
 * UnloadPluginModule leaves the lists first, then closes the plug-in, and releases library and
 * memory last.
 */
#include "plugins/loader.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/packedtable.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "plugins/hosttables.h"
#include "system/os/osservices.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

// A sub-table as the master table lists it; plug-ins only read the tables.
template <typename T>
constexpr void *SubTable(const T &table) {
    // The master table stores plain void pointers, so const is cast away here. The tables remain
    // const objects, and writing through these pointers would be undefined behaviour.
    return const_cast<T *>(&table);
}

}  // namespace

// Plug-ins find a sub-table by its position. As every entry is a void pointer, a misplaced one
// still compiles and would make plug-ins call through the wrong table.
const pluginapitable PluginApiTable = {
    QVP_HOSTVERSION,
    QVP_HOSTREVISION,
    {SubTable(CrtBaseTable), SubTable(SysBaseTable), SubTable(DosBaseTable), SubTable(GfxBaseTable),
     SubTable(AudioBaseTable), SubTable(RequesterBaseTable), SubTable(FontBaseTable), SubTable(FtBaseTable),
     SubTable(VmBaseTable), SubTable(FontDataTable), SubTable(ZBaseTable), SubTable(JpegBaseTable),
     SubTable(PluginBaseTable), SubTable(CryptBaseTable), SubTable(UnicodeBaseTable),
     SubTable(LocaleBaseTable)}};

namespace {

// Counts the closing zero as well; a full path that needs more makes the load fail.
constexpr size_t PATHSIZE = 1024;
// Negative, so that it cannot be mistaken for a bit number: bit 0 is a real extension bit in
// several rows.
constexpr int NONE = -1;

// One symbol of a capability's group: its slot, and the extension bit that must be set for it to be
// required (NONE: always). The name is held in the row, so the table has no pointers to relocate at start.
struct symbolinfo {
    // Exactly one capability bit, since its position also picks the group's word in the extensions
    // array.
    uint32_t capability;
    // The longest name, ForceEventLoopIteration, has 23 letters and takes 24 bytes with its zero;
    // a longer one needs a larger size here.
    inlinetext<24> name;
    // Byte position in plugininfo of the pointer that receives the symbol's address.
    uint32_t offset;
    int extbit;
};
static_assert(HoldsNoPointer<symbolinfo>());

// One word yields both the exported name and the field, so a plug-in's symbol and its plugininfo
// field must be spelled alike.
#define SYM(cap, name) \
    { cap, #name, offsetof(plugininfo, name), NONE }
// A row for a symbol that older or simpler plug-ins may lack. GetHelpStrings with bit 2, for
// example, is looked up only if the library group's extension word has the value 4 set.
#define OPT(cap, name, bit) \
    { cap, #name, offsetof(plugininfo, name), bit }

// The groups in lookup order, each group's symbols in its own order.
constexpr symbolinfo Symbols[] = {
    SYM(PLUGINCAPS_EXTENSION, GetExtensions),
    SYM(PLUGINCAPS_VECTOR, GetPathExtents),
    SYM(PLUGINCAPS_VECTOR, DrawPath),
    SYM(PLUGINCAPS_VECTOR, TranslatePath),
    SYM(PLUGINCAPS_VECTOR, GetCurrentPoint),
    SYM(PLUGINCAPS_VECTOR, CreateVectorFont),
    SYM(PLUGINCAPS_VECTOR, FreeVectorFont),
    SYM(PLUGINCAPS_VECTOR, OpenFont),
    SYM(PLUGINCAPS_VECTOR, CloseFont),
    SYM(PLUGINCAPS_VIDEO, OpenVideo),
    SYM(PLUGINCAPS_VIDEO, CloseVideo),
    SYM(PLUGINCAPS_VIDEO, NextPacket),
    SYM(PLUGINCAPS_VIDEO, FreePacket),
    SYM(PLUGINCAPS_VIDEO, DecodeVideoFrame),
    SYM(PLUGINCAPS_VIDEO, DecodeAudioFrame),
    SYM(PLUGINCAPS_VIDEO, SeekVideo),
    SYM(PLUGINCAPS_VIDEO, FlushAudio),
    SYM(PLUGINCAPS_VIDEO, FlushVideo),
    SYM(PLUGINCAPS_VIDEO, GetVideoFrames),
    SYM(PLUGINCAPS_VIDEO, GetVideoFormat),
    SYM(PLUGINCAPS_LIBRARY, GetBaseTable),
    SYM(PLUGINCAPS_LIBRARY, GetCommands),
    SYM(PLUGINCAPS_LIBRARY, GetConstants),
    SYM(PLUGINCAPS_LIBRARY, InitLibrary),
    SYM(PLUGINCAPS_LIBRARY, FreeLibrary),
    OPT(PLUGINCAPS_LIBRARY, GetLibraryCount, 0),
    OPT(PLUGINCAPS_LIBRARY, SetCurrentLibrary, 0),
    OPT(PLUGINCAPS_LIBRARY, GetHelpStrings, 2),
    OPT(PLUGINCAPS_LIBRARY, PushUpvalues, 3),
    SYM(PLUGINCAPS_CONVERT, GetScript),
    SYM(PLUGINCAPS_CONVERT, FreeScript),
    SYM(PLUGINCAPS_IMAGE, IsImage),
    SYM(PLUGINCAPS_IMAGE, LoadImage),
    SYM(PLUGINCAPS_IMAGE, GetImage),
    SYM(PLUGINCAPS_IMAGE, FreeImage),
    SYM(PLUGINCAPS_IMAGE, TransformImage),
    SYM(PLUGINCAPS_ANIM, OpenAnim),
    SYM(PLUGINCAPS_ANIM, LoadFrame),
    SYM(PLUGINCAPS_ANIM, FreeFrame),
    SYM(PLUGINCAPS_ANIM, GetFrameDelay),
    SYM(PLUGINCAPS_ANIM, CloseAnim),
    SYM(PLUGINCAPS_SOUND, OpenStream),
    SYM(PLUGINCAPS_SOUND, CloseStream),
    SYM(PLUGINCAPS_SOUND, SeekStream),
    SYM(PLUGINCAPS_SOUND, StreamSamples),
    SYM(PLUGINCAPS_SOUND, GetFormatName),
    SYM(PLUGINCAPS_SAVEIMAGE, RegisterImageSaver),
    SYM(PLUGINCAPS_SAVEIMAGE, SaveImage),
    SYM(PLUGINCAPS_SAVEANIM, RegisterAnimSaver),
    SYM(PLUGINCAPS_SAVEANIM, BeginAnimStream),
    SYM(PLUGINCAPS_SAVEANIM, WriteAnimFrame),
    SYM(PLUGINCAPS_SAVEANIM, FinishAnimStream),
    SYM(PLUGINCAPS_SAVESAMPLE, RegisterSampleSaver),
    SYM(PLUGINCAPS_SAVESAMPLE, SaveSample),
    SYM(PLUGINCAPS_REQUIRE, RequirePlugin),
    SYM(PLUGINCAPS_DISPLAYADAPTER, HandleEvents),
    SYM(PLUGINCAPS_DISPLAYADAPTER, WaitEvents),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ForceEventLoopIteration),
    SYM(PLUGINCAPS_DISPLAYADAPTER, DetermineBorderSizes),
    SYM(PLUGINCAPS_DISPLAYADAPTER, OpenDisplay),
    SYM(PLUGINCAPS_DISPLAYADAPTER, CloseDisplay),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ChangeBufferSize),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ShowHideDisplay),
    SYM(PLUGINCAPS_DISPLAYADAPTER, SizeMoveDisplay),
    SYM(PLUGINCAPS_DISPLAYADAPTER, SetDisplayTitle),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ActivateDisplay),
    SYM(PLUGINCAPS_DISPLAYADAPTER, SetDisplayAttributes),
    SYM(PLUGINCAPS_DISPLAYADAPTER, CreatePointer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreePointer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, SetPointer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ShowHidePointer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, MovePointer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, GetMousePos),
    SYM(PLUGINCAPS_DISPLAYADAPTER, GetQualifiers),
    SYM(PLUGINCAPS_DISPLAYADAPTER, BltBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, RectFill),
    SYM(PLUGINCAPS_DISPLAYADAPTER, WritePixel),
    SYM(PLUGINCAPS_DISPLAYADAPTER, Line),
    SYM(PLUGINCAPS_DISPLAYADAPTER, VWait),
    SYM(PLUGINCAPS_DISPLAYADAPTER, GetMonitorInfo),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreeMonitorInfo),
    SYM(PLUGINCAPS_DISPLAYADAPTER, GrabScreenPixels),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreeGrabScreenPixels),
    SYM(PLUGINCAPS_DISPLAYADAPTER, AllocVideoBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreeVideoBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, ReadVideoPixels),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreeVideoPixels),
    SYM(PLUGINCAPS_DISPLAYADAPTER, DoVideoBitMapMethod),
    SYM(PLUGINCAPS_DISPLAYADAPTER, BeginDoubleBuffer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, EndDoubleBuffer),
    SYM(PLUGINCAPS_DISPLAYADAPTER, Flip),
    SYM(PLUGINCAPS_DISPLAYADAPTER, Cls),
    SYM(PLUGINCAPS_DISPLAYADAPTER, AllocBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, FreeBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, LockBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, UnLockBitMap),
    SYM(PLUGINCAPS_DISPLAYADAPTER, GetBitMapAttr),
    SYM(PLUGINCAPS_DISPLAYADAPTER, Sleep),
    OPT(PLUGINCAPS_DISPLAYADAPTER, AdapterMainLoop, 0),
    SYM(PLUGINCAPS_TIMERADAPTER, RegisterTimer),
    SYM(PLUGINCAPS_TIMERADAPTER, FreeTimer),
    SYM(PLUGINCAPS_REQUESTERADAPTER, SystemRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, FileRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, PathRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, StringRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, ListRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, FontRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, ColorRequest),
    SYM(PLUGINCAPS_REQUESTERADAPTER, FreeRequest),
    SYM(PLUGINCAPS_FILEADAPTER, FOpen),
    SYM(PLUGINCAPS_FILEADAPTER, FClose),
    SYM(PLUGINCAPS_FILEADAPTER, FRead),
    SYM(PLUGINCAPS_FILEADAPTER, FGetC),
    SYM(PLUGINCAPS_FILEADAPTER, FWrite),
    SYM(PLUGINCAPS_FILEADAPTER, FPutC),
    SYM(PLUGINCAPS_FILEADAPTER, FSeek),
    SYM(PLUGINCAPS_FILEADAPTER, FFlush),
    SYM(PLUGINCAPS_FILEADAPTER, FEof),
    SYM(PLUGINCAPS_FILEADAPTER, FStat),
    SYM(PLUGINCAPS_FILEADAPTER, Stat),
    SYM(PLUGINCAPS_DIRADAPTER, OpenDir),
    SYM(PLUGINCAPS_DIRADAPTER, CloseDir),
    SYM(PLUGINCAPS_DIRADAPTER, NextDirEntry),
    OPT(PLUGINCAPS_DIRADAPTER, RewindDir, 0),
    SYM(PLUGINCAPS_AUDIOADAPTER, OpenAudio),
    SYM(PLUGINCAPS_AUDIOADAPTER, CloseAudio),
    SYM(PLUGINCAPS_AUDIOADAPTER, AllocAudioChannel),
    SYM(PLUGINCAPS_AUDIOADAPTER, FreeAudioChannel),
    SYM(PLUGINCAPS_AUDIOADAPTER, SetChannelAttributes),
    SYM(PLUGINCAPS_NETWORKADAPTER, OpenConnection),
    SYM(PLUGINCAPS_NETWORKADAPTER, CloseConnection),
    SYM(PLUGINCAPS_NETWORKADAPTER, GetConnectionInfo),
    SYM(PLUGINCAPS_NETWORKADAPTER, ReceiveData),
    SYM(PLUGINCAPS_NETWORKADAPTER, SendData),
};

#undef SYM
#undef OPT

// The loader chains a load appends to, in the order their groups are walked.
constexpr uint32_t ChainCapabilities[] = {PLUGINCAPS_VIDEO, PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM,
                                          PLUGINCAPS_SOUND};

// Module names no plug-in may take: they name the built-in loaders.
constexpr const char *ReservedNames[] = {"default", "standard", "inbuilt", "quarvelle", "system", "native"};

// The file part of path without its extension, into buffer; 0 when it does not fit.
int ModuleFileName(const char *fullpath, char *buffer, size_t size) {
    // Without a slash the whole path is the file part.
    const char *part = std::strrchr(fullpath, '/');
    part = part ? part + 1 : fullpath;
    size_t len = std::strlen(part);
    // Always cuts four characters, whatever they are: a nine-character name such as image.abc
    // leaves the five of image. A name of four characters or fewer gives an empty stem.
    len = len > 4 ? len - 4 : 0;
    // The closing zero needs room too, so a 256-byte buffer takes a stem of at most 255
    // characters.
    if (len + 1 > size) return 0;
    std::memcpy(buffer, part, len);
    buffer[len] = 0;
    return 1;
}

// The plug-in's own module name must agree with its file name, so a renamed file is refused. A
// missing name or an overlong stem is refused as well.
bool ModuleNameAccepted(const plugininfo *info, const char *fullpath) {
    char file[256];
    if (!info->modulename || !ModuleFileName(fullpath, file, sizeof file)) return false;
    if (!ModuleNameMatches(info->modulename, file)) return false;
    // This test stands before the reserved names on purpose of order: a file _system with module
    // name system passes here, while a file system with the same module name is turned down below.
    if (file[0] == '_' && CompareNoCase(file + 1, info->modulename) == 0) return true;
    // Case is ignored, so System is as reserved as system.
    for (const char *reserved : ReservedNames)
        if (CompareNoCase(info->modulename, reserved) == 0) return false;
    return true;
}

// Looks up every symbol of the groups whose bits are set; 0 or ERR_PLUGINSYMBOL / ERR_PLUGINTYPE.
int ResolveGroups(void *library, plugininfo *info) {
    // Taken once, so the walk keeps to the same groups even if plug-in code run by GetExtensions
    // changes the record.
    const uint32_t caps = info->capabilities;
    // Becomes true as soon as a requested group has a row in the table, even if that row is then
    // skipped as optional.
    bool recognised = false;
    for (size_t i = 0; i < sizeof Symbols / sizeof Symbols[0]; i++) {
        const symbolinfo &s = Symbols[i];
        if (!(caps & s.capability)) continue;
        recognised = true;
        // The bit's position is the index: a capability of 0x8 reads extensions[3]. An optional
        // symbol whose bit is clear is passed over without a lookup, so its absence is no error.
        if (s.extbit != NONE && !(info->extensions[FindLowestSetBit(s.capability)] & (1u << s.extbit)))
            continue;
        void *entry = dlsym(library, s.name);
        if (!entry) {
            // The error text is the name of the missing symbol.
            SetErrorString(s.name);
            return ERR_PLUGINSYMBOL;
        }
        // The field is known only by its offset, so the address is copied in as bytes instead of
        // through a typed member.
        std::memcpy(reinterpret_cast<char *>(info) + s.offset, &entry, sizeof entry);
        // The extension row is the first in the table, which is why the words are ready before
        // another group's row tests them. The pointer was stored just above, and CallGetExtensions
        // needs it there. Moving the row down would make earlier optional rows test unfilled
        // words.
        if (s.capability == PLUGINCAPS_EXTENSION) {
            // Every later group can test its extension word.
            for (int bit = 0; bit < 32; bit++)
                if (bit != 17 && (caps & (1u << bit)))
                    info->extensions[bit] = CallGetExtensions(info, 1u << bit);
        }
    }
    // Reached when no requested bit belongs to a listed group, including capabilities of 0, which
    // is reported as the text 0. Eight hex digits and the zero fit easily in 16 bytes.
    if (!recognised) {
        char text[16];
        std::snprintf(text, sizeof text, "%x", caps);
        SetErrorString(text);
        return ERR_PLUGINTYPE;
    }
    return 0;
}

// Takes the record out of every chain, the adapter chains included: a plug-in may have entered them
// itself through the host tables.
void LeaveChains(plugininfo *info) {
    // The record's capability bits are not consulted, so the removal also runs for chains the
    // record never entered and must tolerate that.
    for (uint32_t capability : {PLUGINCAPS_IMAGE, PLUGINCAPS_ANIM, PLUGINCAPS_SOUND, PLUGINCAPS_VIDEO,
                                PLUGINCAPS_FILEADAPTER, PLUGINCAPS_DIRADAPTER, PLUGINCAPS_NETWORKADAPTER})
        RemovePluginFromCapability(info, capability);
}

// Appends the record to the chains of its loader groups, unless their extension word keeps it out.
int AppendToChains(plugininfo *info) {
    // Chains are filled one after the other and nothing is undone here. If the image chain fails
    // after the video chain took the record, the video entry stays until the caller's FailLoad
    // removes it.
    for (uint32_t capability : ChainCapabilities) {
        // Bit 0 of a loader group's extension word means the record is not entered in that chain,
        // though its symbols are still resolved.
        if (!(info->capabilities & capability) || (info->extensions[FindLowestSetBit(capability)] & 1))
            continue;
        if (int error = AddPluginToCapability(info, capability)) return error;
    }
    return 0;
}

// A failed load leaves no chain entry pointing at the freed record.
void FailLoad(pluginhandleinfo *handle, plugininfo *info, void *library) {
    // Callers pass null for whatever they have not obtained yet. The chains are left while the
    // record still exists. The plug-in's close function is not called here, so a caller that needs
    // it must do so beforehand, while its code is still loaded.
    if (info) LeaveChains(info);
    if (library) dlclose(library);
    FreeMemory(info);
    FreeMemory(handle);
}

void FileNameError(const char *path) {
    SetErrorString(GetDisplayFilePart(path));
}

}  // namespace

// ClosePlugin is set only after InitPlugin has accepted, so a null pointer means there is nothing
// to close. Convention 2 goes through CallForeignFunction, any other value is called directly as a
// C function. The library must still be open.
void CallPluginClose(const plugininfo *plugin) {
    if (!plugin->ClosePlugin) return;
    if (plugin->convention == 2) {
        CallForeignFunction(plugin->ClosePlugin, 0, nullptr);
        return;
    }
    reinterpret_cast<closepluginfunc>(plugin->ClosePlugin)();
}

// Unlike the close call, this one does not test its pointer: GetExtensions must be resolved first.
uint32_t CallGetExtensions(const plugininfo *plugin, uint32_t capability) {
    if (plugin->convention == 2) {
        // Convention 2 takes its arguments as pointer-sized values, so the number is widened and
        // cast. The second entry is the same zero that the direct call below passes.
        void *args[] = {reinterpret_cast<void *>(uintptr_t(capability)), nullptr};
        return uint32_t(CallForeignFunction(plugin->GetExtensions, 2, args));
    }
    return reinterpret_cast<getextensionsfunc>(plugin->GetExtensions)(capability, 0);
}

// Returns 0 on success or an error code. The two outputs are written on success alone, so after a
// failure the caller must not read them.
int LoadPluginModule(const char *path, uint32_t *capabilities, pluginhandleinfo **out) {
    auto *handle = static_cast<pluginhandleinfo *>(AllocateMemory(sizeof(pluginhandleinfo), 1));
    if (!handle) return ERR_MEM;
    // A path that does not fit is refused, never cut: a cut path names another file.
    char fullpath[PATHSIZE];
    if (!GetFullPath(path, fullpath, sizeof fullpath)) {
        SetErrorString(path);
        FailLoad(handle, nullptr, nullptr);
        return ERR_DLOPEN;
    }
    // In UTF-8 mode the path is used as it is and a null here is normal; otherwise null means the
    // conversion failed. The converted copy serves dlopen, while InitPlugin later gets fullpath
    // itself.
    char *utf8 = UTF8Mode ? nullptr : ConvertToUTF8(fullpath);
    if (!UTF8Mode && !utf8) {
        FailLoad(handle, nullptr, nullptr);
        return ERR_MEM;
    }
    // Local binding: every plug-in exports the same names, and each must find its own.
    void *library = dlopen(utf8 ? utf8 : fullpath, RTLD_LAZY | RTLD_LOCAL);
    // Released before the result is examined, so both outcomes free the copy.
    FreeMemory(utf8);
    if (!library) {
        // Read right after the failed dlopen, before another dl call can replace the message.
        // dlerror may return null, and then the path serves as the text.
        const char *why = dlerror();
        SetErrorString(why ? why : path);
        FailLoad(handle, nullptr, nullptr);
        return ERR_DLOPEN;
    }
    auto *info = static_cast<plugininfo *>(AllocateMemory(sizeof(plugininfo), 1));
    if (!info) {
        FailLoad(handle, nullptr, library);
        return ERR_MEM;
    }
    // Both entry points are looked up before either is called, so a library that cannot be closed
    // is never initialised.
    void *init = dlsym(library, "InitPlugin");
    void *close = dlsym(library, "ClosePlugin");
    if (!init || !close) {
        FileNameError(path);
        FailLoad(handle, info, library);
        return ERR_LOADPLUGIN;
    }
    info->InitPlugin = init;
    // Written before InitPlugin, which may replace the pair with the version it needs. A plug-in
    // that leaves them alone passes the version check below.
    info->hostversion = QVP_HOSTVERSION;
    info->hostrevision = QVP_HOSTREVISION;
    // A zero result is a refusal: the record and library are dropped without calling ClosePlugin.
    if (!reinterpret_cast<initpluginfunc>(init)(info, &PluginApiTable, fullpath)) {
        FileNameError(path);
        FailLoad(handle, info, library);
        return ERR_LOADPLUGIN;
    }
    // From here on the plug-in accepted: every failure closes it first.
    info->ClosePlugin = close;
    int error = 0;
    // The name is checked first, then the version, and the groups are resolved only if both pass.
    if (!ModuleNameAccepted(info, fullpath)) {
        FileNameError(path);
        error = ERR_LOADPLUGIN;
    } else if (info->hostversion > int32_t(QVP_HOSTVERSION) ||
               (info->hostversion == int32_t(QVP_HOSTVERSION) &&
                info->hostrevision > int32_t(QVP_HOSTREVISION))) {
        // The record asks for more than this host offers. With a host at 3.1, a plug-in asking for
        // 3.2 or 4.0 ends here, while 3.1 and 2.9 pass: the revision counts only when the versions
        // are equal.
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d", info->hostversion, info->hostrevision);
        SetErrorString(text);
        error = ERR_NEWQVPLUGIN;
    } else {
        // Copied before the groups are resolved; this copy is what the caller receives.
        handle->capabilities = info->capabilities;
        error = ResolveGroups(library, info);
        // The chains get the record only once the whole walk succeeded.
        if (!error) error = AppendToChains(info);
    }
    // The close function is code inside the library and gets no second chance after FailLoad,
    // which unloads it and frees the record.
    if (error) {
        CallPluginClose(info);
        FailLoad(handle, info, library);
        return error;
    }
    // From here the handle owns both the record and the library, until UnloadPluginModule releases
    // them.
    handle->plugininfo = info;
    handle->library = library;
    *capabilities = handle->capabilities;
    *out = handle;
    return 0;
}

// Accepts null, and also a handle without a record or library.
void UnloadPluginModule(pluginhandleinfo *handle) {
    if (!handle) return;
    if (plugininfo *info = handle->plugininfo) {
        // The record leaves the chains and the loaded list before it is closed, so neither leads
        // to a plug-in that has already shut down.
        LeaveChains(info);
        RemovePluginNode(GetLoadedPluginList(), info);
        CallPluginClose(info);
    }
    // Comes after the close call, whose code lives in the library; the memory goes last because
    // the handle is still read here.
    if (handle->library) dlclose(handle->library);
    FreeMemory(handle->plugininfo);
    FreeMemory(handle);
}

// Ignores case and allows one extra underscore in front of the stem: png and _png both match the
// module name png, but __png does not. An empty stem never reaches past its closing zero.
bool ModuleNameMatches(const char *modulename, const char *stem) {
    return CompareNoCase(stem, modulename) == 0 ||
           (stem[0] == '_' && CompareNoCase(stem + 1, modulename) == 0);
}

// The record still belongs to the handle, so the pointer is good only until the module is
// unloaded.
plugininfo *GetPluginInfo(pluginhandleinfo *handle) {
    return handle ? handle->plugininfo : nullptr;
}

}  // namespace qv

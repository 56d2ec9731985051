// The sections of a plain applet, read in file order up to the bytecode.
#include <cstdio>
#include <cstring>

#include "applet/appletread.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/os/chunkname.h"
#include "system/streams/linkedfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Reads a plain applet's stream as one-byte section ids, each followed by its data, and fills the
// applet record, the command line settings and the global AppletRun. ReadAppletSections loops over
// the ids and ReadSection picks the reader; section 1, the bytecode, ends the loop and is the one
// way to succeed. Each reader must consume exactly its section's bytes, or the next id is taken
// from the wrong place. Order matters too: the version must precede the run flags, and a title the
// first section that needs display 1. On an error, what earlier sections stored stays in place.
constexpr int LAST_SECTION = 35;

// ---- The first display ----

// Display 1 of the declared objects, made with the defaults (and a section 4 title) when there is none.
int GetFirstDisplay(appletreaderinfo *r, displaysettingsinfo **out) {
    // When the first pass finds nothing, the default display joins the applet's list and the
    // second pass picks it up there. A section 2 read later replaces that list, and a display made
    // here goes with it.
    for (int pass = 0; pass < 2; pass++) {
        for (declaredobjectinfo *o = r->applet->objects; o; o = o->next) {
            // A display 1 without a payload does not count, since the callers write straight
            // through the returned pointer.
            if (o->type == DECL_DISPLAY && o->id == 1 && o->payload) {
                *out = static_cast<displaysettingsinfo *>(o->payload);
                return 0;
            }
        }
        if (pass == 0)
            if (int error = AddDefaultDisplay(r->applet, r->displaytitle)) return error;
    }
    return ERR_MEM;
}

// A nonzero byte sets the flag; zero leaves the flag as it is rather than clearing it, but display
// 1 is still created if there is none.
int ReadDisplayFlag(appletreaderinfo *r, uint32_t flag) {
    int on;
    if (int error = ReadAppletU8(r, &on)) return error;
    displaysettingsinfo *display;
    if (int error = GetFirstDisplay(r, &display)) return error;
    if (on) display->flags |= flag;
    return 0;
}

// Sections 3, 5, 6 and 28: sizes, colour, position and scaling of the first display.
int ReadDisplaySection(appletreaderinfo *r, int id) {
    // The values are collected first and stored by the second switch, so a section cut off by the
    // end of the file neither creates a display nor changes half of one.
    int32_t v[2] = {};
    int a, b;
    switch (id) {
        case 3:
            if (int error = ReadAppletBE16(r, &a)) return error;
            if (int error = ReadAppletBE16(r, &b)) return error;
            v[0] = a;
            v[1] = b;
            break;
        case 5:
            if (int error = ReadAppletBE32(r, &v[0])) return error;
            break;
        case 6:
            for (int32_t &x : v)
                if (int error = ReadAppletBE32(r, &x)) return error;
            break;
        default:  // 28
            if (int error = ReadAppletU8(r, &a)) return error;
            for (int32_t &x : v)
                if (int error = ReadAppletBE32(r, &x)) return error;
            if (int error = ReadAppletU8(r, &b)) return error;
            break;
    }
    displaysettingsinfo *display;
    if (int error = GetFirstDisplay(r, &display)) return error;
    switch (id) {
        case 3:
            display->width = v[0];
            display->height = v[1];
            break;
        case 5:
            // The cast keeps the stored bits: four bytes of 0xFF are read as -1 and become
            // 4294967295 here.
            display->color = static_cast<uint32_t>(v[0]);
            break;
        case 6:
            display->x = v[0];
            display->y = v[1];
            break;
        default:
            // The first byte chooses between the two scaling flags. The chosen one is added
            // without removing the other, so both can end up set.
            display->flags |= a ? DISPFLAG_LAYERSCALE : DISPFLAG_AUTOSCALE;
            display->scalewidth = v[0];
            display->scaleheight = v[1];
            if (b) display->flags |= DISPFLAG_SMOOTHSCALE;
            break;
    }
    return 0;
}

// ---- Labels ----

struct labeljobinfo {
    appletreaderinfo *r;
    int32_t count;
    // RunProtected hands over a single pointer and BuildLabels returns nothing, so a read error
    // comes back in this field, apart from the errors the VM raises.
    int error;
};

// A new "labels" table in the registry, filled as the section is read; runs protected, as building tables
// may raise.
void BuildLabels(vmstateinfo *vm, void *data) {
    auto *job = static_cast<labeljobinfo *>(data);
    PushString(vm, "labels");
    PushNil(vm);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    for (int32_t i = 0; i < job->count; i++) {
        int32_t value;
        char name[256];
        if ((job->error = ReadAppletBE32(job->r, &value)) != 0) return;
        if ((job->error = ReadAppletText(job->r, name, sizeof name)) != 0) return;
        RegisterLabel(vm, name, value);
    }
}

// A label takes at least five bytes, four for its value and one for the NUL, so a count of 1000
// needs 5000 bytes left. The product is formed in 64 bits because a large count times five passes
// the 32-bit range.
int ReadLabels(appletreaderinfo *r) {
    labeljobinfo job = {r, 0, 0};
    if (int error = ReadAppletBE32(r, &job.count)) return error;
    if (int error = NeedAppletBytes(r, int64_t(job.count) * 5)) return error;
    int top = GetStackTop(r->vm);
    int error = RunProtected(r->vm, BuildLabels, &job);
    // The stack is cut back to its old height whether the table was finished or not; an error
    // raised by the VM then takes precedence over a read error.
    SetStackTop(r->vm, top);
    return error ? error : job.error;
}

// ---- Include tables ----

void FreeIncludes(includeinfo *entry) {
    while (entry) {
        includeinfo *next = entry->next;
        FreeMemory(entry);
        entry = next;
    }
}

// Sections 8 (names only), 27 (names and paths) and 33 (both complemented); a later one replaces the list.
int ReadIncludes(appletreaderinfo *r, int id) {
    int32_t count;
    if (int error = ReadAppletBE32(r, &count)) return error;
    // The smallest entry is three 4-byte numbers and one NUL for section 8, 13 bytes in all; the
    // other two sections store a second text, which makes 14. The old list is dropped only after
    // this test.
    if (int error = NeedAppletBytes(r, int64_t(count) * (id == 8 ? 13 : 14))) return error;
    FreeIncludes(r->applet->includes);
    r->applet->includes = nullptr;
    includeinfo **tail = &r->applet->includes;
    for (int32_t i = 0; i < count; i++) {
        auto *entry = static_cast<includeinfo *>(AllocateMemory(sizeof(includeinfo), 1));
        if (!entry) return ERR_MEM;
        *tail = entry;
        // The entry is in the list before its fields are read, so when a later read fails the
        // applet's list still owns it. The list's end and the append to path below both rely on
        // the block arriving zeroed.
        tail = &entry->next;
        int32_t v[3];
        for (int32_t &x : v)
            if (int error = ReadAppletBE32(r, &x)) return error;
        entry->firstline = v[0];
        entry->lastline = v[1];
        entry->lineoffset = v[2];
        int error;
        if (id == 33) {
            error = ReadAppletComplementedText(r, entry->name, sizeof entry->name);
            if (!error) error = ReadAppletComplementedText(r, entry->path, sizeof entry->path);
        } else {
            error = ReadAppletText(r, entry->name, sizeof entry->name);
            if (!error && id == 27) error = ReadAppletText(r, entry->path, sizeof entry->path);
            // Section 8 stores no path, so the applet's own path stands in for it.
            if (!error && id == 8) AppendString(entry->path, sizeof entry->path, r->clargs->appletpath);
        }
        if (error) return error;
    }
    return 0;
}

// ---- Linked files ----

int ReadLinkedFiles(appletreaderinfo *r) {
    int32_t count, unused;
    if (int error = ReadAppletBE32(r, &count)) return error;
    if (int error = ReadAppletBE32(r, &unused)) return error;
    // The shortest entry is an empty name, one byte, and a 4-byte size.
    if (int error = NeedAppletBytes(r, int64_t(count) * 5)) return error;
    FreeNodeList(r->applet->linkedfiles, 0);
    r->applet->linkedfiles = nullptr;
    linkedfileinfo **tail = &r->applet->linkedfiles;
    for (int32_t i = 0; i < count; i++) {
        char name[1024];
        int32_t size, offset;
        if (int error = ReadAppletText(r, name, sizeof name)) return error;
        if (int error = ReadAppletBE32(r, &size)) return error;
        if (size == -2) continue;  // dropped by the compiler
        // With -1 the file's data is not at this place in the stream: its real size and its offset
        // follow instead. Any other negative size is a format error.
        if (size == -1) {
            if (int error = ReadAppletBE32(r, &size)) return error;
            if (int error = ReadAppletBE32(r, &offset)) return error;
            if (size < 0 || offset < 0) return ERR_FILEFORMAT;
        } else if (size < 0) {
            return ERR_FILEFORMAT;
        } else {
            // The data itself follows here, so its start is noted relative to the applet and the
            // bytes are skipped: with base 1000 and the stream at 1500 the offset is 500.
            offset = static_cast<int32_t>(AppletPosition(r) - r->base);
            if (int error = SkipAppletBytes(r, size)) return error;
        }
        // The entry is made only after its numbers have been checked, so the list holds complete
        // entries alone.
        auto *entry = static_cast<linkedfileinfo *>(AllocateMemory(sizeof(linkedfileinfo), 1));
        if (!entry) return ERR_MEM;
        std::memcpy(entry->name, name, sizeof name);
        AppendString(entry->path, sizeof entry->path, r->clargs->appletpath);
        entry->offset = offset;
        entry->size = size;
        *tail = entry;
        tail = &entry->next;
    }
    return 0;
}

// ---- Script constants ----

int ReadConstants(appletreaderinfo *r) {
    for (;;) {
        char name[256];
        if (int error = ReadAppletText(r, name, sizeof name)) return error;
        // An empty name ends the section; there is no count in front.
        if (!name[0]) return 0;
        int kind;
        if (int error = ReadAppletU8(r, &kind)) return error;
        double number = 0;
        char *text = nullptr;
        if (kind == 0) {
            if (int error = ReadAppletDouble(r, &number)) return error;
        } else {
            // The buffer bounds a text constant at 65535 bytes and its NUL; ReadAppletText skips
            // what is longer.
            text = static_cast<char *>(AllocateMemory(65536, 0));
            if (!text) return ERR_MEM;
            int error = ReadAppletText(r, text, 65536);
            if (error) {
                FreeMemory(text);
                return error;
            }
        }
        // A null text marks a number, so text stays null for kind 0. The buffer is freed right
        // after the call, whatever its result.
        int error = DefineAppletConstant(r->vm, name, text, number);
        FreeMemory(text);
        if (error) return error;
    }
}

// ---- Header texts, version, run flags ----

int ReadVersion(appletreaderinfo *r) {
    int major, minor;
    if (int error = ReadAppletU8(r, &major)) return error;
    if (int error = ReadAppletU8(r, &minor)) return error;
    r->major = major;
    r->minor = minor;
    r->applet->vermajor = major;
    r->applet->verminor = minor;
    // 8.0 is the highest version accepted. 8.1 fails with "8.1" as the error's text, after the
    // numbers have been stored in the applet.
    if (major > 8 || (major == 8 && minor > 0)) {
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d", major, minor);
        SetErrorString(version);
        return ERR_APPLETVERSION;
    }
    if (major < 7) AppletRun.latin1 = 1;
    return 0;
}

int ReadRunFlags(appletreaderinfo *r) {
    int32_t flags;
    if (int error = ReadAppletBE32(r, &flags)) return error;
    AppletRun.runflags = static_cast<uint32_t>(flags);
    // From 6.0 on, nine more bytes follow the flags: two 4-byte numbers and one byte. Until
    // section 10 is read the version counts as 0.0, and these bytes would then be left behind and
    // taken for section ids.
    if (AppletFrom(r, 6, 0)) {
        int32_t a, b;
        int c;
        if (int error = ReadAppletBE32(r, &a)) return error;
        if (int error = ReadAppletBE32(r, &b)) return error;
        if (int error = ReadAppletU8(r, &c)) return error;
        AppletRun.runvalues[0] = a;
        AppletRun.runvalues[1] = b;
        AppletRun.runvalues[2] = c;
    }
    return 0;
}

char *HeaderText(appletinfo *applet, int id) {
    switch (id) {
        case 11:
            return applet->title;
        case 12:
            return applet->version;
        case 13:
            return applet->copyright;
        case 14:
            return applet->author;
        case 15:
            return applet->description;
        // Section 34 lands here; ReadSection passes no other id that lacks a case.
        default:
            return applet->identifier;
    }
}

int ReadHeaderText(appletreaderinfo *r, int id) {
    char *field = HeaderText(r->applet, id);
    if (int error = ReadAppletText(r, field, 256)) return error;
    // The cast is needed where char is signed, as the byte would otherwise compare as -1 and not
    // match 0xFF. Only the first character is replaced.
    if (id == 12 && static_cast<unsigned char>(field[0]) == 0xFF) field[0] = '$';
    return 0;
}

// Sections 7, 16, 21, 22, 23: the display overrides applied after the bytecode is loaded.
int ReadOverride(appletreaderinfo *r, int id) {
    dispmodeinfo *o = &AppletRun.overrides;
    int a, b;
    switch (id) {
        case 7:
            // Section 7 has no data: its presence alone switches the setting on.
            o->desktop = 1;
            return 0;
        case 22:
            if (int error = ReadAppletBE16(r, &a)) return error;
            if (int error = ReadAppletBE16(r, &b)) return error;
            o->scrwidth = a;
            o->scrheight = b;
            return 0;
        default:
            // Sections 16, 21 and 23 all hold one byte and differ only in the field that receives
            // it.
            if (int error = ReadAppletU8(r, &a)) return error;
            if (id == 16) o->mode = a;
            if (id == 21) o->backfill.hidetitlebar = a;
            if (id == 23) o->scrdepth = a;
            return 0;
    }
}

// ---- The bytecode and the icon block behind it ----

// Entries of the icon block at the stream's position (after the "I"); hostpath is the file being read.
int ReadIconBlock(appletreaderinfo *r, const char *hostpath) {
    if (int error = SkipAppletBytes(r, 2)) return error;
    for (;;) {
        int width, height, flags;
        int32_t size;
        if (int error = ReadAppletBE16(r, &width)) return error;
        // A width of zero ends the block, and no height follows it.
        if (width == 0) return 0;
        if (int error = ReadAppletBE16(r, &height)) return error;
        if (int error = ReadAppletU8(r, &flags)) return error;
        if (int error = ReadAppletBE32(r, &size)) return error;
        if (int error = NeedAppletBytes(r, size)) return error;
        int64_t position = AppletPosition(r);
        // Selected images look for their slot from the middle of the table on, the others from its
        // start. The first slot of the same size takes the image; if none fits, the image is
        // passed over without an error.
        for (int i = (flags & ICONFLAG_SELECTED) ? APPICON_COUNT / 2 : 0; i < APPICON_COUNT; i++) {
            if (ApplicationIconTable[i].width != width || ApplicationIconTable[i].height != height) continue;
            char display[32], name[2048];
            std::snprintf(display, sizeof display, "%dx%d", width, height);
            // The picture is not loaded: the slot gets a name that refers to its bytes in
            // hostpath. The position counts from the start of that file, with no base taken off,
            // so the container offset given is 0.
            if (!MakeChunkFileName(display, name, sizeof name, position, static_cast<uint64_t>(size), 0,
                                   hostpath))
                return ERR_MEM;
            size_t length = std::strlen(name) + 1;
            auto *file = static_cast<char *>(AllocateMemory(length, 0));
            if (!file) return ERR_MEM;
            std::memcpy(file, name, length);
            // A later image of the same size replaces the earlier one, whose name is released
            // here.
            FreeMemory(ApplicationIconTable[i].file);
            ApplicationIconTable[i].file = file;
            ApplicationIconTable[i].standard = (flags & ICONFLAG_STANDARD) ? 1 : 0;
            break;
        }
        if (int error = SkipAppletBytes(r, size)) return error;
    }
}

// The icon block of a packed applet lies in the container file, right after its zlib stream.
int ReadContainerIcons(appletreaderinfo *r) {
    streaminfo *stream = OpenFileStream(AppletRun.containerpath, STREAM_READ, nullptr);
    if (!stream) {
        SetErrorString(AppletRun.containerpath);
        return ERR_READFILE;
    }
    // The copy keeps the caller's reader untouched, while the bounds checks measure against the
    // container's length instead of that of the applet's stream.
    appletreaderinfo icons = *r;
    icons.stream = stream;
    icons.size = GetStreamSize(stream);
    int error = 0;
    // A missing "I" or a failed seek means there are no icons, which is not an error.
    if (SeekFileStream(stream, AppletRun.containerend, 1) >= 0 && ReadStreamChar(stream) == 'I')
        error = ReadIconBlock(&icons, AppletRun.containerpath);
    CloseFileStream(stream);
    return error;
}

int ReadBytecode(appletreaderinfo *r) {
    int32_t size;
    if (int error = ReadAppletBE32(r, &size)) return error;
    if (int error = NeedAppletBytes(r, size)) return error;
    appletinfo *applet = r->applet;
    FreeMemory(applet->bytecode);
    // The size stays 0 until every byte has arrived, so a failed read never leaves a size that
    // promises more than the block holds.
    applet->bytecodesize = 0;
    // An empty bytecode still gets a one-byte block, so a null pointer means failure alone.
    applet->bytecode = static_cast<uint8_t *>(AllocateMemory(size > 0 ? static_cast<size_t>(size) : 1, 0));
    if (!applet->bytecode) return ERR_MEM;
    if (ReadStreamBytes(r->stream, applet->bytecode, static_cast<uint32_t>(size)) !=
        static_cast<uint32_t>(size))
        return ERR_READ;
    applet->bytecodesize = size;
    if (AppletRun.containerpath[0]) return ReadContainerIcons(r);
    int c;
    // Zero bytes may stand between the bytecode and the icon block. The end of the file gives a
    // negative value, which ends the loop as well.
    do
        c = ReadStreamChar(r->stream);
    while (c == 0);
    return c == 'I' ? ReadIconBlock(r, r->hostpath) : 0;
}

int ReadSection(appletreaderinfo *r, int id) {
    int32_t n;
    switch (id) {
        // Section 0 carries its own length and is skipped whole.
        case 0:
            if (int error = ReadAppletBE32(r, &n)) return error;
            return SkipAppletBytes(r, n);
        case 2:
            return ReadDeclaredObjects(r);
        case 3:
        case 5:
        case 6:
        case 28:
            return ReadDisplaySection(r, id);
        case 4:
            return ReadAppletBE16Text(r, r->displaytitle, sizeof r->displaytitle);
        case 7:
        case 16:
        case 21:
        case 22:
        case 23:
            return ReadOverride(r, id);
        case 8:
        case 27:
        case 33:
            return ReadIncludes(r, id);
        case 9:
            return ReadLabels(r);
        case 10:
            return ReadVersion(r);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 34:
            return ReadHeaderText(r, id);
        case 17:
            return ReadAppletBackfill(r, &AppletRun.overrides.backfill);
        case 18:
            return ReadDisplayFlag(r, DISPFLAG_BORDERLESS);
        case 19:
            return ReadDisplayFlag(r, DISPFLAG_FIXED);
        case 20:
            return ReadDisplayFlag(r, DISPFLAG_SIZEABLE);
        case 24:
            return ReadDisplayFlag(r, DISPFLAG_HIDEPOINTER);
        case 25:
            return ReadDisplayFlag(r, DISPFLAG_NOMODESWITCH);
        case 30:
            return ReadDisplayFlag(r, DISPFLAG_NOHIDE);
        case 26:
            return ReadLinkedFiles(r);
        case 29:
            // ApplyDisplayOptions tests this setting later and then leaves the declared displays
            // as they are.
            r->clargs->noappletoverrides = 1;
            return 0;
        case 31:
            return ReadConstants(r);
        case 32:
            return ReadRunFlags(r);
        // Everything not listed above arrives here, so the caller must keep out section 1 and ids
        // above LAST_SECTION.
        default: {  // 35
            int byte;
            if (int error = ReadAppletU8(r, &byte)) return error;
            if (byte == 0) AppletRun.latin1 = 1;
            return 0;
        }
    }
}

}  // namespace

int ReadAppletSections(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet, streaminfo *stream,
                       int64_t base, const char *hostpath) {
    // Zeroing gives the state the readers expect at the start: version 0.0 and an empty display
    // title.
    appletreaderinfo r = {};
    r.vm = vm;
    r.clargs = clargs;
    r.applet = applet;
    r.stream = stream;
    r.base = base;
    r.size = GetStreamSize(stream);
    r.hostpath = hostpath;
    for (;;) {
        int id = ReadStreamChar(stream);
        if (id < 0) return ERR_UNEXPECTEDEOF;
        if (id > LAST_SECTION) return ERR_UNKNOWNSEC;
        if (id == 1) return ReadBytecode(&r);
        if (int error = ReadSection(&r, id)) return error;
    }
}

}  // namespace qv

// Requesters, the clipboard, URLs, beeps and notifications: argument handling, defaults, result shapes and
// the remembered paths; the requesters themselves are operations of the platform back end.
#include "system/system/requesters.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/os/programs.h"
#include "system/system/commands.h"
#include "system/system/fontstyles.h"

namespace qv {

namespace {

// Room for one path with its terminator, in the remembered paths as well as in the commands' own
// buffers.
constexpr size_t PATH_SIZE = 1024;
// The first file chosen in the last successful file request, as a full path. An empty text means
// that nothing is remembered.
char LastFileRequestPath[PATH_SIZE];
char LastPathRequestPath[PATH_SIZE];

// ---- The display-less operations ----
// The in-process clipboard: text or a picture, never both.
clipboardtransferinfo Clipboard{};
// While this is null, pictures cannot be turned into brushes or back, and the clipboard commands
// answer ERR_UNSUPPORTEDFEAT for them. Text works regardless.
const clipboardbrushopsinfo *ClipboardBrushOps = nullptr;

// The display-less requesters do not fail. They print this warning and then answer as if the user
// had cancelled, so a script takes its normal cancel path.
void WarnNoRequester(const char *kind) {
    if (!QuietMode)
        PrintFormatted("Warning: no %s requester without a display; answered as cancelled\n", kind);
}

int HeadlessSystemRequest(const char *, const char *, const char *, int, int *choice) {
    WarnNoRequester("system");
    *choice = 0;
    return 0;
}
int HeadlessStringRequest(const char *, const char *, const char *, int, int, int, char *text, size_t size,
                          int *ok) {
    WarnNoRequester("string");
    // With a size of 0 there is no byte to write, not even the terminator.
    if (size) text[0] = '\0';
    *ok = 0;
    return 0;
}
int HeadlessFileRequest(const char *, const char *, int, const char *, const char *, char *, size_t, char *,
                        size_t, int *count) {
    WarnNoRequester("file");
    *count = 0;
    return 0;
}
int HeadlessPathRequest(const char *, int, const char *, char *out, size_t size, int *ok) {
    WarnNoRequester("path");
    if (size) out[0] = '\0';
    *ok = 0;
    return 0;
}
int HeadlessFontRequest(const char *, const char *, int, fontrequestinfo *, int *ok) {
    WarnNoRequester("font");
    *ok = 0;
    return 0;
}
// Cancel is -1 here and not 0, because 0 is the position of the first entry.
int HeadlessListRequest(const char *, const char *, const char *, int, int *choice) {
    WarnNoRequester("list");
    *choice = -1;
    return 0;
}
// Cancel is -1, since 0 is itself a colour.
int HeadlessColorRequest(const char *, int, int *choice) {
    WarnNoRequester("colour");
    *choice = -1;
    return 0;
}
// At least one of the two pointers is null at each call, so FreeMemory has to accept null. The
// reset afterwards makes a repeated call harmless.
void HeadlessClearClipboard() {
    FreeMemory(Clipboard.text);
    FreeMemory(Clipboard.pixels);
    Clipboard = {};
}
int HeadlessWriteClipboard(int kind, const clipboardtransferinfo *record) {
    // The old content goes first, so a write that fails leaves the clipboard empty and not with
    // its former content.
    HeadlessClearClipboard();
    clipboardtransferinfo copy{};
    if (kind == 1) {
        // The length is counted in bytes and the text may contain zero bytes. The extra byte holds
        // a terminator that the length leaves out.
        copy.text = static_cast<char *>(AllocateMemory(record->length + 1, 0));
        if (!copy.text) return ERR_MEM;
        std::memcpy(copy.text, record->text, record->length);
        copy.text[record->length] = '\0';
        copy.length = record->length;
    } else if (kind == 2) {
        // The factors are widened before they are multiplied. A picture of 40000 by 40000 needs
        // 6,400,000,000 bytes, more than a 32-bit int can hold.
        size_t bytes = size_t(record->width) * size_t(record->height) * 4;
        // An empty picture still gets 4 bytes, because a pointer that is not null is what marks
        // the clipboard as holding a picture.
        copy.pixels = static_cast<uint32_t *>(AllocateMemory(bytes ? bytes : 4, 0));
        if (!copy.pixels) return ERR_MEM;
        std::memcpy(copy.pixels, record->pixels, bytes);
        copy.width = record->width, copy.height = record->height, copy.alpha = record->alpha;
    } else {
        return ERR_CLIPWRITE;
    }
    // The shared record is replaced only once the copy is complete.
    Clipboard = copy;
    return 0;
}
int HeadlessPeekClipboard() {
    return Clipboard.pixels ? 2 : Clipboard.text ? 1 : 0;
}
int HeadlessReadClipboard(clipboardtransferinfo *record, int *kind) {
    *record = {};
    *kind = HeadlessPeekClipboard();
    if (*kind == 0) return 0;
    // For a moment the copy shares its pointers with the clipboard. The matching one is replaced
    // below before the record is handed out, so the caller gets memory of its own to free.
    clipboardtransferinfo copy = Clipboard;
    if (*kind == 2) {
        size_t bytes = size_t(Clipboard.width) * size_t(Clipboard.height) * 4;
        copy.pixels = static_cast<uint32_t *>(AllocateMemory(bytes ? bytes : 4, 0));
        // The record is still all zero here, so no pointer into the clipboard gets out, although
        // kind is already set.
        if (!copy.pixels) return ERR_MEM;
        std::memcpy(copy.pixels, Clipboard.pixels, bytes);
    } else {
        copy.text = static_cast<char *>(AllocateMemory(Clipboard.length + 1, 0));
        if (!copy.text) return ERR_MEM;
        std::memcpy(copy.text, Clipboard.text, Clipboard.length + 1);
        // Line ends are changed in the caller's copy only; the clipboard keeps the text as it was
        // written.
        copy.length = NormalizeLineEnds(copy.text, copy.length);
    }
    *record = copy;
    return 0;
}
int HeadlessBeep(int) {
    return 0;
}
int HeadlessNotify(const char *title, const char *text, int, int, int) {
    if (!QuietMode) PrintFormatted("Notification: %s: %s\n", title, text);
    return 0;
}

// The entries are matched by position, so their order must follow the members of requesteropsinfo.
const requesteropsinfo HeadlessRequesterOps = {
    HeadlessSystemRequest, HeadlessStringRequest, HeadlessFileRequest,    HeadlessPathRequest,
    HeadlessFontRequest,   HeadlessListRequest,   HeadlessColorRequest,   HeadlessWriteClipboard,
    HeadlessPeekClipboard, HeadlessReadClipboard, HeadlessClearClipboard, HeadlessBeep,
    HeadlessNotify,
};

// ---- Helpers of the commands ----
const requesteropsinfo *Commands() {
    // Only the requester commands go through this choice. The clipboard, beep and notification
    // commands use RequesterOps directly, even when command operations are set.
    return RequesterCommandOps ? RequesterCommandOps : RequesterOps;
}

const char *AppletTitle() {
    // Without an applet the title is an empty text, never null.
    return CurrentApplet ? CurrentApplet->title : "";
}

// The title argument at n, an empty one replaced by the applet title.
const char *TitleArg(vmstateinfo *vm, int n) {
    size_t length;
    const char *title = CheckStringArg(vm, n, &length);
    return length ? title : AppletTitle();
}

void AddStyleKeywords(strbufferinfo *buffer, int kind, int value) {
    // Walks the whole table and adds each match with a space in front, so the result can follow
    // directly on a family name.
    for (const fontstyleinfo &s : FontStyles) {
        if (s.kind != kind || s.value != value) continue;
        AddBufferString(buffer, " ");
        AddBufferString(buffer, s.keyword);
    }
}

// A text that reads completely as a floating-point number.
int IsNumberText(const char *text) {
    // strtod would read nothing from an empty text and stop at its terminator, which the test
    // below would take for a number.
    if (!text[0]) return 0;
    char *end;
    errno = 0;
    std::strtod(text, &end);
    // Reading has to reach the terminator: "12.5" passes, "12px" does not.
    return *end == '\0';
}

// The length of the longest prefix of text within max bytes that ends on a UTF-8 character boundary.
size_t CutAtCharacter(const char *text, size_t length, size_t max) {
    // A text that fits is returned whole. Past this test max is below length, so the byte at max
    // can be read.
    if (length <= max) return length;
    size_t n = max;
    // Steps back while the first byte left out would be the inside of a character. With the bytes
    // 6E C3 A9 and a max of 2, A9 is such a byte, so the cut moves to 1 and only the "n" stays.
    if (UTF8Mode)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    return n;
}

}  // namespace

// Starts with the display-less operations, so the pointer can be used without a test even before a
// back end is set.
const requesteropsinfo *RequesterOps = &HeadlessRequesterOps;

void SetRequesterOps(const requesteropsinfo *ops) {
    // Null goes back to the display-less operations and does not leave the pointer empty.
    RequesterOps = ops ? ops : &HeadlessRequesterOps;
}

const requesteropsinfo *DisplaylessRequesterOps() {
    return &HeadlessRequesterOps;
}

// Null means that the requester commands follow RequesterOps. A table set here takes over for
// those commands alone.
const requesteropsinfo *RequesterCommandOps = nullptr;

void SetRequesterCommandOps(const requesteropsinfo *ops) {
    RequesterCommandOps = ops;
}

void SetClipboardBrushOps(const clipboardbrushopsinfo *ops) {
    ClipboardBrushOps = ops;
}

size_t NormalizeLineEnds(char *text, size_t length) {
    // Works in place, which is possible because the write position never passes the read position.
    // "a\r\nb\rc" with its 6 bytes becomes "a\nb\nc" with 5.
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            // A line feed right after the carriage return belongs to the same line end and is
            // skipped. The bound keeps the look ahead within length.
            if (i + 1 < length && text[i + 1] == '\n') i++;
        } else {
            text[out++] = text[i];
        }
    }
    // A terminator is written only when the text has shrunk. At full length it would land one byte
    // behind the given range.
    if (out < length) text[out] = '\0';
    return out;
}

void FreeRequesterState() {
    // Clears the in-process clipboard only. The clipboard of a platform back end is not touched at
    // shut-down.
    HeadlessClearClipboard();
    LastFileRequestPath[0] = LastPathRequestPath[0] = '\0';
}

int SysSystemRequest(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const char *title = TitleArg(vm, 1);
    const char *body = CheckStringArg(vm, 2, nullptr);
    const char *buttons = CheckStringArg(vm, 3, nullptr);
    int icon = GetOptionalIntegerArg(vm, 4, 0);
    int choice = 0;
    int code = Commands()->systemrequest(title, body, buttons, icon, &choice);
    // An abort by the user is an answer and not an error: the script gets choice, which is 0
    // unless the back end changed it.
    if (code != 0 && code != ERR_USERABORT) return code;
    PushNumber(vm, choice);
    return 1;
}

int SysStringRequest(vmstateinfo *vm) {
    CheckArgs(vm, 2, 6, 0, 0);
    const char *title = TitleArg(vm, 1);
    const char *body = CheckStringArg(vm, 2, nullptr);
    size_t deflength;
    const char *def = GetOptionalStringArg(vm, 3, "", &deflength);
    int type = GetOptionalIntegerArg(vm, 4, 0);
    int maxlength = GetOptionalIntegerArg(vm, 5, 0);
    int password = GetOptionalIntegerArg(vm, 6, 0);
    // Type 3 asks for a number and type 0 for any text. A maxlength of 0 sets no limit.
    if ((type != 0 && type != 3) || maxlength < 0) return ERR_WRONGUSAGE;
    if (maxlength > 0) deflength = CutAtCharacter(def, deflength, static_cast<size_t>(maxlength));
    // The default may have to be shortened, and the script's own string must not be changed, so a
    // copy is made.
    char *cut = static_cast<char *>(AllocateMemory(deflength + 1, 0));
    if (!cut) return ERR_MEM;
    std::memcpy(cut, def, deflength);
    cut[deflength] = '\0';
    // The test comes after the cut, so it judges the text that the requester will show. An empty
    // default is allowed for a number too.
    if (type == 3 && deflength > 0 && !IsNumberText(cut)) {
        FreeMemory(cut);
        return ERR_WRONGUSAGE;
    }
    char text[4096];
    int ok = 0;
    int code = Commands()->stringrequest(title, body, cut, type, maxlength, password, text, sizeof text, &ok);
    // Freed before the code is looked at, so a failed request does not leak it.
    FreeMemory(cut);
    if (code != 0) return code;
    // The buffer is used only when ok is set; after a cancel the script gets an empty string and
    // 0.
    PushString(vm, ok ? text : "");
    PushNumber(vm, ok);
    return 2;
}

int SysFileRequest(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    const char *title = CheckStringArg(vm, 1, nullptr);
    const char *filter = GetOptionalStringArg(vm, 2, "", nullptr);
    int mode = GetOptionalIntegerArg(vm, 3, 0);
    const char *folder = GetOptionalStringArg(vm, 4, "", nullptr);
    const char *file = GetOptionalStringArg(vm, 5, "", nullptr);
    // The flag shares one number with the mode. 65537 splits into the flag 65536 and mode 1, and
    // the two are joined again for the back end.
    int hideicons = mode & 65536;  // REQ_HIDEICONS, passed on
    mode &= ~65536;
    if (mode < 0 || mode > 2) return ERR_WRONGUSAGE;
    char lastfolder[PATH_SIZE];
    // The remembered path is used only when the script gave neither a folder nor a file. One given
    // argument is enough to leave it aside.
    if (!folder[0] && !file[0] && LastFileRequestPath[0]) {
        CopyString(lastfolder, sizeof lastfolder, LastFileRequestPath);
        char *slash = std::strrchr(lastfolder, '/');
        // The offset is measured in the copy but applied to the remembered path. With
        // "/home/u/a.txt" the last slash is at 7, so file starts at 8 as "a.txt", and the copy is
        // cut to "/home/u".
        file = LastFileRequestPath + (slash ? slash - lastfolder + 1 : 0);
        if (slash) *slash = '\0';
        folder = slash ? lastfolder : "";
    }
    // The back end writes the chosen names one after the other, each with its terminator, and the
    // folder separately.
    char chosenfolder[PATH_SIZE], names[8192];
    int count = 0;
    int code = Commands()->filerequest(title, filter, mode | hideicons, folder, file, chosenfolder,
                                       sizeof chosenfolder, names, sizeof names, &count);
    if (code != 0) return code;
    // The names end inside the buffer whatever the back end wrote.
    chosenfolder[sizeof chosenfolder - 1] = names[sizeof names - 2] = names[sizeof names - 1] = '\0';
    // Only mode 1 returns a table. The other modes return a single string.
    if (mode == 1) PushNewTable(vm);
    const char *name = names;
    // The loop ends at count or at an empty name, whichever comes first. The zero bytes forced at
    // the buffer's end guarantee such an end.
    for (int i = 0; i < count && *name; i++, name += std::strlen(name) + 1) {
        char path[PATH_SIZE];
        CopyString(path, sizeof path, chosenfolder);
        JoinPath(path, name, sizeof path);
        // Of several files only the first is remembered. The request is over by now, so file no
        // longer needs the old text.
        if (i == 0) CopyString(LastFileRequestPath, sizeof LastFileRequestPath, path);
        PushString(vm, path);
        if (mode != 1) return 1;
        // The keys start at 0, and the table lies just below the pushed path.
        SetTableIndexRaw(vm, -2, i);
    }
    // Reached after a cancel in every mode, and in mode 1 also after the last path. There the
    // empty string closes the list: with two files, entries 0 and 1 are paths and entry 2 is "".
    PushString(vm, "");
    if (mode == 1) SetTableIndexRaw(vm, -2, count);
    return 1;
}

int SysPathRequest(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const char *title = CheckStringArg(vm, 1, nullptr);
    int mode = GetOptionalIntegerArg(vm, 2, 0);
    const char *folder = GetOptionalStringArg(vm, 3, "", nullptr);
    if (mode != 0 && mode != 2) return ERR_WRONGUSAGE;
    // Without a folder the request starts where the last successful one ended, or with an empty
    // text on the first call.
    if (!folder[0]) folder = LastPathRequestPath;
    char chosen[PATH_SIZE];
    int ok = 0;
    int code = Commands()->pathrequest(title, mode, folder, chosen, sizeof chosen, &ok);
    if (code != 0) return code;
    // A cancelled request does not change the remembered folder.
    if (ok) CopyString(LastPathRequestPath, sizeof LastPathRequestPath, chosen);
    PushString(vm, ok ? chosen : "");
    return 1;
}

int SysFontRequest(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const char *title = CheckStringArg(vm, 1, nullptr);
    const char *font = GetOptionalStringArg(vm, 2, "", nullptr);
    int size = GetOptionalIntegerArg(vm, 3, 0);
    fontrequestinfo f{};
    // 80 is the weight that adds no style keyword to the name below, so an untouched record
    // describes a plain font.
    f.weight = 80;
    int ok = 0;
    int code = Commands()->fontrequest(title, font, size, &f, &ok);
    // Only the code is tested, not ok. A cancelled display-less request thus returns the full
    // table with an empty name.
    if (code != 0) return code;
    // Ends the family inside its field, whatever the back end wrote.
    f.family[sizeof f.family - 1] = '\0';
    PushNewTable(vm);
    PushString(vm, "name");
    strbufferinfo buffer;
    // The key "name" already lies on the stack and the buffer builds its value above it. The
    // buffer must be finished before anything else uses the stack.
    InitBuffer(vm, &buffer);
    AddBufferString(&buffer, f.family);
    // Keywords follow the family in the order weight, slant. With weight 80 and slant 0 the name
    // is the family alone.
    if (f.weight != 80) AddStyleKeywords(&buffer, 0, f.weight);
    if (f.slant != 0) AddStyleKeywords(&buffer, 1, f.slant);
    FinishBuffer(&buffer);
    SetTableValue(vm, -3);
    SetTableFieldString(vm, "family", f.family);
    const struct {
        const char *key;
        int value;
    } fields[] = {{"size", f.size},           {"weight", f.weight},       {"slant", f.slant},
                  {"underline", f.underline}, {"strikeout", f.strikeout}, {"bold", f.bold},
                  {"italic", f.italic},       {"color", f.color}};
    for (const auto &field : fields)
        SetTableFieldInt(vm, field.key, field.value);
    return 1;
}

int SysListRequest(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const char *title = TitleArg(vm, 1);
    const char *body = CheckStringArg(vm, 2, nullptr);
    CheckTableArg(vm, 3);
    int preselect = GetOptionalIntegerArg(vm, 4, -1);
    // Brings the stack to exactly four entries, so the values pushed below start at the same place
    // whether or not the fourth argument was given.
    SetStackTop(vm, 4);
    strbufferinfo buffer;
    InitBuffer(vm, &buffer);
    int n = 0;
    for (;; n++) {
        // Entries are read from index 0 up to the first nil, so anything behind a gap is ignored.
        GetTableIndexRaw(vm, 3, n);
        if (GetValueType(vm, -1) == VT_NIL) {
            SetStackTop(vm, -2);
            break;
        }
        if (!IsString(vm, -1)) return ERR_STRINGEXPECTED;
        if (GetStringLength(vm, -1) == 0) {
            SetStackTop(vm, -2);
            // An empty entry becomes one space, because an empty text would read as the end of the
            // list.
            AddBufferString(&buffer, " ");
        } else {
            AddBufferValue(&buffer);
        }
        // Adds the single zero byte of the empty literal, which ends this entry.
        AddBufferBytes(&buffer, "", 1);
    }
    // One more zero byte ends the list. The entries "Red", "" and "Blue" become Red, 0, a space,
    // 0, Blue, 0, 0.
    AddBufferBytes(&buffer, "", 1);
    FinishBuffer(&buffer);
    if (n == 0) return ERR_WRONGUSAGE;
    // With three entries 0 to 2 are valid. Anything else means no preselection and is not an
    // error.
    if (preselect < -1 || preselect >= n) preselect = -1;
    int choice = -1;
    // The text stays on the stack during the request, which keeps it from being collected.
    int code = Commands()->listrequest(title, body, GetStringValue(vm, -1), preselect, &choice);
    if (code != 0) return code;
    PushNumber(vm, choice);
    return 1;
}

int SysColorRequest(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *title = TitleArg(vm, 1);
    int color = GetOptionalIntegerArg(vm, 2, -1);
    int choice = -1;
    int code = Commands()->colorrequest(title, color, &choice);
    if (code != 0) return code;
    PushNumber(vm, choice);
    return 1;
}

int SysSetClipboard(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int type = CheckIntegerArg(vm, 1);
    clipboardtransferinfo record{};
    if (type == 2) {
        if (!ClipboardBrushOps) return ERR_UNSUPPORTEDFEAT;
        qvidinfo id = GetObjectIDArg(vm, 2);
        // The pixels made here belong to this command, which frees them after the write. The back
        // end therefore has to copy what it wants to keep.
        if (int code = ClipboardBrushOps->brushtopixels(vm, &id, &record.pixels, &record.width,
                                                        &record.height, &record.alpha))
            return code;
        int code = RequesterOps->writeclipboard(2, &record);
        FreeMemory(record.pixels);
        return code;
    }
    if (type != 1) return ERR_WRONGUSAGE;
    // The cast only fits the text into the shared record. It is still the script's string, so
    // writeclipboard may read it but not change or free it.
    record.text = const_cast<char *>(CheckStringArg(vm, 2, &record.length));
    return RequesterOps->writeclipboard(1, &record);
}

int SysGetClipboard(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // Looking first avoids copying a picture that could not be turned into a brush anyway.
    if (RequesterOps->peekclipboard() == 2 && !ClipboardBrushOps) return ERR_UNSUPPORTEDFEAT;
    clipboardtransferinfo record{};
    int kind = 0;
    if (int code = RequesterOps->readclipboard(&record, &kind)) return code;
    if (kind == 2) {
        void *handle = nullptr;
        // Tested again because a system clipboard can change between the look and the read.
        int code = ClipboardBrushOps ? ClipboardBrushOps->pixelstobrush(vm, record.pixels, record.width,
                                                                        record.height, &handle)
                                     : ERR_UNSUPPORTEDFEAT;
        // The pixels are freed before the code is tested, so a failed conversion does not leak
        // them.
        FreeMemory(record.pixels);
        if (code) return code;
        PushNumber(vm, 2);
        PushLightUserData(vm, handle);
        return 2;
    }
    // An empty clipboard gives one result, the kind. Text and pictures give the kind and the
    // content.
    if (kind != 1) {
        PushNumber(vm, kind);
        return 1;
    }
    PushNumber(vm, 1);
    // Pushed with its length, so zero bytes inside the text survive.
    PushByteString(vm, record.text ? record.text : "", record.length);
    FreeMemory(record.text);
    return 2;
}

int SysPeekClipboard(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int type = RequesterOps->peekclipboard();
    // The script sees only 0, 1 or 2; any other kind that a back end reports counts as empty.
    PushNumber(vm, type == 1 || type == 2 ? type : 0);
    return 1;
}

int SysClearClipboard(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    RequesterOps->clearclipboard();
    return 0;
}

int SysOpenURL(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return OpenURLWithSystem(CheckStringArg(vm, 1, nullptr));
}

int SysBeep(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 8, 0);
    return RequesterOps->beep(GetOptionalIntegerArg(vm, 1, 0));
}

int SysShowNotification(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 8, 0);
    const char *title = TitleArg(vm, 1);
    const char *text = CheckStringArg(vm, 2, nullptr);
    int32_t icon = 0, timeout = 0, nosound = 0, x = 200000, y = 200000;
    // The test covers both a missing third argument and an explicit nil, and the defaults above
    // then apply.
    if (GetValueType(vm, 3) > VT_NIL) {
        CheckTableArg(vm, 3);
        GetTableFieldInt(vm, 3, "icon", &icon, nullptr);
        GetTableFieldInt(vm, 3, "timeout", &timeout, nullptr);
        GetTableFieldInt(vm, 3, "nosound", &nosound, nullptr);
        GetTableFieldInt(vm, 3, "x", &x, nullptr);
        GetTableFieldInt(vm, 3, "y", &y, nullptr);
    }
    // Two negative values stand for fixed times: -2 becomes 3500 and -1 becomes 2000. Any other
    // number is passed on as given.
    if (timeout == -2)
        timeout = 3500;
    else if (timeout == -1)
        timeout = 2000;
    return RequesterOps->notify(title, text, icon, timeout, nosound);
}

// The commands that exist on this platform only as names.
int SysUnsupported(vmstateinfo *) {
    // The arguments are not looked at, so a call always ends in this code. A script still finds
    // the name and can handle the error.
    return ERR_UNSUPPORTEDFEAT;
}

}  // namespace qv

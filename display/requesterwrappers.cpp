// The requester wrappers over the requester adapter and the built-in requesters, and the requester table
// through which the system library's commands and the error requester reach them. A requester asked while
// a quit is pending answers as cancelled without reaching either.
#include "display/requesterwrappers.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "graphics/displayrecords.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/util.h"
#include "kernel/vm/foreign.h"
#include "platform/shell/requesterrules.h"

namespace qv {

namespace {

// Kept as a bare pointer, so the adapter must stay valid while installed. CallRequest and
// FreeAdapterData use it without a check and belong behind a successful Offering.
const displayadapterinfo *Adapter = nullptr;

// The requester adapter when it offers the requester (its flag bit).
const displayadapterinfo *Offering(uint32_t bit) {
    return Adapter && (Adapter->flags & bit) ? Adapter : nullptr;
}

// Calls a slot of the requester adapter; one of the foreign calling convention cannot be called here and
// yields 0, as the adapter's own answer.
template <typename... P>
int32_t CallRequest(int32_t (*slot)(P...), std::type_identity_t<P>... args) {
    // P is deduced from the slot alone, and the arguments convert to its parameter types, so their
    // addresses fit a foreign call. A missing slot counts as success with the outputs untouched,
    // which the callers read as cancelled.
    if (!slot) return 0;
    if (Adapter->callconv == ADAPTER_CALLCONV_FOREIGN) {
        // A foreign slot gets the addresses of the parameters, which live until this function
        // returns. The closing nullptr is not part of the count passed on.
        void *argv[] = {static_cast<void *>(&args)..., nullptr};
        return CallForeignFunction(reinterpret_cast<void *>(slot), sizeof...(P), argv);
    }
    return CallPluginCallback(slot, args...);
}

void FreeAdapterData(void *data) {
    // Does nothing without data or without a release slot, so callers can run it after a cancelled
    // or failed request too.
    if (!data || !Adapter->FreeRequest) return;
    if (Adapter->callconv == ADAPTER_CALLCONV_FOREIGN) {
        void *argv[] = {&data, nullptr};
        CallForeignFunction(reinterpret_cast<void *>(Adapter->FreeRequest), 1, argv);
        return;
    }
    CallPluginCallback(Adapter->FreeRequest, data);
}

void *WindowOf(const displayarrayinfo *display) {
    return display ? display->window : nullptr;
}

// A tag list: tag 1 with the caller's value, then the optional entries added, ended by tag 0.
struct taglist {
    // Room for four tags and the terminator. The file requester can use all four, so a further tag
    // there needs a larger array; Add does not check.
    adaptertaginfo tags[5];
    int n = 0;
    explicit taglist(intptr_t value) { Add(1, value); }
    void Add(int32_t tag, intptr_t value) {
        // The terminator is written again behind each new entry, so the list is complete after any
        // Add.
        tags[n++] = {tag, 0, static_cast<int64_t>(value)};
        tags[n] = {0, 0, 0};
    }
    void AddText(int32_t tag, const char *text) { Add(tag, reinterpret_cast<intptr_t>(text)); }
};

// While a requester is open over the display its flag is set; afterwards the keys and buttons held when it
// opened are forgotten, as the requester took their releases, and the window gets the focus back.
struct requesterscope {
    // The display is used again in the destructor, so its record must outlive the open requester.
    displayarrayinfo *display;
    int32_t was;
    // The earlier flag is remembered for nesting: a requester opened while another is up puts back
    // 1, and the outer one then puts back its own earlier value.
    explicit requesterscope(displayarrayinfo *d) : display(d), was(d ? d->requesteropen : 0) {
        if (display) display->requesteropen = 1;
    }
    ~requesterscope() {
        if (!display) return;
        display->requesteropen = was;
        ResetDisplayInputState(display);
        // A display that is no longer open when the requester ends has no window to activate.
        if (display->state == DISPSTATE_OPEN) ActivateDisplayWindow(display, 1);
    }
    // A copy would run the destructor a second time and reset the flag and input state again.
    requesterscope(const requesterscope &) = delete;
    requesterscope &operator=(const requesterscope &) = delete;
};

// Takes a length because a list of file names has NULs inside, where a plain string copy would
// stop. The length excludes the NUL added here; the result is released with FreeMemory.
char *CopyText(const char *text, size_t length) {
    char *copy = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The length of NUL-terminated texts ended by an empty one, the last NUL included.
size_t TextListLength(const char *list) {
    // For "a" NUL "b" NUL NUL, p moves on by 2 twice and the result is 4 + 1 = 5. An empty list
    // gives 1.
    const char *p = list;
    while (*p)
        p += std::strlen(p) + 1;
    return static_cast<size_t>(p - list) + 1;
}

bool SameButtons(const char *buttons, const std::string &set) {
    return strcasecmp(buttons, set.c_str()) == 0;
}

}  // namespace

// NULL uninstalls the adapter, and the requesters go back to the built-in ones.
void InstallRequesterAdapter(const displayadapterinfo *adapter) {
    Adapter = adapter;
}

const displayadapterinfo *GetRequesterAdapter() {
    return Adapter;
}

// Gives exactly one button bit, 1 to 16, plus an icon bit. "Yes|No" with icon 2 gives 4 | 0x80 =
// 0x84.
uint32_t SystemRequesterFlags(const char *buttons, int32_t icon) {
    const std::string yes = GetMessageText(MSG_YES), no = GetMessageText(MSG_NO),
                      cancel = GetMessageText(MSG_CANCEL);
    uint32_t flags;
    // The sets are matched without regard to case, in English and in the wording of the message
    // texts. Anything else, such as "Save|Discard", becomes 16, and the caller must then pass the
    // button text along.
    if (SameButtons(buttons, "OK"))
        flags = 1;
    else if (SameButtons(buttons, "OK|Cancel") || SameButtons(buttons, GetMessageText(MSG_OKCANCEL)))
        flags = 2;
    else if (SameButtons(buttons, "Yes|No") || SameButtons(buttons, yes + "|" + no))
        flags = 4;
    else if (SameButtons(buttons, "Yes|No|Cancel") || SameButtons(buttons, yes + "|" + no + "|" + cancel))
        flags = 8;
    else
        flags = 16;
    // Icons 0 to 4 map to 0x20 up to 0x200; another value adds no bit.
    if (icon >= 0 && icon <= 4) flags |= 0x20u << icon;
    return flags;
}

int32_t ShowSystemRequester(vmstateinfo *, displayarrayinfo *display, const char *title, const char *text,
                            const char *buttons, int32_t icon, int32_t mode, int32_t *choice) {
    *choice = 0;
    // Tested before the scope is made, so a pending quit touches neither the display's input state
    // nor the focus. The other requesters keep the same order.
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_SYSTEM)) {
        uint32_t flags = SystemRequesterFlags(buttons, icon);
        taglist tags(mode);
        // The standard sets are told by the flags alone; a custom set needs its text in tag 2.
        if (flags & 16) tags.AddText(2, buttons);
        return CallRequest(Adapter->SystemRequest, WindowOf(display), title, text, flags, choice, tags.tags);
    }
    return RequesterOps->systemrequest(title, text, buttons, icon, choice);
}

// The record is cleared as well, so no stale pointers or success flag remain after the release.
void FreeFileRequestResult(filerequestresultinfo *result) {
    FreeMemory(result->folder);
    FreeMemory(result->names);
    *result = {};
}

// On success the caller owns the folder and names and gives them back with FreeFileRequestResult.
// A cancelled request returns 0 too; the success field tells the two apart.
int32_t ShowFileRequester(vmstateinfo *, displayarrayinfo *display, const char *title, const char *pattern,
                          int32_t mode, const char *initial1, const char *initial2, intptr_t value,
                          filerequestresultinfo *result) {
    *result = {};
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_FILE)) {
        taglist tags(value);
        // An empty pattern and the two that match everything are left out, so the adapter sees a
        // pattern tag just for a real filter.
        if (pattern && pattern[0] && std::strcmp(pattern, "*") != 0 && std::strcmp(pattern, "#?") != 0)
            tags.AddText(2, pattern);
        if (initial1) tags.AddText(3, initial1);
        if (initial2) tags.AddText(4, initial2);
        char *list = nullptr;
        const int32_t plain = mode & ~65536;  // without the hide-icons bit
        // Modes 1 and 2 pass through and any other becomes 0: 65537 is 65536 + 1 and gives 1.
        int32_t adaptermode = plain == 1 ? 1 : plain == 2 ? 2 : 0;
        int32_t error =
            CallRequest(Adapter->FileRequest, WindowOf(display), title, adaptermode, &list, tags.tags);
        if (error == 0 && list) {
            // The folder of the first path, and the file name of every path.
            const char *file = FindFilePart(list);
            // The adapter returns full paths, each ended by a NUL, with an empty text behind the
            // last. Two paths in one folder give that folder once, two names and count 2.
            std::string names;
            int32_t count = 0;
            for (const char *p = list; *p; p += std::strlen(p) + 1, count++) {
                names += GetDisplayFilePart(p);
                names += '\0';
            }
            // The extra NUL is the empty text that ends the list, which TextListLength relies on
            // to stop.
            names += '\0';
            result->folder = CopyText(list, static_cast<size_t>(file - list));
            result->names = CopyText(names.data(), names.size());
            result->count = count;
            result->success = 1;
            // If either copy fails, both are released and success and count are cleared again, so
            // the caller never sees half a result.
            if (!result->folder || !result->names) {
                FreeFileRequestResult(result);
                error = ERR_MEM;
            }
        }
        // Freed last, because the folder and the names are read from this memory. This also runs
        // after an error or a cancel.
        FreeAdapterData(list);
        return error;
    }
    char folder[1024], names[8192];
    int32_t count = 0;
    int32_t error =
        RequesterOps->filerequest(title, pattern, mode, initial1 ? initial1 : "", initial2 ? initial2 : "",
                                  folder, sizeof folder, names, sizeof names, &count);
    // No error and no files means cancelled: the result stays empty with success 0.
    if (error != 0 || count <= 0) return error;
    // The list needs two NULs at its end and the folder one. Setting them here keeps the length
    // scans inside the buffers even when these were filled to the last byte.
    folder[sizeof folder - 1] = names[sizeof names - 2] = names[sizeof names - 1] = '\0';
    result->folder = CopyText(folder, std::strlen(folder));
    result->names = static_cast<char *>(AllocateMemory(TextListLength(names), 0));
    if (!result->folder || !result->names) {
        FreeFileRequestResult(result);
        return ERR_MEM;
    }
    std::memcpy(result->names, names, TextListLength(names));
    result->count = count;
    result->success = 1;
    return 0;
}

// Takes over a text the adapter returned: a copy of our own, the adapter's given back.
int32_t TakeAdapterText(int32_t error, char *text, char **result) {
    // No error and no text means cancelled: *result keeps the NULL that the caller stored. An
    // empty text is a real answer and is copied.
    if (error == 0 && text) {
        *result = CopyText(text, std::strlen(text));
        if (!*result) error = ERR_MEM;
    }
    // Given back after an error as well, and after the copy, which reads from it.
    FreeAdapterData(text);
    return error;
}

int32_t ShowPathRequester(vmstateinfo *, displayarrayinfo *display, const char *title, int32_t mode,
                          const char *initial, intptr_t value, char **path) {
    *path = nullptr;
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_PATH)) {
        taglist tags(value);
        if (initial && initial[0]) tags.AddText(2, initial);
        char *chosen = nullptr;
        // The adapter knows two modes here: 2 becomes 1, any other value 0.
        int32_t error = CallRequest(Adapter->PathRequest, WindowOf(display), title, mode == 2 ? 1 : 0,
                                    &chosen, tags.tags);
        return TakeAdapterText(error, chosen, path);
    }
    char chosen[1024];
    int ok = 0;
    int32_t error =
        RequesterOps->pathrequest(title, mode, initial ? initial : "", chosen, sizeof chosen, &ok);
    // A cancel returns 0 with *path still NULL, so callers must test the path and not just the
    // error.
    if (error != 0 || !ok) return error;
    chosen[sizeof chosen - 1] = '\0';
    *path = CopyText(chosen, std::strlen(chosen));
    return *path ? 0 : ERR_MEM;
}

int32_t ShowStringRequester(vmstateinfo *, displayarrayinfo *display, const char *title, const char *text,
                            const char *def, int32_t type, int32_t maxlength, int32_t secret, intptr_t value,
                            char **result) {
    *result = nullptr;
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_STRING)) {
        // Types 1 to 4 become the bits 1, 2, 4 and 8, so type 3 gives 4; others set none. Secret
        // input adds 0x10 on top.
        uint32_t flags = type >= 1 && type <= 4 ? 1u << (type - 1) : 0u;
        if (secret) flags |= 0x10;
        taglist tags(value);
        if (def && def[0]) tags.AddText(2, def);
        // Without a positive limit the tag is left out, so the adapter is told of no limit.
        if (maxlength > 0) tags.Add(3, maxlength);
        char *entered = nullptr;
        int32_t error =
            CallRequest(Adapter->StringRequest, WindowOf(display), title, text, flags, &entered, tags.tags);
        return TakeAdapterText(error, entered, result);
    }
    char entered[4096];
    int ok = 0;
    int32_t error = RequesterOps->stringrequest(title, text, def ? def : "", type, maxlength, secret, entered,
                                                sizeof entered, &ok);
    // ok is needed besides the text, since an empty entry that was confirmed must give an empty
    // string and a cancel NULL.
    if (error != 0 || !ok) return error;
    entered[sizeof entered - 1] = '\0';
    *result = CopyText(entered, std::strlen(entered));
    return *result ? 0 : ERR_MEM;
}

// *index starts as -1, which remains the answer when the request is cancelled or fails before a
// choice is stored.
int32_t ShowListRequester(vmstateinfo *, displayarrayinfo *display, const char *title, const char *text,
                          const char *choices, int32_t initial, intptr_t value, int32_t *index) {
    *index = -1;
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_LIST)) {
        taglist tags(value);
        // The test is against -1 and not for positive values, because 0 is the first entry.
        if (initial != -1) tags.Add(2, initial);
        return CallRequest(Adapter->ListRequest, WindowOf(display), title, text, choices, intptr_t{0}, index,
                           tags.tags);
    }
    return RequesterOps->listrequest(title, text, choices, initial, index);
}

// Splits "family|size|colour" and takes the style from the flags: "Sans|12|255" gives family
// "Sans", size 12 and colour 255. Missing parts stay 0 from the clearing.
void ParseFontDescription(const char *description, uint32_t flags, fontrequestinfo *result) {
    *result = {};
    const char *bar = std::strchr(description, '|');
    size_t length = bar ? static_cast<size_t>(bar - description) : std::strlen(description);
    // A longer family name is cut so that the closing NUL still fits in the field.
    if (length > sizeof result->family - 1) length = sizeof result->family - 1;
    std::memcpy(result->family, description, length);
    result->family[length] = '\0';
    if (bar) {
        result->size = std::atoi(bar + 1);
        if (const char *second = std::strchr(bar + 1, '|')) result->color = std::atoi(second + 1);
    }
    // Bits 0 to 10 choose the weight by position. The lowest set bit wins: bit 5 gives 100, even
    // with bit 8 also set. With none set the weight is 80.
    static constexpr int32_t kWeights[] = {0, 40, 50, 75, 80, 100, 180, 200, 205, 210, 215};
    result->weight = 80;
    for (int i = 0; i < 11; i++) {
        if (flags & (1u << i)) {
            result->weight = kWeights[i];
            break;
        }
    }
    // The slant follows in bits 11 to 13, again lowest first: 0x1000 gives 100. With none set it
    // stays 0.
    static constexpr int32_t kSlants[] = {0, 100, 110};
    for (int i = 0; i < 3; i++) {
        if (flags & (0x800u << i)) {
            result->slant = kSlants[i];
            break;
        }
    }
    // These four are separate switches: bold and italic are set from their own bits and do not
    // follow from the weight or slant above.
    result->underline = (flags & 0x4000) ? 1 : 0;
    result->strikeout = (flags & 0x8000) ? 1 : 0;
    result->bold = (flags & 0x10000) ? 1 : 0;
    result->italic = (flags & 0x20000) ? 1 : 0;
}

// *ok tells a choice from a cancel, as both return 0. With an adapter, result is written only
// after a choice, so it must not be read while *ok is 0.
int32_t ShowFontRequester(vmstateinfo *, displayarrayinfo *display, const char *title, const char *font,
                          int32_t size, intptr_t value, fontrequestinfo *result, int32_t *ok) {
    *ok = 0;
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_FONT)) {
        taglist tags(value);
        if (font && font[0]) tags.AddText(2, font);
        if (size > 0) tags.Add(3, size);
        char *description = nullptr;
        uint32_t flags = 0;
        int32_t error = CallRequest(Adapter->FontRequest, WindowOf(display), title, intptr_t{0}, &description,
                                    &flags, tags.tags);
        if (error == 0 && description) {
            // Parsing copies the family into the result, so the description can be freed right
            // after.
            ParseFontDescription(description, flags, result);
            *ok = 1;
        }
        FreeAdapterData(description);
        return error;
    }
    int okay = 0;
    int32_t error = RequesterOps->fontrequest(title, font ? font : "", size, result, &okay);
    *ok = okay;
    return error;
}

int32_t ShowColorRequester(vmstateinfo *, displayarrayinfo *display, const char *title, int32_t initial,
                           intptr_t value, int32_t *colour) {
    *colour = -1;
    if (RequesterQuitPending()) return 0;
    requesterscope scope(display);
    if (Offering(REQADAPTER_COLOR)) {
        taglist tags(value);
        // 0 is a valid colour, so -1 alone stands for no initial colour; the same value in *colour
        // means that none was chosen.
        if (initial != -1) tags.Add(2, initial);
        return CallRequest(Adapter->ColorRequest, WindowOf(display), title, intptr_t{0}, colour, tags.tags);
    }
    return RequesterOps->colorrequest(title, initial, colour);
}

// ---- The requesters of the system library's commands and the error requester ----
namespace {

// The command requesters bridge the table's signatures to the wrappers above: they add the current
// display, pass no vm, which the wrappers do not use, and give 1 as the extra value for the
// adapter's first tag.
int CommandSystemRequest(const char *title, const char *body, const char *buttons, int icon, int *choice) {
    int32_t chosen = 0;
    int32_t error = ShowSystemRequester(nullptr, CurrentDisplay(), title, body, buttons, icon, 1, &chosen);
    *choice = chosen;
    return error;
}

int CommandStringRequest(const char *title, const char *body, const char *def, int type, int maxlength,
                         int password, char *text, size_t size, int *ok) {
    char *entered = nullptr;
    int32_t error = ShowStringRequester(nullptr, CurrentDisplay(), title, body, def, type, maxlength,
                                        password, 1, &entered);
    *ok = entered ? 1 : 0;
    // A cancel leaves an empty string in the caller's buffer, so ok is what tells it from an empty
    // entry. A buffer of size 0 is not written.
    if (size) CopyString(text, size, entered ? entered : "");
    FreeMemory(entered);
    return error;
}

int CommandFileRequest(const char *title, const char *filter, int mode, const char *folder, const char *file,
                       char *folderout, size_t foldersize, char *names, size_t namessize, int *count) {
    filerequestresultinfo result;
    int32_t error =
        ShowFileRequester(nullptr, CurrentDisplay(), title, filter, mode, folder, file, 1, &result);
    *count = 0;
    // The outputs are emptied first, so a cancel or an error leaves valid empty texts. An empty
    // name list takes two NULs, hence the test for more than one byte.
    if (foldersize) folderout[0] = '\0';
    if (namessize > 1) names[0] = names[1] = '\0';
    if (error == 0 && result.success && namessize > 1) {
        CopyString(folderout, foldersize, result.folder);
        size_t length = TextListLength(result.names);
        // A list longer than the buffer is cut. With 8 bytes, at most 6 of the names' bytes
        // remain, and the two NULs set below end the list. When the list just fits, those two
        // bytes are NUL already.
        if (length > namessize) length = namessize;
        std::memcpy(names, result.names, length);
        names[namessize - 2] = names[namessize - 1] = '\0';
        *count = result.count;
    }
    // Reached after success, cancel and error alike, since the caller's buffers hold copies.
    FreeFileRequestResult(&result);
    return error;
}

int CommandPathRequest(const char *title, int mode, const char *folder, char *out, size_t size, int *ok) {
    char *path = nullptr;
    int32_t error = ShowPathRequester(nullptr, CurrentDisplay(), title, mode, folder, 1, &path);
    *ok = path ? 1 : 0;
    if (size) CopyString(out, size, path ? path : "");
    FreeMemory(path);
    return error;
}

int CommandFontRequest(const char *title, const char *font, int size, fontrequestinfo *out, int *ok) {
    int32_t chosen = 0;
    int32_t error = ShowFontRequester(nullptr, CurrentDisplay(), title, font, size, 1, out, &chosen);
    *ok = chosen;
    return error;
}

// Passes on -1 when nothing was chosen; 0 is the first entry.
int CommandListRequest(const char *title, const char *body, const char *items, int preselect, int *choice) {
    int32_t index = -1;
    int32_t error = ShowListRequester(nullptr, CurrentDisplay(), title, body, items, preselect, 1, &index);
    *choice = index;
    return error;
}

int CommandColorRequest(const char *title, int color, int *choice) {
    int32_t colour = -1;
    int32_t error = ShowColorRequester(nullptr, CurrentDisplay(), title, color, 1, &colour);
    *choice = colour;
    return error;
}

// The clipboard and desktop operations stay the built-in ones.
int ForwardWriteClipboard(int kind, const clipboardtransferinfo *record) {
    // RequesterOps is read at the time of the call, so the forwarders follow the built-in table in
    // use then and need no update when it changes.
    return RequesterOps->writeclipboard(kind, record);
}
int ForwardPeekClipboard() {
    return RequesterOps->peekclipboard();
}
int ForwardReadClipboard(clipboardtransferinfo *record, int *kind) {
    return RequesterOps->readclipboard(record, kind);
}
void ForwardClearClipboard() {
    RequesterOps->clearclipboard();
}
int ForwardBeep(int kind) {
    return RequesterOps->beep(kind);
}
int ForwardNotify(const char *title, const char *text, int icon, int timeout, int nosound) {
    return RequesterOps->notify(title, text, icon, timeout, nosound);
}

// The entries are matched by position, so a member added to or moved in requesteropsinfo needs the
// same change here.
const requesteropsinfo CommandRequesters = {
    CommandSystemRequest, CommandStringRequest, CommandFileRequest,    CommandPathRequest,
    CommandFontRequest,   CommandListRequest,   CommandColorRequest,   ForwardWriteClipboard,
    ForwardPeekClipboard, ForwardReadClipboard, ForwardClearClipboard, ForwardBeep,
    ForwardNotify,
};

// The error code is dropped: a caller gets choice 0 when the requester was cancelled, failed or
// was held back by a pending quit. NULL buttons mean a single "OK".
int ErrorRequester(vmstateinfo *vm, const char *title, const char *body, const char *buttons, int icon) {
    int32_t choice = 0;
    ShowSystemRequester(vm, CurrentDisplay(), title, body, buttons ? buttons : "OK", icon, 1, &choice);
    return choice;
}

}  // namespace

// Sets both ways in, the commands' table and the error requester. They belong together, as the
// uninstall clears both; the requester adapter is installed separately and is not touched by
// either.
void InstallRequesterWrappers() {
    SetRequesterCommandOps(&CommandRequesters);
    SetSystemRequester(ErrorRequester);
}

void UninstallRequesterWrappers() {
    SetRequesterCommandOps(nullptr);
    SetSystemRequester(nullptr);
}

}  // namespace qv

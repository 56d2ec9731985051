/*
 * Answers requesters from the test queue along one path: a function writes its arguments into a
 * request line, Take stores the line and pops the next answer, the shared rules work out what
 * would have been shown, and the answer goes to the caller's outputs. With an empty queue the same
 * arguments go to the display-less table instead. Queue, request lines and last shown contents
 * share one static state. The clipboard functions wrap the display-less ones and broadcast
 * changes; beeps and notifications pass straight through.
 */
#include "platform/headless/requesters.h"

#include <cstring>
#include <deque>
#include <optional>

#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "platform/shell/requesterrules.h"
#include "platform/shell/sharedservices.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

struct headlessrequesterstate {
    std::deque<headlessanswerinfo> answers;
    std::vector<std::string> requests;
    headlessshowninfo shown;
};

headlessrequesterstate &State() {
    static headlessrequesterstate state;
    return state;
}

// A null text is written as an empty pair of quotes, so the request line can be built from
// optional arguments. Quotes inside the text are not escaped.
std::string Quoted(const char *text) {
    return std::string("\"") + (text ? text : "") + "\"";
}

// Notes the request; the next answer, or none when the queue is empty.
std::optional<headlessanswerinfo> Take(const std::string &request) {
    State().requests.push_back(request);
    // What the previous requester showed is dropped here, so a requester must call Take before it
    // fills in any part of shown.
    State().shown = {};
    if (State().answers.empty()) return std::nullopt;
    // Copied out, since pop_front destroys the element that front refers to.
    headlessanswerinfo answer = State().answers.front();
    State().answers.pop_front();
    return answer;
}

int SystemRequest(const char *title, const char *body, const char *buttons, int icon, int *choice) {
    auto answer = Take("system " + Quoted(title) + " " + Quoted(body) + " " + Quoted(buttons) + " icon " +
                       std::to_string(icon));
    requesterbuttoninfo shown[kMaxRequesterButtons];
    // The labels are stored before the answer is looked at, so tests can read the buttons even
    // when the display-less requester answers.
    int32_t count = RequesterButtons(buttons, shown);
    for (int32_t i = 0; i < count; i++)
        State().shown.buttons.emplace_back(shown[i].label, shown[i].length);
    if (!answer) return DisplaylessRequesterOps()->systemrequest(title, body, buttons, icon, choice);
    *choice = answer->error ? 0 : answer->choice;
    // A button title overrides the numeric choice with that button's result. A title that matches
    // no button leaves answer->choice in place, and an error leaves 0.
    for (int32_t i = 0; i < count && !answer->error && !answer->button.empty(); i++)
        if (answer->button == State().shown.buttons[size_t(i)]) *choice = shown[i].result;
    return answer->error;
}

int StringRequest(const char *title, const char *body, const char *def, int type, int maxlength, int password,
                  char *text, size_t size, int *ok) {
    auto answer = Take("string " + Quoted(title) + " " + Quoted(body) + " " + Quoted(def) + " type " +
                       std::to_string(type) + " max " + std::to_string(maxlength) + " secret " +
                       std::to_string(password));
    headlessshowninfo &shown = State().shown;
    // The field's starting text, the hiding of it and the window's size come from the shared
    // rules, and are noted whether or not an answer was queued.
    shown.field = StringRequesterDefault(def, type, maxlength);
    shown.hidden = StringRequesterHidesText(type, password);
    textrequesterlayoutinfo layout = LayoutTextRequester(body, 0, 0);
    shown.labelheight = layout.labelheight, shown.windowwidth = layout.windowwidth;
    shown.windowheight = layout.windowheight;
    if (!answer)
        return DisplaylessRequesterOps()->stringrequest(title, body, def, type, maxlength, password, text,
                                                        size, ok);
    *ok = !answer->error && !answer->cancelled;
    // A failed or cancelled requester hands back an empty text rather than leaving the buffer as
    // it was. With size 0 nothing is written.
    if (size) CopyString(text, size, *ok ? answer->text.c_str() : "");
    return answer->error;
}

int FileRequest(const char *title, const char *filter, int mode, const char *folder, const char *file,
                char *folderout, size_t foldersize, char *names, size_t namessize, int *count) {
    auto answer = Take("file " + Quoted(title) + " " + Quoted(filter) + " mode " + std::to_string(mode) +
                       " " + Quoted(folder) + " " + Quoted(file));
    filefilterinfo allowed;
    // The parsed filter serves twice: its extensions are noted for tests, and further down it
    // decides which queued names may be chosen.
    ParseFileFilter(filter, &allowed);
    for (int32_t i = 0; i < allowed.count; i++)
        State().shown.types.emplace_back(allowed.types[i]);
    if (!answer)
        return DisplaylessRequesterOps()->filerequest(title, filter, mode, folder, file, folderout,
                                                      foldersize, names, namessize, count);
    *count = 0;
    // The outputs are emptied before the early return, so a cancelled requester gives error 0 with
    // count 0, and a failed one its code with count 0.
    if (foldersize) folderout[0] = '\0';
    if (namessize) names[0] = '\0';
    if (answer->error || answer->cancelled || namessize < 2) return answer->error;
    CopyString(folderout, foldersize, answer->text.c_str());
    std::vector<std::string> chosen;
    for (const std::string &name : answer->names) {
        // The filter is skipped when the low two bits of mode are 2; in the other modes a refused
        // name is dropped before it can supply the folder.
        if ((mode & 3) != 2 && !FileFilterAllows(&allowed, name.c_str())) continue;
        std::string folderpart, namepart;
        SplitChosenPath(name.c_str(), &folderpart, &namepart);
        // Without a folder text, the first name that passed the filter supplies the folder. With
        // one refused name followed by two accepted ones, it is the second name's folder that
        // counts.
        if (answer->text.empty() && chosen.empty()) CopyString(folderout, foldersize, folderpart.c_str());
        // Names given as whole paths are cut to their name part; with a folder text they are
        // passed on as queued.
        chosen.push_back(answer->text.empty() ? namepart : name);
    }
    *count = PackChosenNames(chosen, names, namessize);
    return 0;
}

// Works as StringRequest does, but with nothing to note in shown: the queued text is the path, and
// a cancelled or failed answer gives an empty one.
int PathRequest(const char *title, int mode, const char *folder, char *out, size_t size, int *ok) {
    auto answer = Take("path " + Quoted(title) + " mode " + std::to_string(mode) + " " + Quoted(folder));
    if (!answer) return DisplaylessRequesterOps()->pathrequest(title, mode, folder, out, size, ok);
    *ok = !answer->error && !answer->cancelled;
    if (size) CopyString(out, size, *ok ? answer->text.c_str() : "");
    return answer->error;
}

int FontRequest(const char *title, const char *font, int size, fontrequestinfo *out, int *ok) {
    auto answer = Take("font " + Quoted(title) + " " + Quoted(font) + " size " + std::to_string(size));
    if (!answer) return DisplaylessRequesterOps()->fontrequest(title, font, size, out, ok);
    *ok = !answer->error && !answer->cancelled;
    // Family and size are written only on OK; otherwise the caller's record keeps its contents.
    if (*ok) {
        CopyString(out->family, sizeof out->family, answer->text.c_str());
        out->size = answer->choice;
    }
    return answer->error;
}

int ListRequest(const char *title, const char *body, const char *items, int preselect, int *choice) {
    std::string request = "list " + Quoted(title) + " " + Quoted(body);
    // The items are strings laid end to end, and an empty one ends the list: "A", "B", "" makes
    // two rows.
    for (const char *p = items; *p; p += std::strlen(p) + 1)
        request += " " + Quoted(p);
    auto answer = Take(request + " initial " + std::to_string(preselect));
    int32_t rows = 0;
    for (const char *p = items; *p; p += std::strlen(p) + 1)
        rows++;
    headlessshowninfo &shown = State().shown;
    // An initial index outside the list selects no row: with 3 rows, 2 is kept, while 3 and -5
    // become -1.
    shown.selected = preselect >= 0 && preselect < rows ? preselect : -1;
    textrequesterlayoutinfo layout = LayoutTextRequester(body, 0, 1);
    shown.labelheight = layout.labelheight, shown.windowwidth = layout.windowwidth;
    shown.windowheight = layout.windowheight;
    // An error comes first, then OK on the unchanged selection, then the queued index. An
    // unchanged answer with no row selected therefore gives -1, the same as cancelling.
    if (!answer) return DisplaylessRequesterOps()->listrequest(title, body, items, preselect, choice);
    *choice = answer->error ? -1 : answer->unchanged ? shown.selected : answer->choice;
    return answer->error;
}

int ColorRequest(const char *title, int color, int *choice) {
    auto answer = Take("colour " + Quoted(title) + " initial " + std::to_string(color));
    if (!answer) return DisplaylessRequesterOps()->colorrequest(title, color, choice);
    *choice = answer->error ? -1 : answer->choice;
    if (!answer->error && answer->unchanged) {
        double red = 0, green = 0, blue = 0;
        // An initial colour of -1 means none is given, so the components stay 0 and the answer is
        // the colour made from three zeros.
        if (color != -1) ColourComponents(color, &red, &green, &blue);
        *choice = ColourFromComponents(red, green, blue);
    }
    return answer->error;
}

// The in-process clipboard: the program is its only writer, so every change is one of its own.
int WriteClipboard(int kind, const clipboardtransferinfo *record) {
    // Asked before the write, because afterwards it can no longer be told whether a refused write
    // emptied a clipboard that held something. If it was empty and the write is refused, nothing
    // changed and nothing is broadcast.
    bool held = DisplaylessRequesterOps()->peekclipboard() != 0;
    int code = DisplaylessRequesterOps()->writeclipboard(kind, record);
    if (code == 0 || held) BroadcastClipboardChange();  // a refused write empties it too
    return code;
}
int PeekClipboard() {
    return DisplaylessRequesterOps()->peekclipboard();
}
int ReadClipboard(clipboardtransferinfo *record, int *kind) {
    return DisplaylessRequesterOps()->readclipboard(record, kind);
}
void ClearClipboard() {
    // Clearing an empty clipboard is no change, so the displays are not told.
    bool held = PeekClipboard() != 0;
    DisplaylessRequesterOps()->clearclipboard();
    if (held) BroadcastClipboardChange();
}
int Beep(int kind) {
    return DisplaylessRequesterOps()->beep(kind);
}
int Notify(const char *title, const char *text, int icon, int timeout, int nosound) {
    return DisplaylessRequesterOps()->notify(title, text, icon, timeout, nosound);
}

}  // namespace

// The entries are matched to the table's fields by position, so their order must follow that of
// requesteropsinfo.
const requesteropsinfo HeadlessRequesters = {
    SystemRequest,  StringRequest, FileRequest,   PathRequest,    FontRequest, ListRequest, ColorRequest,
    WriteClipboard, PeekClipboard, ReadClipboard, ClearClipboard, Beep,        Notify,
};

void QueueHeadlessAnswer(const headlessanswerinfo &answer) {
    State().answers.push_back(answer);
}

// The reference is to the shared state: the next requester overwrites what it shows, so a test
// that compares two requesters must copy the first.
const headlessshowninfo &HeadlessShown() {
    return State().shown;
}

const std::vector<std::string> &HeadlessRequests() {
    return State().requests;
}

void ResetHeadlessRequesters() {
    State() = headlessrequesterstate{};
}

}  // namespace qv

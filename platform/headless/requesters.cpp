#include "platform/headless/requesters.h"

#include <cstring>
#include <deque>
#include <optional>

#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

struct headlessrequesterstate {
    std::deque<headlessanswerinfo> answers;
    std::vector<std::string> requests;
};

headlessrequesterstate &State() {
    static headlessrequesterstate state;
    return state;
}

std::string Quoted(const char *text) {
    return std::string("\"") + (text ? text : "") + "\"";
}

// Notes the request; the next answer, or none when the queue is empty.
std::optional<headlessanswerinfo> Take(const std::string &request) {
    State().requests.push_back(request);
    if (State().answers.empty()) return std::nullopt;
    headlessanswerinfo answer = State().answers.front();
    State().answers.pop_front();
    return answer;
}

int SystemRequest(const char *title, const char *body, const char *buttons, int icon, int *choice) {
    auto answer = Take("system " + Quoted(title) + " " + Quoted(body) + " " + Quoted(buttons) + " icon " +
                       std::to_string(icon));
    if (!answer) return DisplaylessRequesterOps()->systemrequest(title, body, buttons, icon, choice);
    *choice = answer->error ? 0 : answer->choice;
    return answer->error;
}

int StringRequest(const char *title, const char *body, const char *def, int type, int maxlength, int password,
                  char *text, size_t size, int *ok) {
    auto answer = Take("string " + Quoted(title) + " " + Quoted(body) + " " + Quoted(def) + " type " +
                       std::to_string(type) + " max " + std::to_string(maxlength) + " secret " +
                       std::to_string(password));
    if (!answer)
        return DisplaylessRequesterOps()->stringrequest(title, body, def, type, maxlength, password, text,
                                                        size, ok);
    *ok = !answer->error && !answer->cancelled;
    if (size) CopyString(text, size, *ok ? answer->text.c_str() : "");
    return answer->error;
}

int FileRequest(const char *title, const char *filter, int mode, const char *folder, const char *file,
                char *folderout, size_t foldersize, char *names, size_t namessize, int *count) {
    auto answer = Take("file " + Quoted(title) + " " + Quoted(filter) + " mode " + std::to_string(mode) +
                       " " + Quoted(folder) + " " + Quoted(file));
    if (!answer)
        return DisplaylessRequesterOps()->filerequest(title, filter, mode, folder, file, folderout,
                                                      foldersize, names, namessize, count);
    *count = 0;
    if (foldersize) folderout[0] = '\0';
    if (namessize) names[0] = '\0';
    if (answer->error || answer->cancelled || namessize < 2) return answer->error;
    CopyString(folderout, foldersize, answer->text.c_str());
    // Names that fit, each with its NUL, and the empty one that ends them.
    size_t used = 0;
    for (const std::string &name : answer->names) {
        if (used + name.size() + 2 > namessize) break;
        std::memcpy(names + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
        ++*count;
    }
    names[used] = '\0';
    return 0;
}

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
    if (*ok) {
        CopyString(out->family, sizeof out->family, answer->text.c_str());
        out->size = answer->choice;
    }
    return answer->error;
}

int ListRequest(const char *title, const char *body, const char *items, int preselect, int *choice) {
    std::string request = "list " + Quoted(title) + " " + Quoted(body);
    for (const char *p = items; *p; p += std::strlen(p) + 1)
        request += " " + Quoted(p);
    auto answer = Take(request + " initial " + std::to_string(preselect));
    if (!answer) return DisplaylessRequesterOps()->listrequest(title, body, items, preselect, choice);
    *choice = answer->error ? -1 : answer->choice;
    return answer->error;
}

int ColorRequest(const char *title, int color, int *choice) {
    auto answer = Take("colour " + Quoted(title) + " initial " + std::to_string(color));
    if (!answer) return DisplaylessRequesterOps()->colorrequest(title, color, choice);
    *choice = answer->error ? -1 : answer->choice;
    return answer->error;
}

int WriteClipboardText(const char *text, size_t length) {
    return DisplaylessRequesterOps()->writeclipboardtext(text, length);
}
int PeekClipboard() {
    return DisplaylessRequesterOps()->peekclipboard();
}
int ReadClipboardText(char **text, size_t *length) {
    return DisplaylessRequesterOps()->readclipboardtext(text, length);
}
void ClearClipboard() {
    DisplaylessRequesterOps()->clearclipboard();
}
int Beep(int kind) {
    return DisplaylessRequesterOps()->beep(kind);
}
int Notify(const char *title, const char *text, int icon, int timeout, int nosound) {
    return DisplaylessRequesterOps()->notify(title, text, icon, timeout, nosound);
}

}  // namespace

const requesteropsinfo HeadlessRequesters = {
    SystemRequest, StringRequest,      FileRequest,   PathRequest,       FontRequest,    ListRequest,
    ColorRequest,  WriteClipboardText, PeekClipboard, ReadClipboardText, ClearClipboard, Beep,
    Notify,
};

void QueueHeadlessAnswer(const headlessanswerinfo &answer) {
    State().answers.push_back(answer);
}

const std::vector<std::string> &HeadlessRequests() {
    return State().requests;
}

void ResetHeadlessRequesters() {
    State() = headlessrequesterstate{};
}

}  // namespace qv

/*
 * Works out what requesters show and answer, without building a dialog. The quit check reads the
 * displays' window records, the standard button titles come from the message catalog, and the text
 * rules follow UTF8Mode; the remaining rules depend on their arguments. ParseFileFilter has to
 * fill a filter before FileFilterAllows reads it. An edit of a limited field goes through
 * ApplyLimitedEdit, which asks LimitedInsertion how many characters fit and then turns character
 * positions into byte offsets.
 */
#include "platform/shell/requesterrules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "platform/shell/pump.h"
#include "platform/shell/sharedservices.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

// The length of the first n characters of text (bytes outside UTF-8 mode).
size_t CharacterBytes(const std::string &text, size_t from, size_t n) {
    // from is a byte offset on a character boundary, n a number of characters; the walk stops at
    // the end of the text, so an n too large gives the bytes that are left. In UTF-8 mode "aéb"
    // has 4 bytes, and its first 2 characters take 3.
    size_t at = from;
    for (size_t count = 0; at < text.size() && count < n; count++) {
        at++;
        if (UTF8Mode)
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                at++;
    }
    return at - from;
}

size_t CharacterCount(const std::string &text) {
    if (!UTF8Mode) return text.size();
    size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

}  // namespace

bool RequesterQuitPending() {
    if (QuitSignal()) return true;
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next) {
        const platformwindowinfo *w = WindowRecord(d);
        if (w && (w->closerequested || (w->ctrlcpressed && CtrlCQuitEnabled) ||
                  (w->escapepressed && EscapeQuitEnabled) || (w->leftpressed && LeftMouseQuitEnabled)))
            return true;
    }
    return false;
}

int32_t ClassifyRequesterButtons(const char *buttons) {
    static const char *const standard[] = {"OK|Cancel", "Yes|No", "Yes|No|Cancel", "OK"};
    for (int32_t kind = 0; kind < 4; kind++)
        if (CompareNoCase(buttons, standard[kind]) == 0) return kind;
    return REQBUTTONS_CUSTOM;
}

int32_t RequesterButtons(const char *buttons, requesterbuttoninfo *out) {
    int32_t kind = ClassifyRequesterButtons(buttons);
    auto add = [&](int32_t n, int message, int32_t result) {
        const char *label = GetMessageText(message);
        // Escape is tied to the message, not to the answer: No in a "Yes|No" list answers 0 but is
        // not a cancel button.
        out[n] = {label, std::strlen(label), result, n == 0, message == MSG_CANCEL};
    };
    switch (kind) {
        case REQBUTTONS_OKCANCEL:
            add(0, MSG_OK, 1), add(1, MSG_CANCEL, 0);
            return 2;
        case REQBUTTONS_YESNO:
            add(0, MSG_YES, 1), add(1, MSG_NO, 0);
            return 2;
        case REQBUTTONS_YESNOCANCEL:
            add(0, MSG_YES, 1), add(1, MSG_NO, 2), add(2, MSG_CANCEL, 0);
            return 3;
        case REQBUTTONS_OK:
            add(0, MSG_OK, 0);
            return 1;
        default:
            break;
    }
    // A custom list is split left to right and handed out in reverse: "A|B|C" gives C answering 0,
    // then B answering 2, then A answering 1. The labels point into buttons and end by length, not
    // by a NUL, so the list must outlive them.
    requesterbuttoninfo parts[kMaxRequesterButtons];
    int32_t count = 0;
    for (const char *p = buttons; count < kMaxRequesterButtons; count++) {
        const char *bar = std::strchr(p, '|');
        size_t length = bar ? size_t(bar - p) : std::strlen(p);
        parts[count] = {p, length, count + 1, 0, 0};
        if (!bar) {
            count++;
            break;
        }
        p = bar + 1;
    }
    parts[count - 1].result = 0;
    for (int32_t i = 0; i < count; i++)
        out[i] = parts[count - 1 - i];
    return count;
}

void ParseFileFilter(const char *filter, filefilterinfo *out) {
    out->count = 0;
    out->storage[0] = '\0';
    if (!filter || !filter[0] || filter[0] == '*' || std::strcmp(filter, "#?") == 0) return;
    CopyString(out->storage, sizeof out->storage, filter);
    for (char *p = out->storage; *p && out->count < kMaxFilterTypes;) {
        char *bar = std::strchr(p, '|');
        if (bar) *bar = '\0';
        if (!*p) break;
        out->types[out->count++] = p;
        if (!bar) break;
        p = bar + 1;
    }
}

int FileFilterAllows(const filefilterinfo *filter, const char *name) {
    if (filter->count == 0) return 1;
    const char *slash = std::strrchr(name, '/');
    // The search starts at the last slash, so a dot in a folder name, as in "a.b/file", is not
    // taken for an extension.
    const char *dot = std::strrchr(slash ? slash : name, '.');
    if (!dot) return 0;
    for (int32_t i = 0; i < filter->count; i++)
        if (CompareNoCase(dot + 1, filter->types[i]) == 0) return 1;
    return 0;
}

int32_t PackChosenNames(const std::vector<std::string> &chosen, char *names, size_t size) {
    if (size < 2) {
        if (size) names[0] = '\0';
        return 0;
    }
    size_t used = 0;
    int32_t count = 0;
    for (const std::string &name : chosen) {
        // The 2 stands for this name's NUL and the closing empty name. With size 8, "abc" and "de"
        // fit exactly (4 + 2 + 2 = 8). The first name that does not fit ends the list, even if a
        // later one is shorter.
        if (used + name.size() + 2 > size) break;
        std::memcpy(names + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
        count++;
    }
    names[used] = '\0';
    return count;
}

void SplitChosenPath(const char *path, std::string *folder, std::string *name) {
    const char *slash = std::strrchr(path, '/');
    if (!slash) {
        folder->clear();
        *name = path;
        return;
    }
    folder->assign(path, slash == path ? 1 : size_t(slash - path));
    *name = slash + 1;
}

int32_t FontWeightFromSystemWeight(int32_t weight) {
    static constexpr int32_t table[13] = {0, 40, 50, 50, 75, 80, 80, 100, 180, 200, 205, 210, 215};
    return weight >= 0 && weight <= 12 ? table[weight] : weight;
}

int32_t SystemWeightFromDesktopWeight(int32_t weight) {
    static constexpr struct {
        int32_t desktop, system;
    } table[] = {{100, 1}, {200, 2}, {300, 3},  {380, 4},  {400, 5},  {500, 6},
                 {600, 8}, {700, 9}, {800, 10}, {900, 11}, {1000, 12}};
    int32_t best = 5, distance = 1 << 30;
    // The strict comparison keeps the earlier row on a tie: 450 is 50 away from both 400 and 500
    // and becomes 5, not 6.
    for (const auto &row : table)
        if (std::abs(row.desktop - weight) < distance)
            distance = std::abs(row.desktop - weight), best = row.system;
    return best;
}

int32_t ColourFromComponents(double red, double green, double blue) {
    auto component = [](double c) {
        c = std::clamp(c, 0.0, 1.0);  // NaN stays NaN: taken as 0
        // 0.5 gives 127. A byte k split by ColourComponents comes back as k, since k / 255 x
        // 255.99998 lies from k up to just below k + 1.
        return c >= 0.0 ? static_cast<int32_t>(c * 255.99998474121094) : 0;
    };
    return (component(red) << 16) | (component(green) << 8) | component(blue);
}

void ColourComponents(int32_t colour, double *red, double *green, double *blue) {
    *red = ((colour >> 16) & 0xFF) / 255.0;
    *green = ((colour >> 8) & 0xFF) / 255.0;
    *blue = (colour & 0xFF) / 255.0;
}

std::string StringRequesterDefault(const char *def, int32_t type, int32_t maxlength) {
    char copy[1024];
    CopyString(copy, sizeof copy, def ? def : "");
    std::string text = copy;
    if (type == STRINGREQ_NUMERICAL && !text.empty() && !IsNumberString(text.c_str(), text.size()))
        text = "0";
    if (maxlength > 0 && text.size() > size_t(maxlength)) {
        // text[n] is the first byte dropped; while it continues a character, the cut moves back to
        // that character's start. In UTF-8 mode "é" cut to 1 byte thus becomes empty.
        size_t n = size_t(maxlength);
        if (UTF8Mode)
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                n--;
        text.resize(n);
    }
    return text;
}

int StringRequesterHidesText(int32_t type, int32_t password) {
    return password && type == STRINGREQ_ALL;
}

int32_t LimitedInsertion(int32_t textlength, int32_t sellength, int32_t insertlength, int32_t maxlength) {
    if (maxlength <= 0 || textlength - sellength + insertlength <= maxlength) return insertlength;
    // With 8 characters, 2 of them selected, 5 to insert and a limit of 10, 10 + 2 - 8 = 4 go in.
    // If the text left beside the selection is already over the limit, the result is 0.
    return std::clamp(maxlength + sellength - textlength, 0, insertlength);
}

std::string ApplyLimitedEdit(const std::string &text, size_t selstart, size_t sellength,
                             const std::string &insertion, int32_t maxlength, size_t *caret) {
    int32_t fit =
        LimitedInsertion(static_cast<int32_t>(CharacterCount(text)), static_cast<int32_t>(sellength),
                         static_cast<int32_t>(CharacterCount(insertion)), maxlength);
    size_t start = CharacterBytes(text, 0, selstart);
    // start is in bytes by now, while sellength still counts characters. The selection is removed
    // even when nothing of the insertion fits.
    size_t removed = CharacterBytes(text, start, sellength);
    *caret = selstart + size_t(fit);
    return text.substr(0, start) + insertion.substr(0, CharacterBytes(insertion, 0, size_t(fit))) +
           text.substr(start + removed);
}

int NumberFieldAccepts(const std::string &result) {
    return result.empty() || IsNumberString(result.c_str(), result.size());
}

textrequesterlayoutinfo LayoutTextRequester(const char *prompt, int32_t measuredwidth, int list) {
    textrequesterlayoutinfo layout{};
    // A NULL prompt counts as one line. Two lines measured at 400 give a label of 404 x 34 and a
    // window of 444 x 132; with a list the height is 298 however many lines the prompt has.
    layout.lines = 1;
    for (const char *p = prompt; p && *p; p++)
        layout.lines += *p == '\n';
    layout.labelheight = 17 * layout.lines;
    layout.labelwidth = std::max(320, measuredwidth + 4);
    layout.windowwidth = layout.labelwidth + 40;
    layout.windowheight = list ? 298 : layout.labelheight + 98;
    return layout;
}

}  // namespace qv

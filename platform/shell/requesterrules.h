// What every back end's built-in requesters share: when a requester is not shown at all, the standard
// button lists and what each button answers, the file filter, the split of a chosen path, the font
// weights, the colour components, the rules of the string requester's field (default text, length limit,
// numbers) and the sizes of the string and list requesters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// A quit is pending: a terminal's signal, a display's close request or a quit key that the pump has not
// acted on yet. A requester asked meanwhile answers as cancelled at once, without being built or shown, as
// one open then would close: the program is ending, and neither it nor a second signal is to wait for a
// dialog first.
bool RequesterQuitPending();

// The standard button lists, compared without regard to case; any other list is a custom one.
enum : int32_t {
    REQBUTTONS_CUSTOM = -1,
    REQBUTTONS_OKCANCEL = 0,
    REQBUTTONS_YESNO = 1,
    REQBUTTONS_YESNOCANCEL = 2,
    REQBUTTONS_OK = 3,
};
int32_t ClassifyRequesterButtons(const char *buttons);

// One button of a system requester. The label points into the list or at a catalog text.
struct requesterbuttoninfo {
    const char *label;
    size_t length;
    int32_t result;     // what the requester answers when it is chosen
    int32_t isdefault;  // Return chooses it (the first button of a standard list)
    int32_t iscancel;   // Escape chooses it (a standard button titled "Cancel")
};
constexpr int32_t kMaxRequesterButtons = 16;
// The buttons in the order the requester shows them, its first (rightmost, the default) first: the
// standard lists with the catalog's titles; a custom list from its last part to its first, its last part
// answering 0 and every other part its 1-based position. Parts beyond kMaxRequesterButtons are dropped.
int32_t RequesterButtons(const char *buttons, requesterbuttoninfo *out);

// The file types a filter allows: none given, empty, "#?" or beginning with '*' allow every file (0);
// else the '|'-separated extensions up to the first empty one, copied into storage (1024 bytes at most).
constexpr int32_t kMaxFilterTypes = 32;
struct filefilterinfo {
    char storage[1024];
    const char *types[kMaxFilterTypes];
    int32_t count;  // 0: every file
};
void ParseFileFilter(const char *filter, filefilterinfo *out);
// 1 when the file name's extension is one of the types (without regard to case), or every file is allowed.
int FileFilterAllows(const filefilterinfo *filter, const char *name);

// Writes the names that fit into names (size bytes), each with its NUL, and an empty one after them; the
// number written.
int32_t PackChosenNames(const std::vector<std::string> &chosen, char *names, size_t size);
// The folder part of a chosen path (without the trailing '/', "/" for a file at the root) and its name.
void SplitChosenPath(const char *path, std::string *folder, std::string *name);

// System weights 0 to 12 on the font scale 0 to 215; other weights are kept as they are.
int32_t FontWeightFromSystemWeight(int32_t weight);
// The desktop's font weight (100 thin to 1000 ultra heavy) as a system weight, the nearest one.
int32_t SystemWeightFromDesktopWeight(int32_t weight);

// 0xRRGGBB from components in 0..1 (each int(c x 255.99998474121094), so 1.0 gives 255) and back.
int32_t ColourFromComponents(double red, double green, double blue);
void ColourComponents(int32_t colour, double *red, double *green, double *blue);

// String requester types.
enum : int32_t { STRINGREQ_ALL = 0, STRINGREQ_NUMERICAL = 3 };
// The text the field starts with: the default (at most 1023 bytes), "0" for a number field whose default
// is no number, cut to maxlength bytes (on a character boundary in UTF-8 mode) when maxlength is above 0.
std::string StringRequesterDefault(const char *def, int32_t type, int32_t maxlength);
// 1 when the field is a password field: only text of any kind hides what is typed.
int StringRequesterHidesText(int32_t type, int32_t password);
// An edit that replaces sellength characters at selstart of the field's text by insertion, under a
// limit of maxlength characters: only as many characters of the insertion go in as keep the text within
// the limit. Returns the new text and the caret after the insertion. Lengths count characters (UTF-8 in
// UTF-8 mode).
std::string ApplyLimitedEdit(const std::string &text, size_t selstart, size_t sellength,
                             const std::string &insertion, int32_t maxlength, size_t *caret);
// The characters of an insertion of insertlength that fit (never negative).
int32_t LimitedInsertion(int32_t textlength, int32_t sellength, int32_t insertlength, int32_t maxlength);
// A number field accepts an edit whose result is empty or a number in the making (IsNumberString).
int NumberFieldAccepts(const std::string &result);

// The sizes of the string and list requesters, in points: the prompt's label 17 per line, its width the
// larger of 320 and the measured prompt + 4, the window 40 wider.
struct textrequesterlayoutinfo {
    int32_t lines;
    int32_t labelwidth, labelheight;
    int32_t windowwidth, windowheight;
};
textrequesterlayoutinfo LayoutTextRequester(const char *prompt, int32_t measuredwidth, int list);

}  // namespace qv

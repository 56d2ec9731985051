/*
 * Turns option texts into slots. BuildCommandLine joins the program's arguments into one line,
 * ParseCommandLine reads that line and ParseSettingsText reads a settings file; both look names up
 * in OptionTable and store through the same helpers, so a later value replaces an earlier one.
 * Names the table lacks go to the user argument list of clargs. Slot texts and user arguments are
 * heap copies, released by FreeOptionSlots and FreeUserArgs, also after a parser has failed, since
 * what it stored before the error stays. Slots must start zeroed, because storing a text frees the
 * one before it.
 */
#include "kernel/options.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

namespace {

// Gives -1 for any other character, the NUL included, which is what stops ReadDigits at the end of
// the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of base 16 or 2 from *p into an unsigned value of at most max; the run must not be empty.
int ReadDigits(const char *&p, int base, uint64_t max, uint64_t *out) {
    uint64_t v = 0;
    const char *start = p;
    for (int d; (d = HexDigit(*p)) >= 0 && d < base; p++) {
        // Tests before multiplying, so v never wraps. With base 16 and a max of 0xFFFFFFFF, v =
        // 0x0FFFFFFF still accepts another F, while v = 0x10000000 is refused for any further
        // digit.
        if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return ERR_SYNTAXERROR;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // A prefix with no digit after it, such as "0x" or "$", ends here.
    if (p == start) return ERR_SYNTAXERROR;
    *out = v;
    return 0;
}

}  // namespace

// The first characters choose the base, and reading stops at the first character that does not
// fit. Trailing text is no error; a caller that cares looks at *used.
int ParseNumberLiteral(const char *text, double *value, int *used) {
    const char *p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    double v;
    uint64_t bits = 0;
    // Tested before the decimal case, because strtod would accept "0x" itself, without the 32-bit
    // limit.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (int error = ReadDigits(p, 16, UINT32_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if (*p == '$') {
        p++;
        if (*p == '-') {
            // Toggles the sign instead of setting it, so "$-10" is -16 and "-$-10" is 16.
            negative = !negative;
            p++;
        }
        if (int error = ReadDigits(p, 16, UINT32_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if (*p == '%') {
        p++;
        if (int error = ReadDigits(p, 2, UINT64_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')) {
        // The process never changes LC_NUMERIC, so the decimal point is always '.'.
        char *end;
        // The condition above guarantees a digit, so strtod reads at least one character and never
        // sees "inf" or "nan". Exponents are accepted: "1e3" is 1000. A huge exponent gives
        // infinity, so callers must check the range.
        v = std::strtod(p, &end);
        p = end;
    } else {
        return ERR_VALUEEXPECTED;
    }
    if (value) *value = negative ? -v : v;
    // Counts from the start of text, sign and prefix included: 3 for "-80%", which leaves the
    // index on the '%'.
    if (used) *used = static_cast<int>(p - text);
    return 0;
}

}  // namespace qv

// ---- The option table ----

namespace qv {

namespace {

// Shorter rows: a switch and an option with an argument.
consteval optioninfo Switch(const char *name, int slot, int section, int help) {
    return {name, slot, 0, section, help, nullptr, nullptr};
}
consteval optioninfo WithArg(const char *name, int slot, int section, int help, const char *argtemplate,
                             const char *choices = nullptr) {
    return {name, slot, 1, section, help, argtemplate, choices};
}

}  // namespace

// The help heading is set only on the first row of each group and is 0 on the rest. Rows are not
// in slot order and slot numbers have gaps, so slots must be indexed with row->slot, never with
// the row's position. The last row ends FindOption's walk, and OPTION_COUNT must change along with
// the number of rows before it.
const optioninfo OptionTable[OPTION_COUNT + 1] = {
    Switch("WINDOW", OPT_WINDOW, MSG_HELPDISPLAY, MSG_HELP_WINDOW),
    Switch("BORDERLESS", OPT_BORDERLESS, 0, MSG_HELP_BORDERLESS),
    Switch("SIZEABLE", OPT_SIZEABLE, 0, MSG_HELP_SIZEABLE),
    Switch("FIXED", OPT_FIXED, 0, MSG_HELP_FIXED),
    Switch("NOHIDE", OPT_NOHIDE, 0, MSG_HELP_NOHIDE),
    Switch("DISABLEBLANKER", OPT_DISABLEBLANKER, 0, MSG_HELP_DISABLEBLANKER),
    Switch("ALLDISPLAYS", OPT_ALLDISPLAYS, 0, MSG_HELP_ALLDISPLAYS),
    Switch("OVERRIDEPLACEMENT", OPT_OVERRIDEPLACEMENT, 0, MSG_HELP_OVERRIDEPLACEMENT),
    Switch("MAXIMIZED", OPT_MAXIMIZED, 0, MSG_HELP_MAXIMIZED),
    WithArg("WINWIDTH", OPT_WINWIDTH, 0, MSG_HELP_WINWIDTH, "<width>"),
    WithArg("WINHEIGHT", OPT_WINHEIGHT, 0, MSG_HELP_WINHEIGHT, "<height>"),
    Switch("NATIVEUNITS", OPT_NATIVEUNITS, 0, MSG_HELP_NATIVEUNITS),
    Switch("NOLIVERESIZE", OPT_NOLIVERESIZE, 0, MSG_HELP_NOLIVERESIZE),
    Switch("ALWAYSONTOP", OPT_ALWAYSONTOP, 0, MSG_HELP_ALWAYSONTOP),
    Switch("FULLSCREEN", OPT_FULLSCREEN, MSG_HELPFULLSCREEN, MSG_HELP_FULLSCREEN),
    Switch("FULLSCREENSCALE", OPT_FULLSCREENSCALE, 0, MSG_HELP_FULLSCREENSCALE),
    Switch("FAKEFULLSCREEN", OPT_FAKEFULLSCREEN, 0, MSG_HELP_FAKEFULLSCREEN),
    Switch("MODEREQUESTER", OPT_MODEREQUESTER, 0, MSG_HELP_MODEREQUESTER),
    Switch("ASKDISPLAYMODE", OPT_ASKDISPLAYMODE, 0, MSG_HELP_ASKDISPLAYMODE),
    WithArg("SCRWIDTH", OPT_SCRWIDTH, 0, MSG_HELP_SCRWIDTH, "<width>"),
    WithArg("SCRHEIGHT", OPT_SCRHEIGHT, 0, MSG_HELP_SCRHEIGHT, "<height>"),
    WithArg("SCRDEPTH", OPT_SCRDEPTH, 0, MSG_HELP_SCRDEPTH, "<depth>"),
    WithArg("MONITOR", OPT_MONITOR, 0, MSG_HELP_MONITOR, "<num>"),
    Switch("HIDEPOINTER", OPT_HIDEPOINTER, 0, MSG_HELP_HIDEPOINTER),
    Switch("NOMODESWITCH", OPT_NOMODESWITCH, 0, MSG_HELP_NOMODESWITCH),
    WithArg("BACKFILL", OPT_BACKFILL, MSG_HELPBACKFILL, MSG_HELP_BACKFILL, "<mode>",
            "color|gradient|texture|picture"),
    WithArg("STARTCOLOR", OPT_STARTCOLOR, 0, MSG_HELP_STARTCOLOR, "<color>", "$RRGGBB"),
    WithArg("ENDCOLOR", OPT_ENDCOLOR, 0, MSG_HELP_ENDCOLOR, "<color>", "$RRGGBB"),
    WithArg("BRUSHFILE", OPT_BRUSHFILE, 0, MSG_HELP_BRUSHFILE, "<image file>"),
    WithArg("BRUSH", OPT_BRUSH, 0, MSG_HELP_BRUSH, "<brush id>"),
    Switch("SCALEPICTURE", OPT_SCALEPICTURE, 0, MSG_HELP_SCALEPICTURE),
    WithArg("PICXPOS", OPT_PICXPOS, 0, MSG_HELP_PICXPOS, "<pos>"),
    WithArg("PICYPOS", OPT_PICYPOS, 0, MSG_HELP_PICYPOS, "<pos>"),
    WithArg("PICTRANS", OPT_PICTRANS, 0, MSG_HELP_PICTRANS, "<color>", "$RRGGBB"),
    Switch("HIDETITLEBAR", OPT_HIDETITLEBAR, 0, MSG_HELP_HIDETITLEBAR),
    Switch("AUTOSCALE", OPT_AUTOSCALE, MSG_HELPSCALING, MSG_HELP_AUTOSCALE),
    Switch("LAYERSCALE", OPT_LAYERSCALE, 0, MSG_HELP_LAYERSCALE),
    Switch("SYSTEMSCALE", OPT_SYSTEMSCALE, 0, MSG_HELP_SYSTEMSCALE),
    WithArg("SCALEFACTOR", OPT_SCALEFACTOR, 0, MSG_HELP_SCALEFACTOR, "<factor>"),
    WithArg("SCALEWIDTH", OPT_SCALEWIDTH, 0, MSG_HELP_SCALEWIDTH, "<width>"),
    WithArg("SCALEHEIGHT", OPT_SCALEHEIGHT, 0, MSG_HELP_SCALEHEIGHT, "<height>"),
    Switch("SMOOTHSCALE", OPT_SMOOTHSCALE, 0, MSG_HELP_SMOOTHSCALE),
    Switch("KEEPPROPORTIONS", OPT_KEEPPROPORTIONS, 0, MSG_HELP_KEEPPROPORTIONS),
    Switch("FITSCALE", OPT_FITSCALE, 0, MSG_HELP_FITSCALE),
    Switch("NOSCALEENGINE", OPT_NOSCALEENGINE, 0, MSG_HELP_NOSCALEENGINE),
    Switch("NOSOUND", OPT_NOSOUND, MSG_HELPAUDIO, MSG_HELP_NOSOUND),
    Switch("FORCESOUND", OPT_FORCESOUND, 0, MSG_HELP_FORCESOUND),
    WithArg("NUMCHANNELS", OPT_NUMCHANNELS, 0, MSG_HELP_NUMCHANNELS, "<count>"),
    WithArg("REQUIREPLUGINS", OPT_REQUIREPLUGINS, MSG_HELPPLUGINS, MSG_HELP_REQUIREPLUGINS, "<list>"),
    WithArg("REQUIRETAGS", OPT_REQUIRETAGS, 0, MSG_HELP_REQUIRETAGS, "<list>"),
    WithArg("SKIPPLUGINS", OPT_SKIPPLUGINS, 0, MSG_HELP_SKIPPLUGINS, "<list>"),
    WithArg("DEBUGDEVICE", OPT_DEBUGDEVICE, MSG_HELPDEBUG, MSG_HELP_DEBUGDEVICE, "<name>"),
    Switch("DEBUGOUTPUT", OPT_DEBUGOUTPUT, 0, MSG_HELP_DEBUGOUTPUT),
    Switch("FORCEFLUSH", OPT_FORCEFLUSH, 0, MSG_HELP_FORCEFLUSH),
    Switch("NODEBUG", OPT_NODEBUG, 0, MSG_HELP_NODEBUG),
    Switch("HELP", OPT_HELP, MSG_HELPMISC, MSG_HELP_HELP),
    Switch("QUIET", OPT_QUIET, 0, MSG_HELP_QUIET),
    WithArg("ENCODING", OPT_ENCODING, 0, MSG_HELP_ENCODING, "<name>", "utf8|iso8859_1"),
    WithArg("TEMPDIR", OPT_TEMPDIR, 0, MSG_HELP_TEMPDIR, "<path>"),
    Switch("NOCHDIR", OPT_NOCHDIR, 0, MSG_HELP_NOCHDIR),
    WithArg("SETCONSTANTS", OPT_SETCONSTANTS, 0, MSG_HELP_SETCONSTANTS, "<list>"),
    Switch("USEQUARTZ", OPT_USEQUARTZ, MSG_HELPOBSOLETE, MSG_HELP_USEQUARTZ),
    Switch("SOFTTIMER", OPT_SOFTTIMER, 0, MSG_HELP_SOFTTIMER),
    {nullptr, 0, 0, 0, 0, nullptr, nullptr},
};

// Compares whole names, so an abbreviation does not match.
const optioninfo *FindOption(const char *name) {
    for (const optioninfo *row = OptionTable; row->name; row++)
        if (CompareNoCase(row->name, name) == 0) return row;
    return nullptr;
}

// Zeroing also clears the switch values and the freed pointers, so the slots can be filled again
// or freed twice. The structure itself is not freed.
void FreeOptionSlots(optionslotsinfo *slots) {
    for (char *&text : slots->text)
        FreeMemory(text);
    std::memset(slots, 0, sizeof *slots);
}

char *SplitList(const char *text) {
    size_t n = std::strlen(text);
    // Two bytes more than the text: one ends the last item, the other is the empty item that ends
    // the list. "a|b" becomes a, NUL, b, NUL, NUL.
    auto *list = static_cast<char *>(AllocateMemory(n + 2, 0));
    if (!list) return nullptr;
    for (size_t i = 0; i < n; i++)
        list[i] = text[i] == '|' ? 0 : text[i];
    list[n] = 0;
    list[n + 1] = 0;
    return list;
}

void FreeUserArgs(clargsinfo *clargs) {
    while (userarginfo *node = clargs->userargs) {
        // The head moves on before the node is freed, since next cannot be read afterwards. The
        // loop ends with an empty list.
        clargs->userargs = node->next;
        FreeMemory(node->name);
        FreeMemory(node->value);
        FreeMemory(node);
    }
}

// ---- Reading the options ----

namespace {

// Copies n bytes and adds the NUL, so text may point into the middle of a longer string. The
// caller owns the copy.
char *CopyBytes(const char *text, size_t n) {
    auto *copy = static_cast<char *>(AllocateMemory(n + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// Appends a user argument without a value to clargs; NULL when out of memory.
userarginfo *AddUserArg(clargsinfo *clargs, const char *name, size_t n) {
    // next and value are not assigned below, so the list relies on the node arriving with both
    // null.
    auto *node = static_cast<userarginfo *>(AllocateMemory(sizeof(userarginfo), 1));
    char *copy = CopyBytes(name, n);
    // Both allocations are tested together; whichever one succeeded is released, and the list is
    // still unchanged.
    if (!node || !copy) {
        FreeMemory(node);
        FreeMemory(copy);
        return nullptr;
    }
    node->name = copy;
    // tail points at the link to fill, not at a node, so an empty list needs no special case.
    // Appending keeps the arguments in the order they were given.
    userarginfo **tail = &clargs->userargs;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return node;
}

// Replaces the text of a slot; 0 or ERR_MEM.
int SetSlotText(optionslotsinfo *slots, int slot, const char *text, size_t n) {
    // The copy is made before the old text is freed, so after ERR_MEM the slot still holds its
    // previous value. Setting value to 1 is what marks the option as given.
    char *copy = CopyBytes(text, n);
    if (!copy) return ERR_MEM;
    FreeMemory(slots->text[slot]);
    slots->text[slot] = copy;
    slots->value[slot] = 1;
    return 0;
}

// Follows the same order as SetSlotText: the old value survives a failed allocation.
int SetUserArgValue(userarginfo *node, const char *text, size_t n) {
    char *copy = CopyBytes(text, n);
    if (!copy) return ERR_MEM;
    FreeMemory(node->value);
    node->value = copy;
    return 0;
}

// Compares ASCII ranges directly, so the result does not depend on the locale. The first other
// character ends an option name.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A name of the option table is at most this long; longer names are unknown.
constexpr size_t OPTIONNAME_MAX = 127;

// Takes a name that is not NUL-terminated, as both parsers pass pointers into their text, and
// copies it for FindOption. The length test keeps the copy inside the buffer.
const optioninfo *FindOptionN(const char *name, size_t n) {
    if (n > OPTIONNAME_MAX) return nullptr;
    char buffer[OPTIONNAME_MAX + 1];
    std::memcpy(buffer, name, n);
    buffer[n] = 0;
    return FindOption(buffer);
}

}  // namespace

int BuildCommandLine(int argc, char **argv, char *line, size_t size, int *fromconsole) {
    if (size == 0) return ERR_ARGS;
    line[0] = 0;
    if (argc >= 2 && std::strncmp(argv[1], "-psn", 4) == 0) {
        // A desktop launch: the line is the bundle's default arguments, of which this platform has none.
        if (fromconsole) *fromconsole = 0;
        return 0;
    }
    for (int i = 1; i < argc; i++) {
        // Arguments that begin with '-' stay bare so that ParseCommandLine sees options; quotes
        // keep blanks inside the others. The arguments -WINDOW and my file become: -WINDOW "my
        // file".
        bool quote = argv[i][0] != '-';
        if ((i > 1 && !AppendString(line, size, " ")) || (quote && !AppendString(line, size, "\"")) ||
            !AppendString(line, size, argv[i]) || (quote && !AppendString(line, size, "\""))) {
            // Clears the partly built line so that a caller cannot use a shortened one.
            line[0] = 0;
            return ERR_ARGS;
        }
    }
    return 0;
}

// Goes through the line token by token, remembering in waiting or unknown who takes the next one.
// In -WINWIDTH "640" "game", 640 goes to the WINWIDTH slot and game to OPT_FILE. At most one of
// the two is set at a time.
int ParseCommandLine(const char *line, optionslotsinfo *slots, clargsinfo *clargs) {
    const optioninfo *waiting = nullptr;  // an option whose argument comes next
    userarginfo *unknown = nullptr;       // an unknown option still without its value
    const char *p = line;
    for (;;) {
        while (*p == ' ')
            p++;
        // The line may not end while an option still needs its argument. An unknown option without
        // a value is accepted.
        if (!*p) return waiting ? ERR_ARGS : 0;
        if (*p == '-') {
            // A bare '-' always starts an option, so an argument that begins with '-' is read as
            // one only inside quotes.
            if (waiting) return ERR_ARGS;
            const char *name = ++p;
            while (IsNameChar(*p))
                p++;
            size_t n = static_cast<size_t>(p - name);
            // This lets "-WINWIDTH=640" work like "-WINWIDTH 640": the '=' is swallowed and 640 is
            // the next token. The test keeps p from running past the final NUL.
            if (*p) p++;  // the character that ends the name is consumed
            // An earlier unknown option that got no value stays without one; only the token
            // directly after an option can be its value.
            unknown = nullptr;
            if (const optioninfo *row = FindOptionN(name, n)) {
                if (row->takesarg)
                    waiting = row;
                else
                    slots->value[row->slot] = 1;
            } else if (!(unknown = AddUserArg(clargs, name, n))) {
                return ERR_MEM;
            }
            continue;
        }
        const char *token = p;
        if (*p == '"') {
            token = ++p;
            while (*p && *p != '"')
                p++;
            // A quote that is never closed is an error, not a token reaching to the end of the
            // line.
            if (!*p) return ERR_ARGS;
        } else {
            while (*p && *p != ' ')
                p++;
        }
        size_t n = static_cast<size_t>(p - token);
        // Only a quoted token can stop at a '"', since a bare one runs to a blank or the end; this
        // steps over the closing quote.
        if (*p == '"') p++;
        int error = 0;
        if (waiting) {
            error = SetSlotText(slots, waiting->slot, token, n);
            // Each option takes a single token. Because unknown is tested before the file, a file
            // name right after an unknown option becomes that option's value.
            waiting = nullptr;
        } else if (unknown) {
            error = SetUserArgValue(unknown, token, n);
            unknown = nullptr;
        } else if (slots->text[OPT_FILE]) {
            return ERR_ARGS;
        } else {
            error = SetSlotText(slots, OPT_FILE, token, n);
        }
        if (error) return error;
    }
}

namespace {

// Leaves out line ends, so skipping blanks after '=' cannot run into the next line.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A switch's value in a settings file: "true", "yes", "on" or a whole number other than 0 switch it on.
int SwitchValue(const char *text) {
    if (CompareNoCase(text, "true") == 0 || CompareNoCase(text, "yes") == 0 || CompareNoCase(text, "on") == 0)
        return 1;
    const char *p = text;
    if (*p == '-' || *p == '+') p++;
    if (*p < '0' || *p > '9') return 0;
    // Looks for a nonzero digit without converting, so a long number cannot overflow. "007" is on;
    // "0", "-0" and "0.5" are off.
    while (*p == '0')
        p++;
    return *p >= '1' && *p <= '9' ? 1 : 0;
}

}  // namespace

// Each pass reads one entry: "WINWIDTH = 640" followed by blanks stores 640 under WINWIDTH.
// Entries before a syntax error stay stored.
int ParseSettingsText(const char *text, optionslotsinfo *slots, clargsinfo *clargs) {
    const char *p = text;
    for (;;) {
        while (IsBlank(*p) || *p == '\r' || *p == '\n')
            p++;
        if (!*p) return 0;
        // Recognised only where an entry could start. In an unquoted value '#' is ordinary text,
        // so "A = 1 # x" has the value "1 # x".
        if (*p == '#' || *p == '[') {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        if (!IsLetter(*p)) return ERR_INISYNTAX;
        const char *name = p;
        while (IsNameChar(*p))
            p++;
        size_t namelen = static_cast<size_t>(p - name);
        // Stricter than the command line, where a name this long becomes a user argument.
        if (namelen > OPTIONNAME_MAX) return ERR_INISYNTAX;
        while (IsBlank(*p))
            p++;
        if (*p != '=') return ERR_INISYNTAX;
        p++;
        while (IsBlank(*p))
            p++;
        const char *value = p;
        size_t valuelen;
        if (*p == '"') {
            value = ++p;
            // The closing quote must be on the same line; a line end before it is a syntax error.
            while (*p && *p != '"' && *p != '\n' && *p != '\r')
                p++;
            if (*p != '"') return ERR_INISYNTAX;
            valuelen = static_cast<size_t>(p - value);
            p++;
            while (*p && *p != '\n')  // the rest of the line after the closing quote is not read
                p++;
        } else {
            while (*p && *p != '\n' && *p != '\r')
                p++;
            const char *end = p;
            // Cuts trailing blanks from an unquoted value; quotes are the way to keep them. The
            // bound at value handles an empty value.
            while (end > value && IsBlank(end[-1]))
                end--;
            valuelen = static_cast<size_t>(end - value);
        }
        const optioninfo *row = FindOptionN(name, namelen);
        int error = 0;
        if (!row) {
            // Adds a new node each time, so a repeated unknown name appears more than once, while
            // a repeated table option is overwritten.
            userarginfo *node = AddUserArg(clargs, name, namelen);
            error = node ? SetUserArgValue(node, value, valuelen) : ERR_MEM;
        } else if (row->takesarg) {
            error = SetSlotText(slots, row->slot, value, valuelen);
        } else {
            // SwitchValue needs a NUL-terminated string, but value points into the file's text, so
            // a temporary copy is made.
            char *copy = CopyBytes(value, valuelen);
            if (!copy) return ERR_MEM;
            // Stores 0 as well as 1, so "WINDOW = no" turns off a switch that the command line
            // turned on.
            slots->value[row->slot] = SwitchValue(copy);
            FreeMemory(copy);
        }
        if (error) return error;
    }
}

}  // namespace qv

// Error texts: the error-to-message map, the two argument slots, registered error texts, message lookup
// through the catalog, the message formatter, the source line of the current error and the requester text.
#include "kernel/errors.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

// The context of errors raised while no reader is installed (before the player's start-up installs its
// own, and in tests of the kernel alone): a script-less applet with no include table, no current error
// and line information on.
errorcontextinfo DefaultErrorContext = {":none:", 0, 1, -1, "----", "?", nullptr, nullptr};

namespace {

// Message number of each code from ERR_NOERROR to ERR_LASTBUILTIN; -1: the error string is the whole text.
// Numbers without a code of their own show "Unknown error code!". Frozen with the message table.
constexpr int16_t kErrorMessageMap[ERR_LASTBUILTIN - ERR_NOERROR + 1] = {
    0,                                                 // 999
    13,  14,  15,  16,  17,  18,  19,  20,  21,  22,   // 1000
    23,  24,  25,  26,  27,  28,  29,  30,  31,  32,   // 1010
    33,  34,  35,  36,  37,  38,  39,  40,  41,  42,   // 1020
    43,  44,  45,  46,  47,  48,  49,  50,  51,  52,   // 1030
    53,  54,  55,  56,  57,  58,  59,  60,  61,  62,   // 1040
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,   // 1050
    73,  74,  75,  76,  -1,  77,  78,  79,  80,  81,   // 1060
    82,  83,  84,  85,  86,  87,  88,  89,  90,  93,   // 1070
    96,  97,  98,  102, 103, 104, 105, 106, 109, 110,  // 1080
    111, 112, 113, 114, 115, 117, 118, 119, 120, 121,  // 1090
    122, 123, 124, 125, 126, 127, 128, 129, 130, 131,  // 1100
    132, 133, 134, 135, 136, 137, 138, 139, 140, 141,  // 1110
    142, 143, 144, 145, 146, 147, 148, 149, 150, 151,  // 1120
    152, 153, 154, 155, 156, 157, 158, 159, 169, 170,  // 1130
    171, 172, 173, 174, 175, 176, 177, 178, 179, 180,  // 1140
    181, 182, 183, 184, 185, 186, 187, 188, 189, 190,  // 1150
    191, 192, 193, 195, 196, 197, 198, 199, 200, 201,  // 1160
    202, 203, 204, 205, 206, 207, 208, 209, 210, 211,  // 1170
    212, 213, 214, 215, 216, 218, 219, 220, 221, 222,  // 1180
    223, 224, 225, 226, 227, 228, 229, 230, 231, 232,  // 1190
    233, 234, 235, 236, 237, 238, 239, 240, 241, 242,  // 1200
    243, 244, 245, 246, 247, 248, 249, 250, 251, 252,  // 1210
    253, 254, 255, 256, 257, 258, 259, 260, 261, 262,  // 1220
    263, 264, 265, 266, 267, 268, 269, 270, 271, -1,   // 1230
    272, 273, 274, 275, 276, 277, 278, 279, 281, 91,   // 1240
    282, 283, 284, 285, 287, 289, 290, 291, 292, 293,  // 1250
    294, 295, 296, 297, 298, -1,  299, 300, 301, 302,  // 1260
    303, 304, 305, 306, 308, 309, 310, 311, 312, 313,  // 1270
    314, 315, 316, 317, 318, 319, 320, 321, 322, 323,  // 1280
    324, 325, 326, 327, 328, 329, 330, 331, 332, 333,  // 1290
    334, 335, 336, 337, 340, 341, 342, 343, 344, 345,  // 1300
    346, 347, 348, 349, 350, 351, 352, 353, 354, 355,  // 1310
    356, 357, 358, 359, 360, 361, 362, 363, 364, 365,  // 1320
    366, 367, 368, 369, 370, 371, 373, 374, 375, 376,  // 1330
    377, 378, 379, 380, 381, 382, 383, 384, 385, 386,  // 1340
    387, 388, 389, 390, 391, 392, 393, 394, 395, 396,  // 1350
    397, 398, 399, 400, 401, 403, 404, 405, 406, 407,  // 1360
    408, 409, 411, 412, 413, 414, 415, 416, 417, 418,  // 1370
    419, 420, 421, 422, 423, 424, 425, 426, 427, 428,  // 1380
    429, 430, 431, 432, 433, 434, 435, 436, 437, 438,  // 1390
    439, 440, 441, 442, 443, 444, 91,  91,  91,  445,  // 1400
    446, 447, 448, 449, 450, 451, 452, 453, 454, 455,  // 1410
    456, 457, 458, 459, 460, 461, 462, 463, 464, 465,  // 1420
    466, 467, 468, 469, 470, 471, 472, 473, 474, 475,  // 1430
    476, 477, 478, 479, 480, 481, 482, 483, 484, 485,  // 1440
    486, 487, 488, 489, 490, 491, 492, 493, 494, 495,  // 1450
    496, 497, 498, 499, 500, 501, 502, 503, 504, 505,  // 1460
    506, 507, 508, 509, 510, 511, 512, 513, 514, 515,  // 1470
    516, 517, 518, 519, 520, 521, 522, 523, 524, 525,  // 1480
    526, 527, 528, 529, 530, 531, 532, 533, 534, 535,  // 1490
    536, 537, 538, 539, 540, 541, 542, 543, 544, 545,  // 1500
    546, 547, 548, 549, 550, 551, 552, 553, 554, 555,  // 1510
    556, 557, 558, 559, 560, 561, 562, 563, 564, 565,  // 1520
    566, 567, 568, 569, 570, 571, 572, 573, 574, 575,  // 1530
    576, 577, 578, 579, 580, 581, 582, 583, 584, 585,  // 1540
    586, 587, 588, 589, 590, 591, 592, 593, 594, 595,  // 1550
    596, 597, 598, 599, 600, 601, 602, 603, 604, 605,  // 1560
    606, 607, 608, 609, 610, 611, 612, 613, 614, 615,  // 1570
    617, 618, 619, 620, 621, 622, 623, 624, 625, 626,  // 1580
    627, 628, 629, 630, 631, 632, 633, 634, 635, 636,  // 1590
    637, 638, 639, 91,  91,  91,  91,  640, 641, 642,  // 1600
    643, 644, 645, 646, 647, 648, 649, 650, 651, 652,  // 1610
    653, 654, 655, 656, 657, 658, 659, 660, 661, 662,  // 1620
};

// Codes whose "%s" is a file name: the message shows only its last part.
constexpr int kFileNameCodes[] = {ERR_LOADPICTURE, ERR_READFILE,      ERR_OPENSOUND,    ERR_NOALPHA,
                                  ERR_OPENANIM2,   ERR_OPENSOUND2,    ERR_LOADPICTURE2, ERR_IMAGEERROR,
                                  ERR_LOADVIDEO,   ERR_NOTRANSPARENCY};

// The message catalog the start-up installs (system/os/catalog.cpp); none: the built-in texts.
catalogtextfunc CatalogText = nullptr;
// Not looked into here, just handed back to CatalogText as its first argument.
void *Catalog = nullptr;

// One registered text. Its position in the list gives its code, so entries are appended and never
// removed singly.
struct errortextinfo {
    errortextinfo *next;
    char *text;  // stored right behind the record; NULL for an entry without text
};
errortextinfo *ErrorTexts = nullptr;
// The link that the next entry goes into: ErrorTexts itself while the list is empty, else the last
// entry's next. It has to be reset together with the list, or a later registration would write
// into freed memory.
errortextinfo **ErrorTextsTail = &ErrorTexts;
// Gives the next code, as an offset from ERR_FIRSTREGISTERED, and bounds the walk in
// RegisteredText.
int ErrorTextCount = 0;

// While this is NULL, ReadContext hands out DefaultErrorContext.
errorcontextfunc ContextSource = nullptr;
systemrequesterfunc SystemRequester = nullptr;

// FormatMessageText fills %s and %d alone; other counts what it could not fill, a single percent
// sign at the end of the text included.
struct conversioncount {
    int s;
    int d;
    int other;
};

// The character right after the percent sign decides, so "%5d" counts as other. "%d of %s, 100%%"
// gives s 1, d 1 and other 0.
conversioncount CountConversions(const char *text) {
    conversioncount count = {0, 0, 0};
    for (const char *p = text; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == 's')
            count.s++;
        else if (p[1] == 'd')
            count.d++;
        else if (p[1] != '%')
            count.other++;
        // Stepping over the second character makes "%%s" an escaped percent sign and a plain s.
        // The test keeps p from passing the NUL when the text ends in a percent sign.
        if (p[1]) p++;
    }
    return count;
}

// Appends n bytes as far as they fit below cap - 1.
void AppendBytes(char *buffer, size_t cap, size_t &len, const char *src, size_t n) {
    // cap must be at least 1 and len at most cap - 1, or the unsigned subtraction wraps. The byte
    // kept free is for the NUL, which the caller writes. With cap 8 and len 5, an n of 10 is cut
    // to 2.
    if (n > cap - 1 - len) n = cap - 1 - len;
    std::memcpy(buffer + len, src, n);
    len += n;
}

// Copies percent signs as they are and cuts by bytes, not characters. size must not be 0.
void CopyCut(char *buffer, size_t size, const char *text) {
    size_t len = 0;
    AppendBytes(buffer, size, len, text, std::strlen(text));
    buffer[len] = 0;
}

// A ":::chunk" name reads ":::chunk<offset>:<size>*<display name>?<host path>": keep the display name.
void ReduceChunkName() {
    const char *star = std::strchr(ErrorString, '*');
    char work[ERRORSTRING_SIZE];
    // Without a star n becomes the size of work, so a malformed name and one too long for the
    // buffer share the "unknown" branch. In ":::chunk100:50*pics/a.png?host" n is 10, the length
    // of "pics/a.png".
    size_t n = star ? std::strcspn(star + 1, "?") : sizeof work;
    if (n >= sizeof work) {
        SetErrorString("unknown");
        return;
    }
    // A copy is needed because SetErrorString is about to replace the text that star points into.
    std::memcpy(work, star + 1, n);
    work[n] = 0;
    SetErrorString(GetDisplayFilePart(work));
}

// The "%s" argument of code's message.
const char *MessageArgument(int code) {
    // The reduction changes ErrorString itself and not just the returned text, so the short name
    // is what later readers see.
    if (std::strncmp(ErrorString, ":::chunk", 8) == 0) {
        ReduceChunkName();
        return ErrorString;
    }
    for (int c : kFileNameCodes)
        if (c == code) return GetDisplayFilePart(ErrorString);
    return ErrorString;
}

// The third registered text has index 2 and is reached in two steps. code must not be below
// ERR_FIRSTREGISTERED. NULL means an unregistered code or an entry without text, and GetErrorText
// treats both alike.
const char *RegisteredText(int code) {
    int index = code - ERR_FIRSTREGISTERED;
    if (index >= ErrorTextCount) return nullptr;
    errortextinfo *node = ErrorTexts;
    while (index-- > 0)
        node = node->next;
    return node->text;
}

// Callers pass a record they have not filled in, so an installed source has to set the fields that
// they read.
void ReadContext(vmstateinfo *vm, errorcontextinfo *context) {
    if (ContextSource)
        ContextSource(vm, context);
    else
        *context = DefaultErrorContext;
}

bool IsScriptRunning(const errorcontextinfo &context) {
    return context.script && std::strcmp(context.script, ":none:") != 0;
}

// The include entry of an applet that holds the current error line; false when none does.
bool FindErrorInclude(const errorcontextinfo &context, errorincludeinfo *found) {
    if (!context.getinclude) return false;
    // A missing source, or one that starts with a question mark, is looked up as the empty path
    // and so matches entries whose path is empty.
    const char *key = context.source && context.source[0] != '?' ? context.source : "";
    errorincludeinfo entry;
    // Indexes rise from 0 until getinclude reports no entry. Both line bounds are inclusive, and
    // the first match wins.
    for (int i = 0; context.getinclude(context.includetable, i, &entry); i++) {
        if (entry.path && std::strcmp(entry.path, key) == 0 && entry.firstline <= context.errorline &&
            context.errorline <= entry.lastline) {
            *found = entry;
            return true;
        }
    }
    return false;
}

// Callers add up in 64 bits and narrow here; a result outside the range of int becomes -1, the
// value for no known line.
int LineOrNone(int64_t line) {
    return line < INT_MIN || line > INT_MAX ? -1 : static_cast<int>(line);
}

// Before the display library installs its requester (and after it is gone) the text goes to standard
// error, and the single button counts as chosen.
int ConsoleRequester(vmstateinfo *, const char *title, const char *body, const char *, int) {
    // fputs prints percent signs in the title and body as they are.
    std::fputs(title, stderr);
    std::fputs(": ", stderr);
    std::fputs(body, stderr);
    std::fputs("\n", stderr);
    return 1;
}

}  // namespace

// A number outside the table gives an empty text, not NULL. A catalog text that is missing, or
// whose conversions differ from the built-in text's, is passed over, so the arguments that callers
// supply fit either text.
const char *GetMessageText(int n) {
    if (n < 0 || n >= MESSAGE_COUNT) return "";
    const char *builtin = MessageTable[n].text;
    if (!CatalogText) return builtin;
    const char *text = CatalogText(Catalog, n, builtin);
    return text && ConversionsMatch(text, builtin) ? text : builtin;
}

// Keeps the pointer without copying, so catalog has to outlive its use here. A NULL gettext brings
// the built-in texts back.
void SetMessageCatalog(catalogtextfunc gettext, void *catalog) {
    CatalogText = gettext;
    Catalog = catalog;
}

// Order does not matter: "%s at %d" matches "%d: %s", since the formatter fills by letter and not
// by position. Any other conversion makes the result 0, even when both texts hold the same one.
int ConversionsMatch(const char *a, const char *b) {
    conversioncount x = CountConversions(a), y = CountConversions(b);
    return x.s == y.s && x.d == y.d && x.other == 0 && y.other == 0;
}

// Every %s receives the same string and every %d the same number, however often they occur; other
// conversions are copied unchanged. "%d%% of %s" with 5 and "a" gives "5% of a". The result is the
// length written after any cut, not the length needed, and text must not be NULL.
size_t FormatMessageText(char *buffer, size_t size, const char *text, const char *string, int number) {
    if (!buffer || size == 0) return 0;
    if (!string) string = "";
    char digits[16];
    // The longest int, -2147483648, takes 11 characters, so the buffer holds it with its NUL.
    int ndigits = std::snprintf(digits, sizeof digits, "%d", number);
    size_t len = 0;
    for (const char *p = text; *p && len < size - 1; p++) {
        if (p[0] == '%' && p[1] == 's') {
            AppendBytes(buffer, size, len, string, std::strlen(string));
            p++;
        } else if (p[0] == '%' && p[1] == 'd') {
            AppendBytes(buffer, size, len, digits, static_cast<size_t>(ndigits));
            p++;
        } else {
            AppendBytes(buffer, size, len, p, 1);
            if (p[0] == '%' && p[1] == '%') p++;
        }
    }
    buffer[len] = 0;
    return len;
}

int RegisterErrorCode(const char *text) {
    // Keeps the sum of ERR_FIRSTREGISTERED and the count within int.
    if (ErrorTextCount >= INT_MAX - ERR_FIRSTREGISTERED) return ERR_MEM;
    // A NULL text still takes up a code; its length of 0 allocates the record alone.
    size_t length = text ? std::strlen(text) + 1 : 0;
    // Record and text share one block, so one FreeMemory releases both. next, and text when there
    // is none, are not set below and rely on the block arriving zeroed.
    auto *node = static_cast<errortextinfo *>(AllocateMemory(sizeof(errortextinfo) + length, 1));
    if (!node) return ERR_MEM;
    if (text) {
        node->text = reinterpret_cast<char *>(node + 1);
        std::memcpy(node->text, text, length);
    }
    *ErrorTextsTail = node;
    ErrorTextsTail = &node->next;
    return ERR_FIRSTREGISTERED + ErrorTextCount++;
}

// Codes handed out earlier lose their meaning: numbering starts again at ERR_FIRSTREGISTERED, and
// the next registration reuses the first code.
void FreeErrorTexts() {
    while (ErrorTexts) {
        errortextinfo *next = ErrorTexts->next;
        FreeMemory(ErrorTexts);
        ErrorTexts = next;
    }
    ErrorTextsTail = &ErrorTexts;
    ErrorTextCount = 0;
}

// Registered codes take their text from the list, built-in ones go through the message map, and
// the rest show the unknown-error message. The arguments come from the shared ErrorString and
// ErrorNumber, which must still belong to this error at the call.
void GetErrorText(int code, char *buffer, size_t size) {
    if (!buffer || size == 0) return;
    const char *text = nullptr;
    if (code >= ERR_FIRSTREGISTERED) {
        text = RegisteredText(code);
    } else if (code == ERR_NONE || code >= ERR_NOERROR) {
        // Code 1064, for one, has -1 in the map, so ErrorString is its whole message.
        int message = GetErrorMessageNumber(code);
        if (message < 0) {
            // The text comes from a script or a configuration file: it is shown exactly as it is.
            CopyCut(buffer, size, ErrorString);
            return;
        }
        text = GetMessageText(message);
        // A built-in text without an argument is shown as it is stored, "%%" and all (the pattern
        // messages name the pattern's own "%%").
        conversioncount count = text ? CountConversions(text) : conversioncount{0, 0, 0};
        if (text && count.s == 0 && count.d == 0) {
            CopyCut(buffer, size, text);
            return;
        }
    }
    // text is still NULL here for unregistered codes, for entries registered without text, and for
    // codes below ERR_NOERROR other than ERR_NONE.
    if (!text) text = GetMessageText(MSG_UNKNOWNERROR);
    // MessageArgument may rewrite ErrorString, so it is called just when the text has a %s to
    // fill.
    const char *argument = CountConversions(text).s ? MessageArgument(code) : ErrorString;
    FormatMessageText(buffer, size, text, argument, ErrorNumber);
}

// ERR_NONE is answered before the range test because it has no place in the map. Code 1005 has
// index 1005 - 999 = 6 and gives message 18. A -1 can mean a code outside the map or a -1 entry in
// it; the caller cannot tell which.
int GetErrorMessageNumber(int code) {
    if (code == ERR_NONE) return MSG_NOERROR;
    if (code < ERR_NOERROR || code > ERR_LASTBUILTIN) return -1;
    return kErrorMessageMap[code - ERR_NOERROR];
}

// NULL returns to DefaultErrorContext.
void SetErrorContextSource(errorcontextfunc read) {
    ContextSource = read;
}

// Turns the context's running line into a line of the file that GetErrorFile names, so both must
// choose between script and include in the same way. -1 means that no line is known.
int GetErrorLine(vmstateinfo *vm) {
    errorcontextinfo context;
    ReadContext(vm, &context);
    // Without a current line there is nothing to count from.
    if (context.errorline < 0) return -1;
    if (IsScriptRunning(context)) {
        int64_t line = int64_t{context.errorline} - context.beginline + 1;
        errorincludeinfo entry;
        for (int i = 0; context.getinclude && context.getinclude(context.includetable, i, &entry); i++)
            if (entry.name && CompareNoCase(entry.name, context.script) == 0)
                line += int64_t{entry.lastline} - entry.firstline;
        return LineOrNone(line);
    }
    errorincludeinfo entry;
    if (!FindErrorInclude(context, &entry)) return -1;
    return LineOrNone(int64_t{context.errorline} + entry.lineoffset - entry.firstline + 1);
}

// The name is not copied: it belongs to the context or the include table and lasts as long as they
// keep it. "---" stands for no known file.
const char *GetErrorFile(vmstateinfo *vm) {
    errorcontextinfo context;
    ReadContext(vm, &context);
    if (IsScriptRunning(context)) return context.script;
    errorincludeinfo entry;
    if (!FindErrorInclude(context, &entry) || !entry.name) return "---";
    return entry.name;
}

void GetErrorInfo(vmstateinfo *vm, int code, char *buffer, size_t size, const char **file, int *line) {
    GetErrorText(code, buffer, size);
    errorcontextinfo context;
    ReadContext(vm, &context);
    if (file) *file = context.lineinfo ? GetErrorFile(vm) : nullptr;
    if (line) *line = context.lineinfo ? GetErrorLine(vm) : 0;
}

void BuildErrorRequesterText(vmstateinfo *vm, const char *text, int plain, char *buffer, size_t size) {
    if (!buffer || size == 0) return;
    // Caps the text at the requester's limit even when the caller's buffer is larger.
    if (size > ERRORREQUESTER_SIZE) size = ERRORREQUESTER_SIZE;
    if (!text) text = "";
    errorcontextinfo context;
    ReadContext(vm, &context);
    if (plain || !context.lineinfo) {
        CopyCut(buffer, size, text);
        return;
    }
    const char *file = GetDisplayFilePart(GetErrorFile(vm));
    int line = GetErrorLine(vm);
    // A missing function name is treated like "----", and both leave the function part out of the
    // text.
    const char *function = context.function ? context.function : "----";
    if (std::strcmp(function, "----") == 0)
        std::snprintf(buffer, size, "%s\n%s: %s (%s: %d)", text, GetMessageText(MSG_FILE), file,
                      GetMessageText(MSG_CURRENTLINE), line);
    else
        std::snprintf(buffer, size, "%s\n%s: %s (%s: %d - %s: %s)", text, GetMessageText(MSG_FILE), file,
                      GetMessageText(MSG_CURRENTLINE), line, GetMessageText(MSG_INFUNCTION), function);
}

// NULL brings ConsoleRequester back.
void SetSystemRequester(systemrequesterfunc request) {
    SystemRequester = request;
}

// body lives on this stack frame, so a requester that needs the text after it returns has to copy
// it. The requester's answer is not used.
void ShowErrorRequester(vmstateinfo *vm, const char *text, int plain, int icon) {
    char body[ERRORREQUESTER_SIZE];
    BuildErrorRequesterText(vm, text, plain, body, sizeof body);
    systemrequesterfunc request = SystemRequester ? SystemRequester : ConsoleRequester;
    request(vm, "QuarvellePlayer", body, nullptr, icon);
}

}  // namespace qv

// The text library's commands and tables: fonts and styles, the text cursor, margins and tab stops,
// printing, text objects, font objects and font paths, and the default encodings.
#include "draw/text/textlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "draw/fonts/fontdiscovery.h"
#include "draw/fonts/fontengine.h"
#include "draw/text/textobjects.h"
#include "draw/text/textrender.h"
#include "draw/text/textsettings.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "images/vectorbrush.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layertransform.h"
#include "system/os/dirstream.h"
#include "system/string/encoding.h"
#include "system/system/commands.h"

namespace qv {

// 0 or 1, the encoding used where a command is given none. Startup sets it from UTF8Mode, and
// SetDefaultEncoding changes it after a range check.
int32_t DefaultTextEncoding = 0;

namespace {

// The object type under which fonts opened by id are searched, held against reopening, and
// answered for in attribute queries.
constexpr int32_t FONTOBJECT = 43;
// One less than the buffer's size, so a full table still leaves its last slot unused.
constexpr int32_t kMaxWrapEntries = kWordWrapEntries - 1;

// Ties a script id to an opened font. The font itself is the cache's: removing this object leaves
// it alone.
struct fontobjectinfo {
    objectheaderinfo header;  // type FONTOBJECT
    fontobjectinfo *next;
    fontinfo *font;
};

// Head of the list of fonts opened by id. Entries go in and out through the index functions, so
// that the list and its index agree; do not relink them by hand.
fontobjectinfo *FontList = nullptr;
// Word counts after which TextOut breaks lines; made on first use and kept until the library is freed.
int32_t *WordWrapBuffer = nullptr;

// May be null, so callers test the result before they touch margins, cursor or tab stops.
displayarrayinfo *Display() {
    return CurrentDisplay();
}

// The width of the current output in the units text is placed in (the display's when nothing is selected).
int32_t OutputWidth(displayarrayinfo *display) {
    const bgpicinfo *output = CurrentOutput();
    int32_t width, height;
    LogicalSize(output, &width, &height);
    // The selected output comes first, then the display, and 0 stands for neither.
    return output ? width : display ? display->width : 0;
}

// Reads name, size and an optional options table at n, n + 1, n + 2 and opens the font through the cache.
int32_t OpenFontArgs(vmstateinfo *vm, int n, fontinfo **font) {
    // Shared by SetFont, where the name is argument 1, and OpenFont, where it is argument 2. The
    // values set below are those that hold without an options table.
    int linked = 0;
    const char *name = GetFileNameArg(vm, n, 1, &linked);
    const int32_t size = CheckIntegerArg(vm, n + 1);
    int32_t engine = 0, cache = 1, usepoints = 0;
    if (GetStackTop(vm) >= n + 2) {
        if (GetValueType(vm, n + 2) != VT_TABLE) {
            // Names the argument at fault for the error message: n + 2 is the options table.
            SetErrorNumber(n + 2);
            return ERR_TABEXPECTED;
        }
        GetTableFieldInt(vm, n + 2, "engine", &engine, nullptr);
        GetTableFieldInt(vm, n + 2, "cache", &cache, nullptr);
        GetTableFieldInt(vm, n + 2, "usepoints", &usepoints, nullptr);
    }
    // Starts a progress message that PrintFailed or PrintDone must finish, so each way out after
    // this line calls one of them.
    PrintProgress("Opening font %s", name, 1);
    if (int32_t error = OpenFontCached(name, size, engine, cache, usepoints, linked, font)) {
        PrintFailed();
        return error;
    }
    PrintDone();
    return 0;
}

int32_t FindFontObject(const qvidinfo *id, fontobjectinfo **out) {
    if (fontobjectinfo *f = FindObjectInList(&FontList, FONTOBJECT, id)) {
        *out = f;
        return 0;
    }
    // An id with a handle has no number to show in a message, so it gets a general error; for a
    // numbered id the number is put into the report.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDFONT2;
}

// Unlinks before freeing, so the index does not keep a pointer to released memory. The fontinfo is
// not touched, and text settings that took it from this object can go on using it.
void RemoveFontObject(vmstateinfo *vm, fontobjectinfo *object) {
    UnlinkIndexedObject(ObjectListKey(&FontList), object);
    FreeObjectDataList(vm, object->header.data);
    FreeMemory(object);
}

// An encoding argument at n (default: the default text encoding); above 1 is refused.
int32_t EncodingArg(vmstateinfo *vm, int n, int32_t *encoding) {
    *encoding = GetOptionalIntegerArg(vm, n, DefaultTextEncoding);
    return *encoding < 0 || *encoding > 1 ? ERR_WRONGUSAGE : 0;
}

// Resets the style bits alone; text colour, shadow and edge settings remain for the next time they
// are switched on.
void SetStyleNormal() {
    GetTextSettings()->style.style = TEXTSTYLE_NORMAL;
}

// SetFont(name, size, [options])
int SetFont(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    fontinfo *font = nullptr;
    // The settings change after the font has opened, so a failed SetFont leaves the former font
    // and style in force.
    if (int32_t error = OpenFontArgs(vm, 1, &font)) return error;
    GetTextSettings()->font = font;
    SetStyleNormal();
    return 0;
}

// SetFontColor(colour)
int SetFontColor(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    GetTextSettings()->style.colour = uint32_t(CheckIntegerArg(vm, 1));
    return 0;
}

// TextHeight(text)
int TextHeight(vmstateinfo *vm) {
    // The text has to be passed but is not looked at: the height is the font's line height, the
    // same for every text, and 0 without a font.
    CheckArgs(vm, 1, 1, 0, 0);
    fontinfo *font = GetCurrentFont();
    PushNumber(vm, font ? font->height : 0);
    return 1;
}

// Common part of TextWidth and TextExtent: measures argument 1 with the current font and style and
// the encoding from argument 2. Tags are not interpreted here, so brackets are measured as
// characters.
int32_t Measure(vmstateinfo *vm, textmetricsinfo *m) {
    size_t length = 0;
    const char *text = CheckStringArg(vm, 1, &length);
    int32_t encoding = 0;
    if (int32_t error = EncodingArg(vm, 2, &encoding)) return error;
    *m = {};
    // Empty text keeps the zeroed metrics and does not reach the font, so TextExtent reports a
    // height of 0 for it as well.
    if (!length) return 0;
    textsettingsinfo *s = GetTextSettings();
    return MeasureTextRun(text, int32_t(length), encoding, m, &s->style, GetCurrentFont());
}

// TextWidth(text, [encoding])
int TextWidth(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    textmetricsinfo m{};
    if (int32_t error = Measure(vm, &m)) return error;
    PushNumber(vm, m.advance);
    return 1;
}

// TextExtent(text, [encoding])
int TextExtent(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    textmetricsinfo m{};
    if (int32_t error = Measure(vm, &m)) return error;
    PushNewTable(vm);
    // The effect margins are added to the glyph box, with left and top negative: a left of 0 with
    // an edge of 2 gives a minx of -2. The width below is the bare advance without effects.
    SetTableFieldInt(vm, "minx", m.left + m.effleft);
    SetTableFieldInt(vm, "maxx", m.right + m.effright);
    SetTableFieldInt(vm, "miny", m.top + m.efftop);
    SetTableFieldInt(vm, "maxy", m.bottom + m.effbottom);
    SetTableFieldInt(vm, "width", m.advance);
    SetTableFieldInt(vm, "height", m.lineheight);
    return 1;
}

// ResetTabs()
int ResetTabs(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // Without a display there is nothing to reset and the command succeeds, whereas AddTab reports
    // an error then.
    if (displayarrayinfo *d = Display()) d->tabcount = 0;
    return 0;
}

// AddTab(position, ...)
int AddTab(vmstateinfo *vm) {
    CheckArgs(vm, 1, -1, 0, 0);
    displayarrayinfo *d = Display();
    if (!d) return ERR_WRONGUSAGE;
    const int n = GetStackTop(vm);
    for (int i = 1; i <= n; i++) {
        const int32_t position = CheckIntegerArg(vm, i);
        // Checked before the insertion, which writes to slot tabcount. When a later argument
        // fails, the positions before it have already been added.
        if (d->tabcount >= kDisplayTabStops) return ERR_INTERNAL;
        if (position < 0) return ERR_NEGCOORDS;
        int32_t k = d->tabcount;
        // Insertion keeps the stops ascending, as the layout's search for the next stop requires.
        // Adding 60 to 40 and 80 moves 80 to slot 2 and puts 60 in slot 1.
        while (k > 0 && d->tabstops[k - 1] > position) {
            d->tabstops[k] = d->tabstops[k - 1];
            k--;
        }
        d->tabstops[k] = position;
        d->tabcount++;
    }
    return 0;
}

// Tells special position values from plain coordinates, separately per axis. Locate refuses them
// because the cursor needs real pixels.
bool IsCoordinateConstant(int32_t v, bool horizontal) {
    return horizontal ? (v == CENTER || v == LEFT || v == RIGHT) : (v == CENTER || v == TOP || v == BOTTOM);
}

// Locate(x, y)
int Locate(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    if (IsCoordinateConstant(x, true) || IsCoordinateConstant(y, false)) return ERR_NOCOORDCST;
    displayarrayinfo *d = Display();
    if (!d) return ERR_WRONGUSAGE;
    // An x outside the margins falls back to the left one: with margins 10 and 300, 5 becomes 10
    // while 300 is kept. y is taken as it is.
    d->cursorx = x < d->leftmargin || x > d->rightmargin ? d->leftmargin : x;
    d->cursory = y;
    return 0;
}

// SetMargins(left, right)
int SetMargins(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t left = CheckIntegerArg(vm, 1), right = CheckIntegerArg(vm, 2);
    // Tests the values as given, before they are fitted to the output below.
    if (left >= right) return ERR_WRONGUSAGE;
    displayarrayinfo *d = Display();
    if (!d) return ERR_WRONGUSAGE;
    const int32_t width = OutputWidth(d);
    // On an output 640 wide, margins of -5 and 700 become 0 and 639. The cursor then goes to the
    // top of the new left margin, so that it does not stay outside.
    left = std::max(left, 0);
    if (right >= width) right = width - 1;
    d->leftmargin = left;
    d->rightmargin = right;
    d->cursorx = left;
    d->cursory = 0;
    return 0;
}

// SetFontStyle(style, [colour, [size, [direction]]])
int SetFontStyle(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    const int n = GetStackTop(vm);
    const int32_t style = CheckIntegerArg(vm, 1);
    textstyleinfo &s = GetTextSettings()->style;
    // The NORMAL bit wins over other bits in the argument and ends the command here, without
    // reading further arguments.
    if (style & TEXTSTYLE_NORMAL) {
        s.style = TEXTSTYLE_NORMAL;
        return 0;
    }
    // Extra arguments are accepted for edge alone or shadow alone. A combination such as edge with
    // bold equals neither constant, so with more than one argument it ends in ERR_TOOMANYARGS.
    if (style == TEXTSTYLE_EDGE) {
        if (n == 2 || n == 3) s.edgecolour = uint32_t(CheckIntegerArg(vm, 2));
        if (n == 3) s.edgesize = CheckIntegerArg(vm, 3);
    } else if (style == TEXTSTYLE_SHADOW) {
        if (n >= 2) s.shadowcolour = uint32_t(CheckIntegerArg(vm, 2));
        if (n >= 3) s.shadowsize = CheckIntegerArg(vm, 3);
        if (n >= 4) s.shadowdir = CheckIntegerArg(vm, 4);
    } else if (n > 1) {
        return ERR_TOOMANYARGS;
    }
    // Styles add up over several calls until NORMAL clears them.
    s.style |= style;
    // Fits the stored values on every such call, also those not given this time, so the style
    // leaves here with sizes from 1 to 64 and a direction from 0 to 7.
    s.shadowsize = std::clamp(s.shadowsize, 1, 64);
    s.edgesize = std::clamp(s.edgesize, 1, 64);
    if (s.shadowdir < 0 || s.shadowdir > 7) s.shadowdir = TEXTSHADOW_SOUTHEAST;
    return 0;
}

int PrintValues(vmstateinfo *vm, bool lineend) {
    CheckArgs(vm, 1, -1, 0, 0);
    // Joins all arguments into one string on the stack. It is copied into line, which must outlive
    // PrintItem because the item just points at it.
    if (int32_t error = PushJoinedTexts(vm, GetStackTop(vm))) return error;
    std::string line = GetStringValue(vm, -1);
    if (lineend) line += '\n';
    textiteminfo item{};
    MakePrintItem(&item, line.c_str());
    return PrintItem(vm, &item, 0);
}

// Print(value, ...)
int Print(vmstateinfo *vm) {
    return PrintValues(vm, false);
}

// NPrint(value, ...)
int NPrint(vmstateinfo *vm) {
    return PrintValues(vm, true);
}

// The text options of TextOut and CreateTextObject: a table at n, else align and wordwrap at n and n + 1
// (and the encoding at n + 2 with encodingarg).
int32_t ReadTextOptions(vmstateinfo *vm, int n, textiteminfo *item, bool wraptable, bool encodingarg) {
    // The defaults are set first and the table or the arguments then replace them. Style and font
    // are not set here: FillStyle must have run before.
    item->align = LEFT;
    item->encoding = DefaultTextEncoding;
    int32_t wrap = 0;
    if (GetStackTop(vm) >= n && GetValueType(vm, n) == VT_TABLE) {
        GetTableFieldInt(vm, n, "align", &item->align, nullptr);
        GetTableFieldInt(vm, n, "wordwrap", &wrap, nullptr);
        GetTableFieldInt(vm, n, "encoding", &item->encoding, nullptr);
        int32_t colour = 0;
        int found = 0;
        GetTableFieldColor(vm, n, "color", &colour, &found);
        // Replaces the colour FillStyle copied from the settings, and for this item alone, so the
        // current font colour is unchanged.
        if (found) item->style.colour = uint32_t(colour);
        if (wraptable && PushTableField(vm, n, "wordwraptable")) {
            if (GetValueType(vm, -1) != VT_TABLE) {
                SetErrorNumber(n);  // the options table's argument
                return ERR_TABEXPECTED;
            }
            const int t = GetStackTop(vm);
            int32_t count = 0;
            // Reads from index 0 up to the first nil, so a gap in the table ends it. The value
            // that is tested is pushed in each turn and dropped again before the next.
            for (;; count++) {
                GetTableIndexRaw(vm, t, count);
                const bool present = GetValueType(vm, -1) != VT_NIL;
                // Refused before the value is stored, so count stays inside the buffer.
                if (present && count >= kMaxWrapEntries) return ERR_INTERNAL;
                if (present) {
                    if (!WordWrapBuffer) {
                        WordWrapBuffer =
                            static_cast<int32_t *>(AllocateMemory(sizeof(int32_t) * kWordWrapEntries, 0));
                        if (!WordWrapBuffer) return ERR_MEM;
                    }
                    WordWrapBuffer[count] = CheckIntegerField(vm, -1, "wordwraptable");
                }
                SetStackTop(vm, -2);
                if (!present) break;
            }
            SetStackTop(vm, -2);
            // An empty table counts as none: the pointer stays null and lines break by the wrap
            // width.
            if (count) {
                item->wraptable = WordWrapBuffer;
                item->wrapcount = count;
            }
        }
    } else {
        item->align = GetOptionalIntegerArg(vm, n, LEFT);
        wrap = GetOptionalIntegerArg(vm, n + 1, 0);
        if (encodingarg) item->encoding = GetOptionalIntegerArg(vm, n + 2, DefaultTextEncoding);
    }
    // One check for both forms of the call. A wrap of 0 is allowed and means no limit on the
    // width.
    if (wrap < 0 || item->encoding < 0 || item->encoding > 1) return ERR_WRONGUSAGE;
    item->wrapwidth = wrap;
    return 0;
}

// Copies the style, so later changes to the settings do not reach the item. Without a chosen font
// it takes whatever GetCurrentFont supplies.
void FillStyle(textiteminfo *item) {
    const textsettingsinfo *s = GetTextSettings();
    item->style = s->style;
    item->font = s->font ? s->font : GetCurrentFont();
}

// TextOut(x, y, text, [options] or [align, wordwrap])
int TextOut(vmstateinfo *vm) {
    // Builds an item on the stack from the settings and the arguments, then renders it. An options
    // table is read twice, once for the display options and once for those of the text.
    CheckArgs(vm, 3, 5, 0, 0);
    textiteminfo item{};
    FillStyle(&item);
    item.x = CheckIntegerArg(vm, 1);
    item.y = CheckIntegerArg(vm, 2);
    item.text = CheckStringArg(vm, 3, nullptr);
    transforminfo T{};
    displayoptionsinfo O{};
    // The antialias bit of the font style becomes the default for the display options.
    const int32_t aa = (item.style.style & TEXTSTYLE_ANTIALIAS) != 0;
    const bool options = GetStackTop(vm) >= 4 && GetValueType(vm, 4) == VT_TABLE;
    if (options) {
        if (int error = ReadDisplayOptions(vm, 4, 0, 0, 0, 0, aa, &T, &O, DISPOPT_DEFAULTS)) return error;
        displayarrayinfo *d = Display();
        if (!d || !d->layers) FindMatrixAngle(&T);
    } else {
        InitDisplayOptions(&T, &O, 0, 0, aa, 0);
    }
    // The item's wrap table points into the library's buffer: the renderer copies what it keeps.
    if (int32_t error = ReadTextOptions(vm, 4, &item, true, false)) return error;
    int32_t error = RenderText(vm, nullptr, nullptr, &item, TEXTKIND_OUT, 0, &T, &O, 0, nullptr);
    // The buffer belongs to the library and the next TextOut fills it anew, so the item must not
    // go on holding it as a table of its own.
    if (item.wraptable == WordWrapBuffer) item.wraptable = nullptr;
    return error;
}

// Reads an id that may be nil, a number or a handle. Nil asks for an automatic id: the handle 1 is
// a placeholder that marks the id as not numbered until the object exists.
qvidinfo AutomaticOrNumber(vmstateinfo *vm, int n, bool *automatic) {
    int isnil = 0;
    const int32_t number = GetOptIntArg(vm, n, &isnil);
    *automatic = isnil != 0;
    if (isnil) return qvidinfo{0, reinterpret_cast<void *>(1)};
    return GetValueType(vm, n) == VT_LIGHTUSERDATA ? GetObjectIDArg(vm, n) : qvidinfo{number, nullptr};
}

// CreateTextObject(id, text, [options] or [align, wordwrap, encoding])
int CreateTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    bool automatic = false;
    qvidinfo id = AutomaticOrNumber(vm, 1, &automatic);
    textiteminfo item{};
    FillStyle(&item);
    item.text = CheckStringArg(vm, 2, nullptr);
    // Unlike TextOut this takes no word wrap table, but it does accept an encoding as argument 5.
    if (int32_t error = ReadTextOptions(vm, 3, &item, false, true)) return error;
    if (int32_t error = CreateTextObjectFrom(vm, &id, &item, 0)) return error;
    // The return value is the number of results: an automatic id has to be given back to the
    // script, a chosen one is known to it.
    return automatic ? PushObjectID(vm, &id) : 0;
}

// DisplayTextObject(id, x, y, [options])
int DisplayTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    // Passes the position of the options argument, or 0 when there is none.
    return DisplayTextObjectAt(vm, -1, &id, x, y, nullptr, GetStackTop(vm) >= 4 ? 4 : 0, 0);
}

// FreeTextObject(id)
int FreeTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteTextObject(vm, &id, 0);
}

// ScaleTextObject(id, width, height)
int ScaleTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    textobjectinfo *object = nullptr;
    if (int32_t error = FindTextObject(vm, &id, &object, FINDTEXT_MODIFY)) return error;
    // Percentages refer to the base size and not to the present one, so they do not pile up: 50%
    // of a base width of 200 is 100, however often it is applied.
    int32_t w = NumberIntegerView(GetNumberOrPercentArg(vm, 2, object->basewidth, 1, nullptr));
    int32_t h = NumberIntegerView(GetNumberOrPercentArg(vm, 3, object->baseheight, 1, nullptr));
    if (w == KEEPASPRAT || h == KEEPASPRAT)
        if (int32_t error = ApplyKeepAspectRatio(object->basewidth, object->baseheight, &w, &h)) return error;
    if (w <= 0 || h <= 0) return ERR_BADDIMENSIONS;
    const int32_t oldw = object->targetwidth, oldh = object->targetheight;
    // The redraw reads the target size from the object, so it is set first and put back if the
    // redraw fails, leaving the object as it was.
    object->targetwidth = w, object->targetheight = h;
    if (int32_t error = RerenderTextObject(vm, object)) {
        object->targetwidth = oldw, object->targetheight = oldh;
        return error;
    }
    return 0;
}

// RotateTextObject(id, angle)
int RotateTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    // The remainder keeps its sign: 370 becomes 10 and -450 becomes -90. Infinity gives NaN, which
    // is stored as 0 below. The angle replaces the former one and is not added to it.
    const double angle = std::fmod(CheckNumberArg(vm, 2), 360.0);
    textobjectinfo *object = nullptr;
    if (int32_t error = FindTextObject(vm, &id, &object, FINDTEXT_MODIFY)) return error;
    const double old = object->angle;
    object->angle = std::isfinite(angle) ? angle : 0;
    if (int32_t error = RerenderTextObject(vm, object)) {
        object->angle = old;
        return error;
    }
    return 0;
}

// CopyTextObject(source, destination)
int CopyTextObject(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo source = GetObjectIDArg(vm, 1);
    bool automatic = false;
    qvidinfo id = AutomaticOrNumber(vm, 2, &automatic);
    textobjectinfo *object = nullptr;
    // Looked up before the destination is deleted, so an unknown source does not cost the script
    // its destination object.
    if (int32_t error = FindTextObject(vm, &source, &object, 0)) return error;
    // Copying an object onto its own number must stop here, as the delete below would remove the
    // very object to be copied.
    if (!automatic && !source.handle && id.number == source.number) return ERR_WRONGUSAGE;
    if (!automatic)
        if (int32_t error = DeleteTextObject(vm, &id, 1)) return error;
    if (int32_t error = DuplicateTextObject(vm, object, &id)) return error;
    return automatic ? PushObjectID(vm, &id) : 0;
}

// OpenFont(id, name, size, [options])
int OpenFont(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    bool automatic = false;
    qvidinfo id = AutomaticOrNumber(vm, 1, &automatic);
    if (!automatic) {
        // One that another command is opening under the number (from script code it runs) would be a second.
        if (IsObjectIdHeld(vm, FONTOBJECT, id)) return ERR_LOCKEDOBJ;
        // A font already open under the id is closed before the new one is opened, so if opening
        // fails the id names no font.
        fontobjectinfo *old = nullptr;
        if (FindFontObject(&id, &old) == 0) RemoveFontObject(vm, old);
    }
    // The options' metamethods run script code before the font is linked under the id.
    ObjectHold idhold(vm, FONTOBJECT, id);
    fontinfo *font = nullptr;
    if (int32_t error = OpenFontArgs(vm, 2, &font)) return error;
    auto *object = static_cast<fontobjectinfo *>(AllocateMemory(sizeof(fontobjectinfo), 1));
    if (!object) return ERR_MEM;
    object->header.type = FONTOBJECT;
    // An automatic id is the object's own address, known after the allocation. It must be set
    // before the id is copied into the header and the object is linked.
    if (automatic) id.handle = object;
    object->header.id = id;
    object->font = font;
    LinkIndexedObject(ObjectListKey(&FontList), object);
    return automatic ? PushObjectID(vm, &id) : 0;
}

// CloseFont(id)
int CloseFont(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    fontobjectinfo *object = nullptr;
    if (int32_t error = FindFontObject(&id, &object)) return error;
    RemoveFontObject(vm, object);
    return 0;
}

// UseFont(id)
int UseFont(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    fontobjectinfo *object = nullptr;
    if (int32_t error = FindFontObject(&id, &object)) return error;
    // Takes over the font pointer and not the object, so closing the id later does not change the
    // current font. As with SetFont, the style bits start from normal.
    GetTextSettings()->font = object->font;
    SetStyleNormal();
    return 0;
}

// GetAvailableFonts()
int GetAvailableFonts(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // Drops an earlier list and scans anew, so fonts added since then show up. The list is freed
    // again once the tables are filled.
    FreeAvailableFonts();
    ScanFontDirectories(1);
    PushNewTable(vm);
    const int t = GetStackTop(vm);
    int i = 0;
    for (const availablefontinfo *f = AvailableFontList; f; f = f->next) {
        PushNewTable(vm);
        SetTableFieldString(vm, "name", f->fullname);
        SetTableFieldString(vm, "family", f->family);
        SetTableFieldInt(vm, "bitmap", f->bitmap ? 1 : 0);
        SetTableFieldInt(vm, "weight", f->weight);
        SetTableFieldInt(vm, "slant", f->slant);
        // The key is pushed first and waits below the new table while that is filled; the store
        // then takes both. Fonts and sizes are numbered from 0.
        PushString(vm, "sizes");
        PushNewTable(vm);
        for (int32_t k = 0; k < f->sizecount; k++) {
            PushNumber(vm, f->sizes[k]);
            SetTableIndexRaw(vm, -2, k);
        }
        SetTableValueRaw(vm, -3);
        SetTableIndexRaw(vm, t, i++);
    }
    FreeAvailableFonts();
    return 1;
}

// FreeGlyphCache(selector, [id])
int FreeGlyphCache(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    // Selector 0 acts on the font cache as a whole and needs no id; another value requires the id
    // of an opened font as argument 2.
    if (CheckIntegerArg(vm, 1) == 0) {
        FreeCachedGlyphCaches();
        return 0;
    }
    const qvidinfo id = GetObjectIDArg(vm, 2);
    fontobjectinfo *object = nullptr;
    if (int32_t error = FindFontObject(&id, &object)) return error;
    FreeFontGlyphCache(object->font);
    return 0;
}

// SetDefaultEncoding(text encoding, [string encoding])
int SetDefaultEncoding(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const int32_t text = CheckIntegerArg(vm, 1);
    if (text < 0 || text > 1) return ERR_WRONGUSAGE;
    DefaultTextEncoding = text;
    // A missing second argument is passed on as -1. The text encoding has been changed by then,
    // whatever this call returns.
    return SetDefaultStringEncoding(GetOptionalIntegerArg(vm, 2, -1));
}

// GetDefaultEncoding()
int GetDefaultEncoding(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, DefaultTextEncoding);
    PushNumber(vm, GetDefaultStringEncoding());
    return 2;
}

// AddFontPath(path)
int AddFontPath(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    // When the loop ends, p is the null link at the end of the list, where the new path is hooked
    // in, so paths keep the order they were added in.
    fontpathinfo **p = &FontPathList;
    for (; *p; p = &(*p)->next)
        if (CompareNoCase((*p)->path, path) == 0) return 0;
    dirstreaminfo *dir = OpenDirStream(path, 1, nullptr);
    if (!dir) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    char full[4096];
    const int ok = GetDirStreamName(dir, full, sizeof full);
    CloseDirStream(dir);
    // Without a full name from the system the path is stored as it was given.
    if (!ok) CopyString(full, sizeof full, path);
    // A second check with the resolved name: a directory added once by its full path and once by a
    // relative one passes the first test but is caught here.
    for (fontpathinfo *f = FontPathList; f; f = f->next)
        if (CompareNoCase(f->path, full) == 0) return 0;
    const size_t length = strlen(full);
    // Node and string share one block, with the string right behind the node, so a single
    // FreeMemory releases both.
    auto *node = static_cast<fontpathinfo *>(AllocateMemory(sizeof(fontpathinfo) + length + 1, 1));
    if (!node) return ERR_MEM;
    node->path = reinterpret_cast<char *>(node + 1);
    memcpy(node->path, full, length + 1);
    *p = node;
    // A list of fonts scanned before does not cover the new directory, so it is dropped.
    FreeAvailableFonts();
    return 0;
}

// GetKerningPair(first, second, [encoding])
int GetKerningPair(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    // The two strings are joined because the font is asked for the kerning of one string. It is
    // cut at 255 bytes, and without text or font the answer is 0.
    std::string pair = CheckStringArg(vm, 1, nullptr);
    pair += CheckStringArg(vm, 2, nullptr);
    int32_t encoding = 0;
    if (int32_t error = EncodingArg(vm, 3, &encoding)) return error;
    if (pair.size() > 255) pair.resize(255);
    fontinfo *font = GetCurrentFont();
    PushNumber(vm, pair.empty() || !font ? 0 : GetFontKerning(font, pair.c_str(), encoding));
    return 1;
}

// GetFontColor()
int GetFontColor(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, GetTextSettings()->style.colour);
    return 1;
}

// GetFontStyle()
int GetFontStyle(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    const textstyleinfo &s = GetTextSettings()->style;
    PushNumber(vm, s.style);
    // The second result exists just when shadow or edge is on, so scripts get one or two values.
    // The table holds the fields of the effects that are on.
    if (!(s.style & (TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE))) return 1;
    PushNewTable(vm);
    if (s.style & TEXTSTYLE_SHADOW) {
        SetTableFieldUInt(vm, "shadowcolor", s.shadowcolour);
        SetTableFieldInt(vm, "shadowsize", s.shadowsize);
        SetTableFieldInt(vm, "shadowdir", s.shadowdir);
    }
    if (s.style & TEXTSTYLE_EDGE) {
        SetTableFieldInt(vm, "bordersize", s.edgesize);
        SetTableFieldUInt(vm, "bordercolor", s.edgecolour);
    }
    return 2;
}

// Attribute numbers as scripts pass them. 30 to 35 are answered by PushFontAttribute for fonts and
// text objects alike; the others are for text objects.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRFONTASCENDER = 30,
    ATTRFONTDESCENDER = 31,
    ATTRFONTNAME = 32,
    ATTRFONTSIZE = 33,
    ATTRFONTSCALABLE = 34,
    ATTRFONTAA = 35,
    ATTRTEXT = 36,
};

}  // namespace

// The answers about a font; -1 when the attribute is not one of the font's.
int PushFontAttribute(vmstateinfo *vm, const fontinfo *font, int32_t attribute) {
    double value = 0;
    switch (attribute) {
        case ATTRFONTASCENDER:
            value = font->baseline;
            break;
        case ATTRFONTDESCENDER:
            // The part of the line below the baseline: height 20 with baseline 16 gives 4.
            value = font->height - font->baseline;
            break;
        case ATTRFONTNAME:
            PushString(vm, font->name);
            return 1;
        case ATTRFONTSIZE:
            value = font->size;
            break;
        case ATTRFONTSCALABLE:
            value = font->scalable;
            break;
        case ATTRFONTAA:
            value = font->antialiascapable;
            break;
        default:
            // Nothing has been pushed at this point. As a count of results cannot be negative, the
            // callers can turn -1 into ERR_UNKNOWNATTR.
            return -1;
    }
    PushNumber(vm, value);
    return 1;
}

namespace {

// Answers attribute queries for font ids. The id is read from argument 2 of the querying command.
int FontAttribute(vmstateinfo *vm, int32_t attribute) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    fontobjectinfo *object = nullptr;
    if (int32_t error = FindFontObject(&id, &object)) return error;
    const int n = PushFontAttribute(vm, object->font, attribute);
    return n < 0 ? ERR_UNKNOWNATTR : n;
}

// Answers for text objects: size and text come from the object itself, the rest is passed on to
// the font its text was made with.
int TextObjectAttribute(vmstateinfo *vm, int32_t attribute) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    textobjectinfo *object = nullptr;
    if (int32_t error = FindTextObject(vm, &id, &object, 0)) return error;
    switch (attribute) {
        case ATTRWIDTH:
            PushNumber(vm, object->width);
            return 1;
        case ATTRHEIGHT:
            PushNumber(vm, object->height);
            return 1;
        case ATTRTEXT:
            PushString(vm, object->text && object->text->item.text ? object->text->item.text : "");
            return 1;
        default:
            break;
    }
    // An object without text data or without a font has no font attributes and ends in the unknown
    // attribute error.
    fontinfo *font = object->text ? object->text->item.font : nullptr;
    const int n = font ? PushFontAttribute(vm, font, attribute) : -1;
    return n < 0 ? ERR_UNKNOWNATTR : n;
}

// Maps script names to functions; InitTextLibrary registers it. The null pair marks the end and
// must stay last.
constexpr commandinfo TextCommands[] = {
    {"SetFont", SetFont},
    {"SetFontColor", SetFontColor},
    {"TextHeight", TextHeight},
    {"TextWidth", TextWidth},
    {"ResetTabs", ResetTabs},
    {"AddTab", AddTab},
    {"Locate", Locate},
    {"SetMargins", SetMargins},
    {"SetFontStyle", SetFontStyle},
    {"Print", Print},
    {"NPrint", NPrint},
    {"TextOut", TextOut},
    {"CreateTextObject", CreateTextObject},
    {"DisplayTextObject", DisplayTextObject},
    {"FreeTextObject", FreeTextObject},
    {"InKeyStr", InKeyStr},
    {"TextExtent", TextExtent},
    {"ScaleTextObject", ScaleTextObject},
    {"CopyTextObject", CopyTextObject},
    {"RotateTextObject", RotateTextObject},
    {"OpenFont", OpenFont},
    {"CloseFont", CloseFont},
    {"UseFont", UseFont},
    {"GetAvailableFonts", GetAvailableFonts},
    {"FreeGlyphCache", FreeGlyphCache},
    {"SetDefaultEncoding", SetDefaultEncoding},
    {"AddFontPath", AddFontPath},
    {"GetKerningPair", GetKerningPair},
    {"GetDefaultEncoding", GetDefaultEncoding},
    {"GetFontColor", GetFontColor},
    {"GetFontStyle", GetFontStyle},
    {nullptr, nullptr},
};

// An entry is a string when its second field is set, else the number counts. The shadow directions
// run from 0 to 7, the range SetFontStyle accepts. The null entry ends the table.
constexpr constantinfo TextConstants[] = {
    {"NORMAL", nullptr, 1},
    {"BOLD", nullptr, 2},
    {"ITALIC", nullptr, 4},
    {"UNDERLINED", nullptr, 8},
    {"ALL", nullptr, 0},
    {"ALPHANUMERICAL", nullptr, 1},
    {"NUMERICAL", nullptr, 3},
    {"ALPHABETICAL", nullptr, 2},
    {"HEXNUMERICAL", nullptr, 4},
    {"ANTIALIAS", nullptr, 16},
    {"SHADOW", nullptr, 32},
    {"EDGE", nullptr, 64},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTENGINE_NATIVE", nullptr, 0},
    {"FONTENGINE_INBUILT", nullptr, 4},
    {"FONTWEIGHT_THIN", nullptr, 0},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_LIGHT", nullptr, 50},
    {"FONTWEIGHT_BOOK", nullptr, 75},
    {"FONTWEIGHT_NORMAL", nullptr, 80},
    {"FONTWEIGHT_REGULAR", nullptr, 80},
    {"FONTWEIGHT_MEDIUM", nullptr, 100},
    {"FONTWEIGHT_SEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_DEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_BOLD", nullptr, 200},
    {"FONTWEIGHT_EXTRABOLD", nullptr, 205},
    {"FONTWEIGHT_ULTRABOLD", nullptr, 205},
    {"FONTWEIGHT_HEAVY", nullptr, 210},
    {"FONTWEIGHT_BLACK", nullptr, 210},
    {"FONTWEIGHT_EXTRABLACK", nullptr, 215},
    {"FONTWEIGHT_ULTRABLACK", nullptr, 215},
    {"FONTSLANT_ROMAN", nullptr, 0},
    {"FONTSLANT_ITALIC", nullptr, 100},
    {"FONTSLANT_OBLIQUE", nullptr, 110},
    {"ENCODING_ISO8859_1", nullptr, 0},
    {"ENCODING_RAW", nullptr, 0},
    {"ENCODING_UTF8", nullptr, 1},
    {"ENCODING_AMIGA", nullptr, 2},
    {nullptr, nullptr, 0},
};

}  // namespace

// Overwrites the whole item with settings, cursor, margins and tab stops as they are now. The text
// is not copied, so it must stay alive as long as the item is used. Without a display the wrap
// width stays 0, which means no wrapping.
void MakePrintItem(textiteminfo *item, const char *text) {
    *item = {};
    FillStyle(item);
    item->text = text;
    item->x = TEXT_ATCURSOR;
    item->align = LEFT;
    item->encoding = DefaultTextEncoding;
    if (displayarrayinfo *d = Display()) {
        item->cursorx = d->cursorx;
        item->cursory = d->cursory;
        item->leftmargin = d->leftmargin;
        item->wrapwidth = d->rightmargin;
        // The item's array may hold fewer stops than the display's, so the count is limited before
        // the copy.
        item->tabcount = std::clamp(d->tabcount, 0, kTextTabStops);
        std::copy(d->tabstops, d->tabstops + item->tabcount, item->tabstops);
    }
}

// Renders with the PRINT kind and no transform or display options of its own. A nonzero raw turns
// the tag language off.
int32_t PrintItem(vmstateinfo *vm, textiteminfo *item, int32_t raw) {
    return RenderText(vm, nullptr, nullptr, item, TEXTKIND_PRINT, raw, nullptr, nullptr, 0, nullptr);
}

namespace {

// The picture of a text object for the brush makers, freed-but-shown objects included.
int32_t FindTextObjectPicture(vmstateinfo *vm, const qvidinfo *id, bitmapinfo **bitmap, bitmapinfo **mask,
                              bitmapinfo **alpha, int32_t *width, int32_t *height) {
    textobjectinfo *object = nullptr;
    // The bitmaps handed out are the object's own and not copies, so the caller must not free
    // them.
    if (int32_t error = FindTextObject(vm, id, &object, FINDTEXT_FREED)) return error;
    *bitmap = object->bitmap, *mask = object->mask, *alpha = object->alpha;
    *width = object->width, *height = object->height;
    return 0;
}

}  // namespace

// Sets up settings, commands, constants, layer types and the object lists. The first failing step
// returns its error and leaves the earlier registrations in place.
int InitTextLibrary(vmstateinfo *vm) {
    ResetTextSettings();
    DefaultTextEncoding = UTF8Mode ? 1 : 0;
    RegisterCommands(vm, nullptr, TextCommands, 0);
    if (RegisterCommandTable(TextCommands, "text")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<TextConstants>);
    RegisterTextLayerTypes();
    RegisterTextObjectLayerType();
    brushsourceopsinfo textobjects{};
    textobjects.findtextobject = FindTextObjectPicture;
    SetBrushSourceOps(&textobjects);
    // Old answers are removed before new ones are added, so a repeated start does not register
    // them twice.
    RemoveAttributeAnswer(TEXTOBJECT);
    RemoveAttributeAnswer(FONTOBJECT);
    if (int error = AddAttributeAnswer(TEXTOBJECT, TextObjectAttribute, 1)) return error;
    if (int error = AddAttributeAnswer(FONTOBJECT, FontAttribute, 1)) return error;
    if (int error = RegisterObjectList(reinterpret_cast<void **>(&TextObjectList))) return error;
    if (int error = RegisterObjectList(ObjectListKey(&FontList))) return error;
    // The font list is registered first and then indexed; FindFontObject and the link functions
    // use the same list key.
    return IndexObjectList(ObjectListKey(&FontList));
}

// Starts the font engines and makes the font they return the current one. If that fails, settings
// and encodings are not touched.
int OpenDefaultFont(vmstateinfo *) {
    fontinfo *font = nullptr;
    if (int32_t error = InitFontEngines(&font)) return error;
    GetTextSettings()->font = font;
    DefaultTextEncoding = UTF8Mode ? 1 : 0;
    ResetDefaultStringEncoding();
    return 0;
}

// Goes from users to owners: text objects and font ids first, then the current font, then the
// cache that holds the fonts, and the engines last. Another order would leave pointers to closed
// fonts behind.
void FreeTextLibrary(vmstateinfo *vm) {
    RemoveAttributeAnswer(TEXTOBJECT);
    RemoveAttributeAnswer(FONTOBJECT);
    FreeAllTextObjects(vm);
    // RemoveFontObject unlinks the head each time, which is what moves the loop on to the next
    // object.
    while (fontobjectinfo *f = FontList)
        RemoveFontObject(vm, f);
    GetTextSettings()->font = nullptr;
    CloseFontCache();
    while (fontpathinfo *p = FontPathList) {
        FontPathList = p->next;
        FreeMemory(p);
    }
    FreeMemory(WordWrapBuffer);
    // Null again, so that a later TextOut with a word wrap table allocates a new buffer.
    WordWrapBuffer = nullptr;
    CloseFontEngines();
}

}  // namespace qv

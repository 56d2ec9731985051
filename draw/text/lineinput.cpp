// InKeyStr: a one-line editor on the current display. Every character is a layer of its own while the
// line is edited, so that characters are inserted, removed and shifted without drawing the rest again;
// at the end the layers go and the whole line is printed once.
#include "draw/text/lineinput.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "draw/text/textlib.h"
#include "draw/text/textrender.h"
#include "draw/text/textsettings.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "platform/platformops.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

// Runs a modal edit loop. InKeyStr collects key and character events into batches and passes them
// one by one to Handle, which edits the line through Insert, Remove and Paste. Two lists run in
// step, the characters' bytes and their layers with positions, the latter with one entry more for
// the end of the line. The display's own cursor is shared state: a print starts there and moves
// it, and Insert takes the character's width from that move. Layers must be on and the right
// margin out of the way before the first character is printed.
constexpr int32_t kMaxChars = 1024;
constexpr int32_t kNoWrapMargin = 32768;
enum : int32_t { KEY_RIGHT = 258, KEY_LEFT = 259, KEY_BACKSPACE = 271, KEY_TAB = 272, KEY_ENTER = 273 };
enum : int32_t { KEY_RETURN = 274, KEY_DEL = 277 };
// The raw key codes and qualifier bits of the two Super keys (the command key's role) and the two Control
// keys, which paste with V.
constexpr int32_t kPasteModifierKeys[4] = {310, 311, 312, 313};
// In the same order as kPasteModifierKeys: index k must mean the same key in both tables and in
// held.
constexpr uint32_t kPasteQualifiers[4] = {0x00100000, 0x00200000, 0x00400000, 0x00800000};

// The text library sits below the shape renderer: the player installs the renderer's box as the cursor
// (SetLineInputCursorDrawer). Without it (the text library on its own) the cursor is a filled BOX layer of
// its size and colour.
int32_t InsertCursorBox(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t colour) {
    bitmapinfo *b = AllocPixelBitMap(width, height, 0, nullptr);
    if (!b) return ERR_BITMAP;
    FillBitMapRect(b, 0, 0, width, height, colour & 0xFFFFFF);
    return AddLayer(vm, CurrentOutput(), LAYER_BOX, nullptr, x, y, width, height, nullptr, nullptr, b,
                    nullptr, nullptr, nullptr, -1, 0);
}

// Never null, because the setter turns NULL into InsertCursorBox, so InKeyStr calls it unchecked.
lineinputcursorfunc CursorDrawer = InsertCursorBox;

// The layer is null in the end entry, which only holds a position. The x of neighbouring entries
// also gives a character's width, so positions must stay exact.
struct entryinfo {
    qvLayer *layer;
    int32_t x, y;
};

struct lineeditor {
    vmstateinfo *vm;
    displayarrayinfo *display;
    bgpicinfo *bgpic;
    int32_t type, maxlength, hide, showcursor;
    std::vector<std::string> chars;  // the bytes of each character
    // Three characters 8 wide from x 10 give entries at 10, 18 and 26 and the end entry at 34.
    std::vector<entryinfo> entries;  // count + 1
    // The insertion point, 0 to Count(): Backspace removes the character before it, Del the one at
    // it.
    int32_t index = 0;
    qvLayer *cursor = nullptr;
    // Set by Enter, Return or a character beyond kMaxChars; it stops a running paste as well as
    // the batch.
    bool finished = false;
    bool held[4] = {};  // the paste modifiers as the batch being handled has them

    // A batch is handled after the keys were pressed: each paste modifier starts the batch in the state
    // its first event in the batch left (the display's present state when the batch has none).
    void StartBatch(const std::vector<inputeventinfo> &batch) {
        const uint32_t q = GetDisplayQualifiers(display);
        for (int32_t k = 0; k < 4; k++) {
            held[k] = (q & kPasteQualifiers[k]) != 0;
            for (const inputeventinfo &e : batch)
                if (e.type == 29 && e.code2 == kPasteModifierKeys[k]) {
                    // A first event that is a release means the key was down before the batch, a
                    // press that it was up. With Control down, V, Control up in one batch, the
                    // present state says up and held starts false, but Handle sets it at the
                    // press, so V still pastes.
                    held[k] = e.state == 0;
                    break;
                }
        }
    }

    int32_t Count() const { return int32_t(chars.size()); }

    bool Accepts(int c) const {
        switch (type) {
            case 0:
                return c == ' ' || IsGraphChar(c);
            case 1:
                return c == ' ' || IsAlnumChar(c);
            case 2:
                return c == ' ' || IsAlphaChar(c);
            case 3:
                return c >= '0' && c <= '9';
            case 4:
                // isxdigit is undefined for values outside the unsigned char range (EOF apart), so
                // larger code points are refused before the call.
                return c >= 0 && c <= 255 && std::isxdigit(c);
            default:
                return false;
        }
    }

    // Finds the layer just added, so it has to be called before anything else is put on top.
    qvLayer *Top() const { return GetLayerByIndex(bgpic, CountLayers(bgpic)); }

    void MoveCursorTo(int32_t x, int32_t y) {
        display->cursorx = x, display->cursory = y;
        if (cursor) RepositionLayer(vm, bgpic, cursor, nullptr, x, y, 0, 0, nullptr);
    }

    // Prints text (one run) at the display's cursor as a PRINT layer or drawn, with no wrapping.
    int32_t PrintRun(const std::string &text) {
        textiteminfo item{};
        MakePrintItem(&item, text.c_str());
        return PrintItem(vm, &item, 1);
    }

    // Puts c in at index. A refused character returns 0 like an accepted one; only a failed print
    // gives an error.
    int32_t Insert(int c) {
        if (maxlength > 0 && Count() >= maxlength) return 0;
        if (!Accepts(c)) return 0;
        // Reached only when maxlength did not stop the character first. With maxlength 0 the
        // 1025th acceptable character ends the edit and is not added; with maxlength 5 the sixth
        // is just ignored.
        if (Count() >= kMaxChars) {
            finished = true;
            return 0;
        }
        // Room for four UTF-8 bytes and the closing zero that the string conversions below depend
        // on.
        char bytes[5] = {};
        if (UTF8Mode) {
            if (!EncodeUTF8Char(bytes, c)) return 0;
        } else {
            bytes[0] = char(c & 0xFF);
        }
        const int32_t i = index;
        const bool append = i == Count();
        const entryinfo start = entries[size_t(i)];
        display->cursorx = start.x, display->cursory = start.y;
        // Printing comes before the lists change, so an error leaves them in step. A hidden line
        // shows a star while chars keeps the real bytes, and the width measured below is then the
        // star's.
        if (int32_t error = PrintRun(hide ? std::string("*") : std::string(bytes))) return error;
        chars.insert(chars.begin() + i, bytes);
        entryinfo e{Top(), start.x, start.y};
        const int32_t advance = display->cursorx - start.x;
        entries.insert(entries.begin() + i, e);
        if (append) {
            entries[size_t(i) + 1] = {nullptr, display->cursorx, display->cursory};
        } else {
            // Everything behind the new character, the end entry included, moves by its width.
            // With characters at 10 and 18 and the end at 26, inserting one 8 wide at index 1 puts
            // it at 18 and moves the others to 26 and 34.
            for (size_t k = size_t(i) + 1; k < entries.size(); k++) {
                entries[k].x += advance;
                if (entries[k].layer)
                    RepositionLayer(vm, bgpic, entries[k].layer, nullptr, advance, 0, 0, 1 | 2, nullptr);
            }
        }
        index = i + 1;
        if (cursor)
            RepositionLayer(vm, bgpic, cursor, nullptr, display->cursorx, display->cursory, 0, 0, nullptr);
        return 0;
    }

    // k must be below Count(). The index is left to the caller, which lowers it for Backspace and
    // keeps it for Del.
    void Remove(int32_t k) {
        // Must be read before the erase, while entry k + 1 still holds the old position.
        const int32_t advance = entries[size_t(k) + 1].x - entries[size_t(k)].x;
        if (entries[size_t(k)].layer)
            DeleteLayer(vm, bgpic, entries[size_t(k)].layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                        0);
        entries.erase(entries.begin() + k);
        chars.erase(chars.begin() + k);
        for (size_t j = size_t(k); j < entries.size(); j++) {
            entries[j].x -= advance;
            if (entries[j].layer)
                RepositionLayer(vm, bgpic, entries[j].layer, nullptr, -advance, 0, 0, 1 | 2, nullptr);
        }
    }

    // Sends each clipboard character through Insert, so the type and length rules apply as for
    // typing: with type 3, "1,250" arrives as 1250. A clipboard without text only beeps, but a
    // read error is returned and ends the whole edit.
    int32_t Paste() {
        const requesteropsinfo *ops = RequesterOps ? RequesterOps : DisplaylessRequesterOps();
        clipboardtransferinfo record{};
        int kind = 0;
        int32_t error = ops->readclipboard ? ops->readclipboard(&record, &kind) : ERR_CLIPREAD;
        if (error) {
            if (ops->beep) ops->beep(0);
            FreeMemory(record.text);
            FreeMemory(record.pixels);
            return error;
        }
        const bool text = kind == 1 && record.text && record.length > 0;
        if (!text) {
            if (ops->beep) ops->beep(0);
        } else {
            const char *p = record.text, *end = record.text + record.length;
            while (p < end && !finished && !error) {
                int c = 0;
                if (UTF8Mode) {
                    p += DecodeUTF8(p, end, &c);
                } else {
                    // The cast keeps bytes from 128 up positive where char is signed.
                    c = static_cast<unsigned char>(*p++);
                }
                error = Insert(c);
            }
        }
        FreeMemory(record.text);
        FreeMemory(record.pixels);
        return error;
    }

    // Type 28 carries a character, type 29 a raw key going up or down, and type 3 the editing
    // keys. A nonzero result makes InKeyStr give up the edit.
    int32_t Handle(const inputeventinfo &e) {
        if (e.type == 28) return Insert(e.code2);
        if (e.type == 29) {
            for (int32_t k = 0; k < 4; k++)
                if (e.code2 == kPasteModifierKeys[k]) held[k] = e.state != 0;
            if (e.state == 1 && e.code2 == 'V' && (held[0] || held[1] || held[2] || held[3])) return Paste();
            return 0;
        }
        if (e.type != 3 || e.state != 1) return 0;
        switch (e.code2) {
            case KEY_RIGHT:
                // Without a visible cursor the arrows do nothing, so index stays at the end of the
                // line and Del finds nothing to remove.
                if (showcursor && index < Count()) {
                    index++;
                    MoveCursorTo(entries[size_t(index)].x, entries[size_t(index)].y);
                }
                break;
            case KEY_LEFT:
                if (showcursor && index > 0) {
                    index--;
                    MoveCursorTo(entries[size_t(index)].x, entries[size_t(index)].y);
                }
                break;
            case KEY_BACKSPACE:
                if (index > 0) {
                    Remove(index - 1);
                    index--;
                    MoveCursorTo(entries[size_t(index)].x, entries[size_t(index)].y);
                }
                break;
            case KEY_DEL:
                // The next character slides into the gap, so neither index nor the cursor has to
                // move.
                if (index < Count()) Remove(index);
                break;
            case KEY_TAB:
                // Goes through the type check like a typed space, so types 3 and 4 ignore Tab.
                return Insert(' ');
            case KEY_ENTER:
            case KEY_RETURN:
                finished = true;
                break;
            default:
                break;
        }
        return 0;
    }

    // Removes the character and cursor layers.
    void RemoveLayers() {
        // Only the layers go; the positions stay because InKeyStr still reads entries[0] for the
        // final print.
        for (entryinfo &e : entries)
            if (e.layer) {
                DeleteLayer(vm, bgpic, e.layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
                e.layer = nullptr;
            }
        if (cursor) DeleteLayer(vm, bgpic, cursor, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        cursor = nullptr;
    }
};

// The checks of the output target: the editor draws on the display itself.
int32_t CheckOutput(displayarrayinfo *d) {
    if (int32_t error = CheckOutputIsDisplay(d)) return error;
    if (d->swdoublebuffer || d->hwdoublebuffer || d->dbsuspended) return ERR_ENDDOUBLEBUFFER;
    if (d->refreshbatching) return ERR_BEGINREFRESH;
    return 0;
}

}  // namespace

void SetLineInputCursorDrawer(lineinputcursorfunc drawer) {
    CursorDrawer = drawer ? drawer : InsertCursorBox;
}

// InKeyStr(type, [maximum length, [hide, [cursor]]])
int InKeyStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    lineeditor ed;
    ed.vm = vm;
    ed.type = CheckIntegerArg(vm, 1);
    ed.maxlength = GetOptionalIntegerArg(vm, 2, 0);
    ed.hide = GetOptionalIntegerArg(vm, 3, 0);
    ed.showcursor = GetOptionalIntegerArg(vm, 4, 0);
    ed.display = CurrentDisplay();
    if (!ed.display) return ERR_WRONGUSAGE;
    displayarrayinfo *d = ed.display;
    if (int32_t error = CheckOutput(d)) return error;
    // Saved before EnableDisplayLayers, as both fields are changed for the edit and put back on
    // the way out.
    const int32_t savedlayers = d->layers, savedright = d->rightmargin;
    if (int32_t error = EnableDisplayLayers(d)) return error;
    ed.bgpic = CurrentOutput();
    if (!ed.bgpic) {
        d->layers = savedlayers;
        return ERR_WRONGUSAGE;
    }
    // The way out for errors once the editor is set up: it removes the layers made so far,
    // restores both settings and passes the error through.
    auto fail = [&](int32_t error) {
        ed.RemoveLayers();
        d->layers = savedlayers;
        d->rightmargin = savedright;
        return error;
    };
    if (ed.showcursor) {
        const double factor =
            Platform && Platform->GetBackingScaleFactor ? Platform->GetBackingScaleFactor() : 1;
        const int32_t width = factor >= 2 ? 2 : 1;
        fontinfo *font = GetCurrentFont();
        const int32_t height = font ? font->height : 8;
        if (int32_t error =
                CursorDrawer(vm, d->cursorx, d->cursory, width, height, GetTextSettings()->style.colour))
            return fail(error);
        // Taken at once, while the cursor box is still the top layer.
        ed.cursor = ed.Top();
    }
    d->rightmargin = kNoWrapMargin;
    // The empty line's end entry. Later edits leave the first entry's position unchanged, so it
    // also marks where the finished line is printed.
    ed.entries.push_back({nullptr, d->cursorx, d->cursory});

    for (;;) {
        int code = 0;
        // A nonzero result ends the loop: with a code, that code is returned; without one, the
        // line typed so far is completed as if Enter had been pressed.
        if (ProcessPendingEvents(vm, 2, &code)) {
            if (code) return fail(code);
            break;
        }
        std::vector<inputeventinfo> batch;
        // Held across reading and clearing, so that no event can slip in between and be cleared
        // unread.
        LockEventQueue();
        inputeventinfo e{};
        for (int n = 0; FetchEvent(vm, n, &e, 0); n++)
            if (e.type == 3 || e.type == 28 || e.type == 29) batch.push_back(e);
        FreeEvents(vm, -1, 0);
        UnlockEventQueue();
        // Has to come before the first Handle, which updates held event by event from this
        // starting state.
        ed.StartBatch(batch);
        for (const inputeventinfo &event : batch) {
            if (ed.finished) break;
            if (int32_t error = ed.Handle(event)) return fail(error);
        }
        if (ed.finished) break;
        if (int32_t error = WaitForPlatformEvent(vm, 0, -1, &code)) return fail(error);
    }

    // The single characters go and the line is printed once where it began.
    ed.RemoveLayers();
    // Restored before the print, so the finished line follows the caller's layer setting and not
    // the editor's.
    d->layers = savedlayers;
    d->rightmargin = kNoWrapMargin;
    d->cursorx = ed.entries[0].x, d->cursory = ed.entries[0].y;
    std::string text;
    for (const std::string &c : ed.chars)
        text += c;
    int32_t error = 0;
    // One star per character, not per byte: three characters of two bytes each print three stars,
    // while the real bytes are returned.
    if (!text.empty()) error = ed.PrintRun(ed.hide ? std::string(size_t(ed.Count()), '*') : text);
    // Put back before the error check, so a failed print leaves the margin restored too.
    d->rightmargin = savedright;
    if (error) return error;
    PushByteString(vm, text.data(), text.size());
    return 1;
}

}  // namespace qv

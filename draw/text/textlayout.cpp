// The first half of RenderText: the tag language, the layout into runs with word wrap and tab stops, and
// the alignment of the lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "draw/fonts/fontengine.h"
#include "draw/text/textinternal.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/options.h"

namespace qv {

// MetricsOfExtent asks this before it widens a run for bold or italic: true means the engine draws
// the style itself, so no extra pixels are added. A null font gives false.
bool EngineDrawsStyle(fontinfo *font, int32_t style) {
    // The built-in TrueType engine emboldens, slants and underlines outlines itself.
    return font && (font->kind == FONTKIND_INBUILT || FontHasNativeStyle(font, style));
}

namespace {

// Underline, edge and shadow bits are dropped here, so a run that differs just in those is
// measured like plain text. The mask puts FONTSTYLE bits on a word of TEXTSTYLE bits, so both sets
// must keep equal values.
int32_t FontFlagsOf(const textstyleinfo *style) {
    return style->style & (FONTSTYLE_BOLD | FONTSTYLE_ITALIC | FONTSTYLE_ANTIALIAS);
}

// A run's metrics from the font's extent of its text.
void MetricsOfExtent(const textextentinfo &e, textmetricsinfo *m, const textstyleinfo *style,
                     fontinfo *font) {
    *m = {};
    m->advance = e.advance;
    m->lineheight = font ? font->height : e.height;
    m->left = e.left;
    m->top = e.top;
    m->right = e.right;
    m->bottom = e.bottom;
    int32_t s = style->style;
    // Bold that the engine does not draw takes one more pixel on the right, and none when
    // antialiased. The advance stays as it was, so the next run starts at the same place.
    if ((s & TEXTSTYLE_BOLD) && !(s & TEXTSTYLE_ANTIALIAS) && !EngineDrawsStyle(font, TEXTSTYLE_BOLD))
        m->right += 1;
    // The slant leans the top to the right by half the ascent and the bottom to the left by half
    // the descent. With height 20 and baseline 16, right grows by 8 and left drops by 2.
    if ((s & TEXTSTYLE_ITALIC) && !EngineDrawsStyle(font, TEXTSTYLE_ITALIC) && font) {
        m->right += font->baseline / 2;
        m->left -= (font->height - font->baseline) / 2;
    }
    // right is the last covered column, hence the + 1. An advance of 10 with right at 11 gives a
    // width of 12, so glyphs that reach past the advance still fit.
    m->width = std::max(m->advance, m->right + 1);
    // The edge assigns the four effect margins and the shadow then adds to them, so this order
    // must stay. An edge of 2 with a southeast shadow of 3 gives left and top -2, right and bottom
    // 5.
    if (s & TEXTSTYLE_EDGE) {
        m->efftop = m->effleft = -style->edgesize;
        m->effbottom = m->effright = style->edgesize;
    }
    if (s & TEXTSTYLE_SHADOW) {
        int32_t z = style->shadowsize;
        switch (style->shadowdir) {
            case TEXTSHADOW_NORTH:
                m->efftop -= z;
                break;
            case TEXTSHADOW_NORTHEAST:
                m->efftop -= z, m->effright += z;
                break;
            case TEXTSHADOW_EAST:
                m->effright += z;
                break;
            case TEXTSHADOW_SOUTH:
                m->effbottom += z;
                break;
            case TEXTSHADOW_SOUTHWEST:
                m->effleft -= z, m->effbottom += z;
                break;
            case TEXTSHADOW_WEST:
                m->effleft -= z;
                break;
            case TEXTSHADOW_NORTHWEST:
                m->effleft -= z, m->efftop -= z;
                break;
            // Southeast lands here, and so does a direction without a case of its own: ParseTag
            // lets values up to 255 through.
            default:
                m->effright += z, m->effbottom += z;
                break;
        }
    }
}

}  // namespace

// Measures a slice of text from scratch, for the layout as well as for TextWidth and TextExtent.
// On an error m is left untouched, otherwise it is overwritten as a whole.
int32_t MeasureTextRun(const char *text, int32_t length, int32_t encoding, textmetricsinfo *m,
                       const textstyleinfo *style, fontinfo *font) {
    textextentinfo e{};
    if (int32_t error = MeasureFontText(font, text, length, FontFlagsOf(style), encoding, &e)) return error;
    MetricsOfExtent(e, m, style, font);
    return 0;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
// The closing zero counts as well, so that Layout takes the break decision for the last word
// before it leaves its loop.
bool EndsWord(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0;
}

// One tag value: a number literal or "#" and a constant's name.
int32_t ReadTagValue(vmstateinfo *vm, const char *&p, uint32_t *value) {
    while (IsBlank(*p))
        p++;
    // A quoted string gets the same error as a constant that turns out to be a string below.
    if (*p == '"') return ERR_VALUEEXPECTED;
    double number = 0;
    if (*p == '#') {
        int consumed = 0;
        const char *string = nullptr;
        if (int error = FindConstantByName(vm, p, &consumed, &string, &number)) return error;
        if (string) return ERR_VALUEEXPECTED;
        p += consumed;
    } else {
        int used = 0;
        if (int error = ParseNumberLiteral(p, &number, &used)) return error;
        p += used;
    }
    // Colours reach 0xFFFFFFFF: truncate through 64 bits, then keep the low 32.
    number = std::trunc(number);
    // Converting a double outside the 64-bit range is undefined, so infinities, NaN and huge
    // values become 0 first. 4294967295 gives 0xFFFFFFFF, and so does -1.
    int64_t v = std::isfinite(number) && std::fabs(number) < 9.0e18 ? int64_t(number) : 0;
    *value = uint32_t(uint64_t(v));
    return 0;
}

// Compares the prefix and nothing after it, so the caller must judge what follows: "[/shadowy]"
// matches "shadow" and ParseTag then stops at the "y" with ERR_SQBRACKETCLOSE.
bool KeywordIs(const char *p, const char *word) {
    return CompareNoCaseN(p, word, strlen(word)) == 0;
}

// Parses the tag whose "[" is at p into the style and colour stack; p ends after its "]".
int32_t ParseTag(vmstateinfo *vm, const char *&p, textstyleinfo *style, std::vector<uint32_t> &colours,
                 size_t colourcap) {
    // On an error the style and the colour stack may be half changed. Layout therefore passes a
    // copy of its style and gives up the whole layout.
    p++;
    while (IsBlank(*p))
        p++;
    bool closing = *p == '/';
    if (closing) {
        p++;
        while (IsBlank(*p))
            p++;
    }
    // Reads "=" and up to count values separated by commas. Returns 0 when a list was read, 1 when
    // there is no "=", else an error code. Outputs without a value keep what the caller preset:
    // "[edge=255,2]" sets colour and size, "[edge=255]" the colour alone.
    auto values = [&](uint32_t *out[], int32_t count) -> int32_t {
        while (IsBlank(*p))
            p++;
        if (*p != '=') return 1;
        p++;
        for (int32_t k = 0; k < count; k++) {
            if (int32_t error = ReadTagValue(vm, p, out[k])) return error;
            while (IsBlank(*p))
                p++;
            if (*p != ',') break;
            p++;
        }
        return 0;
    };
    if (KeywordIs(p, "color")) {
        p += 5;
        // Colours nest through the stack: opening a tag saves the colour in force, closing it
        // brings that one back. Blue inside red thus returns to red. A closing tag without an open
        // one is a syntax error.
        if (closing) {
            if (colours.empty()) return ERR_TEXTSYNTAX;
            style->colour = colours.back();
            colours.pop_back();
        } else {
            uint32_t c = style->colour;
            uint32_t *out[] = {&c};
            int32_t r = values(out, 1);
            // A colour tag needs its value, while shadow and edge may stand bare and then use the
            // settings the style already holds.
            if (r == 1) return ERR_TEXTARG;
            if (r) return r;
            // The cap is Layout's count of colour tags plus one, the same number the vector has
            // reserved, so the push does not reallocate.
            if (colours.size() >= colourcap) return ERR_TEXTSYNTAX;
            colours.push_back(style->colour);
            style->colour = c;
        }
    } else if (KeywordIs(p, "shadow")) {
        p += 6;
        if (closing) {
            // Clears the bit and nothing else: colour, size and direction stay in the style, and a
            // later bare "[shadow]" picks them up again.
            style->style &= ~TEXTSTYLE_SHADOW;
        } else {
            style->style |= TEXTSTYLE_SHADOW;
            uint32_t c = style->shadowcolour, size = uint32_t(style->shadowsize),
                     dir = uint32_t(style->shadowdir);
            uint32_t *out[] = {&c, &size, &dir};
            int32_t r = values(out, 3);
            if (r > 1) return r;
            // The limits apply to the size in force, also when the tag gave none and it came from
            // the style.
            if (int32_t(size) < 1 || int32_t(size) > 64) return ERR_WRONGUSAGE;
            style->shadowcolour = c;
            // The size has passed the check, so its mask changes nothing. The direction is cut to
            // its low 8 bits without a range check.
            style->shadowsize = int32_t(size & 0xFF);
            style->shadowdir = int32_t(dir & 0xFF);
        }
    } else if (KeywordIs(p, "edge")) {
        p += 4;
        if (closing) {
            style->style &= ~TEXTSTYLE_EDGE;
        } else {
            style->style |= TEXTSTYLE_EDGE;
            uint32_t c = style->edgecolour, size = uint32_t(style->edgesize);
            uint32_t *out[] = {&c, &size};
            int32_t r = values(out, 2);
            if (r > 1) return r;
            if (int32_t(size) < 1 || int32_t(size) > 8) return ERR_WRONGUSAGE;
            style->edgecolour = c;
            style->edgesize = int32_t(size);
        }
    } else {
        int32_t bit = 0;
        switch (*p) {
            case 'b':
            case 'B':
                bit = TEXTSTYLE_BOLD;
                break;
            case 'i':
            case 'I':
                bit = TEXTSTYLE_ITALIC;
                break;
            case 'u':
            case 'U':
                bit = TEXTSTYLE_UNDERLINED;
                break;
            default:
                return ERR_UNKTEXTFMT;
        }
        p++;
        // A one-letter tag must end right after its letter: "[bold]" is refused as unknown instead
        // of being read as bold. At the end of the text the check for "]" below reports the error.
        if (*p && *p != ']' && !IsBlank(*p)) return ERR_UNKTEXTFMT;
        style->style = closing ? style->style & ~bit : style->style | bit;
    }
    while (IsBlank(*p))
        p++;
    if (*p != ']') return ERR_SQBRACKETCLOSE;
    p++;
    return 0;
}

// The pen of Layout. Characters collect in L->buffer, and the part from pstart to the end is the
// pending text, all in pstyle and to be placed at x, y. Emit turns it into a run, moves the pen on
// by its advance and takes cur as the style of the next one.
struct layoutstate {
    textlayoutinfo *L;
    textiteminfo *item;
    int32_t fh;
    int32_t x = 0, y = 0;
    size_t pstart = 0;
    // 1 when the pending text begins a word. It is copied into the run, and Finish counts such
    // runs as the gaps of a justified line.
    int32_t pwordstart = 1;
    textstyleinfo pstyle{}, cur{};

    // The measure of the pending text, grown as the text grows, so that a long line is not measured
    // again from its start at every word.
    textmeasureinfo pending{};
    // No real pstart has this value, so the first MeasurePending starts a fresh measure.
    size_t pendingstart = SIZE_MAX;

    // Measures any slice of the buffer anew, for the parts of a line that MeasurePending's running
    // state does not describe.
    int32_t Measure(size_t start, size_t length, const textstyleinfo &style, textmetricsinfo *m) {
        return MeasureTextRun(L->buffer.data() + start, int32_t(length), L->encoding, m, &style, L->font);
    }
    // Continues the last measure while start and font flags are the same. That holds because the
    // pending text just grows between calls: where endword cuts the buffer, Emit moves pstart and
    // so forces a restart.
    int32_t MeasurePending(textmetricsinfo *m) {
        int32_t flags = FontFlagsOf(&pstyle);
        if (pendingstart != pstart || pending.flags != flags) {
            StartTextMeasure(&pending, flags, L->encoding);
            pendingstart = pstart;
        }
        textextentinfo e{};
        if (int32_t error = MeasureMoreFontText(L->font, L->buffer.data() + pstart,
                                                int32_t(L->buffer.size() - pstart), &pending, &e))
            return error;
        MetricsOfExtent(e, m, &pstyle, L->font);
        return 0;
    }
    // Emits the pending text as a run.
    int32_t Emit() {
        // With nothing pending, pen, style and pwordstart stay as they are. Callers that begin a
        // new word must therefore set pwordstart themselves after the call.
        size_t length = L->buffer.size() - pstart;
        if (length == 0) return 0;
        textruninfo run{};
        run.start = int32_t(pstart);
        run.length = int32_t(length);
        run.x = x;
        run.y = y;
        run.wordstart = pwordstart;
        run.style = pstyle;
        if (int32_t error = Measure(pstart, length, pstyle, &run.metrics)) return error;
        L->runs.push_back(run);
        x += run.metrics.advance;
        pstart = L->buffer.size();
        // What follows is taken as the rest of the same word, as after a tag in mid-word, until a
        // caller says otherwise.
        pwordstart = 0;
        pstyle = cur;
        return 0;
    }
    // Goes to 0 and not to startx, which counts for the first line alone. Text still pending moves
    // with the pen, so it must be emitted first unless it belongs on the new line.
    void NewLine() {
        y += fh;
        x = 0;
    }
};

// Walks the text once and fills L with runs. When recording, breaks come from the wrap width and
// the number of the word that moved goes into item->wraptable; otherwise the table alone decides.
// Words count from 0: in "aa bb cc" a break before "cc" is stored as 2, and a replay breaks there
// whatever the new widths are.
int32_t Layout(vmstateinfo *vm, textiteminfo *item, int32_t raw, int32_t startx, bool tabs, textlayoutinfo *L,
               bool recording, bool recordtabs) {
    // Null or empty text is laid out as one space, so there is a run to begin with; Finish may
    // trim it away again.
    const char *text = item->text && item->text[0] ? item->text : " ";
    size_t colourcap = 1;
    for (const char *q = text; *q; q++) {
        if (*q != '[') continue;
        const char *k = q + 1;
        while (IsBlank(*k))
            k++;
        if (KeywordIs(k, "color")) colourcap++;
    }
    std::vector<uint32_t> colours;
    colours.reserve(colourcap);
    L->buffer.reserve(strlen(text) + 1);

    layoutstate S;
    S.L = L;
    S.item = item;
    S.fh = L->font->height;
    S.cur = S.pstyle = item->style;
    S.x = startx;
    int32_t spacewidth = 0;
    // Measured in the item's own style, so that gaps have the same base width even where tags
    // change the style.
    if (item->align == JUSTIFIED) {
        textmetricsinfo m;
        if (int32_t error = MeasureTextRun(" ", 1, L->encoding, &m, &item->style, L->font)) return error;
        spacewidth = m.advance;
    }
    bool inword = false;
    int32_t wordnumber = -1, wrapused = 0, tabused = 0;
    // Where the current word began: the index its first run would get, and its offset in the
    // buffer. Both are needed, since a tag may already have emitted part of the word.
    size_t wordfirstrun = 0, wordbuf = 0;

    // At the end of a word: the break decision and the move of the word to a new line.
    auto endword = [&]() -> int32_t {
        inword = false;
        bool brk = false;
        if (!recording) {
            // Compares the next entry alone, so the table must hold rising word numbers. An entry
            // of 2 breaks before the third word, that is after two words.
            if (wrapused < item->wrapcount && item->wraptable[wrapused] == wordnumber) {
                brk = true;
                wrapused++;
            }
        } else if (item->wrapwidth > 0) {
            // The line's extent so far: its runs are the last ones, then the pending text. Measured only
            // here, as unwrapped text would measure its whole pending line again at every word.
            int32_t extent = 0;
            for (size_t k = L->runs.size(); k > 0 && L->runs[k - 1].y == S.y; k--) {
                const textruninfo &r = L->runs[k - 1];
                extent = std::max(extent, r.x + r.metrics.width + r.metrics.effright);
            }
            if (L->buffer.size() > S.pstart) {
                textmetricsinfo m;
                if (int32_t error = S.MeasurePending(&m)) return error;
                extent = std::max(extent, S.x + m.width + m.effright);
            }
            // An exact fit stays: with a wrap width of 100 an extent of 100 is kept and 101
            // breaks.
            brk = extent > item->wrapwidth;
        }
        if (!brk) return 0;
        // Where the word starts: in an emitted run of it, or in the pending text.
        int32_t wordx;
        // True when a tag has already emitted part of the word. That run may also hold text before
        // the word: in "foo b[b]ar" the first run is "foo b" while the word starts at offset 4, so
        // the prefix is 4 characters.
        bool inruns = wordfirstrun < L->runs.size();
        if (inruns) {
            textruninfo &r = L->runs[wordfirstrun];
            int32_t prefix = int32_t(wordbuf) - r.start;
            wordx = r.x;
            if (prefix > 0) {
                textmetricsinfo m;
                if (int32_t error = S.Measure(size_t(r.start), size_t(prefix), r.style, &m)) return error;
                wordx += m.advance;
            }
        } else {
            wordx = S.x;
            if (wordbuf > S.pstart) {
                textmetricsinfo m;
                if (int32_t error = S.Measure(S.pstart, wordbuf - S.pstart, S.pstyle, &m)) return error;
                wordx += m.advance;
            }
        }
        if (wordx == 0) return 0;  // an over-long word alone on its line stays
        // Written after the test above, so the table holds just the breaks that were made. There
        // is at most one per word, which LayoutText's slot count allows for.
        if (recording) item->wraptable[item->wrapcount++] = wordnumber;
        if (inruns) {
            textruninfo &r = L->runs[wordfirstrun];
            // Splits the run at the word's start: "foo b" becomes "foo " with length 4, which
            // stays, and "b" from offset 4 with length 1, which moves. Both halves need new
            // metrics.
            if (int32_t(wordbuf) > r.start) {
                textruninfo rest = r;
                rest.start = int32_t(wordbuf);
                rest.length = r.start + r.length - int32_t(wordbuf);
                rest.wordstart = 1;
                r.length = int32_t(wordbuf) - r.start;
                if (int32_t error = S.Measure(size_t(r.start), size_t(r.length), r.style, &r.metrics))
                    return error;
                if (int32_t error =
                        S.Measure(size_t(rest.start), size_t(rest.length), rest.style, &rest.metrics))
                    return error;
                // The insert may move the vector's storage, so r must not be used after it.
                // wordfirstrun then steps on to the new half, or the loop below would move the
                // text before the word too.
                L->runs.insert(L->runs.begin() + std::ptrdiff_t(wordfirstrun) + 1, rest);
                wordfirstrun++;
            } else {
                r.wordstart = 1;
            }
            // Sets the word's runs side by side from 0 on the next line and leaves the pen behind
            // them, where the still pending rest of the word will follow.
            int32_t nx = 0;
            for (size_t k = wordfirstrun; k < L->runs.size(); k++) {
                L->runs[k].x = nx;
                L->runs[k].y = S.y + S.fh;
                nx += L->runs[k].metrics.advance;
            }
            S.y += S.fh;
            S.x = nx;
        } else {
            // Emit takes the buffer up to its end, so the word is cut off first and put back
            // afterwards at the same offset, which is then pstart. For "foo bar" the run "foo " is
            // emitted and "bar" stays pending from offset 4.
            if (wordbuf > S.pstart) {
                // The text before the word stays on this line.
                textstyleinfo keep = S.cur;
                S.cur = S.pstyle;
                std::string tail = L->buffer.substr(wordbuf);
                L->buffer.resize(wordbuf);
                if (int32_t error = S.Emit()) return error;
                L->buffer += tail;
                S.cur = keep;
            }
            // The word is now the whole pending text, so moving the pen is enough to move it.
            S.pwordstart = 1;
            S.NewLine();
        }
        return 0;
    };

    for (const char *p = text;;) {
        char c = *p;
        // Replaced before the tests below, so that a tab in text without tab stops ends words and
        // takes room like a space.
        if (c == '\t' && !tabs) c = ' ';
        // Must run before the separator is handled: at this point the pending text still ends with
        // the word, and the measured line has no blank after it.
        if (inword && EndsWord(c))
            if (int32_t error = endword()) return error;
        if (c == 0) break;
        // Skipped, though it has ended the word above, so "\r\n" makes one line break.
        if (c == '\r') {
            p++;
            continue;
        }
        if (c == '\n') {
            if (int32_t error = S.Emit()) return error;
            S.NewLine();
            S.pwordstart = 1;
            p++;
            continue;
        }
        if (c == '\t') {
            if (int32_t error = S.Emit()) return error;
            int32_t stop = -1;
            // Takes the first stop right of the pen, which needs ascending stops. With left margin
            // 10, pen 25 and stops 20 and 40, 35 lies before 40: stop 1, and the pen goes to 30. A
            // stop at or beyond the wrap width counts as none and starts a new line.
            if (recordtabs) {
                for (int32_t k = 0; k < item->tabcount && k < kTextTabStops; k++) {
                    if (item->leftmargin + S.x < item->tabstops[k]) {
                        if (item->wrapwidth <= 0 || item->tabstops[k] - item->leftmargin < item->wrapwidth)
                            stop = k;
                        break;
                    }
                }
                // Tabs without a stop are recorded too, as -1, so that entries and tabs stay in
                // step in a replay.
                item->tabtable[item->tabtablecount++] = stop;
            } else {
                stop = tabused < item->tabtablecount ? item->tabtable[tabused++] : -1;
                // A recorded index is checked against the item's present stops before it is used
                // to read the array.
                if (stop >= item->tabcount || stop >= kTextTabStops) stop = -1;
            }
            if (stop < 0)
                S.NewLine();
            else
                S.x = item->tabstops[stop] - item->leftmargin;
            S.pwordstart = 1;
            p++;
            continue;
        }
        if (c == ' ') {
            // A justified line stores no spaces: each one ends the run and moves the pen, so words
            // become runs of their own that Finish can push apart. Two spaces in a row widen the
            // distance but still make one gap.
            if (item->align == JUSTIFIED) {
                if (int32_t error = S.Emit()) return error;
                S.x += spacewidth;
                S.pwordstart = 1;
            } else {
                L->buffer += ' ';
            }
            p++;
            continue;
        }
        // A tag's bracket opens a word as well, even when no text follows it. Recording and replay
        // count alike, so the numbers in the table still match.
        if (!inword) {
            inword = true;
            wordnumber++;
            wordfirstrun = L->runs.size();
            wordbuf = L->buffer.size();
        }
        // Doubled brackets shrink to one also when raw is set; a single bracket is plain text
        // then.
        if (c == '[' && p[1] == '[') {
            L->buffer += '[';
            p += 2;
        } else if (c == ']' && p[1] == ']') {
            L->buffer += ']';
            p += 2;
        } else if (c == ']' && !raw) {
            return ERR_TEXTSYNTAX;
        } else if (c == '[' && !raw) {
            textstyleinfo next = S.cur;
            if (int32_t error = ParseTag(vm, p, &next, colours, colourcap)) return error;
            // A tag that changes nothing, such as "[b]" in bold text, does not split the run.
            // Otherwise the pending text must be emitted while pstyle is still the old style.
            if (memcmp(&next, &S.cur, sizeof next) != 0) {
                if (L->buffer.size() > S.pstart) {
                    if (int32_t error = S.Emit()) return error;
                    // A run that begins exactly where the word begins still starts it.
                    S.pwordstart = L->buffer.size() == wordbuf ? 1 : 0;
                    // In "a [b]b" the word begins at the tag with "a " still pending. Once that is
                    // emitted as run 0, the word's first run will be number 1.
                    if (S.pwordstart) wordfirstrun = L->runs.size();
                }
                S.cur = S.pstyle = next;
            }
        } else {
            L->buffer += c;
            p++;
        }
    }
    if (int32_t error = S.Emit()) return error;
    L->endx = S.x;
    L->endy = S.y;
    return 0;
}

// Trims, measures the block, and aligns the lines.
int32_t Finish(textiteminfo *item, int32_t startx, bool print, textlayoutinfo *L) {
    // The steps depend on each other: trimming changes the metrics that the block's size is taken
    // from, and the alignment needs the right end found there.
    std::vector<textruninfo> &runs = L->runs;
    bool left = item->align == LEFT || item->align == 0;
    for (size_t k = 0; k < runs.size(); k++) {
        textruninfo &r = runs[k];
        bool last = k + 1 == runs.size() || runs[k + 1].y != r.y;
        // Trailing blanks are cut at the end of a line. Left-aligned text keeps them unless they
        // are underlined, as they neither show nor shift anything.
        if (!last || (left && !(r.style.style & TEXTSTYLE_UNDERLINED))) continue;
        int32_t n = r.length;
        while (n > 0 && L->buffer[size_t(r.start + n - 1)] == ' ')
            n--;
        if (n == r.length) continue;
        r.length = n;
        // The next run slides into slot k, so k steps back for the loop's k++. At 0 it wraps
        // around and the increment brings it back to 0.
        if (n == 0) {
            runs.erase(runs.begin() + std::ptrdiff_t(k));
            k--;
            continue;
        }
        if (int32_t error =
                MeasureTextRun(L->buffer.data() + r.start, n, L->encoding, &r.metrics, &r.style, L->font))
            return error;
    }
    int32_t fh = L->font->height;
    if (runs.empty()) {
        L->empty = true;
        L->width = 1;
        L->height = fh;
        return 0;
    }
    // Text on a single line is moved so that it begins at 0. With a further line the first keeps
    // its startx, because the lines below begin at 0 and the block spans both.
    if (print) {
        bool below = false;
        for (const textruninfo &r : runs)
            below |= r.y > 0;
        if (!below)
            for (textruninfo &r : runs)
                r.x -= startx;
    }
    int64_t minleft = INT32_MAX, mintop = INT32_MAX, maxbottom = INT32_MIN, rightend = INT32_MIN;
    int64_t visright = INT32_MIN, maxy = 0;
    for (const textruninfo &r : runs) {
        const textmetricsinfo &m = r.metrics;
        minleft = std::min<int64_t>(minleft, int64_t(std::min(m.left, 0)) + r.x + m.effleft);
        mintop = std::min<int64_t>(mintop, m.efftop);
        maxbottom = std::max<int64_t>(maxbottom, m.effbottom);
        rightend = std::max<int64_t>(rightend, int64_t(m.width) + r.x + m.effright);
        // Counts glyph pixels without edge or shadow, so lines are aligned by their letters and
        // not by their effects.
        visright = std::max<int64_t>(visright, int64_t(m.right) + 1 + r.x);
        maxy = std::max<int64_t>(maxy, r.y);
        int32_t s = r.style.style;
        if (s & (TEXTSTYLE_BOLD | TEXTSTYLE_ITALIC)) L->boldoritalic = true;
        if (s & TEXTSTYLE_ANTIALIAS) L->anyantialias = true;
        // The top byte of a colour calls for alpha, but shadow and edge colours count just while
        // their effect is on.
        if ((r.style.colour >> 24) || ((s & TEXTSTYLE_SHADOW) && (r.style.shadowcolour >> 24)) ||
            ((s & TEXTSTYLE_EDGE) && (r.style.edgecolour >> 24)))
            L->needsalpha = true;
        if (s & TEXTSTYLE_EDGE) L->maxedge = std::max(L->maxedge, r.style.edgesize);
    }
    int64_t W = rightend - minleft;
    // Caps the right border at the wrap width, with the part left of 0 added: wrap width 100,
    // minleft -2 and rightend 130 give 102 instead of 132.
    if (item->wrapwidth > 0) W = std::min<int64_t>(W, int64_t(item->wrapwidth) - minleft);
    // Two lines of height 20 with an edge of 1 give 1 + 1 + 1 + 20 + 20 = 43.
    int64_t H = 1 - mintop + maxbottom + maxy + fh;
    if (W < 1 || H < 1 || W > INT32_MAX / 4 || H > INT32_MAX / 4) return ERR_BITMAP;
    L->minleft = int32_t(minleft);
    L->mintop = int32_t(mintop);
    L->rightend = int32_t(rightend);
    L->width = int32_t(W);
    L->height = int32_t(H);

    if (left) return 0;
    // The right column lines are aligned to: the widest line keeps its place.
    int64_t col = std::min<int64_t>(visright, W + minleft) - 1;
    int32_t spacewidth = 0;
    if (item->align == JUSTIFIED) {
        textmetricsinfo m;
        if (int32_t error = MeasureTextRun(" ", 1, L->encoding, &m, &item->style, L->font)) return error;
        spacewidth = m.advance;
    }
    for (size_t a = 0; a < runs.size();) {
        size_t b = a + 1;
        while (b < runs.size() && runs[b].y == runs[a].y)
            b++;
        const textruninfo &last = runs[b - 1];
        // The free columns between the line's last glyph pixel and the alignment column. With col
        // 99, x 40 and right 29 it is 30: RIGHT shifts by 30, CENTER by 15.
        int64_t slack = col - last.x - last.metrics.right;
        if (item->align == RIGHT || item->align == CENTER) {
            // A line cut at the wrap width (a word longer than it) keeps its start: shifting it left would
            // push its head out of the picture.
            int64_t shift = std::max<int64_t>(0, item->align == RIGHT ? slack : slack / 2);
            for (size_t k = a; k < b; k++)
                runs[k].x = int32_t(runs[k].x + shift);
        } else if (item->align == JUSTIFIED) {
            int32_t gaps = 0;
            // Starts at the second run, as the word that opens the line has no gap before it.
            for (size_t k = a + 1; k < b; k++)
                gaps += runs[k].wordstart;
            bool followed = false;
            for (size_t k = b; k < runs.size() && !followed; k++)
                followed = runs[k].y == runs[a].y + fh;
            // A line with no line directly below is stretched if that looks moderate: with a space
            // of 5 and 3 gaps, a slack of 40 gives 40 / 4 = 10 and is spread, while 44 gives 11
            // and stays.
            if (gaps > 0 && slack > 0 && (followed || slack / (gaps + 1) <= 2 * spacewidth)) {
                // Pixel p goes to gap p mod gaps: gap g gets slack / gaps, plus one when g < slack % gaps.
                int64_t shift = 0;
                int32_t g = 0;
                // The shift adds up along the line: a slack of 7 over 3 gaps widens them by 3, 2
                // and 2, so the words move by 3, 5 and 7. Runs inside a word move with it.
                for (size_t k = a + 1; k < b; k++) {
                    if (runs[k].wordstart) {
                        shift += slack / gaps + (g < slack % gaps ? 1 : 0);
                        g++;
                    }
                    runs[k].x = int32_t(runs[k].x + shift);
                }
            }
        }
        a = b;
    }
    return 0;
}

}  // namespace

// Lays out the item and aligns it. Tables made here belong to the item afterwards, also when an
// error is returned, and are released with FreeTextItemTables. tabs is handed to Finish as its
// print flag too.
int32_t LayoutText(vmstateinfo *vm, textiteminfo *item, int32_t raw, int32_t startx, bool tabs,
                   textlayoutinfo *L) {
    L->font = item->font;
    L->encoding = item->encoding;
    const char *text = item->text ? item->text : "";
    // A missing wrap table means that breaks are to be found and recorded; one that is there is
    // replayed, even with no entries.
    bool recording = !item->wraptable, recordtabs = false;
    try {
        if (recording) {
            // Words are parted by at least one separator, so separators plus one is enough for a
            // break at every word.
            size_t slots = 1;
            for (const char *q = text; *q; q++)
                slots += *q == ' ' || *q == '\t' || *q == '\n' || *q == '\r';
            item->wraptable = new int32_t[slots]();
            item->wrapcount = 0;
        }
        // Made just for text that has a tab; without one the pointer stays null and the count is
        // not used.
        if (tabs && !item->tabtable && strchr(text, '\t')) {
            size_t slots = 0;
            for (const char *q = text; *q; q++)
                slots += *q == '\t';
            item->tabtable = new int32_t[slots]();
            item->tabtablecount = 0;
            recordtabs = true;
        }
        if (int32_t error = Layout(vm, item, raw, startx, tabs, L, recording, recordtabs)) return error;
        return Finish(item, startx, tabs, L);
    } catch (const std::bad_alloc &) {
        // The strings, vectors and tables of the layout all report lack of memory by this
        // exception, which must not leave the function.
        return ERR_MEM;
    }
}

// For tables made with new[] as in LayoutText; the word wrap buffer that TextOut lends to its item
// is allocated differently and must not get here. The cleared pointers make a second call harmless
// and let a new layout record again.
void FreeTextItemTables(textiteminfo *item) {
    delete[] item->wraptable;
    delete[] item->tabtable;
    item->wraptable = item->tabtable = nullptr;
    item->wrapcount = item->tabtablecount = 0;
}

}  // namespace qv

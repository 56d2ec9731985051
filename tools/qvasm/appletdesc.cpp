// The applet description: one statement per line, each writing one section of the applet in file order;
// blocks ("objects", "labels", ...) run to a line "end". Texts and files named in it go into a data
// section at the front of the applet, so that every offset is known when the records that hold it are
// written.
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "kernel/errorcodes.h"
#include "tools/qvasm/appletwriter.h"
#include "tools/qvasm/asmtext.h"

namespace qv {
namespace {

// Where the data section's bytes start: after the magic, the section id and its BE32 length.
constexpr int64_t DATA_START = 4 + 1 + 4;

// Keeps the low 8 bits of v, so -1 is written as FF and 300 as 2C. The wider writers below are
// built on it and cut their values the same way.
void PutU8(std::string &out, int64_t v) {
    out += static_cast<char>(v & 0xFF);
}
// Most significant byte first: 640 becomes 02 80. The shift keeps the sign of a negative value, so
// -1 gives FF FF.
void PutBE16(std::string &out, int64_t v) {
    PutU8(out, v >> 8);
    PutU8(out, v);
}
// The sign survives here as well, which the markers -1 and -2 of the linked files rely on: -2 is
// written as FF FF FF FE.
void PutBE32(std::string &out, int64_t v) {
    PutBE16(out, v >> 16);
    PutBE16(out, v);
}
// Writes the IEEE bit pattern, high half first, whatever the byte order of the host: 1.0 becomes
// 3F F0 and six zero bytes.
void PutDouble(std::string &out, double d) {
    uint64_t bits = std::bit_cast<uint64_t>(d);
    PutBE32(out, static_cast<int64_t>(bits >> 32));
    PutBE32(out, static_cast<int64_t>(bits & 0xFFFFFFFFu));
}
// A NUL-terminated text.
void PutText(std::string &out, std::string_view s) {
    out += s;
    out += '\0';
}
// A BE16 length and the bytes.
void PutText16(std::string &out, std::string_view s) {
    // The length counts bytes and no NUL follows, unlike PutText: "abc" becomes 00 03 61 62 63.
    PutBE16(out, static_cast<int64_t>(s.size()));
    out += s;
}

// A value of a constant or a plug-in tag: the kind byte (0 number, 1 text), then the double or the text.
bool PutKindValue(std::string &out, const asmtoken &t) {
    // A token of another kind returns false before a byte is written. No message is set here; the
    // callers add their own with Fail.
    if (t.kind == asmtok::string) {
        PutU8(out, 1);
        PutText(out, t.text);
    } else if (t.kind == asmtok::integer || t.kind == asmtok::number) {
        PutU8(out, 0);
        // Whole numbers are stored as doubles too, so a reader meets a single number format: 3 and
        // 3.0 give the same bytes.
        PutDouble(out, t.kind == asmtok::integer ? static_cast<double>(t.integer) : t.number);
    } else {
        return false;
    }
    return true;
}

// A line's tokens after its keyword: "key value" pairs.
using fieldmap = std::map<std::string, asmtoken>;

// One tokenized line. After a successful Next, an empty token list means the end of the
// description, since blank lines are skipped there.
struct lineinfo {
    int number;
    std::vector<asmtoken> tokens;
};

// ---- Field layouts of the declared objects' payloads ----

enum class enc : uint8_t {
    u8,
    be16,
    be32,
    text16,
    gradient,
    backfill,
    dragregions,
    sizeregions,
    hasmenu,
    fixed
};

// One payload field. A table's row order is the byte order in the file, and the records carry no
// field names, so moving a row changes the format. The fallback is what the u8, be16 and be32
// encodings write when the description leaves the field out; the other encodings have their own
// defaults in WritePayload.
struct fieldrow {
    const char *key;
    enc encoding;
    int major, minor;  // written from this applet version on
    int64_t fallback;
};

// The gradient row takes its values from the block's "gradient" and "stop" lines, not from a plain
// field.
constexpr fieldrow BGPIC_ROWS[] = {
    {"fillstyle", enc::u8, 4, 7, 0},      {"fillcolor", enc::be32, 4, 7, 0},
    {"endcolor", enc::be32, 4, 7, 0},     {"angle", enc::be16, 4, 7, 0},
    {"texturebrush", enc::be32, 4, 7, 0}, {"texturex", enc::be32, 4, 7, 0},
    {"texturey", enc::be32, 4, 7, 0},     {"gradient", enc::gradient, 5, 0, 0},
    {"scalewidth", enc::be32, 5, 3, 0},   {"scaleheight", enc::be32, 5, 3, 0},
    {"smoothscale", enc::be32, 5, 3, 0},
};
constexpr fieldrow BRUSH_ROWS[] = {
    {"width", enc::be16, 0, 0, 0},
    {"height", enc::be16, 0, 0, 0},
    {"x", enc::be16, 0, 0, 0},
    {"y", enc::be16, 0, 0, 0},
    {"globalalpha", enc::be16, 0, 0, -1},
    {"hardware", enc::u8, 5, 0, 0},
    {"scalewidth", enc::be32, 5, 3, 0},
    {"scaleheight", enc::be32, 5, 3, 0},
    {"smoothscale", enc::be32, 5, 3, 0},
    {"display", enc::be32, 6, 0, 0},
};
// An applet of version 4.0 writes just "fromdisk"; from 4.1 on the six BE16 fields follow it, and
// from 5.3 the last two bytes.
constexpr fieldrow ANIM_ROWS[] = {
    {"fromdisk", enc::u8, 3, 0, 0}, {"width", enc::be16, 4, 1, 0},        {"height", enc::be16, 4, 1, 0},
    {"frames", enc::be16, 4, 1, 0}, {"fpr", enc::be16, 4, 1, 0},          {"x", enc::be16, 4, 1, 0},
    {"y", enc::be16, 4, 1, 0},      {"skiploopframes", enc::u8, 5, 3, 0}, {"deinterlace", enc::u8, 5, 3, 0},
};
constexpr fieldrow BUTTON_ROWS[] = {
    {"x1", enc::be16, 0, 0, 0},
    {"y1", enc::be16, 0, 0, 0},
    {"x2", enc::be16, 0, 0, 0},
    {"y2", enc::be16, 0, 0, 0},
};
constexpr fieldrow SPRITE_ROWS[] = {
    {"width", enc::be16, 0, 0, 0}, {"height", enc::be16, 0, 0, 0}, {"frames", enc::be16, 0, 0, 0},
    {"fpr", enc::be16, 0, 0, 0},   {"x", enc::be16, 0, 0, 0},      {"y", enc::be16, 0, 0, 0},
};
// The regions, the gradient and the backfill are filled from lines of their own inside the block.
// "hasmenu" is worked out from "menu" and cannot be given as a field.
constexpr fieldrow DISPLAY_ROWS[] = {
    {"bgpic", enc::be32, 0, 0, 0},
    {"x", enc::be32, 0, 0, -100000},
    {"y", enc::be32, 0, 0, -100000},
    {"width", enc::be32, 0, 0, 640},
    {"height", enc::be32, 0, 0, 480},
    {"color", enc::be32, 0, 0, 0},
    {"flags", enc::be32, 0, 0, 0x400},
    {"unused", enc::be32, 0, 0, 0},
    {"scalewidth", enc::be32, 0, 0, 0},
    {"scaleheight", enc::be32, 0, 0, 0},
    {"dragregion", enc::dragregions, 0, 0, 0},
    {"sizeregion", enc::sizeregions, 0, 0, 0},
    {"title", enc::text16, 0, 0, 0},
    {"fillstyle", enc::u8, 4, 7, 1},
    {"endcolor", enc::be32, 4, 7, 0},
    {"angle", enc::be16, 4, 7, 0},
    {"texturebrush", enc::be32, 4, 7, 0},
    {"texturex", enc::be32, 4, 7, 0},
    {"texturey", enc::be32, 4, 7, 0},
    {"gradient", enc::gradient, 5, 0, 0},
    {"text52", enc::text16, 5, 2, 0},
    {"orientation", enc::u8, 5, 3, 0},
    {"monitor", enc::u8, 6, 0, 0},
    {"hasmenu", enc::hasmenu, 6, 0, 0},
    {"menu", enc::be32, 6, 0, -1},
    {"mode", enc::u8, 6, 0, 1},
    {"desktop", enc::u8, 6, 0, 0},
    {"scrwidth", enc::be16, 6, 0, 0},
    {"scrheight", enc::be16, 6, 0, 0},
    {"scrdepth", enc::u8, 6, 0, 0},
    {"hidetitlebar", enc::u8, 6, 0, 0},
    {"backfill", enc::backfill, 6, 0, 0},
    {"text60a", enc::text16, 6, 0, 0},
    {"text60b", enc::text16, 6, 0, 0},
    {"text60c", enc::text16, 6, 0, 0},
    {"text80", enc::text16, 8, 0, 0},
    {"scalefactor", enc::fixed, 8, 0, 65536},
    {"flags2", enc::be32, 8, 0, 0},
};

// A null rows pointer goes with a rowcount of 0, so the loops over the rows do nothing for such a
// type.
struct typeinfo {
    const char *name;
    const fieldrow *rows;
    size_t rowcount;
};

// The row count is deduced from the array, so a table can grow without a number to keep in step.
template <size_t N>
constexpr typeinfo Type(const char *name, const fieldrow (&rows)[N]) {
    return {name, rows, N};
}
// Stands for "no table of fields": plugin, menu, icon and directory still get a payload, from the
// switch at the end of WritePayload.
constexpr typeinfo NoPayload(const char *name) {
    return {name, nullptr, 0};
}

// Indexed by the type byte.
constexpr typeinfo TYPES[] = {
    Type("bgpic", BGPIC_ROWS),
    Type("brush", BRUSH_ROWS),
    Type("anim", ANIM_ROWS),
    NoPayload("music"),
    NoPayload("sample"),
    Type("button", BUTTON_ROWS),
    NoPayload("keydown"),
    Type("sprite", SPRITE_ROWS),
    NoPayload("file"),
    NoPayload("font"),
    Type("display", DISPLAY_ROWS),
    NoPayload("video"),
    NoPayload("plugin"),
    NoPayload("menu"),
    NoPayload("warning"),
    NoPayload("iconfile"),
    NoPayload("icon"),
    NoPayload("appicon"),
    NoPayload("directory"),
};
// These are positions in TYPES and at the same time the type bytes in the file. They must match
// the table: "plugin" is its 13th entry and so 12.
constexpr int TYPE_PLUGIN = 12, TYPE_MENU = 13, TYPE_ICON = 16, TYPE_DIRECTORY = 18;

// Pictures read "value" as their transparent colour: without one they have none, not black.
constexpr bool PictureType(int type) {
    // Covers bgpic, brush, anim and sprite. WriteObject uses it to choose the fallback of "value":
    // -1 for these, 0 for the other types.
    return type == 0 || type == 1 || type == 2 || type == 7;
}

// The common fields of every object record.
constexpr const char *COMMON_KEYS[] = {"name",       "link",       "data",       "value",
                                       "flags",      "line",       "loader",     "adapter",
                                       "nameoffset", "namelength", "dataoffset", "datasize"};

// A menu item and the items of its submenu.
struct menuitem {
    // The strings are written with 16-bit lengths by WriteMenu. A non-empty children list is what
    // makes an item a submenu there.
    std::string label, id, hotkey;
    int64_t flags = 0;
    std::vector<menuitem> children;
};

// A directory entry: a file with its place, or a folder with its entries.
struct direntry {
    // For a file, offset counts from the start of the applet, as AddData returns it for linked
    // files. For a folder, offset and size stay 0 and are not written.
    std::string name;
    bool folder = false;
    int64_t offset = 0, size = 0;
    std::vector<direntry> children;
};

// What an object block collected beyond its fields.
struct objectparts {
    // Filled from the opening line of the object and from plain field lines in its block. It is
    // one map, so a field given in both places is refused as given twice.
    fieldmap fields;
    fieldmap gradient;
    // Pairs of colour and position, in the order of the "stop" lines, which is also the order they
    // are written in.
    std::vector<std::pair<int64_t, int64_t>> stops;
    fieldmap backfill;
    // Each region holds exactly five numbers; ObjectPartLine refuses a line with more or fewer.
    std::vector<std::vector<int64_t>> dragregions, sizeregions;
    std::vector<menuitem> menu;
    std::vector<direntry> directory;
    std::string icons;  // the icon image entries, written as they come
    int iconcount = 0;
    // Kept ready-made like the icons, because the count has to stand before the records and is
    // known only at the block's end.
    std::string tags;  // the plug-in tag records
    int tagcount = 0;
};

// Reads the description once, top to bottom. Parse splits it into lines and hands each statement
// to Statement, which appends a finished section to sections_. Statements with records run Block,
// which passes the lines up to "end" to a handler that fills block_. Names and files met on the
// way go through AddData into data_, and application icons into icons_. Parse joins the parts at
// the end. Methods returning bool give false after Fail has stored the line and message, and the
// first false ends the run.
class descparser {
  public:
    descparser(const std::string &basedir, asmerror &err) : basedir_(basedir), err_(err) {}

    bool Parse(std::string_view text, const std::string &chunk, appletimage &out);

  private:
    // Returns false so that a check can end with "return Fail(...)". A later call overwrites the
    // message of an earlier one, which lets a caller replace a general message by a more exact
    // one.
    bool Fail(int line, const std::string &message) {
        err_.line = line;
        err_.message = message;
        return false;
    }
    // Blames the line Next read last. Errors found once a block is complete, such as an unknown
    // object field, are therefore reported at its "end" line.
    bool Fail(const std::string &message) { return Fail(current_, message); }

    bool Next(lineinfo &line);
    bool Statement(const lineinfo &line);
    bool Block(const std::string &what, bool (descparser::*handle)(const lineinfo &, int), int arg);

    bool ReadFile(const std::string &name, std::string &bytes);
    // Appends bytes to the data section; their offset from the applet's start.
    int64_t AddData(std::string_view bytes) {
        // The offset is final at once because Parse puts this section directly behind the magic.
        // With nothing stored yet, a name "abc" and its NUL get offset 9 and the next entry 13.
        // Putting anything in front of the data section would shift every offset handed out.
        int64_t offset = DATA_START + static_cast<int64_t>(data_.size());
        data_ += bytes;
        return offset;
    }
    // Compares major first, then minor: version 5.0 passes From(4, 7) although its minor is lower,
    // version 4.6 does not.
    bool From(int major, int minor) const { return major_ > major || (major_ == major && minor_ >= minor); }

    // Token checks.
    bool Int(const std::vector<asmtoken> &t, size_t i, int64_t &v);
    bool Text(const std::vector<asmtoken> &t, size_t i, std::string &v);
    bool Count(const std::vector<asmtoken> &t, size_t n, size_t most = 0);
    bool Fields(const std::vector<asmtoken> &t, size_t from, fieldmap &into);
    bool FieldInt(const fieldmap &f, const char *key, int64_t fallback, int64_t &v);
    bool FieldText(const fieldmap &f, const char *key, std::string &v);
    bool OnlyKeys(const fieldmap &f, std::initializer_list<const char *> keys, const fieldrow *rows = nullptr,
                  size_t rowcount = 0);

    // Sections and their blocks.
    bool LabelLine(const lineinfo &line, int);
    bool IncludeLine(const lineinfo &line, int id);
    bool LinkedFileLine(const lineinfo &line, int);
    bool ConstantLine(const lineinfo &line, int);
    bool ObjectLine(const lineinfo &line, int);
    bool ObjectPartLine(const lineinfo &line, int);
    bool MenuLine(const lineinfo &line, int);
    bool DirectoryLine(const lineinfo &line, int);
    bool AppIcon(const std::vector<asmtoken> &t);
    bool WriteBackfill(std::string &out, const fieldmap &f);
    bool WriteGradient(std::string &out, const objectparts &p);
    bool WriteObject(int type, int64_t id, objectparts &p);
    bool WritePayload(int type, objectparts &p);

    // Held by reference, as is err_, so both arguments must outlive the parser; BuildApplet keeps
    // it within one call.
    const std::string &basedir_;
    asmerror &err_;
    // Views into the text given to Parse, which must stay alive while lines are read.
    std::vector<std::string_view> lines_;
    // Index from 0 of the line to read next, while current_ counts from 1 for messages.
    size_t next_ = 0;
    int current_ = 0;
    // Stays 0.0 until a "version" statement is read, and fields are chosen by the version known at
    // that moment. The statement has to precede the objects, backfills and run flags that depend
    // on it.
    int major_ = 0, minor_ = 0;
    bool bytecode_ = true;
    std::string data_;      // section 0's bytes
    std::string sections_;  // the other sections in order
    std::string icons_;     // icon block entries
    std::string block_;     // the records of the block being read
    int blockcount_ = 0;
    // Nesting of menu and directory blocks: the list new entries go into.
    std::vector<std::vector<menuitem> *> menus_;
    // Both stacks hold pointers to lists owned by objectparts. They stay valid because, while an
    // inner list is being filled, the outer list that contains it does not grow.
    std::vector<std::vector<direntry> *> dirs_;
    // The object whose block is being read; it points to a local of ObjectLine and is valid just
    // as long as that call runs.
    objectparts *object_ = nullptr;
};

// Skips lines without tokens. False means a line that could not be tokenized; the end of the text
// returns true with an empty token list, so callers have to test for that themselves.
bool descparser::Next(lineinfo &line) {
    std::string message;
    while (next_ < lines_.size()) {
        // Set before tokenizing, so that a tokenizer error already names the right line: the line
        // at index 0 is reported as 1.
        current_ = static_cast<int>(++next_);
        if (!TokenizeAsmLine(lines_[next_ - 1], line.tokens, message)) return Fail(message);
        line.number = current_;
        if (!line.tokens.empty()) return true;
    }
    line.tokens.clear();
    return true;
}

// A missing operand fails like one of the wrong kind, so this may run before the operand count was
// checked. A fraction is refused, not rounded.
bool descparser::Int(const std::vector<asmtoken> &t, size_t i, int64_t &v) {
    if (i >= t.size() || t[i].kind != asmtok::integer) return Fail("a whole number expected");
    v = t[i].integer;
    return true;
}

// Takes a quoted text or a bare word, so names need quotes just where they would not read as one
// word.
bool descparser::Text(const std::vector<asmtoken> &t, size_t i, std::string &v) {
    if (i >= t.size() || (t[i].kind != asmtok::string && t[i].kind != asmtok::word))
        return Fail("a text or a name expected");
    v = t[i].text;
    return true;
}

// Both n and most count the first token too: a statement with one operand passes 2. A most of 0
// means exactly n. The message uses t[0], so the line must not be empty, which Next and Block see
// to.
bool descparser::Count(const std::vector<asmtoken> &t, size_t n, size_t most) {
    if (most == 0) most = n;
    if (t.size() < n || t.size() > most) return Fail("wrong number of operands for '" + t[0].text + "'");
    return true;
}

// Adds to the map without clearing it, so several lines can fill one set of fields. The duplicate
// check thereby also reaches across lines.
bool descparser::Fields(const std::vector<asmtoken> &t, size_t from, fieldmap &into) {
    for (size_t i = from; i < t.size(); i += 2) {
        if (t[i].kind != asmtok::word) return Fail("a field name expected");
        // With an odd number of tokens the last key has no partner; this stops before t[i + 1] is
        // read in the checks below.
        if (i + 1 >= t.size()) return Fail("field '" + t[i].text + "' needs a value");
        if (t[i + 1].kind == asmtok::label || (t[i + 1].kind == asmtok::word && t[i + 1].text != "none"))
            return Fail("bad value of field '" + t[i].text + "'");
        if (!into.emplace(t[i].text, t[i + 1]).second) return Fail("field '" + t[i].text + "' given twice");
    }
    return true;
}

// The fallback is passed by value, so a caller may give the same variable as fallback and result,
// as WriteObject does with its offsets.
bool descparser::FieldInt(const fieldmap &f, const char *key, int64_t fallback, int64_t &v) {
    auto it = f.find(key);
    if (it == f.end()) {
        v = fallback;
        return true;
    }
    if (it->second.kind != asmtok::integer) return Fail(std::string("field '") + key + "' takes a number");
    v = it->second.integer;
    return true;
}

// A missing field and an empty text give the same result, an empty v; callers cannot tell them
// apart.
bool descparser::FieldText(const fieldmap &f, const char *key, std::string &v) {
    auto it = f.find(key);
    if (it == f.end()) {
        v.clear();
        return true;
    }
    if (it->second.kind != asmtok::string) return Fail(std::string("field '") + key + "' takes a text");
    v = it->second.text;
    return true;
}

// Refuses keys that nobody will read, so a misspelt field is an error instead of a silently used
// default.
bool descparser::OnlyKeys(const fieldmap &f, std::initializer_list<const char *> keys, const fieldrow *rows,
                          size_t rowcount) {
    for (const auto &[key, value] : f) {
        bool known = false;
        for (const char *k : keys)
            known = known || key == k;
        for (size_t i = 0; i < rowcount; i++)
            known = known || key == rows[i].key;
        if (!known) return Fail("unknown field '" + key + "'");
    }
    return true;
}

bool descparser::ReadFile(const std::string &name, std::string &bytes) {
    // A name beginning with '/' is used as it stands; others are looked up from the base
    // directory, not from the current one.
    std::string path = !name.empty() && name[0] == '/' ? name : basedir_ + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read file '" + path + "'");
    // Copies raw bytes through stream buffer iterators, which skip no white space. An empty file
    // is no error and leaves bytes empty.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Reads lines up to "end", handing each to handle; the block's records collect in block_.
bool descparser::Block(const std::string &what, bool (descparser::*handle)(const lineinfo &, int), int arg) {
    // Remembers the opening line, because a missing "end" is noticed at the end of the text, far
    // from where the block began.
    int start = current_;
    lineinfo line;
    for (;;) {
        if (!Next(line)) return false;
        if (line.tokens.empty()) return Fail(start, "'" + what + "' has no 'end'");
        // Needs a bare word: a quoted "end" is passed on to the handler, so a label or constant of
        // that name can still be written.
        if (line.tokens[0].kind == asmtok::word && line.tokens[0].text == "end") {
            if (line.tokens.size() != 1) return Fail("'end' takes nothing");
            return true;
        }
        // A handler may call Block again for a nested block; that call consumes the inner "end",
        // so this loop sees just the lines of its own level. block_ is not cleared here, as nested
        // blocks add to the same records.
        if (!(this->*handle)(line, arg)) return false;
    }
}

// ---- Blocks of sections ----

bool descparser::LabelLine(const lineinfo &line, int) {
    std::string name;
    int64_t index;
    // The line has no keyword: its first token is the label's name and the second its index. In
    // the record the index comes first.
    if (!Count(line.tokens, 2) || !Text(line.tokens, 0, name) || !Int(line.tokens, 1, index)) return false;
    PutBE32(block_, index);
    PutText(block_, name);
    blockcount_++;
    return true;
}

// Serves three sections told apart by id: 8 has three numbers and a name, while 27 and 33 also
// have a path.
bool descparser::IncludeLine(const lineinfo &line, int id) {
    const auto &t = line.tokens;
    int64_t v[3];
    std::string name, path;
    if (!Count(t, id == 8 ? 4 : 5)) return false;
    for (int i = 0; i < 3; i++)
        if (!Int(t, i, v[i])) return false;
    if (!Text(t, 3, name) || (id != 8 && !Text(t, 4, path))) return false;
    for (int64_t x : v)
        PutBE32(block_, x);
    if (id == 33) {
        for (const std::string *s : {&name, &path}) {
            // Section 33 stores each byte as 255 minus its value: 'A' (65) becomes 190. The
            // terminating NUL is complemented as well and so becomes FF.
            for (char c : *s)
                block_ += static_cast<char>(255 - static_cast<unsigned char>(c));
            block_ += '\xFF';
        }
    } else {
        PutText(block_, name);
        if (id == 27) PutText(block_, path);
    }
    blockcount_++;
    return true;
}

// The BE32 after the name tells a reader what follows: a size of 0 or more stands directly before
// the bytes, -1 before a size and an offset elsewhere, and -2 ends the record.
bool descparser::LinkedFileLine(const lineinfo &line, int) {
    const auto &t = line.tokens;
    std::string name, how, file;
    if (t.size() < 2 || !Text(t, 0, name) || !Text(t, 1, how))
        return Fail("'NAME inline|data FILE' expected");
    PutText(block_, name);
    if (how == "dropped") {
        if (!Count(t, 2)) return false;
        PutBE32(block_, -2);
    } else if (how == "at") {
        int64_t size, offset;
        // Size comes before offset here and in the record, the reverse of a directory's "file"
        // line.
        if (!Count(t, 4) || !Int(t, 2, size) || !Int(t, 3, offset)) return false;
        PutBE32(block_, -1);
        PutBE32(block_, size);
        PutBE32(block_, offset);
    } else if (how == "inline" || how == "data") {
        std::string bytes;
        if (!Count(t, 3) || !Text(t, 2, file) || !ReadFile(file, bytes)) return false;
        if (how == "inline") {
            PutBE32(block_, static_cast<int64_t>(bytes.size()));
            block_ += bytes;
        } else {
            PutBE32(block_, -1);
            PutBE32(block_, static_cast<int64_t>(bytes.size()));
            // The file's bytes go to the data section at the front, and the record holds just the
            // place. With "inline" they would sit in the record itself.
            PutBE32(block_, AddData(bytes));
        }
    } else {
        return Fail("a linked file is 'inline', 'data', 'at' or 'dropped'");
    }
    blockcount_++;
    return true;
}

bool descparser::ConstantLine(const lineinfo &line, int) {
    const auto &t = line.tokens;
    std::string name;
    if (!Count(t, 2) || !Text(t, 0, name)) return false;
    // The list of constants has no count and ends with an empty name, so an empty name here would
    // cut it short for a reader.
    if (name.empty()) return Fail("a constant needs a name");
    PutText(block_, name);
    return PutKindValue(block_, t[1]) || Fail("a constant's value is a number or a text");
}

// ---- Declared objects ----

bool descparser::MenuLine(const lineinfo &line, int) {
    const auto &t = line.tokens;
    if (t[0].kind == asmtok::word && t[0].text == "submenu") {
        if (!Count(t, 1)) return false;
        // A submenu belongs to the last item read at the same level, so there must be one before
        // back() is called.
        if (menus_.back()->empty()) return Fail("'submenu' follows the item it belongs to");
        // Lines up to the inner "end" go into that item's children. The entry is popped on failure
        // as well, so pushes and pops stay paired.
        menus_.push_back(&menus_.back()->back().children);
        bool ok = Block("submenu", &descparser::MenuLine, 0);
        menus_.pop_back();
        return ok;
    }
    if (t[0].kind != asmtok::word || t[0].text != "item") return Fail("'item' or 'submenu' expected");
    menuitem item;
    fieldmap f;
    // The checks run from left to right and stop at the first failure, so the label is known to
    // exist before Fields starts at the third token.
    if (!Text(t, 1, item.label) || !Fields(t, 2, f) || !OnlyKeys(f, {"id", "hotkey", "flags"}) ||
        !FieldText(f, "id", item.id) || !FieldText(f, "hotkey", item.hotkey) ||
        !FieldInt(f, "flags", 0, item.flags))
        return false;
    menus_.back()->push_back(std::move(item));
    return true;
}

// A file is given either as "file NAME link FILE", which stores its bytes in the data section, or
// as "file NAME OFFSET SIZE" for a place already known.
bool descparser::DirectoryLine(const lineinfo &line, int) {
    const auto &t = line.tokens;
    direntry entry;
    if (t[0].kind != asmtok::word || (t[0].text != "file" && t[0].text != "folder"))
        return Fail("'file' or 'folder' expected");
    if (!Text(t, 1, entry.name)) return false;
    if (t[0].text == "folder") {
        if (!Count(t, 2)) return false;
        entry.folder = true;
        // The folder is stored before its contents are read, because the nested block needs the
        // address of the children list inside the stored entry, not in the local one that was
        // moved from.
        dirs_.back()->push_back(std::move(entry));
        dirs_.push_back(&dirs_.back()->back().children);
        bool ok = Block("folder", &descparser::DirectoryLine, 0);
        dirs_.pop_back();
        return ok;
    }
    if (t.size() == 4 && t[2].kind == asmtok::word && t[2].text == "link") {
        std::string file, bytes;
        if (!Text(t, 3, file) || !ReadFile(file, bytes)) return false;
        entry.offset = AddData(bytes);
        entry.size = static_cast<int64_t>(bytes.size());
    } else if (!Count(t, 4) || !Int(t, 2, entry.offset) || !Int(t, 3, entry.size)) {
        return false;
    }
    dirs_.back()->push_back(std::move(entry));
    return true;
}

// After an item, 2 announces its submenu, 1 another item at this level and 0 the end of the level.
// Item A with child B, followed by item C, gives A 2 B 0 1 C 0. An empty list writes nothing at
// all, not even the 0, which is why WritePayload insists on at least one item.
void WriteMenu(std::string &out, const std::vector<menuitem> &items) {
    for (size_t i = 0; i < items.size(); i++) {
        const menuitem &m = items[i];
        PutText16(out, m.label);
        PutText16(out, m.id);
        PutText16(out, m.hotkey);
        PutBE32(out, m.flags);
        if (!m.children.empty()) {
            PutU8(out, 2);
            WriteMenu(out, m.children);
        }
        PutU8(out, i + 1 < items.size() ? 1 : 0);
    }
}

// The mark stands before the entry here, unlike in a menu: 1 a file, 2 a folder, 0 the end of the
// list. An empty folder is therefore valid and is just its header and a 0.
void WriteDirectory(std::string &out, const std::vector<direntry> &entries) {
    for (const direntry &e : entries) {
        PutU8(out, e.folder ? 2 : 1);
        PutText16(out, e.name);
        if (e.folder) {
            WriteDirectory(out, e.children);
        } else {
            PutBE32(out, e.offset);
            PutBE32(out, e.size);
        }
    }
    PutU8(out, 0);
}

// Shared by the "backfill" statement and the display object. The fields are checked whatever the
// type, but the type decides which are written. With an empty map the type is 0 and the result is
// a single 0 byte.
bool descparser::WriteBackfill(std::string &out, const fieldmap &f) {
    int64_t type, v[7];
    const char *keys[7] = {"startcolor", "endcolor", "brush", "x", "y", "scalepicture", "smoothscale"};
    if (!FieldInt(f, "type", 0, type)) return false;
    for (int i = 0; i < 7; i++)
        if (!FieldInt(f, keys[i], 0, v[i])) return false;
    if (!OnlyKeys(f, {"type", keys[0], keys[1], keys[2], keys[3], keys[4], keys[5], keys[6]})) return false;
    PutU8(out, type);
    switch (type) {
        case 1:
            PutBE32(out, v[0]);
            break;
        case 2:
            PutBE32(out, v[0]);
            PutBE32(out, v[1]);
            break;
        case 3:
            PutBE32(out, v[2]);
            break;
        // Here the brush and its position come before the colours, and the two trailing bytes
        // depend on the version: none before 3.2, one up to 6.0, both from then on.
        case 4:
            PutBE32(out, v[2]);
            PutBE32(out, v[3]);
            PutBE32(out, v[4]);
            PutBE32(out, v[0]);
            PutBE32(out, v[1]);
            if (From(3, 2)) PutU8(out, v[5]);
            if (From(6, 0)) PutU8(out, v[6]);
            break;
        default:
            break;
    }
    return true;
}

// Works without a "gradient" line too: the fallbacks and a stop count of 0 then make 18 bytes (1 +
// 4 x 4 + 1). Each stop adds 8.
bool descparser::WriteGradient(std::string &out, const objectparts &p) {
    int64_t v[5];
    const char *keys[5] = {"style", "centerx", "centery", "balance", "border"};
    const int64_t fallback[5] = {2, 500000, 500000, 500000, 0};
    for (int i = 0; i < 5; i++)
        if (!FieldInt(p.gradient, keys[i], fallback[i], v[i])) return false;
    if (!OnlyKeys(p.gradient, {keys[0], keys[1], keys[2], keys[3], keys[4]})) return false;
    PutU8(out, v[0]);
    for (int i = 1; i < 5; i++)
        PutBE32(out, v[i]);
    PutU8(out, static_cast<int64_t>(p.stops.size()));
    for (const auto &[color, position] : p.stops) {
        PutBE32(out, color);
        PutBE32(out, position);
    }
    return true;
}

// Lines inside an object block: more fields, or the parts of a structured payload.
bool descparser::ObjectPartLine(const lineinfo &line, int type) {
    const auto &t = line.tokens;
    objectparts &p = *object_;
    // Empty when the first token is no word. It then matches none of the parts below, and Fields
    // at the end reports the missing field name.
    const std::string &head = t[0].kind == asmtok::word ? t[0].text : std::string();
    if (head == "gradient") return Fields(t, 1, p.gradient);
    if (head == "backfill") return Fields(t, 1, p.backfill);
    if (head == "stop") {
        int64_t color, position;
        if (!Count(t, 3) || !Int(t, 1, color) || !Int(t, 2, position)) return false;
        p.stops.emplace_back(color, position);
        return true;
    }
    if (head == "dragregion" || head == "sizeregion") {
        // Sized beforehand, since the loop fills the five numbers by index from tokens 1 to 5.
        std::vector<int64_t> region(5);
        if (!Count(t, 6)) return false;
        for (int i = 0; i < 5; i++)
            if (!Int(t, i + 1, region[i])) return false;
        (head == "dragregion" ? p.dragregions : p.sizeregions).push_back(region);
        return true;
    }
    if (type == TYPE_MENU && (head == "item" || head == "submenu")) {
        // Starts again at the top level for every line that arrives here. Lines inside a submenu
        // do not, as MenuLine reads them with its own Block.
        menus_.assign(1, &p.menu);
        return MenuLine(line, 0);
    }
    if (type == TYPE_DIRECTORY && (head == "file" || head == "folder")) {
        dirs_.assign(1, &p.directory);
        return DirectoryLine(line, 0);
    }
    if (type == TYPE_PLUGIN && head == "tag") {
        std::string name, record;
        if (!Count(t, 3) || !Text(t, 1, name)) return false;
        // The record is built apart because the size in front of it is worked out afterwards.
        PutText(record, name);
        if (!PutKindValue(record, t[2])) return Fail("a tag's value is a number or a text");
        // The block size counts the texts with their NULs: the name, and a text value.
        int64_t block = static_cast<int64_t>(name.size()) + 1;
        // A tag AB with the text xyz counts 3 + 4 = 7, and with a number just 3: the kind byte and
        // the 8 bytes of a double are left out of the size.
        if (t[2].kind == asmtok::string) block += static_cast<int64_t>(t[2].text.size()) + 1;
        PutBE32(p.tags, block);
        p.tags += record;
        p.tagcount++;
        return true;
    }
    if (type == TYPE_ICON && (head == "imagebrush" || head == "imagefile" || head == "image")) {
        int64_t flags;
        // Flags are the second operand of "image", after its kind, but the first of the two other
        // forms.
        if (!Int(t, head == "image" ? 2 : 1, flags)) return false;
        std::string &out = p.icons;
        if (head == "imagebrush") {
            int64_t brush, selected = 0;
            if (!Count(t, 3, 4) || !Int(t, 2, brush) || (t.size() == 4 && !Int(t, 3, selected))) return false;
            PutU8(out, 3);
            PutBE32(out, flags);
            PutBE32(out, brush);
            // Bit 0 of the flags says that an image for the selected state follows. Without the
            // optional operand that brush is 0.
            if (flags & 1) PutBE32(out, selected);
        } else if (head == "image") {
            int64_t kind;
            if (!Count(t, 3) || !Int(t, 1, kind)) return false;
            // 0 would end the list of images, while 3 and 44 are followed by more data, written by
            // "imagebrush" and "imagefile".
            if (kind == 0 || kind == 3 || kind == 44)
                return Fail("'image' writes kinds other than 0, 3 and 44");
            PutU8(out, kind);
            PutBE32(out, flags);
        } else {
            fieldmap f;
            if (!Fields(t, 2, f) || !OnlyKeys(f, {"name", "link", "loader", "adapter", "selname", "sellink",
                                                  "selloader", "seladapter"}))
                return false;
            PutU8(out, 44);
            PutBE32(out, flags);
            // One pass for the normal image and, with bit 0 of the flags set, a second that reads
            // the same fields with the prefix "sel".
            for (int selected = 0; selected < ((flags & 1) ? 2 : 1); selected++) {
                std::string prefix = selected ? "sel" : "";
                // Declared inside the loop so that the second pass starts empty; otherwise a
                // selected image without a link would take over the first one's bytes.
                std::string name, link, loader, adapter, bytes;
                if (!FieldText(f, (prefix + "name").c_str(), name) ||
                    !FieldText(f, (prefix + "link").c_str(), link) ||
                    !FieldText(f, (prefix + "loader").c_str(), loader) ||
                    !FieldText(f, (prefix + "adapter").c_str(), adapter))
                    return false;
                if (!link.empty() && !ReadFile(link, bytes)) return false;
                PutBE32(out, name.empty() ? 0 : AddData(name + '\0'));
                PutBE32(out, name.empty() ? 0 : static_cast<int64_t>(name.size()) + 1);
                PutBE32(out, bytes.empty() ? 0 : AddData(bytes));
                PutBE32(out, static_cast<int64_t>(bytes.size()));
                PutText16(out, loader);
                PutText16(out, adapter);
            }
        }
        p.iconcount++;
        return true;
    }
    // Whatever was no special part is read as "key value" pairs from the first token on. Unknown
    // keys are found later, in WriteObject.
    return Fields(t, 0, p.fields);
}

// Appends the type's table row by row to block_, then the payloads that have no table.
bool descparser::WritePayload(int type, objectparts &p) {
    const typeinfo &info = TYPES[type];
    std::string &out = block_;
    for (size_t i = 0; i < info.rowcount; i++) {
        const fieldrow &row = info.rows[i];
        // A field too new for the applet's version is left out without an error, so one
        // description can serve several versions.
        if (!From(row.major, row.minor)) continue;
        int64_t v;
        switch (row.encoding) {
            case enc::u8:
            case enc::be16:
            case enc::be32:
                if (!FieldInt(p.fields, row.key, row.fallback, v)) return false;
                if (row.encoding == enc::u8) PutU8(out, v);
                if (row.encoding == enc::be16) PutBE16(out, v);
                if (row.encoding == enc::be32) PutBE32(out, v);
                break;
            case enc::hasmenu:
                // Derived from "menu", whose own row follows, so that the two cannot disagree: 1
                // for a menu id, 0 for -1 or no field.
                if (!FieldInt(p.fields, "menu", -1, v)) return false;
                PutU8(out, v != -1);
                break;
            case enc::fixed: {
                auto it = p.fields.find(row.key);
                double d = it == p.fields.end()                ? 1.0
                           : it->second.kind == asmtok::number ? it->second.number
                                                               : static_cast<double>(it->second.integer);
                // 16.16 fixed point, with the rest cut off: 1.5 gives 98304. A missing field
                // counts as 1.0 and gives 65536.
                PutBE32(out, static_cast<int64_t>(d * 65536.0));
                break;
            }
            case enc::text16: {
                std::string s;
                if (!FieldText(p.fields, row.key, s)) return false;
                PutText16(out, s);
                break;
            }
            case enc::gradient:
                if (!WriteGradient(out, p)) return false;
                break;
            case enc::backfill:
                if (!WriteBackfill(out, p.backfill)) return false;
                break;
            case enc::dragregions:
            case enc::sizeregions: {
                const auto &regions = row.encoding == enc::dragregions ? p.dragregions : p.sizeregions;
                // The count is written even when it is 0; five BE32 numbers per region follow.
                PutBE32(out, static_cast<int64_t>(regions.size()));
                for (const auto &region : regions)
                    for (int64_t x : region)
                        PutBE32(out, x);
                break;
            }
        }
    }
    switch (type) {
        case TYPE_PLUGIN:
            if (From(6, 0)) {
                PutBE32(out, p.tagcount);
                out += p.tags;
            }
            break;
        case TYPE_MENU:
            if (p.menu.empty()) return Fail("a menu needs an item");
            WriteMenu(out, p.menu);
            break;
        case TYPE_ICON:
            out += p.icons;
            // The images have no count; a kind byte of 0 ends them, so an icon without images is
            // this one byte.
            PutU8(out, 0);
            break;
        case TYPE_DIRECTORY:
            WriteDirectory(out, p.directory);
            break;
        default:
            break;
    }
    return true;
}

// Called once the whole block is read. Checks the keys, stores name and data in the data section,
// then writes the common header and the payload into block_.
bool descparser::WriteObject(int type, int64_t id, objectparts &p) {
    const typeinfo &info = TYPES[type];
    fieldmap &f = p.fields;
    std::vector<const char *> keys(std::begin(COMMON_KEYS), std::end(COMMON_KEYS));
    for (const auto &[key, value] : f) {
        bool known = false;
        for (const char *k : keys)
            known = known || key == k;
        // Keeps "hasmenu" out of the accepted keys. The version is not looked at, so a field the
        // applet is too old for passes here and is dropped in WritePayload.
        for (size_t i = 0; i < info.rowcount; i++)
            known = known || (key == info.rows[i].key && info.rows[i].encoding != enc::hasmenu);
        if (!known) return Fail("unknown field '" + key + "' of " + info.name);
    }
    std::string name, link, data, loader, adapter;
    if (!FieldText(f, "name", name) || !FieldText(f, "link", link) || !FieldText(f, "data", data) ||
        !FieldText(f, "loader", loader) || !FieldText(f, "adapter", adapter))
        return false;
    if (!link.empty() && !data.empty()) return Fail("an object has 'link' or 'data', not both");
    if (!link.empty() && !ReadFile(link, data)) return false;
    // The length includes the NUL: a name "abc" has length 4. Without a name both numbers are 0,
    // and 0 cannot be a real offset because the data starts at 9.
    int64_t nameoffset = name.empty() ? 0 : AddData(name + '\0');
    int64_t namelength = name.empty() ? 0 : static_cast<int64_t>(name.size()) + 1;
    int64_t dataoffset = data.empty() ? 0 : AddData(data);
    int64_t datasize = static_cast<int64_t>(data.size());
    int64_t value, flags, line;
    // The computed places serve as fallbacks, so an explicit "nameoffset" or "datasize" wins over
    // them.
    if (!FieldInt(f, "nameoffset", nameoffset, nameoffset) ||
        !FieldInt(f, "namelength", namelength, namelength) ||
        !FieldInt(f, "dataoffset", dataoffset, dataoffset) || !FieldInt(f, "datasize", datasize, datasize) ||
        !FieldInt(f, "value", PictureType(type) ? -1 : 0, value) || !FieldInt(f, "flags", 0, flags) ||
        !FieldInt(f, "line", 0, line))
        return false;
    PutU8(block_, type);
    // Eight BE32 numbers in this fixed order. Loader and adapter follow from 6.0 on, before the
    // type's own payload.
    for (int64_t v : {id, nameoffset, namelength, dataoffset, datasize, value, flags, line})
        PutBE32(block_, v);
    if (From(6, 0)) {
        PutText16(block_, loader);
        PutText16(block_, adapter);
    }
    return WritePayload(type, p);
}

// Collects the whole block first and writes the record afterwards, so fields may stand on any line
// in any order.
bool descparser::ObjectLine(const lineinfo &line, int) {
    const auto &t = line.tokens;
    int type = -1;
    if (t[0].kind == asmtok::word)
        for (int i = 0; i < static_cast<int>(std::size(TYPES)); i++)
            if (t[0].text == TYPES[i].name) type = i;
    if (type < 0) return Fail("unknown object type '" + t[0].text + "'");
    int64_t id;
    objectparts parts;
    if (!Int(t, 1, id) || !Fields(t, 2, parts.fields)) return false;
    objectparts *outer = object_;
    // ObjectPartLine has a fixed signature, so the object reaches it through this member. The
    // former pointer is put back even when the block fails.
    object_ = &parts;
    bool ok = Block(t[0].text, &descparser::ObjectPartLine, type) && WriteObject(type, id, parts);
    object_ = outer;
    blockcount_++;
    return ok;
}

// Goes into icons_, a separate output, and not among the sections. Its place in the description
// matters only relative to other icons.
bool descparser::AppIcon(const std::vector<asmtoken> &t) {
    int64_t width, height, flags;
    std::string how, source, bytes;
    if (!Count(t, 6) || !Int(t, 1, width) || !Int(t, 2, height) || !Int(t, 3, flags) || !Text(t, 4, how) ||
        !Text(t, 5, source))
        return false;
    if (how == "link") {
        if (!ReadFile(source, bytes)) return false;
    } else if (how == "data") {
        bytes = source;
    } else {
        return Fail("an application icon's image is 'link FILE' or 'data TEXT'");
    }
    // A width of 0 marks the end of the icon list that Parse writes, so it cannot be used for an
    // icon.
    if (width == 0) return Fail("an application icon needs a width");
    PutBE16(icons_, width);
    PutBE16(icons_, height);
    PutU8(icons_, flags);
    PutBE32(icons_, static_cast<int64_t>(bytes.size()));
    icons_ += bytes;
    return true;
}

// ---- Statements ----

// Statements of a single value: id, and the kind of the value.
struct simplesection {
    const char *name;
    int id;
    enc encoding;  // u8 or text16 (a BE16 text); be32 means a NUL-terminated text here
};
constexpr simplesection SIMPLE[] = {
    {"title", 11, enc::be32},         {"versiontext", 12, enc::be32}, {"copyright", 13, enc::be32},
    {"author", 14, enc::be32},        {"description", 15, enc::be32}, {"identifier", 34, enc::be32},
    {"displaytitle", 4, enc::text16}, {"mode", 16, enc::u8},          {"borderless", 18, enc::u8},
    {"fixed", 19, enc::u8},           {"sizeable", 20, enc::u8},      {"hidetitlebar", 21, enc::u8},
    {"screendepth", 23, enc::u8},     {"hidepointer", 24, enc::u8},   {"nomodeswitch", 25, enc::u8},
    {"nohide", 30, enc::u8},          {"encoding", 35, enc::u8},
};

// Appends one complete section, so the order of statements is the order of sections in the applet.
// A failure may leave a half-written section behind, but Parse then returns before it touches the
// caller's output.
bool descparser::Statement(const lineinfo &line) {
    const auto &t = line.tokens;
    if (t[0].kind != asmtok::word) return Fail("a statement begins with its name");
    const std::string &head = t[0].text;
    std::string &out = sections_;
    for (const simplesection &s : SIMPLE) {
        if (head != s.name) continue;
        std::string text;
        int64_t v;
        if (!Count(t, 2)) return false;
        PutU8(out, s.id);
        if (s.encoding == enc::u8) {
            if (!Int(t, 1, v)) return false;
            PutU8(out, v);
        } else {
            if (!Text(t, 1, text)) return false;
            if (s.encoding == enc::text16)
                PutText16(out, text);
            else
                PutText(out, text);
        }
        return true;
    }
    int64_t v[4];
    if (head == "version") {
        if (!Count(t, 3) || !Int(t, 1, v[0]) || !Int(t, 2, v[1])) return false;
        // Cut to a byte as in the file, so that From decides by the same version a reader will
        // see.
        major_ = static_cast<int>(v[0] & 0xFF);
        minor_ = static_cast<int>(v[1] & 0xFF);
        PutU8(out, 10);
        PutU8(out, major_);
        PutU8(out, minor_);
        return true;
    }
    if (head == "displaysize" || head == "displaypos" || head == "screensize") {
        if (!Count(t, 3) || !Int(t, 1, v[0]) || !Int(t, 2, v[1])) return false;
        // Positions take 32 bits per coordinate, both sizes 16.
        bool wide = head == "displaypos";
        PutU8(out, head == "displaysize" ? 3 : wide ? 6 : 22);
        for (int i = 0; i < 2; i++)
            wide ? PutBE32(out, v[i]) : PutBE16(out, v[i]);
        return true;
    }
    if (head == "displaycolor") {
        if (!Count(t, 2) || !Int(t, 1, v[0])) return false;
        PutU8(out, 5);
        PutBE32(out, v[0]);
        return true;
    }
    if (head == "desktop" || head == "noappletoverrides") {
        if (!Count(t, 1)) return false;
        PutU8(out, head == "desktop" ? 7 : 29);
        return true;
    }
    if (head == "scaling") {
        if (!Count(t, 5)) return false;
        for (int i = 0; i < 4; i++)
            if (!Int(t, i + 1, v[i])) return false;
        PutU8(out, 28);
        PutU8(out, v[0]);
        PutBE32(out, v[1]);
        PutBE32(out, v[2]);
        PutU8(out, v[3]);
        return true;
    }
    if (head == "runflags") {
        // Defaults for the optional operands, set before the loop overwrites those given:
        // "runflags 5" writes 5, -1, -1 and 0 from 6.0 on, and just the 5 before.
        v[1] = -1, v[2] = -1, v[3] = 0;
        if (!Count(t, 2, 5)) return false;
        for (size_t i = 1; i < t.size(); i++)
            if (!Int(t, i, v[i - 1])) return false;
        PutU8(out, 32);
        PutBE32(out, v[0]);
        if (From(6, 0)) {
            PutBE32(out, v[1]);
            PutBE32(out, v[2]);
            PutU8(out, v[3]);
        }
        return true;
    }
    if (head == "backfill") {
        fieldmap f;
        if (!Fields(t, 1, f)) return false;
        PutU8(out, 17);
        return WriteBackfill(out, f);
    }
    if (head == "skip") {
        // Negative counts are refused because the cast to size_t below would turn them into a huge
        // length.
        if (!Count(t, 2) || !Int(t, 1, v[0]) || v[0] < 0) return Fail("'skip' takes a byte count");
        // The same section id as the data section, followed by a length and that many zero bytes.
        PutU8(out, 0);
        PutBE32(out, v[0]);
        out.append(static_cast<size_t>(v[0]), '\0');
        return true;
    }
    if (head == "section") {
        std::string bytes;
        if (!Count(t, 3) || !Int(t, 1, v[0]) || !Text(t, 2, bytes)) return false;
        // The text goes out as it is, without a length or an end mark; a section that needs one
        // must have it in the text.
        PutU8(out, v[0]);
        out += bytes;
        return true;
    }
    if (head == "nobytecode") {
        if (!Count(t, 1)) return false;
        bytecode_ = false;
        return true;
    }
    if (head == "appicon") return AppIcon(t);

    // Sections with a block of records.
    struct blocksection {
        const char *name;
        int id;
        bool (descparser::*handle)(const lineinfo &, int);
    };
    // The id is also passed to the handler as its argument. IncludeLine needs it to tell its three
    // sections apart; the other handlers here ignore it.
    static const blocksection BLOCKS[] = {
        {"objects", 2, &descparser::ObjectLine},
        {"labels", 9, &descparser::LabelLine},
        {"includes", 8, &descparser::IncludeLine},
        {"includepaths", 27, &descparser::IncludeLine},
        {"includescomplemented", 33, &descparser::IncludeLine},
        {"linkedfiles", 26, &descparser::LinkedFileLine},
        {"constants", 31, &descparser::ConstantLine},
    };
    for (const blocksection &b : BLOCKS) {
        if (head != b.name) continue;
        if (!Count(t, 1)) return false;
        // Both are shared by all blocks, so they start afresh here. Nested blocks do not pass
        // through this point and keep adding to them.
        block_.clear();
        blockcount_ = 0;
        if (!Block(head, b.handle, b.id)) return false;
        // The id and the count are written after the block was read, since the count is not known
        // earlier.
        PutU8(out, b.id);
        if (b.id == 31) {
            out += block_;
            PutU8(out, 0);  // an empty name ends the constants
            return true;
        }
        PutBE32(out, blockcount_);
        if (b.id == 26) PutBE32(out, 0);  // not used
        out += block_;
        return true;
    }
    return Fail("unknown statement '" + head + "'");
}

// Meant to run once per parser, as lines and sections are added to whatever the members hold. The
// output is assigned only after all statements passed.
bool descparser::Parse(std::string_view text, const std::string &chunk, appletimage &out) {
    // The comparison includes the end of the text, so the piece behind the last newline becomes a
    // line too: "a\nb" gives two lines, and "a\n" gives one and a blank one, which Next skips.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines_.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lineinfo line;
    for (;;) {
        if (!Next(line)) return false;
        if (line.tokens.empty()) break;
        if (!Statement(line)) return false;
    }
    // The length is given because the literal contains a NUL, which would otherwise not be copied.
    out.applet.assign("QVA\0", 4);
    // Without stored data the section is left out altogether. No offsets were handed out then, so
    // none can be wrong.
    if (!data_.empty()) {
        PutU8(out.applet, 0);
        PutBE32(out.applet, static_cast<int64_t>(data_.size()));
        out.applet += data_;
    }
    out.applet += sections_;
    // The compiled chunk comes last, as section 1 with its length, unless "nobytecode" was given
    // somewhere in the description.
    if (bytecode_) {
        PutU8(out.applet, 1);
        PutBE32(out.applet, static_cast<int64_t>(chunk.size()));
        out.applet += chunk;
    }
    out.icons.clear();
    if (!icons_.empty()) {
        out.icons = "I";
        // Appended by count, because NUL bytes in a plain literal would end it.
        out.icons.append(2, '\0');
        out.icons += icons_;
        // A width of 0 ends the icons. With no icons the string stays empty, without even the
        // header.
        PutBE16(out.icons, 0);
    }
    return true;
}

}  // namespace

// Every failure returns the same code, an unreadable file included; the line and the message in
// err tell them apart.
int BuildApplet(std::string_view description, const std::string &chunk, const std::string &basedir,
                appletimage &out, asmerror &err) {
    descparser parser(basedir, err);
    return parser.Parse(description, chunk, out) ? 0 : ERR_SYNTAXERROR;
}

}  // namespace qv

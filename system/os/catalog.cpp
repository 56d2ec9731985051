#include "system/os/catalog.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "system/os/language.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr int64_t MINIFFSIZE = 101;
constexpr size_t PATHSIZE = 1024;
constexpr uint32_t ENDMARK = 0xFFFFFFFF;

// A text converted to the runtime's encoding, kept until the catalog closes.
struct convertedinfo {
    convertedinfo *next;
    int number;
    char *text;
};

uint32_t BE32(const uint8_t *p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Runs the rules of the text form over in, writing the strings NUL-terminated into out (size + 1
// bytes) and, when table is given, each string's start into it. Returns the number of strings.
size_t ParseTextCatalog(const uint8_t *in, size_t size, char *out, char **table) {
    size_t o = 0, start = 0, count = 0;
    bool comment = false;
    auto endstring = [&] {
        bool blank = true;
        for (size_t k = start; k < o && blank; k++)
            blank = IsBlank(out[k]);
        if (blank) {
            o = start;  // blanks only, or a comment line: no string
            return;
        }
        out[o++] = 0;
        if (table) table[count] = out + start;
        count++;
        start = o;
    };
    for (size_t i = 0; i < size;) {
        char c = static_cast<char>(in[i++]);
        if (c == '\r') continue;
        if (c == '\n') {
            endstring();
            comment = false;
            continue;
        }
        if (comment) continue;
        if (c == ';') {
            comment = true;
            continue;
        }
        if (c == '\\' && i < size) {
            char e = static_cast<char>(in[i]);
            if (e == '\n') {
                i++;
                continue;
            }
            if (e == '\r' && i + 1 < size && in[i + 1] == '\n') {
                i += 2;
                continue;
            }
            i++;
            switch (e) {
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case '"':
                case '\'':
                case ';':
                    c = e;
                    break;
                default:
                    break;  // a single backslash; the character is dropped
            }
        }
        out[o++] = c;
    }
    endstring();
    return count;
}

}  // namespace

struct cataloginfo {
    uint8_t *data;    // the file (IFF form) or the strings of the text form
    int64_t size;     // bytes of data that belong to the file
    int64_t strings;  // IFF: offset of the first string record
    char **table;     // text form: one pointer per string
    int count;        // entries of table
    convertedinfo *converted;
};

namespace {

// The IFF form: the strings follow the first "STRS" at an even offset from 16 on.
bool FindIffStrings(cataloginfo *c) {
    if (std::memcmp(c->data + 8, "CTLGFVER", 8) != 0) return false;
    for (int64_t at = 16; at + 4 <= c->size; at += 2) {
        if (std::memcmp(c->data + at, "STRS", 4) != 0) continue;
        c->strings = at + 8 < c->size ? at + 8 : c->size;
        return true;
    }
    return false;
}

bool ReadTextForm(cataloginfo *c) {
    size_t size = static_cast<size_t>(c->size);
    auto *area = static_cast<char *>(AllocateMemory(size + 1, 0));
    if (!area) return false;
    size_t count = ParseTextCatalog(c->data, size, area, nullptr);
    if (count == 0 || count > INT_MAX) {
        FreeMemory(area);
        return false;
    }
    c->table = static_cast<char **>(AllocateMemory(count * sizeof(char *), 0));
    if (!c->table) {
        FreeMemory(area);
        return false;
    }
    ParseTextCatalog(c->data, size, area, c->table);
    FreeMemory(c->data);
    c->data = reinterpret_cast<uint8_t *>(area);
    c->count = static_cast<int>(count);
    return true;
}

// The text of record n in an IFF catalog. The walk ends at the end mark, at the end of the file and at a
// record whose length does not lie inside the file; a text without its NUL is not used.
const char *FindIffString(const cataloginfo *c, int n) {
    for (int64_t at = c->strings; c->size - at >= 8;) {
        uint32_t number = BE32(c->data + at), length = BE32(c->data + at + 4);
        if (number == ENDMARK || length == 0 || length > c->size - at - 8) return nullptr;
        const char *text = reinterpret_cast<const char *>(c->data + at + 8);
        if (number == static_cast<uint32_t>(n)) return std::memchr(text, 0, length) ? text : nullptr;
        at += 8 + ((int64_t{length} + 3) & ~int64_t{3});
    }
    return nullptr;
}

const char *Remember(cataloginfo *c, int n, char *converted) {
    auto *node = static_cast<convertedinfo *>(AllocateMemory(sizeof(convertedinfo), 0));
    if (!node) {
        FreeMemory(converted);
        return nullptr;
    }
    *node = {c->converted, n, converted};
    c->converted = node;
    return converted;
}

// "Catalogs/<folder>/<name>" below base (may be empty) into out; false when it does not fit.
bool CatalogPath(char *out, const char *base, const char *folder, const char *name) {
    size_t baselen = std::strlen(base);
    bool slash = baselen > 0 && base[baselen - 1] != '/';
    size_t need = baselen + slash + std::strlen("Catalogs/") + std::strlen(folder) + 1 + std::strlen(name);
    if (need >= PATHSIZE) return false;
    std::memcpy(out, base, baselen);
    out[baselen] = 0;
    if (slash) std::strcat(out, "/");
    std::strcat(out, "Catalogs/");
    std::strcat(out, folder);
    std::strcat(out, "/");
    std::strcat(out, name);
    return true;
}

cataloginfo *MessageCatalog = nullptr;

const char *MessageCatalogText(void *catalog, int n, const char *builtin) {
    return GetCatalogText(static_cast<cataloginfo *>(catalog), n, builtin);
}

}  // namespace

cataloginfo *LoadCatalogFile(streaminfo *stream) {
    void *data = nullptr;
    int64_t size = 0;
    if (LoadFileToMemory(nullptr, nullptr, stream, 1, 8, &data, &size) != 0) return nullptr;
    auto *c = static_cast<cataloginfo *>(AllocateMemory(sizeof(cataloginfo), 1));
    if (!c) {
        FreeMemory(data);
        return nullptr;
    }
    c->data = static_cast<uint8_t *>(data);
    c->size = size;
    bool iff = size >= MINIFFSIZE && std::memcmp(c->data, "FORM", 4) == 0;
    if (!(iff ? FindIffStrings(c) : ReadTextForm(c))) {
        CloseMessageCatalog(c);
        return nullptr;
    }
    return c;
}

cataloginfo *OpenMessageCatalog(const char *name) {
    int language = GetSystemLanguageID();
    if (language == LANGUAGE_ENGLISH || language == LANGUAGE_UNKNOWN) return nullptr;
    const char *english = GetLanguageEnglishName(language);
    const char *native = GetLanguageNativeName(language);
    // Every part in UTF-8: the native names are, and the resources folder is asked for so.
    char *utf8name = UTF8Mode ? nullptr : ConvertToUTF8(name);
    if (!UTF8Mode && !utf8name) return nullptr;
    char resources[PATHSIZE];
    const char *bases[] = {"", GetBundlePath(resources, sizeof resources, 1) ? resources : nullptr};
    const char *folders[] = {english, native ? native : english};
    streaminfo *stream = nullptr;
    for (const char *base : bases) {
        for (const char *folder : folders) {
            char path[PATHSIZE];
            if (!stream && base && CatalogPath(path, base, folder, utf8name ? utf8name : name))
                stream = OpenFileStream(path, STREAM_READ | STREAM_ADAPTERS | STREAM_UTF8NAME, nullptr);
        }
    }
    FreeMemory(utf8name);
    if (!stream) return nullptr;
    cataloginfo *catalog = LoadCatalogFile(stream);
    CloseFileStream(stream);
    return catalog;
}

const char *GetCatalogText(cataloginfo *c, int n, const char *builtin) {
    if (!c) return builtin;
    for (const convertedinfo *node = c->converted; node; node = node->next)
        if (node->number == n) return node->text;
    const char *text;
    if (c->table) {
        if (n < 0 || n >= c->count) return builtin;
        text = c->table[n];
        // Text that is not UTF-8 would reach displays and files malformed.
        if (!ValidateUTF8(text, std::strlen(text), nullptr)) return builtin;
        if (UTF8Mode) return text;
        text = Remember(c, n, ConvertToLatin1(text));
    } else {
        text = FindIffString(c, n);
        if (!text) return builtin;
        if (!UTF8Mode) return text;
        text = Remember(c, n, ConvertToUTF8(text));
    }
    // Out of memory: the built-in text rather than one in the wrong encoding.
    return text ? text : builtin;
}

void CloseMessageCatalog(cataloginfo *c) {
    if (!c) return;
    while (convertedinfo *node = c->converted) {
        c->converted = node->next;
        FreeMemory(node->text);
        FreeMemory(node);
    }
    FreeMemory(c->table);
    FreeMemory(c->data);
    FreeMemory(c);
}

int InstallMessageCatalog() {
    RemoveMessageCatalog();
    MessageCatalog = OpenMessageCatalog("Quarvelle.catalog");
    if (!MessageCatalog) return 0;
    SetMessageCatalog(MessageCatalogText, MessageCatalog);
    return 1;
}

void RemoveMessageCatalog() {
    SetMessageCatalog(nullptr, nullptr);
    CloseMessageCatalog(MessageCatalog);
    MessageCatalog = nullptr;
}

}  // namespace qv

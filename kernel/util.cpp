/*
 * Provides doubly linked lists, bounded string and path building, name splitting, CRC-32
 * checksums, and freeing of linked records whose types it does not know. The lists have a dummy
 * node at each end, and the insert functions differ only in the predecessor they hand to
 * LinkAfter. AppendString does the cutting for the path builders, whose sizes include the
 * terminator. The freeing functions rely on the next pointer being a record's first field.
 */
#include "kernel/util.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "kernel/os/memory.h"

namespace qv {

// ---- Lists ----

void InitList(listinfo *list) {
    // The two end nodes hold no data: in an empty list they point at each other, and their NULL
    // outer links mark them as the ends.
    list->headnode.succ = &list->tailnode;
    list->headnode.pred = nullptr;
    list->tailnode.succ = nullptr;
    list->tailnode.pred = &list->headnode;
}

static void LinkAfter(listnodeinfo *pred, listnodeinfo *node) {
    node->succ = pred->succ;
    node->pred = pred;
    pred->succ->pred = node;
    // Changed last, because the lines above still need the old follower.
    pred->succ = node;
}

void AddListHead(listinfo *list, listnodeinfo *node) {
    LinkAfter(&list->headnode, node);
}

void AddListTail(listinfo *list, listnodeinfo *node) {
    LinkAfter(list->tailnode.pred, node);
}

void RemoveListNode(listnodeinfo *node) {
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
}

listnodeinfo *RemoveListHead(listinfo *list) {
    if (IsListEmpty(list)) return nullptr;
    listnodeinfo *node = list->headnode.succ;
    RemoveListNode(node);
    return node;
}

void InsertListNode(listinfo *list, listnodeinfo *node, listnodeinfo *pred) {
    // A pred without a succ is the tail end node, which nothing may follow, so the node goes
    // behind the last real one instead.
    if (!pred)
        pred = &list->headnode;
    else if (!pred->succ)
        pred = list->tailnode.pred;
    LinkAfter(pred, node);
}

// ---- Paths and strings ----

int AppendString(char *dst, size_t size, const char *src) {
    if (size == 0) return 0;
    size_t used = strnlen(dst, size);
    if (used == size) {
        // dst was not terminated inside its buffer: cut it so that it is.
        dst[size - 1] = 0;
        return 0;
    }
    size_t len = std::strlen(src);
    // One byte is kept for the terminator: with size 8 and "abcde" in dst the room is 2, so "xyz"
    // is cut to "xy" and the result is 0.
    size_t room = size - 1 - used;
    size_t n = len < room ? len : room;
    std::memcpy(dst + used, src, n);
    dst[used + n] = 0;
    return n == len;
}

size_t PluginStemLength(const char *name) {
    const size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".qvp") == 0 ? n - 4 : n;
}

int WithPluginExtension(const char *name, char *buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    if (!AppendString(buffer, size, name)) return 0;
    return PluginStemLength(name) < std::strlen(name) ? 1 : AppendString(buffer, size, ".qvp");
}

static bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

int JoinPath(char *path, const char *part, size_t size) {
    size_t used = strnlen(path, size);
    if (used > 0 && !IsSeparator(path[used - 1])) {
        if (used >= size || size - used < 2) return 0;
        path[used] = '/';
        path[used + 1] = 0;
    }
    AppendString(path, size, part);
    return 1;
}

// Gives the separator itself and not the character after it: "a/b.txt" yields "/b.txt", but
// "c:b.txt" yields "b.txt". Without a split point the result starts after the leading slashes.
const char *FindFilePart(const char *path) {
    while (*path == '/')
        path++;
    const char *split = path;
    for (const char *p = path; *p; p++) {
        if (IsSeparator(*p))
            split = p;
        else if (*p == ':' && !IsSeparator(p[1]))
            split = p + 1;
    }
    return split;
}

char *FindFilePart(char *path) {
    return const_cast<char *>(FindFilePart(static_cast<const char *>(path)));
}

// NULL means either that there is no '%' to double or that memory ran out; otherwise the caller
// owns the copy. "5%" takes 2 + 1 + 1 bytes and becomes "5%%".
char *EscapePercent(const char *text) {
    size_t len = 0, percents = 0;
    for (const char *p = text; *p; p++, len++)
        percents += *p == '%';
    if (percents == 0) return nullptr;
    auto *copy = static_cast<char *>(AllocateMemory(len + percents + 1, 0));
    if (!copy) return nullptr;
    char *out = copy;
    for (const char *p = text; *p; p++) {
        *out++ = *p;
        if (*p == '%') *out++ = '%';
    }
    *out = 0;
    return copy;
}

// ---- CRC-32 ----

namespace {

struct crc32table {
    uint32_t entry[256];
};

crc32table BuildCRC32Table() {
    crc32table t;
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.entry[n] = c;
    }
    return t;
}

}  // namespace

// Built on first use, which the language makes safe when several threads get there at once.
const uint32_t *GetCRC32Table() {
    static const crc32table table = BuildCRC32Table();
    return table.entry;
}

void InitCRC32Table() {
    GetCRC32Table();
}

uint32_t UpdateCRC32(uint32_t crc, const void *data, size_t length) {
    const uint32_t *table = GetCRC32Table();
    const auto *p = static_cast<const uint8_t *>(data);
    // Inverted here and again at the end, so that a result can be passed in as crc for the next
    // piece, starting from 0.
    crc = ~crc;
    for (size_t i = 0; i < length; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t ComputeCRC32(const void *data, int length) {
    if (length <= 0) return 0;
    return UpdateCRC32(0, data, static_cast<size_t>(length));
}

// ---- Freeing ----
// The records are the callers' own types; only their leading pointer fields are read and written here,
// through memcpy so that no record type has to be assumed.

static void *LoadLink(const void *node, int index) {
    void *link;
    std::memcpy(&link, static_cast<const char *>(node) + index * sizeof(void *), sizeof link);
    return link;
}

static void StoreLink(void *node, int index, void *link) {
    std::memcpy(static_cast<char *>(node) + index * sizeof(void *), &link, sizeof link);
}

// plain must match how the nodes were allocated. The next pointer is read before the node is
// freed.
void FreeNodeList(void *node, int plain) {
    while (node) {
        void *next = LoadLink(node, 0);
        if (plain)
            std::free(node);
        else
            FreeMemory(node);
        node = next;
    }
}

void FreeNodeTree(void *node) {
    // Rotate each first child up in front of its parent until a node has no child, then free it: every
    // node is visited a bounded number of times and no stack grows with the depth of the tree.
    while (node) {
        // Field 0 is the next sibling and field 1 the first child. For A with children B and C, B
        // goes in front of A and is freed, then C likewise, then A, and the walk goes on to A's
        // next sibling.
        void *child = LoadLink(node, 1);
        if (child) {
            StoreLink(node, 1, LoadLink(child, 0));
            StoreLink(child, 0, node);
            node = child;
        } else {
            void *next = LoadLink(node, 0);
            FreeMemory(node);
            node = next;
        }
    }
}

// ---- Linked-applet marker ----

linkmarkerinfo *CopyLinkMarker(const linkmarkerinfo *marker) {
    auto *copy = static_cast<linkmarkerinfo *>(AllocateMemory(sizeof(linkmarkerinfo), 0));
    if (copy) std::memcpy(copy, marker, sizeof(linkmarkerinfo));
    return copy;
}

// A result from a chunk name points into the static buffer, so the next such call overwrites it.
// ":::chunk9:20*music/a.mp3?x" gives "a.mp3".
const char *GetDisplayFilePart(const char *name) {
    // ":::chunk<offset>:<size>*<display name>?<host path>" and ":::chunkS<ref>:<size>*<name>?<path>"
    static char chunkname[1024];
    if (std::strncmp(name, ":::chunk", 8) == 0) {
        const char *star = std::strchr(name, '*');
        if (star) {
            size_t n = std::strcspn(star + 1, "?");
            if (n >= sizeof chunkname) n = sizeof chunkname - 1;
            std::memcpy(chunkname, star + 1, n);
            chunkname[n] = 0;
            name = chunkname;
        }
    }
    if (!name[0] || !name[1]) return name;
    const char *part = nullptr;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') part = p + 1;
    if (part) return part;
    // A colon counts only when the name has no slash of either kind.
    const char *colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

}  // namespace qv

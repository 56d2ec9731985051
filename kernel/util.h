// Small services of the kernel that the whole program uses: doubly linked lists with sentinel nodes, bounded
// path and string building, CRC-32, freeing simple lists and trees, the linked-applet marker copy and the
// console progress lines.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// ---- Doubly linked lists with head and tail sentinels ----
// A record that lives in a list starts with a listnodeinfo. The header holds two sentinel nodes, so that
// linking and unlinking never test for the ends: the first node's pred is the header (&list->headnode), the
// last node's succ is &list->tailnode, and a node is the last real one when its succ's succ is NULL.
// Walk with: for (listnodeinfo *n = list->headnode.succ; n->succ; n = n->succ) { ... }
struct listnodeinfo {
    listnodeinfo *succ;
    listnodeinfo *pred;
};

struct listinfo {
    listnodeinfo headnode;  // succ: first node, or &tailnode when empty; pred: always NULL
    listnodeinfo tailnode;  // succ: always NULL; pred: last node, or &headnode when empty
};

void InitList(listinfo *list);
inline bool IsListEmpty(const listinfo *list) {
    return list->headnode.succ == &list->tailnode;
}
void AddListHead(listinfo *list, listnodeinfo *node);
void AddListTail(listinfo *list, listnodeinfo *node);
// Unlinks and returns the first node; NULL when the list is empty.
listnodeinfo *RemoveListHead(listinfo *list);
// Unlinks a node from whatever list holds it.
void RemoveListNode(listnodeinfo *node);
// Links node after pred: a NULL pred inserts at the head, the tail sentinel (succ NULL) appends at the end.
void InsertListNode(listinfo *list, listnodeinfo *node, listnodeinfo *pred);

// ---- Numbers ----
// A double truncated towards 0 into an int, saturated at the int's ends; NaN gives 0. Inline: the platform
// drivers use it without linking the kernel.
inline int32_t TruncateSaturated(double value) {
    if (value != value) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A coordinate worked out in 64 bits, held at the int's ends: a place at the very edge of the range stays
// there instead of wrapping round to the other side.
inline int32_t SaturateInt32(int64_t value) {
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// ---- Paths and strings; every size counts the terminating NUL ----
// Appends src to dst as far as it fits; 1 when src fitted completely, else 0 (dst cut but terminated).
int AppendString(char *dst, size_t size, const char *src);
// Appends "/" unless path is empty or already ends in a separator (0, path unchanged, when fewer than 2
// bytes are left for it), then part as far as it fits; 1 otherwise (a cut part is not reported).
int JoinPath(char *path, const char *part, size_t size);
// Where the directory part of path ends: at the last '/' or '\' (the separator itself), else after a ':'
// that no separator follows, else at the start (after any leading '/'). A NUL written there leaves the
// directory part.
char *FindFilePart(char *path);
const char *FindFilePart(const char *path);
// Plug-in file names: the length of name without a trailing ".qvp" (any case), and name with ".qvp"
// appended unless it ends in it (0 when that does not fit, buffer then cut).
size_t PluginStemLength(const char *name);
int WithPluginExtension(const char *name, char *buffer, size_t size);
// A new copy (FreeMemory) with every '%' doubled; NULL when text holds no '%' or memory runs out.
char *EscapePercent(const char *text);

// The name to show for a file: the display name of a ":::chunk" name (copied into a static buffer that
// the next call overwrites), then the part after the last '/' or '\', else after the first ':', else the
// whole name. A name of one character is returned unchanged.
const char *GetDisplayFilePart(const char *name);

// ---- CRC-32, reflected polynomial 0xEDB88320 (the CRC of zlib and PNG) ----
// Builds the table now; the other CRC functions build it at their first use, so a run that sums nothing
// never builds it.
void InitCRC32Table();
// The 256 table entries: crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8) is one byte step.
const uint32_t *GetCRC32Table();
// CRC of length bytes; 0 for a length of 0 or less.
uint32_t ComputeCRC32(const void *data, int length);
// Running form for data that arrives in pieces: start with crc 0, pass each result on.
uint32_t UpdateCRC32(uint32_t crc, const void *data, size_t length);

// ---- Freeing ----
// Frees a singly linked list of records whose first field is the next pointer; plain = 1 releases with the
// system's free (lists allocated outside AllocateMemory), 0 with FreeMemory.
void FreeNodeList(void *node, int plain);
// Frees a tree of records that start {next sibling; first child; ...}: every node of the sibling chain
// starting at node and everything below them. Works without recursion, so depth does not matter.
void FreeNodeTree(void *node);

// ---- Linked-applet marker ----
// In the executable's data: the maker text, two zero bytes and the big-endian file offset of the appended
// applet container (0xDEADC0DE when nothing is linked); a linking tool patches the offset.
struct linkmarkerinfo {
    char maker[30];
    uint8_t zero[2];
    uint8_t offset[4];
};
static_assert(sizeof(linkmarkerinfo) == 36);

// A new copy (FreeMemory) of the marker; NULL when out of memory.
linkmarkerinfo *CopyLinkMarker(const linkmarkerinfo *marker);

// ---- Console progress lines ----
// Nothing is printed while the program is quiet (runtime settings tag 1).
// With a file: text is a message whose "%s" gets the file's display name. Without a file or ellipsis: text
// is printed as it is. With ellipsis, "..." follows and the line stays open for PrintDone/PrintFailed. The
// built line is at most 511 bytes.
void PrintProgress(const char *text, const char *file, int ellipsis);
// End a progress line with "done" or "failed" and a line feed.
void PrintDone();
void PrintFailed();

}  // namespace qv

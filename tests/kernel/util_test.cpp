/*
 * Tests the kernel's small helpers that need no VM: doubly linked lists with sentinels at both
 * ends, bounded string and path functions, CRC-32, and the freeing of linked structures. Most
 * string and path tests run a table of rows through one function and compare result and text. The
 * list tests pass their lists to Walk, which checks the links in both directions. The CRC test
 * takes its expected values from an outside program, and the freeing tests rely on the sanitizers
 * to notice leaks and double frees.
 */
#include "kernel/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/os/memory.h"

namespace qv {
namespace {

// ---- Lists ----

struct item {
    // Must stay the first member: Walk casts node pointers straight to item, which works only at
    // offset zero.
    listnodeinfo node;
    char name;
};

// The names front to back, checked against the walk back to front and the sentinel links on the way.
std::string Walk(listinfo *list) {
    std::string forward, backward;
    listnodeinfo *prev = &list->headnode;
    // Stops at the tail sentinel, the node whose succ is null, so an empty list gives no steps and
    // prev stays at the head.
    for (listnodeinfo *n = list->headnode.succ; n->succ; n = n->succ) {
        EXPECT_EQ(n->pred, prev);
        forward += reinterpret_cast<item *>(n)->name;
        prev = n;
    }
    EXPECT_EQ(prev->succ, &list->tailnode);
    EXPECT_EQ(list->tailnode.pred, prev);
    // The same walk by the other links, ending at the head sentinel, whose pred is null. Inserting
    // in front puts the names back in forward order.
    for (listnodeinfo *n = list->tailnode.pred; n->pred; n = n->pred)
        backward.insert(backward.begin(), reinterpret_cast<item *>(n)->name);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list->headnode.pred, nullptr);
    EXPECT_EQ(list->tailnode.succ, nullptr);
    return forward;
}

TEST(List, EmptyListGivesNothingAndStaysEmpty) {
    listinfo list;
    InitList(&list);
    EXPECT_TRUE(IsListEmpty(&list));
    // Taking from an empty list returns null and must not unlink a sentinel.
    EXPECT_EQ(RemoveListHead(&list), nullptr);
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_EQ(Walk(&list), "");
}

TEST(List, LinkingAndUnlinkingKeepOrderAndSentinels) {
    listinfo list;
    InitList(&list);
    item a{{}, 'a'}, b{{}, 'b'}, c{{}, 'c'}, d{{}, 'd'}, e{{}, 'e'}, f{{}, 'f'};
    AddListTail(&list, &a.node);
    AddListTail(&list, &b.node);
    AddListHead(&list, &c.node);
    EXPECT_EQ(Walk(&list), "cab");
    // The third argument is the node to insert after. From "cab", null puts d in front, e goes
    // behind a, and f goes last: "dcaebf".
    InsertListNode(&list, &d.node, nullptr);         // head
    InsertListNode(&list, &e.node, &a.node);         // after a node
    InsertListNode(&list, &f.node, &list.tailnode);  // the tail sentinel appends
    EXPECT_EQ(Walk(&list), "dcaebf");
    // The successor of the last node is the tail sentinel, and only the sentinel has a null succ.
    EXPECT_EQ(f.node.succ->succ, nullptr);  // f is the last node

    // Removal needs no list argument, since the neighbours are reached through the node itself.
    // First an inner node goes, then the last.
    RemoveListNode(&e.node);
    RemoveListNode(&f.node);
    EXPECT_EQ(Walk(&list), "dcab");
    EXPECT_EQ(RemoveListHead(&list), &d.node);
    RemoveListNode(&b.node);
    EXPECT_EQ(Walk(&list), "ca");
    EXPECT_EQ(RemoveListHead(&list), &c.node);
    EXPECT_EQ(RemoveListHead(&list), &a.node);
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_EQ(Walk(&list), "");
    // A removed node can be linked in again, and the tail sentinel works as a position when no
    // other node is there.
    InsertListNode(&list, &f.node, &list.tailnode);  // appending to an empty list
    EXPECT_EQ(Walk(&list), "f");
}

// ---- Paths and strings ----

TEST(Strings, AppendStringStopsAtTheBuffer) {
    // The size counts the whole buffer with its NUL: "ab" and "cd" need 5 bytes, so size 4 gives
    // "abc" and reports 0.
    struct row {
        const char *dst;
        size_t size;
        const char *src;
        const char *want;
        int fitted;
    } rows[] = {
        {"ab", 8, "cd", "abcd", 1},   {"ab", 5, "cd", "abcd", 1}, {"ab", 4, "cd", "abc", 0},
        {"ab", 3, "cd", "ab", 0},     {"", 1, "", "", 1},         {"", 1, "x", "", 0},
        {"abcdef", 4, "x", "abc", 0},  // dst not terminated inside its size: cut, terminated
        {"ab", 3, "", "ab", 1},
    };
    for (const row &r : rows) {
        char buf[16] = {};
        std::strcpy(buf, r.dst);
        // Fills everything behind the terminator with a marker, so any byte written out of bounds
        // can be seen.
        std::memset(buf + std::strlen(r.dst) + 1, 'Z', sizeof buf - std::strlen(r.dst) - 1);
        EXPECT_EQ(AppendString(buf, r.size, r.src), r.fitted) << r.dst << " + " << r.src << " in " << r.size;
        EXPECT_STREQ(buf, r.want) << r.dst << " + " << r.src << " in " << r.size;
        // Bytes below the size may change. For "abcdef" with size 4 the old text reaches to byte
        // 6, so the check starts at 7.
        for (size_t i = std::max(r.size, std::strlen(r.dst) + 1); i < sizeof buf; i++)
            ASSERT_EQ(buf[i], 'Z') << "wrote past the size";
    }
    // With size 0 there is no room even for a NUL, so the byte must stay as it is.
    char none[1] = {'q'};
    EXPECT_EQ(AppendString(none, 0, "x"), 0);
    EXPECT_EQ(none[0], 'q');
}

TEST(Paths, JoinPathAddsOneSeparatorWithinTheSize) {
    // The result is 0 only if the separator does not fit. With size 6, "dir/f" fills the buffer
    // with its NUL and still reports 1, so callers cannot detect a cut name by the result.
    struct row {
        const char *path;
        const char *part;
        size_t size;
        const char *want;
        int result;
    } rows[] = {
        {"dir", "file", 32, "dir/file", 1},
        {"dir/", "file", 32, "dir/file", 1},    // no second slash
        {"dir\\", "file", 32, "dir\\file", 1},  // a backslash ends a directory too
        {"", "file", 32, "file", 1},            // empty path: the part alone
        {"dir", "file", 6, "dir/f", 1},         // a cut part is not reported
        {"dir", "file", 5, "dir/", 1},
        {"dir", "file", 4, "dir", 0},  // no room for "/" and the NUL: unchanged
        {"dir", "", 32, "dir/", 1},
    };
    for (const row &r : rows) {
        char buf[32];
        std::strcpy(buf, r.path);
        EXPECT_EQ(JoinPath(buf, r.part, r.size), r.result) << r.path << " " << r.part << " " << r.size;
        EXPECT_STREQ(buf, r.want) << r.path << " " << r.part << " " << r.size;
    }
}

TEST(Paths, FindFilePartFindsTheEndOfTheDirectoryPart) {
    struct row {
        const char *path;
        const char *dir;  // what is left after a NUL at the result
    } rows[] = {
        {"/home/user/file.txt", "/home/user"},  // points at the slash before the file name
        {"RAM:file", "RAM:"},                   // after the colon
        {"file", ""},                           // plain name: its first character
        {"/file", "/"},                         // leading slashes are skipped
        {"//file", "//"},
        {"C:dir\\file.txt", "C:dir"},
        {"vol:/file", "vol:"},  // a colon followed by a separator does not count
        {"dir/vol:file", "dir/vol:"},
        {"dir/", "dir"},
        {"", ""},
    };
    for (const row &r : rows) {
        char buf[64];
        std::strcpy(buf, r.path);
        // The result points into the buffer, so writing a NUL there leaves just the directory part
        // to compare.
        char *at = FindFilePart(buf);
        *at = 0;
        EXPECT_STREQ(buf, r.dir) << r.path;
    }
    const char *abs = "/a/b/c.txt";
    // Offset 4 in "/a/b/c.txt" is the last slash, so the name itself begins one character later.
    EXPECT_EQ(FindFilePart(abs), abs + 4);
    EXPECT_EQ(*FindFilePart(abs), '/');
}

TEST(Paths, DisplayFilePartShowsTheNameAUserKnows) {
    // In the ":::chunk" names the shown part lies between the '*' and the '?': from
    // "pics/logo.png" the directory is then dropped as usual, leaving "logo.png".
    struct {
        const char *name, *shown;
    } cases[] = {
        {"C:dir\\file.txt", "file.txt"},
        {"RAM:x", "x"},
        {"/a/b/c.png", "c.png"},
        {"plain", "plain"},
        {"/", "/"},  // one character stays as it is
        {":::chunk1200:300*pics/logo.png?/apps/demo.qva", "logo.png"},
        {":::chunkS7:0*notes.txt?unused", "notes.txt"},
    };
    for (const auto &c : cases) EXPECT_STREQ(GetDisplayFilePart(c.name), c.shown) << c.name;
}

TEST(Strings, EscapePercentDoublesEveryPercent) {
    // The result is a new block that the caller must free. Without a percent sign the result is
    // null, so the caller goes on with its own text.
    char *s = EscapePercent("100% of %s");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "100%% of %%s");
    FreeMemory(s);
    s = EscapePercent("%%");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "%%%%");
    FreeMemory(s);
    EXPECT_EQ(EscapePercent("no percent"), nullptr);
    EXPECT_EQ(EscapePercent(""), nullptr);
}

// ---- CRC-32 ----

TEST(CRC32, CheckValueAndEmptyInput) {
    // The table has to be filled before it is used by the checks below.
    InitCRC32Table();
    EXPECT_EQ(ComputeCRC32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(ComputeCRC32("123456789", 0), 0u);
    // A negative length counts as no data and gives 0, the same as length 0.
    EXPECT_EQ(ComputeCRC32("123456789", -5), 0u);
    EXPECT_EQ(GetCRC32Table()[0], 0u);
    // Seven shifts bring 128 down to 1, and the eighth drops that bit and leaves the polynomial.
    EXPECT_EQ(GetCRC32Table()[128], 0xEDB88320u);  // the polynomial itself
}

// zlib (through Debian's Python) is the oracle for arbitrary data, whole and in pieces.
TEST(CRC32, MatchesZlibOnRandomData) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    const size_t sizes[] = {1, 3, 255, 4096, 65537};
    std::vector<std::vector<uint8_t>> blocks;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/qvcrcXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string files;
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::vector<uint8_t> data(sizes[i]);
        for (auto &b : data)
            b = static_cast<uint8_t>(rng());
        std::string path = std::string(dir) + "/" + std::to_string(i);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        // Paths are listed in the order in which blocks is filled, so line n of the output belongs
        // to block n.
        files += " " + path;
        blocks.push_back(std::move(data));
    }
    std::string cmd =
        "/usr/bin/python3 -c 'import sys, zlib\n"
        "for p in sys.argv[1:]: print(zlib.crc32(open(p, \"rb\").read()))'" +
        files;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    for (const auto &data : blocks) {
        unsigned long want = 0;
        ASSERT_EQ(std::fscanf(p, "%lu", &want), 1);
        EXPECT_EQ(ComputeCRC32(data.data(), static_cast<int>(data.size())), want) << data.size();
        // In fact a third of the data. For the 1-byte block it is 0, which also covers an empty
        // first piece.
        size_t half = data.size() / 3;
        uint32_t running = UpdateCRC32(0, data.data(), half);
        // Passing the previous result in continues the sum, and the end must equal the value for
        // the whole block.
        running = UpdateCRC32(running, data.data() + half, data.size() - half);
        EXPECT_EQ(running, want) << data.size();
    }
    // A nonzero status would mean that the outside program failed.
    EXPECT_EQ(pclose(p), 0);
    std::system((std::string("rm -rf ") + dir).c_str());
}

// ---- Freeing ----

struct treenode {
    treenode *next;
    treenode *child;
    int payload;
};

treenode *NewTreeNode(treenode *next, treenode *child) {
    // Comes from the kernel's allocator, which matches FreeNodeTree and FreeNodeList with 0 as its
    // last argument.
    auto *n = static_cast<treenode *>(AllocateMemory(sizeof(treenode), 1));
    n->next = next;
    n->child = child;
    return n;
}

// Leaks and double frees show under the sanitizers; the deep chain would overflow a recursive walk.
TEST(Freeing, TreesOfAnyShapeAndListsAreFreed) {
    // Each new node takes the previous one as its child, giving a chain 200000 levels deep.
    treenode *deep = nullptr;
    for (int i = 0; i < 200000; i++)
        deep = NewTreeNode(nullptr, deep);
    FreeNodeTree(deep);

    // siblings with children that have siblings and children of their own
    treenode *leaf = NewTreeNode(NewTreeNode(nullptr, nullptr), nullptr);
    // Together with leaf and root this makes eight nodes, with branches under both next and child.
    treenode *mid = NewTreeNode(NewTreeNode(nullptr, NewTreeNode(nullptr, nullptr)), leaf);
    treenode *root = NewTreeNode(NewTreeNode(nullptr, mid), NewTreeNode(nullptr, nullptr));
    FreeNodeTree(root);
    FreeNodeTree(nullptr);

    treenode *list = nullptr, *plain = nullptr;
    for (int i = 0; i < 100; i++) {
        list = NewTreeNode(list, nullptr);
        // Allocated with malloc, so this list needs the last argument 1 below. Its child is left
        // unset, since FreeNodeList may follow only next.
        auto *n = static_cast<treenode *>(std::malloc(sizeof(treenode)));
        n->next = plain;
        plain = n;
    }
    FreeNodeList(list, 0);
    FreeNodeList(plain, 1);
    FreeNodeList(nullptr, 0);
}

TEST(LinkMarker, CopyHoldsTheSameBytes) {
    linkmarkerinfo marker = {};
    // Copies the 30 letters without their NUL; the bytes around them stay zero from the
    // initialisation.
    std::memcpy(marker.maker, "Pellmoor Gridway Entertainment", 30);
    const uint8_t offset[4] = {0xDE, 0xAD, 0xC0, 0xDE};
    std::memcpy(marker.offset, offset, 4);
    linkmarkerinfo *copy = CopyLinkMarker(&marker);
    ASSERT_NE(copy, nullptr);
    // The copy is a block of its own, which the caller has to free.
    EXPECT_NE(copy, &marker);
    EXPECT_EQ(std::memcmp(copy, &marker, sizeof marker), 0);
    FreeMemory(copy);
}

}  // namespace
}  // namespace qv

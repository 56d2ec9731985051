/*
 * Tests the table of the VM, which keeps its values in an array part for small positive whole keys
 * and in hash nodes for the rest. Most tests store keys through helpers of the fixture, then check
 * the sizes of both parts, the lookups and the order of a traversal. The sizes change only at a
 * rehash, so many cases are built to bring one about at a known insertion. Others make allocations
 * fail or compare the table with standard maps.
 */
#include "kernel/vm/table.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

class TableTest : public VmTest {
  protected:
    vmvalueinfo Num(double d) {
        vmvalueinfo v;
        SetNumber(&v, d);
        return v;
    }
    // TableSet finds or makes the entry and returns its slot. The slot is written at once, because
    // a later insertion may rehash and move it.
    void SetNum(tableinfo *t, double key, double value) {
        vmvalueinfo k = Num(key);
        SetNumber(TableSet(vm, t, &k), value);
    }
    // A missing key gives the shared NilObject, so the result can be read without a null check, or
    // compared by address to prove absence.
    const vmvalueinfo *GetNum(tableinfo *t, double key) {
        vmvalueinfo k = Num(key);
        return TableGet(t, &k);
    }
    // Keys of a full traversal, as text.
    std::vector<std::string> Keys(tableinfo *t) {
        std::vector<std::string> keys;
        // TableNext works on two neighbouring stack slots, the key and the value above it. A nil
        // key asks for the first entry.
        PushNil(vm);
        PushNil(vm);
        vmvalueinfo *slot = vm->top - 2;
        while (TableNext(vm, t, slot)) {
            if (slot->tag == VT_STRING) {
                keys.push_back(StringText(StringOf(slot)));
            } else {
                char text[NUMBER_TEXT_SIZE];
                // Every key that is not a string is read as a number, so the tables passed here
                // may hold only these two kinds.
                FormatNumber(slot->payload.number, text);
                keys.push_back(text);
            }
        }
        Pop(vm, 2);
        return keys;
    }
};

TEST_F(TableTest, NilKeyIsTheNumberZero) {
    tableinfo *t = PushTable(vm);
    vmvalueinfo nil;
    SetNil(&nil);
    SetNumber(TableSet(vm, t, &nil), 42);
    EXPECT_EQ(GetNum(t, 0)->payload.number, 42);
    EXPECT_EQ(TableGet(t, &nil)->payload.number, 42);
    // Nil, 0 and -0.0 lead to one entry, and the traversal shows its key as a number, not as nil.
    EXPECT_EQ(GetNum(t, -0.0)->payload.number, 42);
    EXPECT_EQ(Keys(t), std::vector<std::string>{"0"});
}

TEST_F(TableTest, NanKey) {
    tableinfo *t = PushTable(vm);
    vmvalueinfo nan = Num(NAN);
    // NaN equals nothing, itself included, so an entry under it could never be found again. The
    // store raises an error and leaves no entry, while a lookup just finds nothing.
    EXPECT_EQ(Protect(vm, [&] { TableSet(vm, t, &nan); }), ERR_TABLEINDEX);
    EXPECT_EQ(TableGet(t, &nan), &NilObject);
    EXPECT_TRUE(Keys(t).empty());
}

TEST_F(TableTest, ArrayAndHashSplit) {
    // The sizes expected right after the key is stored. A log2nodes of 0 here means that the hash
    // part is empty.
    struct step {
        double key;
        int arraysize;
        int log2nodes;
    };
    // The array takes the largest size that is at least half used and gains keys in its upper
    // half: 1 and 3 fill two of 4. The hash part gets FloorLog2(n) + 1 for n keys, so a node stays
    // free: 1000 alone gives two nodes. Filling the last node causes the next rehash: 20 fills two
    // nodes and leads to four, and 30 then fits without one.
    const struct {
        const char *name;
        std::vector<step> steps;
    } cases[] = {
        {"1..8 in order",
         {{1, 1, 0}, {2, 2, 0}, {3, 4, 0}, {4, 4, 0}, {5, 8, 0}, {6, 8, 0}, {7, 8, 0}, {8, 8, 0}}},
        {"1, 2, 1000", {{1, 1, 0}, {2, 2, 0}, {1000, 2, 1}}},
        {"sparse keys stay in the hash part", {{10, 0, 1}, {20, 0, 2}, {30, 0, 2}}},
        {"1 waits in the hash part for a rehash", {{0, 0, 1}, {-1, 0, 2}, {1, 0, 2}}},
        {"fractions are hash keys", {{1.5, 0, 1}, {2.5, 0, 2}}},
        {"an array half full is kept", {{1, 1, 0}, {3, 4, 0}, {2, 4, 0}, {4, 4, 0}}},
    };
    for (const auto &c : cases) {
        tableinfo *t = PushTable(vm);
        for (const step &s : c.steps) {
            SetNum(t, s.key, s.key * 10);
            EXPECT_EQ(t->arraysize, s.arraysize) << c.name << ", key " << s.key;
            EXPECT_EQ(t->log2nodes, s.log2nodes) << c.name << ", key " << s.key;
        }
        // Read back only after the last step, so the values have been through every move between
        // the parts.
        for (const step &s : c.steps)
            EXPECT_EQ(GetNum(t, s.key)->payload.number, s.key * 10) << c.name;
        Pop(vm);
    }
}

// An append after a full array doubles it; after a sparse one the rehash sizes both parts from the live keys.
TEST_F(TableTest, AppendsFollowTheRehashRule) {
    tableinfo *t = PushTable(vm);
    for (int k = 1; k <= 8; k++)
        SetNum(t, k, k);
    SetNum(t, 9, 9);
    EXPECT_EQ(t->arraysize, 16);
    EXPECT_EQ(t->log2nodes, 0);
    tableinfo *sparse = PushTable(vm);
    for (int k = 1; k <= 8; k++)
        SetNum(sparse, k, k);
    for (int k = 2; k <= 6; k++) {
        vmvalueinfo key = Num(k);
        SetNil(TableSet(vm, sparse, &key));
    }
    SetNum(sparse, 9, 9);  // live keys 1, 7, 8, 9: only 1 stays in the array
    // Size 8 would hold 1, 7 and 8, less than half, and size 16 only four keys. The three keys
    // left over need four nodes.
    EXPECT_EQ(sparse->arraysize, 1);
    EXPECT_EQ(sparse->log2nodes, 2);
    for (int k : {1, 7, 8, 9})
        EXPECT_EQ(GetNum(sparse, k)->payload.number, k);
}

// A failing allocation while the array part grows, by an append or by a rehash, keeps every stored key and
// the byte count.
TEST_F(TableTest, FailedArrayGrowthKeepsTheTable) {
    // The entry 0.5 occupies the hash part beforehand, so the same appends take another path to a
    // larger array.
    for (bool withhash : {false, true}) {
        // Fails the first allocation, then the second and so on, until a run needs fewer than n
        // and ends with status 0.
        for (int n = 1;; n++) {
            tableinfo *t = PushTable(vm);
            if (withhash) SetNum(t, 0.5, 0.5);
            int done = 0;
            allocator.FailAfter(n);
            int status = Protect(vm, [&] {
                for (int i = 1; i <= 40; i++) {
                    SetNum(t, i, i);
                    // Reached only when the store returned, so done never counts the key whose
                    // allocation failed.
                    done = i;
                }
            });
            allocator.FailAfter(0);
            ASSERT_TRUE(status == 0 || status == ERR_MEM) << status;
            EXPECT_EQ(g->allocated, allocator.info.live) << "failing allocation " << n;
            for (int i = 1; i <= done; i++)
                EXPECT_EQ(GetNum(t, i)->payload.number, i) << "failing allocation " << n;
            EXPECT_TRUE(IsNil(GetNum(t, done + 1)));
            EXPECT_EQ(CountEntries(vm, t), done + (withhash ? 1 : 0)) << "failing allocation " << n;
            Pop(vm);
            if (status == 0) break;
        }
    }
}

TEST_F(TableTest, SizeLimits) {
    // The limits are 2^24 array slots and a log2 node count below 25; a negative size is refused
    // with the same code.
    EXPECT_EQ(Protect(vm, [&] { NewTable(vm, 0, 25); }), ERR_TABLEOVERFLOW);
    EXPECT_EQ(Protect(vm, [&] { NewTable(vm, (int64_t(1) << 24) + 1, 0); }), ERR_TABLEOVERFLOW);
    EXPECT_EQ(Protect(vm, [&] { NewTable(vm, -1, 0); }), ERR_TABLEOVERFLOW);
    tableinfo *t = PushTable(vm, 3, 0);
    // A table without a hash part points at the one node in the global state instead of owning
    // any.
    EXPECT_EQ(t->nodes, &g->emptynode);
    EXPECT_EQ(t->arraysize, 3);
    EXPECT_EQ(t->flags, 0xFF);
    EXPECT_EQ(t->metatable, DefaultMetatable(vm));
}

TEST_F(TableTest, TraversalFollowsNodeOrder) {
    // Eight nodes, so number keys land on (hash of key + 1.0) mod 7; collisions take the free node, which
    // starts at the last node and moves down.
    tableinfo *t = PushTable(vm, 0, 3);
    for (double k : {10.0, 70.0, 20.0, 40.0, 30.0, 50.0, 0.5})
        SetNum(t, k, k);
    // 10 at 0, 70 (home 0) at 7, 20 at 2, 40 at 5, 30 at 1, 50 (home 1) at 6; 0.5's home is 6, so 50
    // moves to the free node 4.
    EXPECT_EQ(Keys(t), (std::vector<std::string>{"10", "30", "20", "50", "40", "0.5", "70"}));
    for (double k : {10.0, 70.0, 20.0, 40.0, 30.0, 50.0, 0.5})
        EXPECT_EQ(GetNum(t, k)->payload.number, k);
    // Seven keys leave node 3 free, so no rehash has disturbed the order checked above.
    EXPECT_EQ(t->log2nodes, 3);

    // The array part is visited before the nodes.
    tableinfo *mixed = PushTable(vm);
    SetNum(mixed, 1, 1);
    SetNum(mixed, 2, 2);
    vmvalueinfo v = Num(3);
    SetField(vm, mixed, "s", &v);
    EXPECT_EQ(Keys(mixed), (std::vector<std::string>{"1", "2", "s"}));
}

TEST_F(TableTest, TraversalErrorsAndRemovedKeys) {
    tableinfo *t = PushTable(vm);
    for (double k : {1.0, 2.0, 5.0, 6.0})
        SetNum(t, k, k);
    vmvalueinfo *slot = PushNumber(vm, 99);
    PushNil(vm);
    slot = vm->top - 2;
    // A key that the table never held is an error, not the end of the traversal.
    EXPECT_EQ(Protect(vm, [&] { TableNext(vm, t, slot); }), ERR_INVNEXTKEY);
    vm->top = slot;
    // A key whose value became nil keeps its node: the traversal goes on from it.
    PushNumber(vm, 5);
    PushNil(vm);
    slot = vm->top - 2;
    SetNil(TableSet(vm, t, slot));
    ASSERT_EQ(TableNext(vm, t, slot), 1);
    EXPECT_EQ(slot->payload.number, 6);
    EXPECT_EQ(TableNext(vm, t, slot), 0);
}

TEST_F(TableTest, RehashCountsLiveEntriesOnly) {
    tableinfo *t = PushTable(vm);
    for (int k = 100; k < 116; k++)
        SetNum(t, k, k);
    ASSERT_EQ(t->log2nodes, 5);  // the 16th key filled 16 nodes
    // Each key is present, so GetNum returns its own slot here and not the shared NilObject, which
    // must not be written.
    for (int k = 100; k < 116; k++)
        SetNil(const_cast<vmvalueinfo *>(GetNum(t, k)));
    // New keys fill the nodes (removed ones included) until a rehash sizes the part for the live keys.
    tablenodeinfo *nodes = t->nodes;
    int added = 0;
    // The node block is replaced only by a rehash, so added includes the key that caused it.
    while (t->nodes == nodes) {
        vmvalueinfo v = Num(added);
        SetField(vm, t, ("n" + std::to_string(added)).c_str(), &v);
        added++;
    }
    // With 16 new keys this is 4 + 1 = 5, or 32 nodes; counting the 16 removed keys as well would
    // give 6.
    EXPECT_EQ(t->log2nodes, FloorLog2(static_cast<uint32_t>(added)) + 1);
    EXPECT_EQ(Keys(t).size(), static_cast<size_t>(added));
    for (int k = 100; k < 116; k++)
        EXPECT_EQ(GetNum(t, k), &NilObject);
}

TEST_F(TableTest, ShrinkingArrayMovesValuesToNodes) {
    tableinfo *t = PushTable(vm, 8, 0);
    for (int k = 1; k <= 8; k++)
        SetNum(t, k, k);
    for (int k = 2; k <= 7; k++)
        SetNil(TableSetInt(vm, t, k));
    vmvalueinfo v = Num(0);
    SetField(vm, t, "x", &v);  // the shared node is full: rehash with keys 1, 8 and "x"
    // Keys 1 and 8 fill two of eight slots, less than half, so 8 has to move to a node and keep
    // its value.
    EXPECT_EQ(t->arraysize, 1);
    EXPECT_EQ(GetNum(t, 1)->payload.number, 1);
    EXPECT_EQ(GetNum(t, 8)->payload.number, 8);
    EXPECT_EQ(GetNum(t, 5), &NilObject);
    std::vector<std::string> keys = Keys(t);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], "1");
    // The order of two nodes depends on their hashes, so only the set is compared.
    EXPECT_EQ(std::set<std::string>(keys.begin() + 1, keys.end()), (std::set<std::string>{"8", "x"}));
}

// A std::map of the same operations is the oracle for lookups and for what a traversal visits.
TEST_F(TableTest, AgreesWithAMapUnderRandomOperations) {
    tableinfo *t = PushTable(vm);
    std::map<double, double> numbers;
    std::map<std::string, double> strings;
    // The fixed seed repeats the same operations in every run.
    std::mt19937 random(11);
    for (int i = 0; i < 4000; i++) {
        int r = static_cast<int>(random() % 100);
        double value = (random() % 4 == 0) ? NAN : static_cast<double>(i);  // NAN stands for nil
        if (r < 60) {
            // Whole keys from -20 to 279 reach both parts; multiples of 1/8 below 125 are mostly
            // fractions.
            double key = r < 40 ? static_cast<double>(random() % 300) - 20 : (random() % 1000) / 8.0;
            vmvalueinfo k = Num(key);
            // The entry is made even when nil is stored next, which leaves dead keys for later
            // rehashes and traversals.
            vmvalueinfo *slot = TableSet(vm, t, &k);
            if (std::isnan(value)) {
                SetNil(slot);
                numbers.erase(key == 0 ? 0.0 : key);
            } else {
                SetNumber(slot, value);
                numbers[key == 0 ? 0.0 : key] = value;
            }
        } else {
            std::string key = "k" + std::to_string(random() % 200);
            vmvalueinfo v;
            if (std::isnan(value)) {
                SetNil(&v);
                strings.erase(key);
            } else {
                SetNumber(&v, value);
                strings[key] = value;
            }
            SetField(vm, t, key.c_str(), &v);
        }
    }
    for (const auto &[k, v] : numbers)
        ASSERT_EQ(GetNum(t, k)->payload.number, v) << k;
    for (const auto &[k, v] : strings)
        ASSERT_EQ(GetField(vm, t, k.c_str())->payload.number, v) << k;
    std::set<std::string> expected;
    for (const auto &[k, v] : numbers) {
        char text[NUMBER_TEXT_SIZE];
        FormatNumber(k, text);
        expected.insert(text);
    }
    for (const auto &[k, v] : strings)
        expected.insert(k);
    // The loops above look up live keys only; a removed key that came back would show here as an
    // extra one. Number texts cannot clash with the strings, which start with k.
    std::vector<std::string> keys = Keys(t);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
    EXPECT_EQ(keys.size(), expected.size()) << "a key was visited twice";
}

}  // namespace
}  // namespace qv

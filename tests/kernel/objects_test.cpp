#include "kernel/objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

// A library's object record: the header, then the next pointer, then the library's own fields.
struct testobjectinfo {
    objectheaderinfo header;
    testobjectinfo *next;
    int payload;
};

// A library's list: objects with numbered or automatic ids, linked in the order they were added.
struct TestList {
    std::vector<testobjectinfo *> objects;
    testobjectinfo *first = nullptr;
    ~TestList() {
        for (testobjectinfo *o : objects)
            delete o;
    }
    // number 0 makes an automatic id: the record's own address as handle.
    testobjectinfo *Add(int type, int number) {
        auto *o = new testobjectinfo{};
        o->header.type = type;
        o->header.id = {number, number == 0 ? o : nullptr};
        if (!objects.empty()) objects.back()->next = o;
        objects.push_back(o);
        if (!first) first = o;
        return o;
    }
    void **Head() { return reinterpret_cast<void **>(&first); }
};

class Objects : public CommandTest {
  protected:
    void TearDown() override {
        FreeObjectTypes();
        FreeCommandTables();
        CommandTest::TearDown();
    }
    // The ids that PushObjectsOfType puts into a new table, as text: numbers as "5", handles as "@index"
    // of the record in list (or "@?").
    std::string PushedIds(int type, const std::vector<testobjectinfo *> &records, int *count) {
        std::string out;
        EXPECT_EQ(InCommand([&] {
                      PushNewTable(vm);
                      *count = PushObjectsOfType(vm, type);
                      for (int i = 0;; i++) {
                          GetTableIndexRaw(vm, -1, i);
                          int t = GetValueType(vm, -1);
                          if (t == VT_NIL) break;
                          if (t == VT_NUMBER) {
                              out += std::to_string(static_cast<int>(GetNumberValue(vm, -1))) + " ";
                          } else {
                              std::string at = "@? ";
                              for (size_t r = 0; r < records.size(); r++)
                                  if (GetUserData(vm, -1) == records[r]) at = "@" + std::to_string(r) + " ";
                              out += at;
                          }
                          SetStackTop(vm, -2);
                      }
                  }),
                  0);
        return out;
    }
};

int AttrAnswer(vmstateinfo *, int attribute, void *out) {
    *static_cast<int *>(out) = attribute * 2;
    return 7;
}

TEST_F(Objects, PluginTypesAreNumberedFrom61InRegistrationOrder) {
    TestList a, b;
    int first = 0, second = 0;
    EXPECT_EQ(RegisterObjectList(a.Head()), 0);
    EXPECT_EQ(RegisterObjectType(a.Head(), "Gadget", AttrAnswer, &first, 0), 0);
    EXPECT_EQ(RegisterObjectType(b.Head(), nullptr, nullptr, &second, 0), 0);  // plain: takes no number
    EXPECT_EQ(second, 0);
    EXPECT_EQ(RegisterObjectType(b.Head(), "Widget", nullptr, &second, 0), 0);
    EXPECT_EQ(first, 61);
    EXPECT_EQ(second, 62);
    EXPECT_EQ(CountObjectTypes(), 2);
    EXPECT_STREQ(GetObjectTypeName(62), "Widget");
    EXPECT_EQ(GetObjectTypeName(63), nullptr);
    EXPECT_EQ(GetObjectTypeName(0), nullptr);  // plain registrations have no name

    int out = 0;
    EXPECT_EQ(GetObjectTypeAttr(vm, 61, 21, &out), 7);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(GetObjectTypeAttr(vm, 62, 21, &out), ERR_WRONGUSAGE);  // no callback
    EXPECT_EQ(GetObjectTypeAttr(vm, 63, 21, &out), ERR_WRONGUSAGE);  // no such type

    int foreign = 0;
    EXPECT_EQ(RegisterObjectType(b.Head(), "Foreign", AttrAnswer, &foreign, 1), 0);
    out = -1;
    EXPECT_EQ(GetObjectTypeAttr(vm, foreign, 21, &out), 0);  // foreign convention: never called here
    EXPECT_EQ(out, -1);

    FreeObjectTypes();
    EXPECT_EQ(CountObjectTypes(), 0);
    EXPECT_EQ(RegisterObjectType(a.Head(), "Again", nullptr, &first, 0), 0);
    EXPECT_EQ(first, 61);
}

TEST_F(Objects, GenericWalksVisitListsInRegistrationOrder) {
    TestList displays, brushes, empty;
    constexpr int BRUSH = 1, DISPLAY = 7;
    testobjectinfo *b1 = brushes.Add(BRUSH, 1);
    testobjectinfo *b2 = brushes.Add(BRUSH, 0);
    brushes.Add(DISPLAY, 3);  // one list may hold several types
    testobjectinfo *d1 = displays.Add(DISPLAY, 0);
    displays.Add(DISPLAY, 2);
    ASSERT_EQ(RegisterObjectList(empty.Head()), 0);
    ASSERT_EQ(RegisterObjectList(brushes.Head()), 0);
    ASSERT_EQ(RegisterObjectList(nullptr), 0);  // kept, never walked
    ASSERT_EQ(RegisterObjectList(displays.Head()), 0);
    int type = 0;
    ASSERT_EQ(RegisterObjectType(displays.Head(), "Twice", nullptr, &type, 0), 0);  // walked once only

    EXPECT_EQ(CountObjectsOfType(BRUSH), 2);
    EXPECT_EQ(CountObjectsOfType(DISPLAY), 3);
    EXPECT_EQ(CountObjectsOfType(99), 0);

    std::vector<testobjectinfo *> records = {b1, b2, d1};
    int count = -1;
    EXPECT_EQ(PushedIds(DISPLAY, records, &count), "3 @2 2 ");
    EXPECT_EQ(count, 3);
    EXPECT_EQ(PushedIds(BRUSH, records, &count), "1 @1 ");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(PushedIds(99, records, &count), "");
    EXPECT_EQ(count, 0);
}

TEST_F(Objects, FindObjectMatchesNumberAndHandleWithoutFollowingHandles) {
    TestList list;
    constexpr int BRUSH = 1, SAMPLE = 2;
    testobjectinfo *automatic = list.Add(BRUSH, 0);
    testobjectinfo *numbered = list.Add(BRUSH, 5);
    testobjectinfo *sample = list.Add(SAMPLE, 5);
    ASSERT_EQ(RegisterObjectList(list.Head()), 0);

    qvidinfo id = {5, nullptr};
    EXPECT_EQ(FindObject(BRUSH, &id), numbered);
    EXPECT_EQ(FindObject(SAMPLE, &id), sample);
    id = {0, automatic};
    EXPECT_EQ(FindObject(BRUSH, &id), automatic);
    EXPECT_EQ(FindObject(SAMPLE, &id), nullptr);  // right handle, wrong type
    id = {0, nullptr};
    EXPECT_EQ(FindObject(BRUSH, &id), nullptr);  // number 0 without a handle is no automatic id
    EXPECT_EQ(FindObject(BRUSH, nullptr), nullptr);

    // A script may hand back any pointer as an id: it is compared, never read (ASan sees a read).
    auto *freed = new testobjectinfo{};
    delete freed;
    id = {0, freed};
    EXPECT_EQ(FindObject(BRUSH, &id), nullptr);
    EXPECT_EQ(FindObjectTypeByHandle(freed), -1);
    EXPECT_EQ(FindObjectTypeByHandle(reinterpret_cast<void *>(16)), -1);
    EXPECT_EQ(FindObjectTypeByHandle(nullptr), -1);
    EXPECT_EQ(FindObjectTypeByHandle(automatic), BRUSH);
}

// A store that indexes its list: random links at the tail, unlinks anywhere and id changes, some ids
// shared. After every step each lookup answers as a walk of the list does, and the index lists each id's
// objects in the list's order.
TEST_F(Objects, IndexStaysInStepWithTheList) {
    std::vector<testobjectinfo *> records(64);
    for (testobjectinfo *&r : records)
        r = new testobjectinfo{};
    testobjectinfo *first = nullptr;
    void **list = reinterpret_cast<void **>(&first);
    ASSERT_EQ(RegisterObjectList(list), 0);
    std::vector<testobjectinfo *> linked;
    auto relink = [&] {
        first = linked.empty() ? nullptr : linked[0];
        for (size_t k = 0; k < linked.size(); k++)
            linked[k]->next = k + 1 < linked.size() ? linked[k + 1] : nullptr;
    };
    auto check = [&](const qvidinfo &id, int type) {
        std::vector<void *> walked;
        for (testobjectinfo *o = first; o; o = o->next)
            if (o->header.type == type && o->header.id.number == id.number &&
                o->header.id.handle == id.handle)
                walked.push_back(o);
        size_t count = 0;
        void *const *found = FindIndexedObjects(list, type, &id, &count);
        EXPECT_EQ(std::vector<void *>(found, found + count), walked);
        EXPECT_EQ(FindObject(type, &id), walked.empty() ? nullptr : walked[0]);
        if (id.handle) {
            int expected = -1;
            for (testobjectinfo *o = first; o && expected < 0; o = o->next)
                if (o->header.id.handle == id.handle) expected = o->header.type;
            EXPECT_EQ(FindObjectTypeByHandle(id.handle), expected);
        }
    };
    srand(97);
    for (int step = 0; step < 2000; step++) {
        int action = rand() % 3;
        testobjectinfo *r = records[size_t(rand()) % records.size()];
        auto at = std::find(linked.begin(), linked.end(), r);
        if (at == linked.end() && action != 2) {
            // Numbers 1..4 are shared among the records; 0 makes the record's own handle.
            int number = rand() % 5;
            r->header.type = 1 + rand() % 2;
            r->header.id = {number, number ? nullptr : r};
            linked.push_back(r);
            relink();
            ASSERT_EQ(IndexObject(list, r), 0);
        } else if (at != linked.end() && action == 1) {
            UnindexObject(list, r);
            linked.erase(at);
            relink();
        } else if (at != linked.end()) {
            // A freed record that stays listed takes its own address as id.
            UnindexObject(list, r);
            r->header.id = {0, r};
            ASSERT_EQ(IndexObject(list, r), 0);
        }
        EXPECT_EQ(IsObjectIndexed(list, r), std::find(linked.begin(), linked.end(), r) != linked.end());
        for (int type = 1; type <= 2; type++) {
            for (int number = 1; number <= 4; number++)
                check({number, nullptr}, type);
            check({0, r}, type);
        }
        if (HasFailure()) break;
    }
    // Dropped, the index no longer answers and the list is walked.
    ASSERT_FALSE(linked.empty());
    DropObjectIndex(list);
    EXPECT_FALSE(IsObjectListIndexed(list));
    size_t count = 1;
    EXPECT_EQ(FindIndexedObjects(list, linked[0]->header.type, &linked[0]->header.id, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FindObject(linked[0]->header.type, &linked[0]->header.id), linked[0]);
    for (testobjectinfo *r : records)
        delete r;
}

// Many ids in the patterns scripts make (runs, strides of a power of two, negative numbers, shared
// numbers, automatic ids), indexed and unindexed in shuffled order while the index grows and shrinks:
// after each round every id, present or gone, is found as a plain map of the same objects says.
TEST_F(Objects, IndexAnswersForManyIdsAddedAndRemovedInAnyOrder) {
    constexpr int COUNT = 6000;
    std::vector<testobjectinfo> records(COUNT);
    testobjectinfo *first = nullptr;
    void **list = reinterpret_cast<void **>(&first);
    ASSERT_EQ(RegisterObjectList(list), 0);
    for (int i = 0; i < COUNT; i++) {
        testobjectinfo &r = records[size_t(i)];
        r.header.type = 1 + i % 2;
        const int pattern = i % 6;
        const int number = pattern == 0   ? i
                           : pattern == 1 ? i * 8
                           : pattern == 2 ? i * 1024
                           : pattern == 3 ? -i
                           : pattern == 4 ? 7  // shared by a thousand objects of each type
                                          : 0;
        r.header.id = {number, number == 0 ? &r : nullptr};
    }
    using keyinfo = std::tuple<int, int, const void *>;
    std::map<keyinfo, std::vector<void *>> expected;
    auto key = [](const testobjectinfo &r) {
        return keyinfo{r.header.type, r.header.id.number, r.header.id.handle};
    };
    auto check = [&] {
        for (const testobjectinfo &r : records) {
            const auto found = expected.find(key(r));
            const std::vector<void *> want = found == expected.end() ? std::vector<void *>{} : found->second;
            size_t count = 0;
            void *const *at = FindIndexedObjects(list, r.header.type, &r.header.id, &count);
            EXPECT_EQ(std::vector<void *>(at, at + count), want);
            const bool listed = std::find(want.begin(), want.end(), &r) != want.end();
            EXPECT_EQ(IsObjectIndexed(list, const_cast<testobjectinfo *>(&r)), listed);
            if (r.header.id.handle) {
                EXPECT_EQ(FindObjectTypeByHandle(&r), listed ? r.header.type : -1);
            }
            if (HasFailure()) return;
        }
    };
    std::vector<int> order(COUNT);
    for (int i = 0; i < COUNT; i++)
        order[size_t(i)] = i;
    std::mt19937 random(97);
    for (int round = 0; round < 4; round++) {
        // Index all that are not, in shuffled order, each id's objects in the order added.
        std::shuffle(order.begin(), order.end(), random);
        for (int i : order) {
            testobjectinfo &r = records[size_t(i)];
            if (IsObjectIndexed(list, &r)) continue;
            ASSERT_EQ(IndexObject(list, &r), 0);
            expected[key(r)].push_back(&r);
        }
        check();
        // Then unindex all but one in (round + 1) * 3, again shuffled.
        std::shuffle(order.begin(), order.end(), random);
        for (size_t k = 0; k < order.size(); k++) {
            if (k % size_t((round + 1) * 3) == 0) continue;
            testobjectinfo &r = records[size_t(order[k])];
            UnindexObject(list, &r);
            std::vector<void *> &objects = expected[key(r)];
            objects.erase(std::find(objects.begin(), objects.end(), &r));
            if (objects.empty()) expected.erase(key(r));
        }
        check();
        if (HasFailure()) break;
    }
}

// A store that links, unlinks and renames only through the index's calls: the list keeps the order of
// linking (also after its last object went, which the remembered tail must not outlive), and every lookup
// agrees with it.
TEST_F(Objects, LinkingThroughTheIndexKeepsListOrderAndLookups) {
    std::vector<testobjectinfo> records(6);
    testobjectinfo *first = nullptr;
    void **list = ObjectListKey(&first);
    ASSERT_EQ(RegisterObjectList(list), 0);
    ASSERT_EQ(IndexObjectList(list), 0);
    auto order = [&] {
        std::string out;
        for (testobjectinfo *o = first; o; o = o->next)
            out += std::to_string(o - records.data());
        return out;
    };
    auto link = [&](size_t k, int number) {
        records[k].header = {1, {number, number ? nullptr : &records[k]}, nullptr};
        records[k].next = &records[5];  // a stale pointer the link must clear
        LinkIndexedObject(list, &records[k]);
    };
    link(0, 1), link(1, 2), link(2, 1), link(3, 0);
    EXPECT_EQ(order(), "0123");
    EXPECT_TRUE(IsObjectIndexInStep(list));
    const qvidinfo one{1, nullptr};
    size_t count = 0;
    void *const *ones = FindObjectsInList(list, 1, &one, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ones[0], &records[0]);
    EXPECT_EQ(ones[1], &records[2]);
    EXPECT_TRUE(UnlinkIndexedObject(list, &records[3]));  // the tail
    EXPECT_FALSE(UnlinkIndexedObject(list, &records[3]));
    link(4, 3);
    EXPECT_EQ(order(), "0124");
    EXPECT_TRUE(UnlinkIndexedObject(list, &records[0]));
    EXPECT_EQ(FindObjectInList(&first, 1, &one), &records[2]);
    ChangeIndexedId(list, &records[2], {0, &records[2]});
    EXPECT_EQ(FindObjectInList(&first, 1, &one), nullptr);
    EXPECT_EQ(FindObjectTypeByHandle(&records[2]), 1);
    EXPECT_TRUE(IsObjectIndexInStep(list));
    // Emptied by hand, the list is told so and starts afresh.
    first = nullptr;
    ClearObjectIndex(list);
    EXPECT_TRUE(IsObjectIndexInStep(list));
    link(5, 2);
    EXPECT_EQ(order(), "5");
    const qvidinfo two{2, nullptr};
    EXPECT_EQ(FindObject(1, &two), &records[5]);
    EXPECT_TRUE(IsObjectIndexInStep(list));
}

// Freeing in any order through the index: each unlink finds the record before from the index, so that
// freeing N objects steps over no list at all, and creating after freeing the newest needs no walk to the
// tail either. The list keeps the order of a plain model, and the index stays in step with it.
TEST_F(Objects, UnlinkingInAnyOrderWalksNoList) {
    constexpr size_t COUNT = 3000;
    struct orderinfo {
        const char *name;
        std::function<std::vector<size_t>()> make;
    };
    auto sequence = [] {
        std::vector<size_t> order(COUNT);
        for (size_t k = 0; k < COUNT; k++)
            order[k] = k;
        return order;
    };
    auto shuffled = [&](unsigned seed) {
        return [&, seed] {
            std::vector<size_t> order = sequence();
            std::shuffle(order.begin(), order.end(), std::mt19937(seed));
            return order;
        };
    };
    const orderinfo orders[] = {
        {"oldest first", sequence},
        {"newest first",
         [&] {
             std::vector<size_t> order = sequence();
             std::reverse(order.begin(), order.end());
             return order;
         }},
        {"middle out",
         [] {
             std::vector<size_t> order;
             for (size_t k = 0; k < COUNT / 2; k++)
                 order.push_back(COUNT / 2 - 1 - k), order.push_back(COUNT / 2 + k);
             return order;
         }},
        {"ends in turn",
         [] {
             std::vector<size_t> order;
             for (size_t k = 0; k < COUNT / 2; k++)
                 order.push_back(k), order.push_back(COUNT - 1 - k);
             return order;
         }},
        {"random 1", shuffled(1)},
        {"random 2", shuffled(2)},
    };
    std::vector<testobjectinfo> records(COUNT + COUNT / 2);
    for (const orderinfo &o : orders) {
        testobjectinfo *first = nullptr;
        void **list = ObjectListKey(&first);
        ASSERT_EQ(RegisterObjectList(list), 0);
        ASSERT_EQ(IndexObjectList(list), 0);
        std::vector<testobjectinfo *> model;
        auto link = [&](size_t k) {
            // Numbers repeat every 50 records; every seventh record has an automatic id.
            records[k].header = {1, {k % 7 ? int(k % 50) : 0, k % 7 ? nullptr : &records[k]}, nullptr};
            LinkIndexedObject(list, &records[k]);
            model.push_back(&records[k]);
        };
        auto check = [&](size_t step) {
            std::vector<testobjectinfo *> walked;
            for (testobjectinfo *r = first; r; r = r->next)
                walked.push_back(r);
            EXPECT_EQ(walked, model) << o.name << " at " << step;
            if (model.size() <= 64) {
                EXPECT_TRUE(IsObjectIndexInStep(list)) << o.name << " at " << step;
            }
        };
        for (size_t k = 0; k < COUNT; k++)
            link(k);
        const unsigned long before = ObjectListWalkSteps();
        const std::vector<size_t> order = o.make();
        size_t added = COUNT;
        for (size_t step = 0; step < order.size(); step++) {
            testobjectinfo *r = &records[order[step]];
            ASSERT_TRUE(UnlinkIndexedObject(list, r)) << o.name << " at " << step;
            model.erase(std::find(model.begin(), model.end(), r));
            // Now and then a new object comes while the others go.
            if (step % 4 == 3) link(added++);
            if (step % 97 == 0 || order.size() - step < 70) check(step);
            if (HasFailure()) return;
        }
        EXPECT_EQ(ObjectListWalkSteps() - before, 0u) << o.name;
        while (first)
            UnlinkIndexedObject(list, first);
        FreeObjectTypes();
    }
}

// When the index cannot grow, nothing is lost: the object is linked or renamed all the same, the index is
// given up and lookups walk the list until it is empty again, then the index comes back. Every one of the
// index's allocations in turn is made to fail.
TEST_F(Objects, AnIndexThatCannotGrowIsGivenUpAndTheListWalked) {
    constexpr int COUNT = 40;  // past the first table
    bool failed = true;
    for (long fail = 0; failed; fail++) {
        std::vector<testobjectinfo> records(COUNT);
        testobjectinfo *first = nullptr;
        void **list = ObjectListKey(&first);
        ASSERT_EQ(RegisterObjectList(list), 0);
        FailObjectIndexAllocationAfter(fail);
        for (int k = 0; k < COUNT; k++) {
            records[size_t(k)].header = {1, {k % 3 ? k % 20 : 0, k % 3 ? nullptr : &records[size_t(k)]}, nullptr};
            // The first half as a store that opts in on its first object does, the rest opted in.
            if (k < COUNT / 2)
                AppendIndexedObject(&first, &records[size_t(k)]);
            else
                LinkIndexedObject(list, &records[size_t(k)]);
        }
        ChangeIndexedId(list, &records[1], {0, &records[1]});
        ChangeIndexedId(list, &records[2], {99, nullptr});
        failed = FailObjectIndexAllocationAfter(-1) < 0;
        size_t count = 0;
        for (testobjectinfo *r = first; r; r = r->next, count++)
            ASSERT_EQ(r, &records[count]) << "failing allocation " << fail;
        ASSERT_EQ(count, size_t(COUNT));
        EXPECT_TRUE(IsObjectIndexInStep(list));
        for (testobjectinfo &r : records) {
            std::vector<void *> walked;
            for (testobjectinfo *o = first; o; o = o->next)
                if (o->header.id.number == r.header.id.number && o->header.id.handle == r.header.id.handle)
                    walked.push_back(o);
            size_t found = 0;
            void *const *at = FindObjectsInList(list, 1, &r.header.id, &found);
            EXPECT_EQ(std::vector<void *>(at, at + found), walked) << "failing allocation " << fail;
            EXPECT_EQ(FindObject(1, &r.header.id), walked[0]);
            if (r.header.id.handle) {
                EXPECT_EQ(FindObjectTypeByHandle(r.header.id.handle), 1);
            }
        }
        for (int k = COUNT - 1; k >= 0; k -= 2)
            EXPECT_TRUE(UnlinkIndexedObject(list, &records[size_t(k)]));
        while (first)
            EXPECT_TRUE(UnlinkIndexedObject(list, first));
        // Empty again, the list is indexed as before.
        LinkIndexedObject(list, &records[0]);
        EXPECT_TRUE(IsObjectListIndexed(list)) << "failing allocation " << fail;
        EXPECT_TRUE(IsObjectIndexed(list, &records[0]));
        UnlinkIndexedObject(list, &records[0]);
        FreeObjectTypes();
        if (HasFailure()) break;
    }
}

class ObjectData : public Objects {
  protected:
    void TearDown() override {
        FreeObjectDataList(vm, list);
        Objects::TearDown();
    }
    // Stores a value pushed by push under key; the code SetObjectDataItem returned.
    int Set(const char *key, const std::function<void()> &push) {
        int result = -1;
        EXPECT_EQ(InCommand([&] {
                      push();
                      result = SetObjectDataItem(vm, key, -1, &list);
                      SetStackTop(vm, -2);
                  }),
                  0);
        return result;
    }
    // The keys and the string values of a list.
    std::string Show(objectdatainfo *l) {
        std::string out;
        EXPECT_EQ(InCommand([&] {
                      for (; l; l = l->next) {
                          GetTableIndexRaw(vm, VM_REGISTRY_INDEX, l->ref);
                          const char *value = GetStringValue(vm, -1);
                          out += std::string(l->key) + "=" + (value ? value : "?") + " ";
                          SetStackTop(vm, -2);
                      }
                  }),
                  0);
        return out;
    }
    // The key the next registry reference gets: shows which references were released.
    int NextReference() {
        int ref = -1;
        EXPECT_EQ(InCommand([&] {
                      PushNumber(vm, 1);
                      ref = CreateReference(vm, VM_REGISTRY_INDEX);
                      ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
                  }),
                  0);
        return ref;
    }
    objectdatainfo *list = nullptr;
};

TEST_F(ObjectData, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(Set("Name", [&] { PushString(vm, "first"); }), 0);
    ASSERT_EQ(Set("size", [&] { PushString(vm, "small"); }), 0);
    ASSERT_EQ(Set("NAME", [&] { PushString(vm, "second"); }), 0);
    EXPECT_EQ(Show(list), "Name=second size=small ");
    EXPECT_EQ(FindObjectDataItem(list, "nAmE"), list);
    EXPECT_EQ(FindObjectDataItem(list, "nam"), nullptr);
    // Replacing released the first value's reference: it is handed out again.
    int replacedref = NextReference();
    EXPECT_NE(replacedref, list->ref);
    EXPECT_NE(replacedref, list->next->ref);
}

TEST_F(ObjectData, ValuesKeptByIndexAndAcrossCollections) {
    ASSERT_EQ(InCommand([&] {
                  PushString(vm, "deep");
                  PushNumber(vm, 3);
                  ASSERT_EQ(SetObjectDataItem(vm, "under", -2, &list), 0);  // not the top value
                  EXPECT_EQ(GetStackTop(vm), 2);
                  SetStackTop(vm, 0);
              }),
              0);
    ASSERT_EQ(InCommand([&] {
                  PushString(vm, "garbage");
                  SetStackTop(vm, 0);
                  SetCollectorThreshold(vm, 0);  // collects at once
              }),
              0);
    EXPECT_EQ(Show(list), "under=deep ");
}

TEST_F(ObjectData, RemovingAndFreeingReleaseTheReferences) {
    ASSERT_EQ(Set("a", [&] { PushString(vm, "1"); }), 0);
    ASSERT_EQ(Set("b", [&] { PushString(vm, "2"); }), 0);
    ASSERT_EQ(Set("c", [&] { PushString(vm, "3"); }), 0);
    int bref = list->next->ref;
    EXPECT_EQ(RemoveObjectDataItem(vm, &list, "B"), 1);
    EXPECT_EQ(RemoveObjectDataItem(vm, &list, "B"), 0);
    EXPECT_EQ(Show(list), "a=1 c=3 ");
    EXPECT_EQ(NextReference(), bref);

    int aref = list->ref, cref = list->next->ref;
    FreeObjectDataList(vm, list);
    list = nullptr;
    int first = NextReference();
    EXPECT_TRUE(first == aref || first == cref) << first;
}

TEST_F(ObjectData, CopiesHoldTheSameValuesUnderNewReferences) {
    objectdatainfo stale{};
    objectdatainfo *copy = &stale;  // overwritten by the copy
    ASSERT_EQ(CopyObjectDataList(vm, nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);

    ASSERT_EQ(Set("x", [&] { PushString(vm, "ex"); }), 0);
    ASSERT_EQ(Set("Y", [&] { PushString(vm, "why"); }), 0);
    ASSERT_EQ(CopyObjectDataList(vm, list, &copy), 0);
    EXPECT_EQ(Show(copy), "x=ex Y=why ");
    EXPECT_NE(copy->ref, list->ref);
    EXPECT_NE(copy->key, list->key);
    // Each list owns its references: freeing the copy leaves the original's values.
    FreeObjectDataList(vm, copy);
    EXPECT_EQ(Show(list), "x=ex Y=why ");
}

TEST_F(Objects, CommandTablesNameCommandsAsSpelled) {
    static const commandinfo dos[] = {{"OpenFile", nullptr}, {"CloseFile", nullptr}, {nullptr, nullptr}};
    static const commandinfo plugin[] = {{"openfile", nullptr}, {"Extra", nullptr}, {nullptr, nullptr}};
    std::string longname(80, 'n');
    ASSERT_EQ(RegisterCommandTable(dos, "dos"), 0);
    ASSERT_EQ(RegisterCommandTable(plugin, longname.c_str()), 0);
    ASSERT_EQ(RegisterCommandTable(nullptr, nullptr), 0);
    EXPECT_STREQ(FindCommandName("openfile"), "OpenFile");  // the first registration wins
    EXPECT_STREQ(FindCommandName("EXTRA"), "Extra");
    EXPECT_EQ(FindCommandName("nothing"), nullptr);
    const commandtableinfo *t = GetCommandTables();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->name, "dos");
    EXPECT_EQ(t->next->name, longname.substr(0, 63));
    EXPECT_STREQ(t->next->next->name, "");
    FreeCommandTables();
    EXPECT_EQ(GetCommandTables(), nullptr);
}

TEST(CopyString, CopiesWhatFitsAndSaysWhetherAllDid) {
    struct row {
        size_t size;
        const char *source;
        int result;
        const char *copied;
    };
    const row rows[] = {
        {1, "", 1, ""},        {1, "a", 0, ""},     {4, "abc", 1, "abc"},
        {4, "abcd", 0, "abc"}, {8, nullptr, 1, ""}, {8, "abc", 1, "abc"},
    };
    for (const row &r : rows) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(CopyString(buffer, r.size, r.source), r.result)
            << r.size << " " << (r.source ? r.source : "NULL");
        EXPECT_STREQ(buffer, r.copied);
    }
    char untouched = 'x';
    EXPECT_EQ(CopyString(&untouched, 0, ""), 0);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace qv

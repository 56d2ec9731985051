// The stores that index their objects by id, through their commands as a script uses them: after every
// create, replace and free, the index holds exactly the listed objects, and a lookup by id finds what a
// walk of the list finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "draw/library/vectorgraphics.h"
#include "draw/vector/vectorpath.h"
#include "graphics/displayrecords.h"
#include "graphics/sprites.h"
#include "images/animrecord.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/iconcommands.h"
#include "images/icons.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"
#include "media/anim/animobjects.h"
#include "media/anim/library/animlib.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "tests/support/headlessdisplay.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t BRUSHSOURCE = 3;
constexpr int32_t SOURCEBRUSH = 99;  // the brush that sprites and anims are made of

// One picture of the source brush.
value IconEntries() {
    return value::Array({value::Table({{"image", SOURCEBRUSH}})});
}

// One store: its list, its objects' type, and the command that makes an object under an id (nil: an
// automatic one) with the arguments that follow, and the one that frees it.
struct storeinfo {
    const char *name;
    void **list;
    int type;
    const char *create;
    std::vector<value> args;
    const char *free;
};

class ObjectIndex : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitAnimLibrary);
        InitLibrary(InitVectorGraphicsLibrary);
        InitLibrary(InitMemBlockLibrary);
        InitLibrary(InitIconLibrary);
        ASSERT_EQ(Call("CreateBrush", {SOURCEBRUSH, 4, 4}), 0);
        ASSERT_EQ(Call("CreateIcon", {SOURCEBRUSH, IconEntries()}), 0);
    }
    void TearDown() override {
        FreeAllIcons(vm);
        FreeAllAnims(vm);
        FreeVectorGraphicsLibrary(vm);
        FreeAllMemBlocks(vm);
        HeadlessDisplayTest::TearDown();
    }
    // Makes the object; its id (a number, or the automatic id returned).
    qvidinfo Create(const storeinfo &s, int number) {
        std::vector<value> args = s.args;
        args.insert(args.begin(), number ? value(number) : value::Nil());
        int code = CallCommand(
            s.create,
            [&] {
                for (const value &v : args)
                    Push(v);
                return int(args.size());
            },
            -1);
        EXPECT_EQ(code, 0) << s.name << " " << number;
        qvidinfo id{number, nullptr};
        if (!number && GetValueType(vm, 1) == VT_LIGHTUSERDATA) id.handle = GetUserData(vm, 1);
        SetStackTop(vm, 0);
        return id;
    }
    void Free(const storeinfo &s, const qvidinfo &id) {
        value arg = id.handle ? value::Pointer(id.handle) : value(id.number);
        EXPECT_EQ(Call(s.free, {arg}), 0) << s.name << " " << id.number;
    }
    // The index is in step, and each id is found where the list has it, or not at all.
    void Check(const storeinfo &s, const std::vector<qvidinfo> &ids, const char *step) {
        EXPECT_TRUE(IsObjectIndexInStep(s.list)) << s.name << " after " << step;
        for (const qvidinfo &id : ids) {
            void *walked = nullptr;
            for (void *o = *s.list; o && !walked; o = static_cast<objectrecordinfo *>(o)->next) {
                const objectheaderinfo &h = static_cast<objectrecordinfo *>(o)->header;
                if (h.type == s.type && h.id.number == id.number && h.id.handle == id.handle) walked = o;
            }
            EXPECT_EQ(FindObject(s.type, &id), walked) << s.name << " " << id.number << " after " << step;
        }
    }
};

// The stores on the index, as a script makes and frees their objects.
std::vector<storeinfo> Stores() {
    return {
        {"brush", ObjectListKey(&BrushList), BRUSH, "CreateBrush", {2, 2}, "FreeBrush"},
        {"bgpic", ObjectListKey(&BGPicList), BGPIC, "CreateBGPic", {2, 2}, "FreeBGPic"},
        {"sprite",
         ObjectListKey(&SpriteList),
         SPRITE,
         "CreateSprite",
         {BRUSHSOURCE, SOURCEBRUSH},
         "FreeSprite"},
        {"anim", ObjectListKey(&AnimList), ANIM, "CreateAnim", {SOURCEBRUSH, 2, 2, 2, 2}, "FreeAnim"},
        {"vector path", ObjectListKey(&PathList), OBJECT_VECTORPATH, "StartPath", {}, "FreePath"},
        {"memory block", ObjectListKey(&MemBlockList), OBJECT_MEMORY, "AllocMem", {16}, "FreeMem"},
        {"icon", ObjectListKey(&IconList), ICON, "CreateIcon", {IconEntries()}, "FreeIcon"},
    };
}

TEST_F(ObjectIndex, StoresKeepTheirIndexInStepWithTheirLists) {
    for (const storeinfo &s : Stores()) {
        ASSERT_TRUE(IsObjectListIndexed(s.list)) << s.name;
        std::vector<qvidinfo> ids;
        for (int number = 1; number <= 12; number++)
            ids.push_back(Create(s, number));
        for (int k = 0; k < 3; k++)
            ids.push_back(Create(s, 0));
        Check(s, ids, "creating");
        Create(s, 5);  // replaces the object of that number
        Check(s, ids, "replacing");
        for (size_t k : {size_t(0), size_t(6), size_t(11), size_t(13)})
            Free(s, ids[k]);
        Check(s, ids, "freeing");
        Create(s, 7);
        Create(s, 1);
        Check(s, ids, "creating again");
        if (HasFailure()) break;
    }
}

// Freeing in any order, with new objects made now and then: each store's list keeps the order of a plain
// model (creation order less what was freed), and its index answers as the model does.
TEST_F(ObjectIndex, FreeingInAnyOrderKeepsListsAndIndexesInStep) {
    constexpr int COUNT = 40;
    struct orderinfo {
        const char *name;
        unsigned seed;  // 0: the order as the table gives it
        bool newestfirst;
    };
    const orderinfo orders[] = {
        {"oldest first", 0, false},
        {"newest first", 0, true},
        {"random 1", 1, false},
        {"random 2", 2, false},
    };
    for (const storeinfo &s : Stores()) {
        for (const orderinfo &o : orders) {
            auto listed = [&] {
                std::vector<qvidinfo> ids;
                for (void *r = *s.list; r; r = static_cast<objectrecordinfo *>(r)->next)
                    if (static_cast<objectrecordinfo *>(r)->header.type == s.type)
                        ids.push_back(static_cast<objectrecordinfo *>(r)->header.id);
                return ids;
            };
            std::vector<qvidinfo> model = listed();  // in creation order
            const size_t before = model.size();
            for (int number = 1; number <= COUNT; number++)
                model.push_back(Create(s, number % 5 ? number : 0));
            std::vector<qvidinfo> order(model.begin() + ptrdiff_t(before), model.end());
            if (o.newestfirst) std::reverse(order.begin(), order.end());
            if (o.seed) std::shuffle(order.begin(), order.end(), std::mt19937(o.seed));
            std::vector<qvidinfo> freed;
            for (size_t step = 0; step < order.size(); step++) {
                Free(s, order[step]);
                freed.push_back(order[step]);
                model.erase(std::find_if(model.begin(), model.end(), [&](const qvidinfo &id) {
                    return id.number == order[step].number && id.handle == order[step].handle;
                }));
                if (step % 3 == 0) model.push_back(Create(s, 1000 + int(step)));
                const std::vector<qvidinfo> ids = listed();
                ASSERT_EQ(ids.size(), model.size()) << s.name << ", " << o.name << " at " << step;
                for (size_t k = 0; k < ids.size(); k++)
                    EXPECT_TRUE(ids[k].number == model[k].number && ids[k].handle == model[k].handle)
                        << s.name << ", " << o.name << " at " << step << ": " << k;
                Check(s, model, o.name);
                for (const qvidinfo &id : freed)
                    EXPECT_EQ(FindObject(s.type, &id), nullptr) << s.name << ", " << o.name << " at " << step;
                if (HasFailure()) return;
            }
            for (size_t k = before; k < model.size(); k++)
                Free(s, model[k]);
        }
    }
}

}  // namespace
}  // namespace qv

// The stores that index their objects by id, through their commands as a script uses them: after every
// create, replace and free, the index holds exactly the listed objects, and a lookup by id finds what a
// walk of the list finds.
#include <gtest/gtest.h>

#include "draw/library/vectorgraphics.h"
#include "draw/vector/vectorpath.h"
#include "graphics/displayrecords.h"
#include "graphics/sprites.h"
#include "images/animrecord.h"
#include "images/bgpic.h"
#include "images/brush.h"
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
        ASSERT_EQ(Call("CreateBrush", {SOURCEBRUSH, 4, 4}), 0);
    }
    void TearDown() override {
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

TEST_F(ObjectIndex, StoresKeepTheirIndexInStepWithTheirLists) {
    const storeinfo stores[] = {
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
    };
    for (const storeinfo &s : stores) {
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

}  // namespace
}  // namespace qv

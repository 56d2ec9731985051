// Insertion positions, names and lookups of the layer stack.
#include "scene/layerstack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/displayoptions.h"
#include "graphics/layerops.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace qv {
namespace {

// Checks the layer stack's insertion, naming and lookup functions directly on a bare bgpicinfo,
// without a display. The fixture owns the layer records and links them into the bgpic through
// InsertLayer; each test then reads the result back as creation numbers, layer indices or names.
// Its vector is never resized, because the linked list and the returned pointers refer to its
// elements, so one fixture holds at most 16 layers. Names assigned by a test are released when the
// fixture goes away.
struct stack {
    bgpicinfo bgpic{};
    std::vector<qvLayer> layers = std::vector<qvLayer>(16);
    int32_t used = 0;
    ~stack() {
        for (qvLayer &l : layers)
            FreeMemory(l.name);
    }
    // A new layer marked with its number of creation.
    qvLayer *Insert(int32_t position) {
        qvLayer *l = &layers[used];
        // The type field serves purely as a marker here: layers[0] gets 1, layers[1] gets 2, so
        // Order() can tell the layers apart.
        l->type = ++used;
        InsertLayer(&bgpic, l, position);
        return l;
    }
    std::vector<int32_t> Order() const {
        std::vector<int32_t> out;
        for (const qvLayer *l = bgpic.layers.first; l; l = l->next)
            out.push_back(l->type);
        // Walking from the top and inserting at the front gives bottom-first order again, so a
        // wrong prev link or last pointer shows up as a difference.
        std::vector<int32_t> back;  // the back links agree
        for (const qvLayer *l = bgpic.layers.last; l; l = l->prev)
            back.insert(back.begin(), l->type);
        EXPECT_EQ(out, back);
        return out;
    }
};

TEST(LayerStack, InsertPositionsFromTheBottom) {
    struct insertcase {
        int32_t existing;  // layers already there
        int32_t position;
        std::vector<int32_t> want;
    } cases[] = {
        {0, 1, {1}},         // at 1 into an empty stack
        {2, 5, {1, 2, 3}},   // past the top: on top
        {2, 1, {3, 1, 2}},   // the bottom
        {2, 2, {1, 3, 2}},   // the second
        {2, 3, {1, 2, 3}},   // one above the top
        {2, -1, {1, 2, 3}},  // on top
        {2, 0, {1, 2, 3}},   // 0 is on top
        {2, -7, {1, 2, 3}},  // below -1 too
    };
    for (const insertcase &c : cases) {
        stack s;
        for (int32_t i = 0; i < c.existing; i++)
            s.Insert(-1);
        s.Insert(c.position);
        EXPECT_EQ(s.Order(), c.want) << c.existing << " layers, position " << c.position;
        // The new layer is layers[existing] with mark existing + 1. For {2, 1} mark 3 stands first
        // in want, so its 1-based index must be 1.
        EXPECT_EQ(GetLayerIndex(&s.bgpic, &s.layers[c.existing]),
                  int32_t(std::find(c.want.begin(), c.want.end(), c.existing + 1) - c.want.begin()) + 1);
    }
}

TEST(LayerStack, OptionsInsertPositionIsLoweredAndWrittenBack) {
    stack s;
    s.Insert(-1);
    s.Insert(-1);
    displayoptionsinfo O{};
    O.insertpos = 5;
    // The record's 5 takes precedence over the argument -1 and is lowered to 3, one above the two
    // existing layers.
    EXPECT_EQ(ResolveInsertPosition(&s.bgpic, &O, -1), 3);
    EXPECT_EQ(O.insertpos, 3);  // several insertions with one record stack up
    // With 0 in the record the position argument decides.
    O.insertpos = 0;
    EXPECT_EQ(ResolveInsertPosition(&s.bgpic, &O, 2), 2);
    EXPECT_EQ(ResolveInsertPosition(&s.bgpic, nullptr, -1), -1);
}

TEST(LayerStack, NamesAreUniqueWithoutCaseAndAtMost255Bytes) {
    stack s;
    qvLayer *a = s.Insert(-1), *b = s.Insert(-1);
    EXPECT_EQ(AssignLayerName(&s.bgpic, a, "Tree"), 0);
    EXPECT_EQ(AssignLayerName(&s.bgpic, b, "tREE"), ERR_NAMEUSED);
    // A refused name leaves the layer unnamed.
    EXPECT_EQ(b->name, nullptr);
    const std::string longest(255, 'x'), toolong(256, 'y');
    EXPECT_EQ(AssignLayerName(&s.bgpic, b, toolong.c_str()), ERR_NAMETOOLONG);
    EXPECT_EQ(AssignLayerName(&s.bgpic, b, longest.c_str()), 0);
    EXPECT_EQ(FindLayerByName(&s.bgpic, "TREE"), 1);
    EXPECT_EQ(FindLayerByName(&s.bgpic, longest.c_str()), 2);
    EXPECT_EQ(FindLayerByName(&s.bgpic, "bush"), 0);
    EXPECT_EQ(GetLayerByIndex(&s.bgpic, 2), b);
    EXPECT_EQ(GetLayerByIndex(&s.bgpic, 3), nullptr);
    EXPECT_EQ(GetLayerByIndex(&s.bgpic, 0), nullptr);
    // A null layer gives -1, whereas a name not found gives 0.
    EXPECT_EQ(GetLayerIndex(&s.bgpic, nullptr), -1);
}

}  // namespace
}  // namespace qv

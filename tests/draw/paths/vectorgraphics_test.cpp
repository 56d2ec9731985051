// The vectorgraphics commands called as a script calls them: the style commands, making, copying,
// appending and listing paths, the engine choice, and iterators whose path changes under them.
#include <string>
#include <vector>

#include "draw/fonts/inbuiltfont.h"
#include "draw/paths/pathrender.h"
#include "draw/vector/vectorengine.h"
#include "tests/draw/paths/pathfixture.h"

namespace qv {
namespace {

using calltest::value;

class VectorGraphics : public PathTest {
  protected:
    // Runs PathItems(id) and calls the iterator until it ends, calling between(step) before each step.
    // Returns the "type" of each item, with Box items followed by their four corner levels.
    std::vector<std::string> Items(const value &id, const std::function<void(int)> &between = nullptr) {
        std::vector<std::string> types;
        // The iterator lives in a global: the calls between the steps empty the stack.
        EXPECT_EQ(CallKeep("PathItems", {id}), 0);
        PushString(vm, "pathitemsunder_test");
        PushStackValue(vm, 1);
        SetTableValue(vm, VM_GLOBALS_INDEX);
        for (int step = 0; step < 1000; step++) {
            if (between) between(step);
            SetStackTop(vm, 0);
            PushString(vm, "pathitemsunder_test");
            GetTableValue(vm, VM_GLOBALS_INDEX);
            EXPECT_EQ(CallProtected(vm, 0, 1, 0), 0);
            if (GetValueType(vm, -1) != VT_TABLE) break;
            const int t = GetStackTop(vm);
            std::string type = FieldString(t, "type");
            if (type == "Box") {
                PushString(vm, "round");
                GetTableValueRaw(vm, t);
                const value round = Read(-1);
                for (const auto &[key, level] : round.fields)
                    type += " " + std::to_string(static_cast<int>(level.number));
            }
            types.push_back(type);
        }
        SetStackTop(vm, 0);
        return types;
    }
    std::vector<value> Results(const char *name, const std::vector<value> &args) {
        std::vector<value> out;
        EXPECT_EQ(Call(name, args, &out), 0) << name;
        return out;
    }
};

TEST_F(VectorGraphics, StyleCommandsSetAndReport) {
    ASSERT_EQ(Call("SetDash", {2, 5, 3}), 0);
    std::vector<value> dash = Results("GetDash", {});
    ASSERT_EQ(dash.size(), 2u);
    EXPECT_EQ(dash[0], value(2));
    ASSERT_EQ(dash[1].fields.size(), 2u);
    EXPECT_EQ(dash[1].fields[0].second, value(5));
    EXPECT_EQ(dash[1].fields[1].second, value(3));
    ASSERT_EQ(Call("SetDash", {0, -1}), 0);
    EXPECT_EQ(One("GetDash", {}), value(-1));
    EXPECT_EQ(One("SetMiterLimit", {4}), value(4));
    EXPECT_EQ(One("GetMiterLimit", {}), value(4));
    ASSERT_EQ(Call("SetLineJoin", {2}), 0);
    ASSERT_EQ(Call("SetLineCap", {7}), 0);  // not checked
    ASSERT_EQ(Call("SetFillRule", {1}), 0);
    EXPECT_EQ(One("GetLineJoin", {}), value(2));
    EXPECT_EQ(One("GetLineCap", {}), value(7));
    EXPECT_EQ(One("GetFillRule", {}), value(1));
    EXPECT_EQ(Call("SetDash", {1}), ERR_MISSINGPARAMTR);
}

TEST_F(VectorGraphics, PathsAreMadeCopiedAndAppended) {
    const value a = One("StartPath", {value::Nil()});
    const value b = One("StartPath", {value::Nil()});
    EXPECT_EQ(a.type, VT_LIGHTUSERDATA);
    EXPECT_NE(a.pointer, b.pointer);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 1, 1}), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);  // the old path 1 goes
    EXPECT_EQ(One("IsPathEmpty", {1}), value(1));
    EXPECT_EQ(Call("CopyPath", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("AppendPath", {1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyPath", {9, 2}), ERR_FINDPATH);

    // A copy of an empty path is empty and outlives its source with its style.
    GetDrawStyle()->linewidth = 6;
    ASSERT_EQ(Call("StartPath", {3}), 0);
    GetDrawStyle()->linewidth = 1;
    ASSERT_EQ(Call("CopyPath", {3, 4}), 0);
    ASSERT_EQ(Call("FreePath", {3}), 0);
    EXPECT_EQ(One("IsPathEmpty", {4}), value(1));
    vectorpathinfo *copy = nullptr;
    const qvidinfo four{4, nullptr};
    ASSERT_EQ(FindPath(&four, &copy), 0);
    EXPECT_EQ(copy->style->draw.linewidth, 6);

    // Appending brings the commands over; the source keeps its own.
    ASSERT_EQ(Call("LineTo", {1, 5, 5}), 0);
    ASSERT_EQ(Call("AppendPath", {4, 1}), 0);
    EXPECT_EQ(One("IsPathEmpty", {4}), value(0));
    EXPECT_EQ(Items(4), (std::vector<std::string>{"LineTo"}));
    ASSERT_EQ(Call("ClearPath", {4}), 0);
    EXPECT_EQ(One("IsPathEmpty", {4}), value(1));
    const value c = One("CopyPath", {1, value::Nil()});
    EXPECT_EQ(Items(c), (std::vector<std::string>{"LineTo"}));
}

// Only Nil asks for an automatic id: 0 and negative numbers name paths as any other number does.
TEST_F(VectorGraphics, ZeroAndNegativeNumbersNamePaths) {
    for (int id : {0, -5}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(Results("StartPath", {id}).empty());
        ASSERT_EQ(Call("MoveTo", {id, 1, 1}), 0);
        EXPECT_EQ(One("IsPathEmpty", {id}), value(0));
        ASSERT_EQ(Call("StartPath", {id}), 0);  // replaces the path of that number
        EXPECT_EQ(One("IsPathEmpty", {id}), value(1));
    }
    ASSERT_EQ(Call("LineTo", {-5, 2, 2}), 0);
    EXPECT_TRUE(Results("CopyPath", {-5, 0}).empty());
    EXPECT_EQ(Items(0), (std::vector<std::string>{"LineTo"}));
    ASSERT_EQ(Call("FreePath", {0}), 0);
    EXPECT_EQ(Call("MoveTo", {0, 1, 1}), ERR_FINDPATH);
}

TEST_F(VectorGraphics, ItemsExtentsAndCurrentPoint) {
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("MoveTo", {1, 10, 20}), 0);
    ASSERT_EQ(Call("LineTo", {1, 30, 20}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 10, 20, 40, 30, value::Table({{"roundlevel", 50}})}), 0);
    ASSERT_EQ(Call("ClosePath", {1}), 0);
    EXPECT_EQ(Items(1), (std::vector<std::string>{"MoveTo", "LineTo", "Box 50 50 50 50", "ClosePath"}));
    std::vector<value> e = Results("GetPathExtents", {1});
    EXPECT_EQ(e, (std::vector<value>{10, 20, 50, 50}));

    // Normalising moves absolute coordinates only.
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("MoveTo", {2, 10, 20}), 0);
    ASSERT_EQ(Call("RelLineTo", {2, 10, 0}), 0);
    ASSERT_EQ(Call("RelLineTo", {2, 0, 10}), 0);
    ASSERT_EQ(Call("ClosePath", {2}), 0);
    ASSERT_EQ(Call("NormalizePath", {2}), 0);
    EXPECT_EQ(Results("GetPathExtents", {2}), (std::vector<value>{0, 0, 10, 10}));
    ASSERT_EQ(CallKeep("PathItems", {2}), 0);
    SetStackTop(vm, 1);
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 0, 1, 0), 0);
    EXPECT_EQ(FieldNumber(2, "x"), 0);
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 0, 1, 0), 0);
    EXPECT_EQ(FieldNumber(3, "rel"), 1);
    EXPECT_EQ(FieldNumber(3, "x"), 10);
    SetStackTop(vm, 0);
    EXPECT_EQ(Results("GetCurrentPoint", {2}), (std::vector<value>{0, 0}));  // closed: back at the start
    ASSERT_EQ(Call("StartPath", {3}), 0);
    EXPECT_EQ(Results("GetCurrentPoint", {3}), (std::vector<value>{0, 0}));
    EXPECT_EQ(Results("GetPathExtents", {3}), (std::vector<value>{0, 0, 0, 0}));
}

// An iterator keeps only the path's id and its place: growing the path past its buffer, clearing it or
// freeing it under a running loop ends the loop without reading freed memory.
TEST_F(VectorGraphics, IteratorsSurviveTheirPathChanging) {
    const value auto1 = One("StartPath", {value::Nil()});
    for (const value &id : {value(1), auto1}) {
        if (id.type == VT_NUMBER) {
            ASSERT_EQ(Call("StartPath", {id}), 0);
        }
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(Call("LineTo", {id, i, i}), 0);
        size_t seen = Items(id, [&](int step) {
                          if (step != 1) return;
                          for (int i = 0; i < 200; i++)
                              ASSERT_EQ(Call("LineTo", {id, i, i}), 0);
                      }).size();
        EXPECT_EQ(seen, 203u);
        seen = Items(id, [&](int step) {
                   if (step == 2) Call("ClearPath", {id});
               }).size();
        EXPECT_EQ(seen, 2u);
        ASSERT_EQ(Call("LineTo", {id, 1, 1}), 0);
        ASSERT_EQ(Call("LineTo", {id, 2, 2}), 0);
        seen = Items(id, [&](int step) {
                   if (step == 1) Call("FreePath", {id});
               }).size();
        EXPECT_EQ(seen, 1u);
    }
}

TEST_F(VectorGraphics, EngineChoice) {
    ASSERT_EQ(Call("SetVectorEngine", {"Default"}), 0);
    EXPECT_EQ(CurrentVectorEngine, &InbuiltVectorEngine);
    EXPECT_EQ(Call("SetVectorEngine", {"nosuch"}), ERR_FINDPLUGIN);
    EXPECT_STREQ(GetErrorString(), "nosuch");
    EXPECT_EQ(CurrentVectorEngine, nullptr);
    // The built-in engine serves until another is chosen.
    MakeSquare(1);
    EXPECT_EQ(Results("GetPathExtents", {1}), (std::vector<value>{10, 10, 20, 20}));
    ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(LitBounds(), (bounds{10, 10, 19, 19}));
}

// FreeType is started when a path or a curved shape first needs it. When it cannot be, those commands
// fail with ERR_FT2 rather than answer zeros, an empty path or nothing drawn; a later call starts it.
TEST_F(VectorGraphics, FreeTypeThatCannotStart) {
    ASSERT_EQ(FreeTypeLibrary, nullptr);
    MakeSquare(1);
    FailFreeTypeStartForTests(1);
    for (const char *name : {"GetPathExtents", "GetCurrentPoint", "NormalizePath"})
        EXPECT_EQ(Call(name, {1}), ERR_FT2) << name;
    EXPECT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), ERR_FT2);
    GetDrawStyle()->formstyle = FORMSTYLE_ANTIALIAS;  // a curved shape's coverage
    EXPECT_EQ(Call("Circle", {40, 40, 10, 0xFFFFFF}), ERR_FT2);
    EXPECT_EQ(LitBounds(), (bounds{-1, -1, -1, -1}));
    FailFreeTypeStartForTests(0);
    EXPECT_EQ(Results("GetPathExtents", {1}), (std::vector<value>{10, 10, 20, 20}));
    ASSERT_EQ(Call("DrawPath", {1, 0, 0, 0xFFFFFF}), 0);
    EXPECT_EQ(LitBounds(), (bounds{10, 10, 19, 19}));
}

}  // namespace
}  // namespace qv

// ToString of the string library, which the print commands call through the global tostring.
#include <cstdio>
#include <functional>
#include <string>

#include "kernel/registry.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

class ToStringTest : public SystemTest {
  protected:
    // ToString of the value push leaves on the stack; the text, or "error N".
    std::string Text(const std::function<void()> &push) {
        int top = GetStackTop(vm);
        PushNativeClosure(vm, ToString, 0);
        push();
        int code = CallProtected(vm, GetStackTop(vm) - top - 1, 1, 0);
        std::string text = code ? "error " + std::to_string(code) : std::string(GetStringValue(vm, -1));
        SetStackTop(vm, 0);
        return text;
    }
    // What "%p" makes of the pointer of the value push leaves.
    std::string Pointer(const char *kind, const std::function<void()> &push) {
        push();
        char text[64];
        std::snprintf(text, sizeof text, "%s: %p", kind, GetValuePointer(vm, -1));
        SetStackTop(vm, 0);
        return text;
    }
};

TEST_F(ToStringTest, GivesEachTypeItsText) {
    EXPECT_EQ(Text([&] { PushNil(vm); }), "Nil");
    EXPECT_EQ(Text([&] { PushBoolean(vm, 1); }), "true");
    EXPECT_EQ(Text([&] { PushBoolean(vm, 0); }), "false");
    EXPECT_EQ(Text([&] { PushNumber(vm, 0.1); }), "0.1");
    EXPECT_EQ(Text([&] { PushNumber(vm, 1e15); }), "1e+15");
    EXPECT_EQ(Text([&] { PushNumber(vm, -3); }), "-3");
    EXPECT_EQ(Text([&] { PushString(vm, "as %s is"); }), "as %s is");

    // Tables, functions and userdata by identity: "%p" of the value's pointer.
    struct {
        const char *kind;
        std::function<void()> make;
    } cases[] = {
        {"Table", [&] { PushNewTable(vm); }},
        {"Function", [&] { PushNativeClosure(vm, ToString, 0); }},
        {"UserData", [&] { PushNewUserData(vm, 8); }},
        {"UserData", [&] { PushLightUserData(vm, &cases); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        c.make();
        int ref = CreateReference(vm, VM_REGISTRY_INDEX);
        auto push = [&] { GetTableIndexRaw(vm, VM_REGISTRY_INDEX, ref); };
        EXPECT_EQ(Text(push), Pointer(c.kind, push));
        ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
    }
    EXPECT_EQ(Text([] {}), "error " + std::to_string(ERR_MISSINGPARAMTR));
}

TEST_F(ToStringTest, AsksTheToStringMetamethodFirst) {
    auto withmeta = [&] {
        PushNewTable(vm);
        PushNewTable(vm);
        PushString(vm, "__tostring");
        PushNativeClosure(
            vm,
            [](vmstateinfo *v) {
                PushString(v, "custom");
                return 1;
            },
            0);
        SetTableValueRaw(vm, -3);
        SetValueMetatable(vm, -2);
    };
    EXPECT_EQ(Text(withmeta), "custom");
}

}  // namespace
}  // namespace qv

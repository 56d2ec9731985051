/*
 * Exercises the kernel's hook runs and its per-capability plugin lists. The callbacks append their
 * user data, and values where they get any, to one global string, so comparing that string shows
 * which hooks ran, in what order and with which arguments. Hooks, lists, the current applet and
 * the trace all outlive a test, so the fixture clears the trace before each test and frees or
 * resets the rest after it. The plugin tests take their plugins from a static array and print a
 * list as the indexes of its nodes' plugins.
 */
#include "kernel/hooks.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {
namespace {

// What the hooks of a test did, in order.
std::string Calls;

// Scripted answers for Poll. The record is passed as user data, so it must outlive the hook that
// points to it.
struct pollstate {
    const char *name;
    int answers[4];  // answered in turn
    // Index of the next answer, which is also the number of calls so far; it must stay below 4
    // when Poll is called.
    int asked;
};

int Poll(void *userdata) {
    auto *state = static_cast<pollstate *>(userdata);
    Calls += state->name;
    return state->answers[state->asked++];
}

// The result depends on vm alone, so one pair of hooks can show both a run that goes through and
// one that stops early.
int Pump(vmstateinfo *vm, void *userdata) {
    Calls += static_cast<const char *>(userdata);
    return vm ? 9 : 0;  // a non-null vm asks the run to stop
}

void Value(int value, void *userdata) {
    Calls += static_cast<const char *>(userdata) + std::to_string(value);
}

void Object(void *object, int value, void *userdata) {
    Calls += static_cast<const char *>(object) + std::to_string(value) + static_cast<const char *>(userdata);
}

// Callbacks of different signatures all pass through the one untyped pointer that AddHook takes,
// so the compiler no longer checks that a callback suits its hook type.
void *Fn(auto function) {
    return reinterpret_cast<void *>(function);
}

class Hooks : public ::testing::Test {
  protected:
    void SetUp() override { Calls.clear(); }
    void TearDown() override {
        FreeHooks();
        FreeCapabilityLists();
        // A test may leave an applet with an old version here, which would make later capability
        // calls fail.
        CurrentApplet = nullptr;
    }
    // Runs the type-2 hooks and returns the calls they made.
    std::string RunValueHooks(int value) {
        // Cleared before the run, so the result holds this run's calls and nothing from earlier
        // ones.
        Calls.clear();
        EXPECT_EQ(RunHooks(nullptr, HOOK_TYPE2, nullptr, value), 0);
        return Calls;
    }
};

TEST_F(Hooks, OnlyTheFiveTypesAndCallbacksAreTaken) {
    EXPECT_EQ(AddHook(5, Fn(Value), nullptr, 0), nullptr);
    EXPECT_EQ(AddHook(-1, Fn(Value), nullptr, 0), nullptr);
    EXPECT_EQ(AddHook(HOOK_TYPE2, nullptr, nullptr, 0), nullptr);
    for (int type = HOOK_POLL; type <= HOOK_DROPFILE; type++)
        EXPECT_NE(AddHook(type, Fn(Value), nullptr, 0), nullptr) << type;
}

// Hooks go from the middle, the front and finally the end of the list, and one is added once no
// type-2 hook is left, so each way of relinking is followed by a run that would show a lost
// neighbour.
TEST_F(Hooks, RemovalsKeepTheOrderOfTheOthers) {
    hookinfo *a = AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("a"), 0);
    hookinfo *b = AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("b"), 0);
    hookinfo *c = AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("c"), 0);
    AddHook(HOOK_TEXTMODE, Fn(Value), const_cast<char *>("t"), 0);  // another type is not run
    EXPECT_EQ(RunValueHooks(1), "a1b1c1");
    RemoveHook(b);
    EXPECT_EQ(RunValueHooks(2), "a2c2");
    hookinfo stranger{};
    RemoveHook(&stranger);  // not in the list: ignored, and never read
    RemoveHook(nullptr);
    SetHookDisabled(&stranger, 1);
    RemoveHook(a);
    EXPECT_EQ(RunValueHooks(3), "c3");
    RemoveHook(c);
    EXPECT_EQ(RunValueHooks(4), "");
    EXPECT_NE(AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("d"), 0), nullptr);
    EXPECT_EQ(RunValueHooks(5), "d5");
}

TEST_F(Hooks, DisabledHooksAreSkipped) {
    hookinfo *a = AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("a"), 0);
    AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("b"), 0);
    // Disabling keeps the hook in its place: once enabled again, a runs before b as it did at
    // first.
    SetHookDisabled(a, 1);
    EXPECT_EQ(RunValueHooks(1), "b1");
    SetHookDisabled(a, 0);
    EXPECT_EQ(RunValueHooks(2), "a2b2");
}

TEST_F(Hooks, ResultsEndRunsByType) {
    // Type 0: asked again while it answers 0; -1 ends the whole run with 0, another answer with itself.
    pollstate p = {"p", {0, 0, -1, 0}, 0}, q = {"q", {0, 0, 0, 0}, 0};
    AddHook(HOOK_POLL, Fn(Poll), &p, 0);
    AddHook(HOOK_POLL, Fn(Poll), &q, 0);
    // p answers 0, 0 and then -1, which gives three calls and ends the run before q is asked at
    // all.
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(Calls, "ppp");
    FreeHooks();
    Calls.clear();
    // Assigning the whole record also sets asked back to 0, so the answers start again from the
    // first.
    p = {"p", {0, 4, 0, 0}, 0};
    AddHook(HOOK_POLL, Fn(Poll), &p, 0);
    AddHook(HOOK_POLL, Fn(Poll), &q, 0);
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 4);
    EXPECT_EQ(Calls, "pp");

    // Type 1: a non-zero result stops the run.
    Calls.clear();
    AddHook(HOOK_EVENTPUMP, Fn(Pump), const_cast<char *>("x"), 0);
    AddHook(HOOK_EVENTPUMP, Fn(Pump), const_cast<char *>("y"), 0);
    // With a null vm both hooks answer 0, so the run reaches y.
    EXPECT_EQ(RunHooks(nullptr, HOOK_EVENTPUMP, nullptr, 0), 0);
    EXPECT_EQ(Calls, "xy");
    Calls.clear();
    // Pump just tests the pointer for null, so any non-null address can stand for a vm here.
    auto *somevm = reinterpret_cast<vmstateinfo *>(&q);
    // x answers 9, which becomes the result of the run, and y is not called.
    EXPECT_EQ(RunHooks(somevm, HOOK_EVENTPUMP, nullptr, 0), 9);
    EXPECT_EQ(Calls, "x");

    // Type 4: object, value and user data.
    Calls.clear();
    AddHook(HOOK_DROPFILE, Fn(Object), const_cast<char *>("!"), 0);
    EXPECT_EQ(RunHooks(nullptr, HOOK_DROPFILE, const_cast<char *>("window"), 1), 0);
    EXPECT_EQ(Calls, "window1!");
}

TEST_F(Hooks, ForeignHooksAreNeverCalledAndNeverLoop) {
    // These answers would have the hook asked again and again if a foreign hook were run like the
    // others.
    pollstate p = {"p", {0, 0, 0, 0}, 0};
    AddHook(HOOK_POLL, Fn(Poll), &p, 1);
    AddHook(HOOK_EVENTPUMP, Fn(Pump), const_cast<char *>("x"), 1);
    AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("v"), 1);
    for (int type = HOOK_POLL; type <= HOOK_DROPFILE; type++)
        EXPECT_EQ(RunHooks(nullptr, type, nullptr, 0), 0);
    EXPECT_EQ(Calls, "");
}

// Hooks that remove hooks while the hooks run.
hookinfo *Victim;
// Records its own call before removing, so the trace shows the remover even though the list
// changes under the run.
void RemoveVictim(int value, void *userdata) {
    Value(value, userdata);
    RemoveHook(Victim);
}

int RemoveItselfOnce(void *userdata) {
    auto **self = static_cast<hookinfo **>(userdata);
    Calls += "r";
    RemoveHook(*self);
    return 0;  // would be asked again, but it is gone
}

TEST_F(Hooks, HooksMayRemoveHooksWhileRunning) {
    AddHook(HOOK_TYPE2, Fn(RemoveVictim), const_cast<char *>("a"), 0);
    Victim = AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("b"), 0);
    AddHook(HOOK_TYPE2, Fn(Value), const_cast<char *>("c"), 0);
    EXPECT_EQ(RunValueHooks(1), "a1c1");  // b was removed before its turn
    // The removed hook is gone, so the second run passes null to RemoveHook, which ignores it.
    Victim = nullptr;
    EXPECT_EQ(RunValueHooks(2), "a2c2");

    hookinfo *self = nullptr;
    // The user data is the address of self, because the hook's own pointer is not known until
    // AddHook returns.
    self = AddHook(HOOK_POLL, Fn(RemoveItselfOnce), &self, 0);
    Calls.clear();
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(Calls, "r");
    Calls.clear();
    EXPECT_EQ(RunHooks(nullptr, HOOK_POLL, nullptr, 0), 0);
    EXPECT_EQ(Calls, "");
}

plugininfo *Plugin(int n) {
    static plugininfo records[4];
    return &records[n];
}

// Gives the plugin indexes in list order, with a plugin that has two nodes appearing twice. The
// capability must have a list, since the head pointer is dereferenced unchecked.
std::string ListOf(uint32_t capability) {
    std::string out;
    for (loaderentryinfo *node = *GetLoaderList(capability); node; node = node->next)
        for (int n = 0; n < 4; n++)
            if (node->plugin == Plugin(n)) out += std::to_string(n);
    return out;
}

TEST_F(Hooks, CapabilityListsKeepPluginsInOrder) {
    EXPECT_EQ(GetLoaderList(2), nullptr);
    EXPECT_EQ(GetLoaderList(PLUGINCAPS_IMAGE | PLUGINCAPS_ANIM), nullptr);
    EXPECT_EQ(AddPluginToCapability(Plugin(0), 2), ERR_WRONGUSAGE);
    EXPECT_EQ(AddPluginToCapability(Plugin(1), PLUGINCAPS_IMAGE), 0);
    EXPECT_EQ(AddPluginToCapability(Plugin(2), PLUGINCAPS_IMAGE), 0);
    // Plugin 1 is added a second time and gets a second node, which is why the list reads 1213 and
    // not 123.
    EXPECT_EQ(AddPluginToCapability(Plugin(1), PLUGINCAPS_IMAGE), 0);
    EXPECT_EQ(AppendPluginNode(GetLoaderList(PLUGINCAPS_IMAGE), Plugin(3)), 0);
    EXPECT_EQ(AddPluginToCapability(Plugin(1), PLUGINCAPS_NETWORKADAPTER), 0);
    EXPECT_EQ(ListOf(PLUGINCAPS_IMAGE), "1213");
    RemovePluginFromCapability(Plugin(1), PLUGINCAPS_IMAGE);  // every node of it
    EXPECT_EQ(ListOf(PLUGINCAPS_IMAGE), "23");
    EXPECT_EQ(ListOf(PLUGINCAPS_NETWORKADAPTER), "1");
    RemovePluginFromCapability(Plugin(1), 2);  // no list: ignored

    EXPECT_EQ(SetPluginCapabilityFlags(Plugin(2), PLUGINCAPS_FILEADAPTER, 3), 0);
    // The later value replaces the earlier one: 3 followed by 1 reads back as 1, not as the two
    // combined.
    EXPECT_EQ(SetPluginCapabilityFlags(Plugin(2), PLUGINCAPS_FILEADAPTER, 1), 0);
    // Capability 2 has no flag word; setting it still returns 0, and reading it back gives 0.
    EXPECT_EQ(SetPluginCapabilityFlags(Plugin(2), 2, 7), 0);
    EXPECT_EQ(GetPluginCapabilityFlags(Plugin(2), PLUGINCAPS_FILEADAPTER), 1u);
    EXPECT_EQ(GetPluginCapabilityFlags(Plugin(2), PLUGINCAPS_DIRADAPTER), 0u);
    EXPECT_EQ(GetPluginCapabilityFlags(Plugin(2), 2), 0u);
    // The words are the record's: the file adapter's is the first, the vector engine's its extension word.
    EXPECT_EQ(Plugin(2)->capabilityflags[0], 1u);
    SetPluginCapabilityFlags(Plugin(2), PLUGINCAPS_VECTOR, 5);
    EXPECT_EQ(Plugin(2)->extensions[5], 5u);
    EXPECT_EQ(WaitsForActivation(Plugin(2), PLUGINCAPS_FILEADAPTER), 1);
    Plugin(2)->activated = 1;
    EXPECT_EQ(WaitsForActivation(Plugin(2), PLUGINCAPS_FILEADAPTER), 0);
    *Plugin(2) = plugininfo{};

    FreeCapabilityLists();
    // The head still exists after the lists are freed, so ListOf can walk it and finds no node.
    EXPECT_EQ(ListOf(PLUGINCAPS_IMAGE), "");
}

TEST_F(Hooks, OldAppletsCannotAddCapabilities) {
    static appletinfo applet;
    applet.headerloaded = 1;
    applet.vermajor = 5;
    applet.verminor = 9;
    CurrentApplet = &applet;
    SetErrorString("");
    // Version 5.9 is refused and the error string names the version needed; the list stays empty,
    // so the check comes before the plugin is added.
    EXPECT_EQ(AddPluginToCapability(Plugin(0), PLUGINCAPS_SOUND), ERR_OLDAPPLET);
    EXPECT_STREQ(GetErrorString(), "6.0");
    EXPECT_EQ(ListOf(PLUGINCAPS_SOUND), "");
    // The same applet record raised to exactly 6.0 is accepted, which fixes the lower bound as
    // inclusive.
    applet.vermajor = 6;
    applet.verminor = 0;
    EXPECT_EQ(AddPluginToCapability(Plugin(0), PLUGINCAPS_SOUND), 0);
    EXPECT_EQ(ListOf(PLUGINCAPS_SOUND), "0");
}

}  // namespace
}  // namespace qv

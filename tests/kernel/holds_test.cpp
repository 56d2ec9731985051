// Holds that a command keeps on its objects while script code runs inside it.
#include "kernel/holds.h"

#include "kernel/errorcodes.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

int Record = 0, Other = 0;
// What the "free" command saw, as script code run inside the holding command calls it.
int FreeRefused = -1, IdRefused = -1;
bool RaiseInside = false;

// A command that frees Record: refused while another command holds it.
int FreeCommand(vmstateinfo *vm) {
    FreeRefused = IsObjectHeld(vm, &Record);
    IdRefused = IsObjectIdHeld(vm, 5, {1, nullptr});
    EXPECT_FALSE(IsObjectHeld(vm, &Other));
    EXPECT_FALSE(IsObjectIdHeld(vm, 5, {2, nullptr}));
    EXPECT_FALSE(IsObjectIdHeld(vm, 6, {1, nullptr}));
    if (RaiseInside) RaiseErrorAlways(vm, CheckObjectHeld(vm, &Record));
    return 0;
}

// Script code a command runs: a function that calls the free command.
int ScriptCode(vmstateinfo *vm) {
    PushNativeClosure(vm, FreeCommand, 0);
    CallFunction(vm, 0, 0);
    return 0;
}

using ObjectHolds = CommandTest;

TEST_F(ObjectHolds, RefuseDeeperCommandsOnlyWhileHeld) {
    struct row {
        bool raise;
        int code;
    } rows[] = {{false, 0}, {true, ERR_LOCKEDOBJ}};
    for (const row &r : rows) {
        RaiseInside = r.raise;
        FreeRefused = IdRefused = -1;
        int code = InCommand([&] {
            ObjectHold hold(vm, &Record);
            ObjectHold idhold(vm, 5, {1, nullptr});
            // The holding command itself is never refused.
            EXPECT_FALSE(IsObjectHeld(vm, &Record));
            EXPECT_FALSE(IsObjectIdHeld(vm, 5, {1, nullptr}));
            PushNativeClosure(vm, ScriptCode, 0);
            CallFunction(vm, 0, 0);
        });
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(FreeRefused, 1);
        EXPECT_EQ(IdRefused, 1);
        // An error that unwound the command released its holds as a return does.
        EXPECT_EQ(CountObjectHolds(), 0);
        InCommand([&] {
            PushNativeClosure(vm, ScriptCode, 0);
            CallFunction(vm, 0, 0);
        });
        EXPECT_EQ(FreeRefused, 0);
        EXPECT_EQ(IdRefused, 0);
    }
    RaiseInside = false;
}

TEST_F(ObjectHolds, ResetMovesTheHold) {
    InCommand([&] {
        ObjectHold hold(vm, &Other);
        hold.Reset(&Record);
        PushNativeClosure(vm, ScriptCode, 0);
        CallFunction(vm, 0, 0);
    });
    EXPECT_EQ(FreeRefused, 1);
    EXPECT_EQ(IdRefused, 0);
}

}  // namespace
}  // namespace qv

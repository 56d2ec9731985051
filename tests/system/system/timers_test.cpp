// Stopwatches as objects: numbered and automatic ids, pause and reset, lookups that fail, and the object
// data that lives and dies with them.
#include "system/system/timers.h"

#include <ctime>

#include "kernel/args.h"
#include "kernel/objects.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

using TimersTest = SystemTest;

// Pushes the numbers in order and returns how many there were, which is the argument count a push
// function has to give CallCommand. The result can be ignored when the numbers are only part of a
// longer argument list.
int PushNumbers(vmstateinfo *vm, std::initializer_list<double> numbers) {
    for (double n : numbers)
        PushNumber(vm, n);
    return static_cast<int>(numbers.size());
}

TEST_F(TimersTest, NumberedTimersAreReusedAndUnknownOnesNamed) {
    ASSERT_EQ(CallCommand(
                  "starttimer", [&] { return PushNumbers(vm, {5}); }, 0),
              0);
    // Starting timer 5 again succeeds but leaves one object: the number is reused, not added a
    // second time.
    ASSERT_EQ(CallCommand(
                  "starttimer", [&] { return PushNumbers(vm, {5}); }, 0),
              0);
    EXPECT_EQ(CountObjectsOfType(TIMER_OBJECT), 1);
    ASSERT_EQ(CallCommand(
                  "resettimer",
                  [&] {
                      // Resets the clock to 1500 instead of 0. It runs on until the pause below,
                      // so the first reading is 1500 or a little more and only a lower bound can
                      // be tested.
                      return PushNumbers(vm, {5, 1500});
                  },
                  0),
              0);
    ASSERT_EQ(CallCommand(
                  "pausetimer", [&] { return PushNumbers(vm, {5}); }, 0),
              0);
    ASSERT_EQ(CallCommand(
                  "gettimer", [&] { return PushNumbers(vm, {5}); }, 1),
              0);
    double first = GetNumberValue(vm, 1);
    EXPECT_GE(first, 1500);
    // Pausing twice is no error and does not toggle: the second reading has to equal the first
    // exactly.
    ASSERT_EQ(CallCommand(
                  "pausetimer", [&] { return PushNumbers(vm, {5}); }, 0),
              0);
    ASSERT_EQ(CallCommand(
                  "gettimer", [&] { return PushNumbers(vm, {5}); }, 1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), first);  // paused: the clock stands still
    EXPECT_EQ(CallCommand(
                  "waittimer",
                  [&] {
                      // The timer is still paused and would not get to 100000, so waittimer
                      // refuses with a usage error rather than wait.
                      return PushNumbers(vm, {5, 100000});
                  },
                  0),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CallCommand(
                  "gettimer", [&] { return PushNumbers(vm, {7}); }, 1),
              ERR_FINDTIMER);
    // The text must name the timer that was not found, here 7.
    char text[256];
    GetErrorText(ERR_FINDTIMER, text, sizeof text);
    EXPECT_NE(std::string(text).find('7'), std::string::npos) << text;
    ASSERT_EQ(CallCommand(
                  "stoptimer", [&] { return PushNumbers(vm, {5}); }, 0),
              0);
    EXPECT_EQ(CountObjectsOfType(TIMER_OBJECT), 0);
}

TEST_F(TimersTest, WaitWithNothingToWaitForReturnsAtOnceAndTimestampsCount) {
    for (double time : {0.0, -5.0})
        EXPECT_EQ(CallCommand(
                      "wait", [&] { return PushNumbers(vm, {time}); }, 0),
                  0);
    ASSERT_EQ(CallCommand("gettimestamp", nullptr, 1), 0);
    EXPECT_GE(GetNumberValue(vm, 1), 0);
    ASSERT_EQ(CallCommand(
                  "gettimestamp", [&] { return PushNumbers(vm, {1}); }, 1),
              0);
    // With the argument 1 the result counts seconds as std::time does. The tolerance of 5 leaves
    // room for the time between the two readings.
    EXPECT_NEAR(GetNumberValue(vm, 1), static_cast<double>(std::time(nullptr)), 5);
}

TEST_F(TimersTest, ObjectDataAttachesToTimersAndGoesWithThem) {
    ASSERT_EQ(CallCommand(
                  "starttimer",
                  [&] {
                      PushNil(vm);
                      return 1;
                  },
                  1),
              0);
    ASSERT_EQ(GetValueType(vm, 1), VT_LIGHTUSERDATA);
    // A nil id makes the command choose one and return it as a light userdata. The pointer is kept
    // here because later calls put their own results at index 1.
    void *handle = GetUserData(vm, 1);
    ASSERT_EQ(CallCommand(
                  "getobjecttype",
                  [&] {
                      PushLightUserData(vm, handle);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), TIMER_OBJECT);
    ASSERT_EQ(CallCommand(
                  "starttimer", [&] { return PushNumbers(vm, {2}); }, 0),
              0);
    // A negative id stands for the timer with the automatic id, which is passed by its handle;
    // others are passed as numbers. The four arguments are type, id, key and value.
    auto set = [&](double id, const char *key, const char *value) {
        return CallCommand(
            "setobjectdata",
            [&] {
                PushNumber(vm, TIMER_OBJECT);
                if (id < 0)
                    PushLightUserData(vm, handle);
                else
                    PushNumber(vm, id);
                PushString(vm, key);
                PushString(vm, value);
                return 4;
            },
            0);
    };
    auto get = [&](double id, const char *key) {
        return CallCommand(
            "getobjectdata",
            [&] {
                PushNumber(vm, TIMER_OBJECT);
                if (id < 0)
                    PushLightUserData(vm, handle);
                else
                    PushNumber(vm, id);
                PushString(vm, key);
                return 3;
            },
            1);
    };
    ASSERT_EQ(set(-1, "Score", "high"), 0);
    ASSERT_EQ(set(-1, "level", "3"), 0);
    ASSERT_EQ(set(2, "level", "9"), 0);
    ASSERT_EQ(get(-1, "score"), 0);
    // Stored as Score and read as score, so the key is found whatever its case.
    EXPECT_EQ(StringAt(1), "high");
    EXPECT_EQ(set(-1, "", "x"), ERR_WRONGUSAGE);
    // Two failures to tell apart: timer 2 exists but has no score, while timer 3 was never
    // started.
    EXPECT_EQ(get(2, "score"), ERR_FINDOBJECTDATA);
    EXPECT_EQ(get(3, "score"), ERR_FINDARRAY);
    // Copy without overwriting keeps the target's level and adds the score.
    ASSERT_EQ(CallCommand(
                  "copyobjectdata",
                  [&] {
                      PushNumber(vm, TIMER_OBJECT);
                      PushLightUserData(vm, handle);
                      // Target type, target id and the overwrite flag follow the source's type and
                      // id. With 0 the target's level 9 must survive the source's 3, and the
                      // missing score comes across.
                      PushNumbers(vm, {TIMER_OBJECT, 2, 0});
                      return 5;
                  },
                  0),
              0);
    ASSERT_EQ(get(2, "level"), 0);
    EXPECT_EQ(StringAt(1), "9");
    ASSERT_EQ(get(2, "SCORE"), 0);
    EXPECT_EQ(StringAt(1), "high");
    // Restarting a numbered timer discards its data.
    ASSERT_EQ(CallCommand(
                  "starttimer", [&] { return PushNumbers(vm, {2}); }, 0),
              0);
    EXPECT_EQ(get(2, "level"), ERR_FINDOBJECTDATA);
    // The restart left timer 2 without data, and clearing it is still no error.
    ASSERT_EQ(CallCommand(
                  "clearobjectdata",
                  [&] {
                      return PushNumbers(vm, {TIMER_OBJECT, 2});
                  },
                  0),
              0);
    ASSERT_EQ(CallCommand(
                  "getobjects", [&] { return PushNumbers(vm, {TIMER_OBJECT}); }, 2),
              0);
    // The second result is the number of objects: timer 2 and the one with the automatic id. Type
    // 54, asked for next, has no objects and gives 0 without an error.
    EXPECT_EQ(GetNumberValue(vm, 2), 2);
    ASSERT_EQ(CallCommand(
                  "getobjects", [&] { return PushNumbers(vm, {54}); }, 2),
              0);
    EXPECT_EQ(GetNumberValue(vm, 2), 0);
    EXPECT_EQ(CallCommand(
                  "haveobjectdata",
                  [&] {
                      PushNumbers(vm, {22, 1});
                      PushString(vm, "a");
                      return 3;
                  },
                  1),
              ERR_NOLAYERS);
    // The shut-down (TearDown) frees both timers with the data still attached: ASan sees any leak.
}

}  // namespace
}  // namespace qv

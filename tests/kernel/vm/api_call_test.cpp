// Calls, protected calls, chunk loading and the collector's settings through the stack interface.
#include <string>

#include "kernel/errorcodes.h"
#include "tests/kernel/vm/api_test.h"
#include "tests/support/loadasm.h"

namespace qv::apitest {
namespace {

// Returns its arguments.
int Echo(vmstateinfo *vm) {
    return GetStackTop(vm);
}

// Fails by returning a code where a result count is expected, without raising: CallFunction hands
// the code on to its caller, while CallProtected treats it as a failed call.
int FailsWithUsage(vmstateinfo *) {
    return ERR_WRONGUSAGE;
}

// Grows its frame well past the stack's first size, then raises.
int FillsAndRaises(vmstateinfo *vm) {
    // Without this request the pushes would run out of the frame's first room and raise ERR_STACK,
    // hiding the code the tests look for.
    CheckStackSpace(vm, 1000);
    for (int i = 0; i < 1000; i++)
        PushNumber(vm, i);
    RaiseError(vm, ERR_WRONGUSAGE);
    return 0;
}

// Calls itself through CallFunction, 10 levels deep, then raises.
int NestsAndRaises(vmstateinfo *vm) {
    double depth = GetNumberValue(vm, 1);
    // A chain started with 0 passes on 1, 2 and so on; the activation that reads 10 raises with
    // ten CallFunction calls open. FillsAndRaises runs here as a plain C++ call, in this same
    // frame, and does not come back.
    if (depth >= 10) FillsAndRaises(vm);
    PushNativeClosure(vm, NestsAndRaises, 0);
    PushNumber(vm, depth + 1);
    CallFunction(vm, 1, 0);
    return 0;
}

// The state a failed protected call must give back.
struct callstate {
    int top;
    // Positions are kept as offsets from the start of their arrays, since growing the stack can
    // move it and then equal positions would differ as pointers.
    ptrdiff_t frame;
    ptrdiff_t base;
    int nativecalls;
};

callstate StateOf(vmstateinfo *vm) {
    return {GetStackTop(vm), vm->frame - vm->frames, vm->base - vm->stack, vm->nativecalls};
}

bool operator==(const callstate &a, const callstate &b) {
    return a.top == b.top && a.frame == b.frame && a.base == b.base && a.nativecalls == b.nativecalls;
}

TEST_F(ApiTest, CallFunctionResults) {
    EXPECT_EQ(InCommand([&] {
                  // Echo yields 1 2 3 whatever is asked: -1 keeps all three, 0 drops them, 2 keeps
                  // 1 2, and 5 pads to 1 2 3 nil nil.
                  const struct { int nresults, expected; } cases[] = {{-1, 3}, {0, 0}, {2, 2}, {5, 5}};
                  for (const auto &c : cases) {
                      SCOPED_TRACE(c.nresults);
                      // This value lies under the function, so the results must begin at index 2;
                      // a call that took away too much or too little shows in the height 1 +
                      // expected.
                      PushString(vm, "below");
                      PushNativeClosure(vm, Echo, 0);
                      for (int i = 1; i <= 3; i++)
                          PushNumber(vm, i);
                      EXPECT_EQ(CallFunction(vm, 3, c.nresults), 0);
                      ASSERT_EQ(GetStackTop(vm), 1 + c.expected);
                      for (int i = 1; i <= c.expected; i++) {
                          if (i <= 3) {
                              EXPECT_EQ(GetNumberValue(vm, 1 + i), i);
                          } else {
                              EXPECT_EQ(GetValueType(vm, 1 + i), VT_NIL);
                          }
                      }
                      SetStackTop(vm, 0);
                  }
                  // A returned error code comes back, not raised.
                  PushNativeClosure(vm, FailsWithUsage, 0);
                  EXPECT_EQ(CallFunction(vm, 0, 0), ERR_WRONGUSAGE);
                  EXPECT_EQ(GetStackTop(vm), 0);
                  // All results may run past the room the frame had; the frame grows to hold them.
                  PushNativeClosure(vm, Echo, 0);
                  ASSERT_EQ(CheckStackSpace(vm, 60), 1);
                  for (int i = 0; i < 60; i++)
                      PushNumber(vm, i);
                  EXPECT_EQ(CallFunction(vm, 60, -1), 0);
                  EXPECT_EQ(GetStackTop(vm), 60);
                  // The height is already 60, so nothing moves; the call passes only if the
                  // frame's room really covers 60 values, as SetStackTop raises beyond it.
                  SetStackTop(vm, 60);
                  EXPECT_EQ(Raised([&] { CallFunction(vm, 60, 0); }), ERR_STACK);  // no function below
                  EXPECT_EQ(Raised([&] { CallFunction(vm, -1, 0); }), ERR_STACK);
                  EXPECT_EQ(Raised([&] { CallFunction(vm, 0, -2); }), ERR_STACK);
                  // More results than the frame has room for.
                  EXPECT_EQ(Raised([&] { CallFunction(vm, 0, NATIVE_MINSTACK + 60); }), ERR_STACK);
              }),
              0);
}

// A raised error passes through CallFunction to the enclosing protected call.
TEST_F(ApiTest, CallFunctionLetsErrorsThrough) {
    EXPECT_EQ(InCommand([&] {
                  PushNativeClosure(vm, FillsAndRaises, 0);
                  CallFunction(vm, 0, 0);
                  ADD_FAILURE() << "the error did not unwind";
              }),
              ERR_WRONGUSAGE);
    // The callee left 1000 values and its own frame behind when it raised; none of it, nor the
    // count of open native calls, may survive in the base frame.
    EXPECT_EQ(GetStackTop(vm), 0);
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->nativecalls, 0);
}

TEST_F(ApiTest, FailedProtectedCallRestoresTopAndFrame) {
    const struct {
        const char *name;
        commandfunc function;
        int code;
    } cases[] = {
        {"raised in the callee", FillsAndRaises, ERR_WRONGUSAGE},
        {"raised ten calls deeper", NestsAndRaises, ERR_WRONGUSAGE},
        {"returned by the callee", FailsWithUsage, ERR_WRONGUSAGE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InCommand([&] {
                      PushString(vm, "kept");
                      PushNumber(vm, 2);
                      // Taken before the function and its arguments are pushed, because a failed
                      // call must remove those as well.
                      callstate before = StateOf(vm);
                      PushNativeClosure(vm, c.function, 0);
                      // NestsAndRaises reads the first 0 as its starting depth; the other two
                      // callees do not look at their arguments.
                      PushNumber(vm, 0);
                      PushNumber(vm, 0);
                      EXPECT_EQ(CallProtected(vm, 2, -1, 0), c.code);
                      EXPECT_TRUE(StateOf(vm) == before);
                      EXPECT_STREQ(GetStringValue(vm, 1), "kept");
                      EXPECT_EQ(GetNumberValue(vm, 2), 2);
                      // The frame works as before.
                      PushNativeClosure(vm, Echo, 0);
                      PushNumber(vm, 9);
                      EXPECT_EQ(CallProtected(vm, 1, -1, 1), 0);
                      EXPECT_EQ(GetNumberValue(vm, -1), 9);
                      EXPECT_EQ(GetStackTop(vm), 3);
                  }),
                  0);
    }
    // The error function is kept as a stack offset: a pseudo-index cannot be one.
    EXPECT_EQ(InCommand([&] {
                  PushNativeClosure(vm, Echo, 0);
                  // The bad index raises out of CallProtected itself instead of coming back as its
                  // result, so InCommand reports it.
                  CallProtected(vm, 0, 0, VM_GLOBALS_INDEX);
              }),
              ERR_STACK);
}

// A script function that fails in the interpreter, called protected from a command.
TEST_F(ApiTest, FailedProtectedScriptCall) {
    std::string message;
    ASSERT_EQ(LoadAsm(vm, "NEWTABLE 0 0 0\nADD 0 0 0\nRETURN 0 1 0\n", &message), 0) << message;
    EXPECT_EQ(InCommand(
                  [&] {
                      callstate before = StateOf(vm);
                      // LoadAsm left the function in the base frame and InCommand took it as
                      // upvalue 1; adding a table to itself is what fails in it.
                      PushStackValue(vm, VM_UPVALUE_INDEX(1));
                      EXPECT_EQ(CallProtected(vm, 0, 1, 0), ERR_WRONGOP);
                      EXPECT_TRUE(StateOf(vm) == before);
                  },
                  1),
              0);
}

struct chunkpieces {
    std::string bytes;
    size_t at, blocksize;
};

// Hands out the next block and its size, and size 0 once at has reached the end. The loader passes
// a null state, so a reader cannot use the stack interface.
const char *ReadPieces(vmstateinfo *vm, void *data, size_t *size) {
    EXPECT_EQ(vm, nullptr);
    auto *p = static_cast<chunkpieces *>(data);
    *size = std::min(p->blocksize, p->bytes.size() - p->at);
    const char *block = p->bytes.data() + p->at;
    p->at += *size;
    return block;
}

TEST_F(ApiTest, LoadChunk) {
    std::string chunk, message;
    ASSERT_EQ(AssembleChunk("LOADCONST 0 #1\nRETURN 0 1 0\n", chunk, &message), 0) << message;
    // One byte per block splits every longer field across reads. The cut chunk lacks just its last
    // byte, and the empty one ends before its signature, which counts as an early end, not as a
    // bad signature.
    const struct {
        std::string bytes;
        size_t blocksize;
        const char *name;
        int code;
    } cases[] = {
        {chunk, chunk.size(), "=main", 0},
        {chunk, 1, nullptr, 0},
        {"not a chunk", 4, "=text", ERR_BADSIGNATURE},
        {chunk.substr(0, chunk.size() - 1), 7, "=cut", ERR_UNEXPECTEDEOF},
        {"", 1, "=empty", ERR_UNEXPECTEDEOF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "no name");
        EXPECT_EQ(InCommand([&] {
                      PushNumber(vm, 1);
                      chunkpieces pieces = {c.bytes, 0, c.blocksize};
                      EXPECT_EQ(LoadChunk(vm, ReadPieces, &pieces, c.name), c.code);
                      ASSERT_EQ(GetStackTop(vm), c.code == 0 ? 2 : 1);
                      if (c.code == 0) {
                          EXPECT_EQ(GetValueType(vm, 2), VT_FUNCTION);
                          EXPECT_EQ(IsNativeFunction(vm, 2), 0);
                      }
                  }),
                  0);
    }
    // A missing reader is a broken precondition and raises, unlike bad chunk data, whose code is
    // returned.
    EXPECT_EQ(Raised([&] { LoadChunk(vm, nullptr, nullptr, "=none"); }), ERR_STACK);
}

TEST_F(ApiTest, CollectorSettings) {
    EXPECT_EQ(GetCollectorUsage(vm), static_cast<int>(g->allocated / 1024));
    EXPECT_EQ(GetCollectorThreshold(vm), static_cast<int>(g->threshold / 1024));
    SetCollectorThreshold(vm, -1);
    EXPECT_EQ(GetCollectorThreshold(vm), -1);
    EXPECT_EQ(InCommand([&] {
                  PushNewUserData(vm, 200 * 1024);
                  // Dropping the only reference makes the block garbage, but it stays counted
                  // until a collection.
                  SetStackTop(vm, 0);
                  int used = GetCollectorUsage(vm);
                  EXPECT_GE(used, 200);
                  // A threshold the usage has reached collects at once.
                  SetCollectorThreshold(vm, used);
                  // The block is exactly 200 units of 1024 bytes, so rounding down cannot hide its
                  // release: the usage falls by at least 200.
                  EXPECT_LE(GetCollectorUsage(vm), used - 200);
                  EXPECT_GT(GetCollectorThreshold(vm), 0);
              }),
              0);
    SetCollectorThreshold(vm, 1 << 20);
    EXPECT_EQ(GetCollectorThreshold(vm), 1 << 20);
    // 2^20 units times 1024 is 2^30 bytes.
    EXPECT_EQ(g->threshold, uint64_t(1) << 30);
}

}  // namespace
}  // namespace qv::apitest

// Fixture of the interpreter tests: assembler text loaded through the chunk loader and run protected, with
// commands registered as globals.
#pragma once
#include <string>
#include <string_view>

#include "kernel/vm/calls.h"
#include "kernel/vm/execute.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {

class ExecTest : public VmTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Loads text and calls its main function protected with the numbers args, keeping every result.
    // Returns 0 or the error code that ended the run; the results stay on the stack until the next Run.
    int Run(std::string_view text, std::initializer_list<double> args = {});
    // Run in two steps: Load leaves the main function on the stack (its prototype can be changed before
    // it runs, as code the verifier would reject), Call runs it.
    int Load(std::string_view text);
    protoinfo *LoadedProto();
    int Call(std::initializer_list<double> args = {});
    int ResultCount() const { return resultcount; }
    const vmvalueinfo &Result(int n) { return RestoreStack(vm, firstresult)[n]; }
    double Number(int n);
    std::string Text(int n);
    // globals[name] := a native closure of f.
    void SetGlobalCommand(const char *name, commandfunc f);
    // globals[name] as a number (NaN when absent or not a number).
    double GlobalNumber(const char *name);

  private:
    ptrdiff_t firstresult = 0;
    int resultcount = 0;
};

}  // namespace qv

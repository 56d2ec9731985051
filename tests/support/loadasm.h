// Bytecode for tests: assembler text (tools/qvasm/README.md) assembled, written as a chunk and loaded
// through the VM's chunk loader, exactly as an applet's bytecode is. Link target qv_test_support.
//
//     std::string message;
//     ASSERT_EQ(LoadAsm(vm, "LOADCONST 0 #1\nRETURN 0 2 0\n", &message), 0) << message;
//     // the main function is now on top of vm's stack: call it through the stack interface
//
// Error codes: ERR_SYNTAXERROR when the text does not assemble, else the loader's (ERR_UNEXPECTEDEOF ...
// ERR_UNKNUMFMT, ERR_MEM). On failure nothing is pushed.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "kernel/vm/vm.h"

namespace qv {

// Assembles text into the bytes of a chunk file. 0, or ERR_SYNTAXERROR with *message (when given) set to
// "line N: what is wrong".
int AssembleChunk(std::string_view text, std::string &chunk, std::string *message = nullptr);

// Loads chunk bytes and pushes the main function. blocksize 0 hands the loader the whole chunk as one block
// of known size; n > 0 feeds it n bytes per reader call without telling it how many follow. 0, or the
// loader's error code (nothing pushed). name is the chunk name given to the loader.
int LoadChunkBytes(vmstateinfo *vm, std::string_view chunk, const char *name = "=test", size_t blocksize = 0);

// AssembleChunk, then LoadChunkBytes: on 0 the main function is on top of vm's stack. On failure *message
// (when given) holds the assembler's message or names the loader's error code.
int LoadAsm(vmstateinfo *vm, std::string_view text, std::string *message = nullptr,
            const char *name = "=test");

}  // namespace qv

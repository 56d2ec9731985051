// The peers of the VM benchmark: Debian's Lua 5.4 and LuaJIT with its compiler switched off, each running
// one chunk of Lua source in-process. Both libraries export the same function names, so each is opened
// privately at run time and called through its own table of entry points.
#pragma once
#include <string>

namespace qv {

enum class luapeerkind { LUA54, LUAJIT_INTERPRETER };

struct luapeer;

// A state with the standard libraries and source compiled as its main function; NULL with *error set when
// the library cannot be opened or the source does not compile.
luapeer *OpenLuaPeer(luapeerkind kind, const char *source, std::string *error);
// Runs the main function once: 0 and its first result as a number, or -1 with *error set.
int RunLuaPeer(luapeer *peer, double *result, std::string *error);
void CloseLuaPeer(luapeer *peer);
// Installs a line hook (called on every new line and every backward jump) that reads the monotonic clock.
void SetLuaPeerLineHook(luapeer *peer);

}  // namespace qv

// The start routine: the whole life of the player process, from the command line to the shutdown. This
// header also holds the module table through which the script libraries are started and freed, and the
// switch to ISO-8859-1. The values of the whole run are in kernel/playerrun.h.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// Runs the player: reads the options, finds and loads the applet, starts the libraries, runs the main chunk
// and shuts down. Returns the process exit status: the code End stored, 0 after a normal end, 1 after an
// error report or when memory ran out before anything could start. Never exits the process itself.
int RunPlayer(int argc, char **argv);

// ---- Module table ----
// One script library as the start routine and the shutdown see it. Every entry may be NULL while the
// library is not built. init runs with the global table pushed and returns 0 or an error code; free
// releases the library's objects at shutdown; stop (sound only) stops output before everything is freed.
// The tag callbacks answer the runtime settings tags the library owns.
using moduleinitfunc = int (*)(vmstateinfo *vm);
using modulefreefunc = void (*)(vmstateinfo *vm);
struct moduleinfo {
    const char *name;
    moduleinitfunc init;
    modulefreefunc free;
    modulefreefunc stop;
    int (*tagsetter)(vmstateinfo *vm, int tag, int value);
    int (*taggetter)(vmstateinfo *vm, int tag, int *out);
};
constexpr int MODULE_COUNT = 24;
// In start order: string, math, graphics, draw, moveobject, dos, event, system, layers, text, anim,
// display, sound, brush, bgpic, transitionfx, sprite, memblock, vectorgraphics, icon, serial, network,
// video, arexx. Defined in player/startupmodules.cpp: a library fills its own row there.
extern const moduleinfo ModuleTable[MODULE_COUNT];
// The row of a library by name in the table in use; NULL when there is none.
const moduleinfo *FindModule(const char *name);
// The table the start routine and the shutdown use: ModuleTable unless a test installed another one of
// MODULE_COUNT rows (NULL restores ModuleTable).
const moduleinfo *GetModuleTable();
void SetModuleTable(const moduleinfo *table);

// ---- Encoding ----
// Switches the runtime to ISO-8859-1 and converts every text the run has stored so far (the registry's
// "script", the temporary folder, the settings record's paths, the backfill picture, the require tags,
// the linked files' names, the application icons' paths); then runs the text-mode hooks.
void SwitchToLatin1Mode(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet);

}  // namespace qv

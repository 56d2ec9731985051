/*
 * Loads a Lua 5.4 or LuaJIT library at run time, looks up its entry points by name and runs one
 * compiled chunk through them. OpenLuaPeer takes the table for its kind from OpenApi, creates a
 * state and leaves the compiled chunk at stack index 1. RunLuaPeer calls a copy of that chunk and
 * cuts the stack back to index 1, so it can be repeated. The tables are static and shared by the
 * peers of a kind: closing a peer ends its state but leaves the library loaded. Failures come back
 * as text in the caller's string.
 */
#include "bench/vm/luapeer.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

// Only the few entry points the benchmark calls, as both libraries export them.
struct lua_State;

namespace qv {

namespace {

// luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF): both values are 0.
constexpr int LUAJIT_ENGINE_OFF = 0;

// pcallk is filled only for Lua 5.4, pcall and setmode only for LuaJIT, and callers choose by
// testing these slots for null. library is set last, so a non-null value means that the whole
// table is bound.
struct luaapiinfo {
    void *library;
    lua_State *(*newstate)();
    void (*openlibs)(lua_State *);
    int (*loadstring)(lua_State *, const char *);
    int (*pcallk)(lua_State *, int, int, int, intptr_t, void *);  // Lua 5.4
    int (*pcall)(lua_State *, int, int, int);                     // LuaJIT
    double (*tonumberx)(lua_State *, int, int *);
    const char *(*tolstring)(lua_State *, int, size_t *);
    void (*settop)(lua_State *, int);
    void (*pushvalue)(lua_State *, int);
    void (*close)(lua_State *);
    int (*setmode)(lua_State *, int, int);  // LuaJIT
    void (*sethook)(lua_State *, void (*)(lua_State *, void *), int, int);
};

template <typename F>
bool Bind(void *library, const char *name, F *slot, std::string *error) {
    *slot = reinterpret_cast<F>(dlsym(library, name));
    if (*slot == nullptr) *error = std::string("no ") + name + " in the Lua library";
    return *slot != nullptr;
}

// Opened once per kind for the whole run; RTLD_LOCAL keeps each library's names to itself.
const luaapiinfo *OpenApi(luapeerkind kind, std::string *error) {
    // Static storage starts zeroed, so library is null before the first open and the slots of the
    // other kind stay null.
    static luaapiinfo apis[2];
    luaapiinfo *a = &apis[kind == luapeerkind::LUA54 ? 0 : 1];
    if (a->library != nullptr) return a;
    const char *path = kind == luapeerkind::LUA54 ? QV_LUA54_LIBRARY : QV_LUAJIT_LIBRARY;
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *error = dlerror();
        return nullptr;
    }
    // The chain stops at the first missing name, and that is the name *error reports.
    bool ok = Bind(library, "luaL_newstate", &a->newstate, error) &&
              Bind(library, "luaL_openlibs", &a->openlibs, error) &&
              Bind(library, "luaL_loadstring", &a->loadstring, error) &&
              Bind(library, "lua_tonumberx", &a->tonumberx, error) &&
              Bind(library, "lua_tolstring", &a->tolstring, error) &&
              Bind(library, "lua_settop", &a->settop, error) &&
              Bind(library, "lua_pushvalue", &a->pushvalue, error) &&
              Bind(library, "lua_close", &a->close, error) &&
              Bind(library, "lua_sethook", &a->sethook, error);
    if (ok && kind == luapeerkind::LUA54) {
        ok = Bind(library, "lua_pcallk", &a->pcallk, error);
    } else if (ok) {
        ok = Bind(library, "lua_pcall", &a->pcall, error) &&
             Bind(library, "luaJIT_setmode", &a->setmode, error);
    }
    // library is still null here, so a later call opens and binds again.
    if (!ok) {
        dlclose(library);
        return nullptr;
    }
    a->library = library;
    return a;
}

// The error message on top of the stack, popped.
std::string PopMessage(const luaapiinfo *a, lua_State *L) {
    const char *text = a->tolstring(L, -1, nullptr);
    std::string message = text != nullptr ? text : "(error without a message)";
    // The text is copied before this pop, because Lua may collect the string once it leaves the
    // stack.
    a->settop(L, -2);
    return message;
}

}  // namespace

struct luapeer {
    const luaapiinfo *api;
    lua_State *state;  // the main function at stack index 1
};

luapeer *OpenLuaPeer(luapeerkind kind, const char *source, std::string *error) {
    const luaapiinfo *a = OpenApi(kind, error);
    if (a == nullptr) return nullptr;
    lua_State *L = a->newstate();
    if (L == nullptr) {
        *error = "no memory for a Lua state";
        return nullptr;
    }
    a->openlibs(L);
    // After the libraries: opening the jit library switches the compiler on.
    if (a->setmode != nullptr && !a->setmode(L, 0, LUAJIT_ENGINE_OFF)) {
        *error = "LuaJIT refused to switch its compiler off";
        a->close(L);
        return nullptr;
    }
    // On success the chunk is the only value on the new stack, which puts it at index 1.
    if (a->loadstring(L, source) != 0) {
        *error = PopMessage(a, L);
        a->close(L);
        return nullptr;
    }
    return new luapeer{a, L};
}

int RunLuaPeer(luapeer *peer, double *result, std::string *error) {
    const luaapiinfo *a = peer->api;
    lua_State *L = peer->state;
    // The protected call consumes the function it runs, so it gets a copy and index 1 survives.
    a->pushvalue(L, 1);
    int status = a->pcallk != nullptr ? a->pcallk(L, 0, 1, 0, 0, nullptr) : a->pcall(L, 0, 1, 0);
    if (status != 0) {
        *error = PopMessage(a, L);
        return -1;
    }
    int isnumber = 0;
    *result = a->tonumberx(L, -1, &isnumber);
    // Cutting the stack before the type check leaves it the same on success and failure.
    a->settop(L, 1);
    if (!isnumber) {
        *error = "the chunk did not return a number";
        return -1;
    }
    return 0;
}

namespace {

// What an event pump on every line does at least: one clock read.
volatile int64_t HookClockSink;

// The volatile sink keeps the clock value from being discarded as unused.
void ClockLineHook(lua_State *, void *) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    HookClockSink = now.tv_nsec;
}

}  // namespace

void SetLuaPeerLineHook(luapeer *peer) {
    constexpr int LUA_MASKLINE = 1 << 2;
    peer->api->sethook(peer->state, ClockLineHook, LUA_MASKLINE, 0);
}

void CloseLuaPeer(luapeer *peer) {
    peer->api->close(peer->state);
    delete peer;
}

}  // namespace qv

// The back ends that live in shared objects of their own, so that a run maps their system libraries only
// when it uses them: GTK 3 with gdk-pixbuf (the desktop and the platform's picture decoder), SDL2 (the
// audio device and the joysticks), FFmpeg (video and platform sound files), OpenCV (polygon drawing) and
// OpenSSL (encrypted connections). A module is looked for in QV_MODULE_PATH when that is set and not empty
// (and nowhere else), else beside the executable, in ../lib/quarvelle-player from there (an installed
// layout), in the folder of the player a linked executable was made from (and ../lib/quarvelle-player from
// there), in the installed folder and in the build's folder. The first file found is the one
// used: before it is opened, it must hold every segment it loads, and once open it must say that it is this
// module of this player's build (platform/modules/moduleidentity.h), else it is not loaded. It is opened on
// its first use and stays open; its symbols stay its own, and it resolves the core's from the executable.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct platformbootstrapinfo;
struct nativedecoderfuncs;
struct audiosinkopsinfo;
struct videoloaderfuncs;
struct platformsoundopsinfo;
struct vmstateinfo;
struct socketinfo;
struct timeoutinfo;

// A linked executable's record of the player's folder, in the player's data: the tag "QvPlayerFolder:" and
// its NUL, then the folder's absolute name and a NUL (empty in the player itself).
constexpr size_t PLAYER_FOLDER_TAG_SIZE = 16;
constexpr size_t PLAYER_FOLDER_RECORD_SIZE = PLAYER_FOLDER_TAG_SIZE + 4096;

enum : int32_t {
    MODULE_GTK = 0,
    MODULE_SDL = 1,
    MODULE_FFMPEG = 2,
    MODULE_OPENCV = 3,
    MODULE_TLS = 4,
    MODULE_COUNT = 5,
};

// What each module hands over: the record its exported "QvModuleEntry" returns.
struct gtkmoduleinfo {
    const platformbootstrapinfo *desktop;
    const nativedecoderfuncs *images;
};
struct sdlmoduleinfo {
    const audiosinkopsinfo *sink;
    int32_t (*EnumerateJoysticks)(int32_t *count);
    int32_t (*ReadJoystick)(int32_t n, int32_t *direction, uint32_t *buttons);
    void (*FreeJoysticks)();
};
struct ffmpegmoduleinfo {
    const videoloaderfuncs *video;
    const platformsoundopsinfo *sound;
    void (*SetAudioAdapterQuery)(int (*installed)());
};
// Draws the points into the 8-bit coverage image (bytesperrow apart) in 255: the segment from points 0 to 1
// with the thickness when line, else the even-odd polygon filled (anti-aliased edges with fillantialias) when
// filled, else its closed outline of the line width. False when the drawing was refused.
struct opencvmoduleinfo {
    bool (*DrawCoverage)(uint8_t *bytes, int32_t width, int32_t height, int32_t bytesperrow,
                         const int32_t *points, int32_t count, int32_t filled, int32_t line,
                         int32_t thickness, int32_t antialias, int32_t linewidth, int32_t fillantialias);
};
// What the TLS module needs of the core, handed over with every session it starts: the module links none of
// the core, so that its functions and the core's never share a name.
struct tlscoreinfo {
    int (*WaitSocket)(int descriptor, int mode, timeoutinfo *timeout);
    double (*GetMonotonicSeconds)();
    int (*ProcessPendingEvents)(vmstateinfo *vm, int flags, int *code);
    void (*SetErrorString)(const char *text);
};
// StartSocketSession as net/tls.h describes it; EndSocketSession shuts the socket's session down and frees
// it (the caller resets the socket record).
struct tlsmoduleinfo {
    int (*StartSocketSession)(const tlscoreinfo *core, vmstateinfo *vm, socketinfo *socket, const char *host,
                              int32_t timeoutms, int *abortcode);
    void (*EndSocketSession)(socketinfo *socket);
};

// The module's file name ("quarvelle-gtk.so", ...).
const char *ModuleFileName(int32_t module);
// Opens the module on the first call (any thread) and returns its entry record, or NULL when it cannot be
// found or opened: then, under DEBUGDEVICE, the console says which file is missing and why, once.
const void *LoadModule(int32_t module);
// The entry record when the module is already open, else NULL (nothing is opened).
const void *LoadedModule(int32_t module);

}  // namespace qv

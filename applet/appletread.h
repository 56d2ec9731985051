// The applet reader's own helpers, shared by the files of the loader (container, sections, declared
// objects): bounded reads of numbers and texts from the applet stream, each failing with an error code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "applet/applet.h"

namespace qv {

// Menu and directory trees nest at most this deep.
constexpr int APPLET_MAXTREEDEPTH = 64;

struct appletreaderinfo {
    vmstateinfo *vm;
    clargsinfo *clargs;
    appletinfo *applet;
    streaminfo *stream;
    int64_t base;            // container offset: where the applet starts in the file
    int64_t size;            // length of the file
    const char *hostpath;    // the file being read
    int major, minor;        // version of section 10; 0.0 until it is read
    char displaytitle[256];  // section 4, for a first display made after it
};

// 1 when the applet's version is at least major.minor.
inline bool AppletFrom(const appletreaderinfo *r, int major, int minor) {
    return r->major > major || (r->major == major && r->minor >= minor);
}

int64_t AppletPosition(appletreaderinfo *r);
int64_t AppletBytesLeft(appletreaderinfo *r);
// ERR_READ unless n bytes are left (n >= 0).
int NeedAppletBytes(appletreaderinfo *r, int64_t n);
int SkipAppletBytes(appletreaderinfo *r, int64_t n);

// Fixed-width numbers, big-endian; ERR_READ at the end of the file.
int ReadAppletU8(appletreaderinfo *r, int *out);
int ReadAppletBE16(appletreaderinfo *r, int *out);  // signed
int ReadAppletBE16U(appletreaderinfo *r, int *out);
int ReadAppletBE32(appletreaderinfo *r, int32_t *out);
int ReadAppletDouble(appletreaderinfo *r, double *out);  // 8-byte IEEE, big-endian

// A NUL-terminated text: at most size - 1 bytes are kept, the rest up to the NUL is skipped.
int ReadAppletText(appletreaderinfo *r, char *buffer, size_t size);
// A text whose stored bytes are complemented (b stands for 255 - b); the stored byte 0xFF ends it.
int ReadAppletComplementedText(appletreaderinfo *r, char *buffer, size_t size);
// A BE16 length and that many bytes: at most size - 1 bytes are kept, the rest is skipped.
int ReadAppletBE16Text(appletreaderinfo *r, char *buffer, size_t size);
// A BE16 text in a new block (FreeMemory), NUL added.
int ReadAppletBE16TextAlloc(appletreaderinfo *r, char **out);

// Records shared by the sections and the declared objects.
int ReadAppletGradient(appletreaderinfo *r, qvgradientinfo *gradient);
int ReadAppletBackfill(appletreaderinfo *r, qvos_backfillstyle *style);
// Section 2: the declared objects, replacing the applet's list.
int ReadDeclaredObjects(appletreaderinfo *r);

// Registers one of the applet's script constants (string NULL: a number) among the user constants.
int DefineAppletConstant(vmstateinfo *vm, const char *name, const char *string, double number);

}  // namespace qv

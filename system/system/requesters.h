// The requester, clipboard and desktop operations the system library's commands call, as one table of
// operations that a platform back end replaces. The default is the display-less one: requesters answer at
// once as cancelled (with a warning line), the clipboard lives in the process, notifications are printed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct qvidinfo;

struct fontrequestinfo {
    char family[256];
    int size;
    int weight;  // 80 when none was chosen
    int slant;
    int underline, strikeout, bold, italic;
    int color;
};

// What travels to and from the clipboard: text of length bytes (a NUL follows them), or a picture of
// width x height words 0xAARRGGBB (alpha 255 opaque); alpha 1 when the picture is written with alpha.
struct clipboardtransferinfo {
    char *text;
    size_t length;
    uint32_t *pixels;
    int32_t width, height;
    int32_t alpha;
};

struct requesteropsinfo {
    // Message requester: the chosen button's number (buttons count from 1, the last one is 0).
    int (*systemrequest)(const char *title, const char *body, const char *buttons, int icon, int *choice);
    // Text entry: text (size bytes) and *ok 1 when entered, 0 when cancelled.
    int (*stringrequest)(const char *title, const char *body, const char *def, int type, int maxlength,
                         int password, char *text, size_t size, int *ok);
    // File choice (mode with the REQ_HIDEICONS bit): names (each followed by a NUL, an empty name ends
    // them) below folder; *count 0 when cancelled.
    int (*filerequest)(const char *title, const char *filter, int mode, const char *folder, const char *file,
                       char *folderout, size_t foldersize, char *names, size_t namessize, int *count);
    int (*pathrequest)(const char *title, int mode, const char *folder, char *out, size_t size, int *ok);
    int (*fontrequest)(const char *title, const char *font, int size, fontrequestinfo *out, int *ok);
    // items: NUL-terminated texts, an extra NUL at the end; *choice -1 when cancelled.
    int (*listrequest)(const char *title, const char *body, const char *items, int preselect, int *choice);
    int (*colorrequest)(const char *title, int color, int *choice);
    // Clipboard. Empties it, then puts kind 1 (text) or 2 (picture) on it: 0, ERR_MEM, an encoder's error,
    // or ERR_CLIPWRITE for any other kind or a refused write (the clipboard stays empty then).
    int (*writeclipboard)(int kind, const clipboardtransferinfo *record);
    // What the clipboard holds: 0 nothing usable, 1 text, 2 picture (a picture wins over text).
    int (*peekclipboard)();
    // Reads it: *kind as peekclipboard; the record's text (line ends as NormalizeLineEnds leaves them) or
    // pixels are new (AllocateMemory, the caller's).
    // 0, ERR_MEM, ERR_CLIPREAD (announced but unreadable) or a decoder's error.
    int (*readclipboard)(clipboardtransferinfo *record, int *kind);
    void (*clearclipboard)();
    int (*beep)(int kind);
    int (*notify)(const char *title, const char *text, int icon, int timeout, int nosound);
};

// The operations in use; the display-less ones until a back end installs its own (NULL restores them).
extern const requesteropsinfo *RequesterOps;
void SetRequesterOps(const requesteropsinfo *ops);
// The display-less operations, for back ends that answer some requesters as they do.
const requesteropsinfo *DisplaylessRequesterOps();
// The requesters the commands open: the display library's wrappers once it installs them (they add the
// requester adapter and the display's requester state), else RequesterOps directly. NULL uninstalls.
extern const requesteropsinfo *RequesterCommandOps;
void SetRequesterCommandOps(const requesteropsinfo *ops);
// Clipboard pictures travel as ARGB pixels (alpha 255 opaque); the brush library turns brushes into them
// and back. Until it installs its table, pictures are refused.
struct clipboardbrushopsinfo {
    // A new array (FreeMemory) of the brush's pixels with its mask or alpha channel in the alpha bytes;
    // *alpha 1 when the brush has a mask or an alpha channel, whatever its pixels show.
    int (*brushtopixels)(vmstateinfo *vm, const qvidinfo *id, uint32_t **pixels, int32_t *width,
                         int32_t *height, int32_t *alpha);
    // A new brush with an automatic id (its handle in *handle); alpha bytes other than 255 give it an alpha
    // channel. 0 or an error code (no brush then).
    int (*pixelstobrush)(vmstateinfo *vm, const uint32_t *pixels, int32_t width, int32_t height,
                         void **handle);
};
void SetClipboardBrushOps(const clipboardbrushopsinfo *ops);
// Pasted text: CR LF becomes LF and a lone CR becomes LF, in place; the new length.
size_t NormalizeLineEnds(char *text, size_t length);
// Frees the in-process clipboard.
void FreeRequesterState();

}  // namespace qv

// Declared objects: what an applet's preprocessor lines declare (pictures, brushes, anims, displays, menus,
// icons, directories, ...), read from the applet and turned into library calls before the main chunk runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/displaysettings.h"

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// Object types of declarations; values are the applet's type bytes.
enum : int {
    DECL_BGPIC = 0,
    DECL_BRUSH = 1,
    DECL_ANIM = 2,
    DECL_MUSIC = 3,
    DECL_SAMPLE = 4,
    DECL_BUTTON = 5,
    DECL_KEYDOWN = 6,
    DECL_SPRITE = 7,
    DECL_FILE = 8,
    DECL_FONT = 9,
    DECL_DISPLAY = 10,
    DECL_VIDEO = 11,
    DECL_PLUGIN = 12,
    DECL_MENU = 13,
    DECL_WARNING = 14,
    DECL_ICONFILE = 15,
    DECL_ICON = 16,
    DECL_APPICON = 17,
    DECL_DIRECTORY = 18,
    DECL_LASTTYPE = 18,
};

// Flags of brushes, anims, sprites and background pictures.
enum : int { DECLFLAG_LOADALPHA = 0x1, DECLFLAG_LOADTRANSPARENCY = 0x2 };

struct declaredobjectinfo {
    declaredobjectinfo *next;
    int type;
    int id;
    int linked;  // 1 when the data size is non-zero
    char *name;  // file or object name (FreeMemory); NULL when none
    int64_t nameoffset;
    int64_t namelength;  // including the NUL
    int64_t dataoffset;  // linked data, from the container offset
    int64_t datasize;
    int value;      // transparent colour, font size, plug-in version, recursion flag
    int flags;      // load alpha/transparency; plug-in revision; font engine bits
    int line;       // declaration line, for error messages
    void *payload;  // by type: the records below, displaysettingsinfo, a tag list, a menu or directory tree
    char hostpath[1024];   // the applet file that holds the linked data; empty = the settings' appletpath
    char directory[1024];  // left empty by the player
    char loader[256];
    char adapter[256];
    int quiet;
    // Shared loads of brushes, anims and sprites from one file: set by CreateDeclaredObjects.
    int cache;       // DECLCACHE_*
    int cachealpha;  // the caching load keeps the alpha channel for a later load that wants it
};

enum : int { DECLCACHE_NONE = 0, DECLCACHE_CACHING = 1, DECLCACHE_CACHEDLOAD = 2 };

// ---- Payloads ----

struct bgpicdeclinfo {
    int fillstyle;
    uint32_t fillcolor;  // also the gradient's start colour
    qvgradientinfo gradient;
    int texturebrush, texturex, texturey;
    int scalewidth, scaleheight, smoothscale;
};

struct brushdeclinfo {
    int width, height, x, y;
    int globalalpha;  // -1 = none
    int hardware;
    int scalewidth, scaleheight, smoothscale;
    int display;
};

struct animdeclinfo {
    int fromdisk;
    int width, height, frames, fpr, x, y;
    int skiploopframes, deinterlace;
};

struct buttondeclinfo {
    int x1, y1, x2, y2;
};

struct spritedeclinfo {
    int width, height, frames, fpr, x, y;
};

// Tags passed when a required plug-in is activated.
struct plugintaginfo {
    plugintaginfo *next;
    char *name;    // FreeMemory
    char *string;  // FreeMemory; NULL for a number
    double number;
};

// Menu tree: one node per item, siblings chained by next, a submenu's first node in child. The texts live
// in the node's own block, so the tree frees with FreeNodeTree.
struct qvos_menutreeinfo {
    qvos_menutreeinfo *next;
    qvos_menutreeinfo *child;
    char *label;  // NULL when the item has none
    char *id;
    char *hotkey;
    uint32_t flags;
    qvos_menutreeinfo *radiogroup;  // a RADIO item's group head, set when the platform builds the menus
};

// Directory tree of a declared directory: files and folders, the name inside the node's block. A folder's
// entries are chained from child.
enum : int { DIRENTRY_FILE = 1 };
struct direntryinfo {
    direntryinfo *next;
    direntryinfo *child;
    int kind;  // DIRENTRY_FILE, or any other non-zero value for a folder
    int64_t offset;
    int64_t size;
    char *name;
};

// Icon images: kind 3 takes brushes, kind 44 image files (a normal one and, with flag 0x1, a selected one).
enum : int { ICONIMAGE_BRUSH = 3, ICONIMAGE_FILE = 44 };
enum : int { ICONFLAG_SELECTED = 0x1, ICONFLAG_STANDARD = 0x2 };

struct iconfileinfo {
    char *name;  // FreeMemory; NULL when none
    int64_t nameoffset, namelength, dataoffset, datasize;
    char loader[256];
    char adapter[256];
};

struct iconimageinfo {
    iconimageinfo *next;
    int kind;
    uint32_t flags;
    int brush, selbrush;
    iconfileinfo image, selimage;
    char hostpath[1024];  // the applet file that holds linked image data
};

}  // namespace qv

// Declared objects: freeing the records, and turning each declaration into a call of its library's command
// before the main chunk runs.
#include "applet/declared.h"

#include <cstring>
#include <initializer_list>

#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/declared.h"
#include "kernel/errors.h"
#include "kernel/objects.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/debug.h"
#include "kernel/vm/do.h"
#include "system/os/chunkname.h"

namespace qv {

// Turns the applet's declared objects into calls of script commands and frees their records.
// CreateDeclaredObjects runs the steps in a fixed order: plug-ins, default display, option
// overrides, marking of shared loads, then the objects and last the displays. Each command runs
// protected, gets its arguments on the VM stack and reports through a code in a small call record.
// The list belongs to the applet: it is freed here after success and left in place after an error.
// DeclaredServices holds optional hooks, and each is tested for null before its call.
declaredservicesinfo DeclaredServices = {};
// It is 1 just while ActivateRequiredPlugins runs, and is put back to 0 before that call's error
// is looked at, so a failed activation does not leave it set.
int PluginActivationPhase = 0;

namespace {

// Each node owns its two names. The next pointer is fetched first, because the node is gone after
// the last FreeMemory.
void FreeIconImages(iconimageinfo *image) {
    while (image) {
        iconimageinfo *next = image->next;
        FreeMemory(image->image.name);
        FreeMemory(image->selimage.name);
        FreeMemory(image);
        image = next;
    }
}

}  // namespace

// Frees what the record owns but not the record itself, which FreeDeclaredObjectList does. The
// payload's type follows from the object's type, so each type with nested memory needs a case of
// its own. Both pointers are cleared, so a second call finds nothing left to free.
void FreeDeclaredObject(declaredobjectinfo *object) {
    FreeMemory(object->name);
    object->name = nullptr;
    switch (object->type) {
        case DECL_PLUGIN:
            FreeRequireTags(static_cast<plugintaginfo *>(object->payload));
            break;
        case DECL_MENU:
        case DECL_DIRECTORY:
            FreeNodeTree(object->payload);  // texts live inside their nodes
            break;
        case DECL_ICON:
            FreeIconImages(static_cast<iconimageinfo *>(object->payload));
            break;
        default:
            FreeMemory(object->payload);
            break;
    }
    object->payload = nullptr;
}

void FreeDeclaredObjectList(declaredobjectinfo *first) {
    while (first) {
        declaredobjectinfo *next = first->next;
        FreeDeclaredObject(first);
        FreeMemory(first);
        first = next;
    }
}

namespace {

int MakeLinkedName(const char *name, int64_t offset, int64_t size, const char *hostpath,
                   const clargsinfo *clargs, char *buffer, size_t bufsize) {
    // An object without a host file of its own lies in the applet's file, so the applet's path is
    // used.
    const char *host = hostpath[0] ? hostpath : clargs->appletpath;
    return MakeChunkFileName(name ? name : "", buffer, bufsize, offset, static_cast<uint64_t>(size),
                             AppletRun.containeroffset, host);
}

}  // namespace

// Returns what MakeChunkFileName returns; MakeObjects takes a zero result to mean that the name
// did not fit the buffer.
int MakeDeclaredObjectFileName(const clargsinfo *clargs, const declaredobjectinfo *object, char *buffer,
                               size_t size) {
    return MakeLinkedName(object->name, object->dataoffset, object->datasize, object->hostpath, clargs,
                          buffer, size);
}

// ---- REQUIRETAGS ----

namespace {

// A cursor into a NUL-terminated text, shared by the parse functions. Each of them stops at the
// NUL and leaves the cursor behind what it has consumed.
struct tagparserinfo {
    const char *p;
};

void SkipBlanks(tagparserinfo *t) {
    while (*t->p == ' ' || *t->p == '\t')
        t->p++;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Copies n bytes and adds a NUL, as the pieces of the option text are not terminated themselves.
// The caller frees the copy; null means there was no memory.
char *CopyBytes(const char *text, size_t n) {
    auto *copy = static_cast<char *>(AllocateMemory(n + 1, 0));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// One tag: a name from a letter up to '=', blanks, then a quoted text or a run up to a blank, ',' or ']'.
// With keep, the tag is appended at *tail.
int ParseTag(tagparserinfo *t, bool keep, plugintaginfo ***tail) {
    SkipBlanks(t);
    if (!IsLetter(*t->p)) return ERR_REQUIRETAGFMT;
    const char *name = t->p;
    // Meeting a comma, a bracket or the end before '=' means the tag has no value, and that is a
    // format error.
    while (*t->p && *t->p != '=' && *t->p != ',' && *t->p != ']' && *t->p != '[')
        t->p++;
    if (*t->p != '=') return ERR_REQUIRETAGFMT;
    size_t namelength = static_cast<size_t>(t->p - name);
    t->p++;
    SkipBlanks(t);
    const char *value = t->p;
    bool quoted = *t->p == '\'';
    if (quoted) {
        value = ++t->p;
        // There is no escape inside quotes: the next quote always ends the value, while blanks,
        // commas and brackets are plain characters here.
        while (*t->p && *t->p != '\'')
            t->p++;
        if (*t->p != '\'') return ERR_REQUIRETAGFMT;
    } else {
        while (*t->p && *t->p != ' ' && *t->p != '\t' && *t->p != ',' && *t->p != ']')
            t->p++;
    }
    size_t valuelength = static_cast<size_t>(t->p - value);
    if (quoted) t->p++;
    // Tags of a group for another plug-in are checked for their form only; nothing is allocated
    // for them.
    if (!keep) return 0;
    auto *tag = static_cast<plugintaginfo *>(AllocateMemory(sizeof(plugintaginfo), 1));
    if (!tag) return ERR_MEM;
    **tail = tag;
    *tail = &tag->next;
    // The tag is already linked at this point, so when a copy fails FindRequireTags frees it along
    // with the rest of the list.
    tag->name = CopyBytes(name, namelength);
    char *text = CopyBytes(value, valuelength);
    if (!tag->name || !text) {
        FreeMemory(text);
        return ERR_MEM;
    }
    double number;
    int used;
    // Quoting decides the type: '12' in quotes stays a text, while a bare 12 becomes the number 12
    // and a bare true becomes 1. A bare 12px stays a text, since the number must use up the whole
    // value and here it covers two of four characters.
    if (!quoted && CompareNoCase(text, "true") == 0) {
        tag->number = 1;
    } else if (!quoted && CompareNoCase(text, "false") == 0) {
        tag->number = 0;
    } else if (!quoted && valuelength > 0 && ParseNumberLiteral(text, &number, &used) == 0 &&
               static_cast<size_t>(used) == valuelength) {
        tag->number = number;
    } else {
        // The tag takes over the copied text here; in the numeric cases above it is released
        // instead.
        tag->string = text;
        return 0;
    }
    FreeMemory(text);
    return 0;
}

// One group "name[tags]"; *matched tells whether its name begins plugin's name, and then its tags are kept.
int ParseGroup(tagparserinfo *t, const char *plugin, bool *matched, plugintaginfo **tags) {
    SkipBlanks(t);
    const char *name = t->p;
    while (*t->p && *t->p != '[' && *t->p != ' ' && *t->p != '\t')
        t->p++;
    size_t namelength = static_cast<size_t>(t->p - name);
    SkipBlanks(t);
    // An empty group name is refused; it would otherwise count as the beginning of every plug-in's
    // name.
    if (namelength == 0 || *t->p != '[') return ERR_REQUIRETAGFMT;
    t->p++;
    *matched = std::strlen(plugin) >= namelength && CompareNoCaseN(name, plugin, namelength) == 0;
    // The group "mp[...]" is meant for the plug-in "MP3dec": the first two characters agree when
    // case is ignored. ParseTag moves tail forward with each tag it keeps, so the tags stay in the
    // order of the text.
    plugintaginfo **tail = tags;
    SkipBlanks(t);
    // Empty brackets are allowed and give a match without tags.
    if (*t->p == ']') {
        t->p++;
        return 0;
    }
    for (;;) {
        if (int error = ParseTag(t, *matched, &tail)) return error;
        SkipBlanks(t);
        if (*t->p == ']') {
            t->p++;
            return 0;
        }
        if (*t->p != ',') return ERR_REQUIRETAGFMT;
        // After a comma another tag must follow: in "[a=1,]" the next ParseTag meets the bracket
        // where it needs a letter and fails.
        t->p++;
    }
}

}  // namespace

// Walks the groups in order and stops at the first that matches, so later groups are neither used
// nor checked. No match, or a null text or plug-in name, gives 0 with a null list. The caller
// frees the tags with FreeRequireTags; after an error the list has already been freed and is null.
int FindRequireTags(const char *text, const char *plugin, plugintaginfo **tags) {
    *tags = nullptr;
    if (!text || !plugin) return 0;
    tagparserinfo t = {text};
    for (;;) {
        SkipBlanks(&t);
        if (!*t.p) return 0;
        bool matched = false;
        int error = ParseGroup(&t, plugin, &matched, tags);
        if (error || matched) {
            if (error) {
                FreeRequireTags(*tags);
                *tags = nullptr;
            }
            return error;
        }
    }
}

// ---- Tables of the option and record values ----

void PushMenuTree(vmstateinfo *vm, const qvos_menutreeinfo *tree) {
    // Asked for at each level, because the function calls itself with the tables of the outer
    // levels still on the stack.
    CheckStackSpace(vm, 4);
    PushNewTable(vm);
    int index = 0;
    // Siblings become entries 0, 1, 2 and so on of one table. Within a node's table, index 0 holds
    // the label and index 1 the table of its children, built in the same way, so a leaf has no
    // index 1.
    for (const qvos_menutreeinfo *node = tree; node; node = node->next) {
        PushNewTable(vm);
        if (node->label) {
            PushString(vm, node->label);
            SetTableIndexRaw(vm, -2, 0);
        }
        SetTableFieldUInt(vm, "flags", node->flags);
        if (node->id) SetTableFieldString(vm, "id", node->id);
        if (node->hotkey) SetTableFieldString(vm, "hotkey", node->hotkey);
        if (node->child) {
            PushMenuTree(vm, node->child);
            SetTableIndexRaw(vm, -2, 1);
        }
        SetTableIndexRaw(vm, -2, index++);
    }
}

// Expects the table that receives the list on top of the stack. The key and the new table are
// pushed above it, and the last call stores them and takes both off again. The regions are
// numbered from 0.
void PushRegionList(vmstateinfo *vm, const char *key, int count, const qvreginfo *regions) {
    CheckStackSpace(vm, 4);
    PushString(vm, key);
    PushNewTable(vm);
    for (int i = 0; i < count; i++) {
        PushNewTable(vm);
        SetTableFieldInt(vm, "type", regions[i].type);
        SetTableFieldInt(vm, "x", regions[i].x);
        SetTableFieldInt(vm, "y", regions[i].y);
        SetTableFieldInt(vm, "width", regions[i].width);
        SetTableFieldInt(vm, "height", regions[i].height);
        SetTableIndexRaw(vm, -2, i);
    }
    SetTableValue(vm, -3);
}

namespace {

// The fills' gradient keys (nothing without the BGPic library).
void PushGradient(vmstateinfo *vm, const char *prefix, const qvgradientinfo *gradient) {
    if (DeclaredServices.pushgradientfields) DeclaredServices.pushgradientfields(vm, prefix, gradient);
}

// The first two modes keep a display from taking up its remembered place. The third counts as
// automatic scaling in ReadPlacement when no scaling flag is set.
enum : int { DISPMODE_FAKEFULLSCREEN = 6, DISPMODE_FULLSCREENSCALE = 7, DISPMODE_SYSTEMSCALE = 8 };

enum : uint32_t {
    DISPFLAG_HIDDEN = 0x800,
    DISPFLAG_FITSCALE = 0x10000,
    DISPFLAG_REMEMBERPOSITION = 0x8000000,
};

// The display flags that become a key of value 1 in CreateDisplay's options (scaling and the background
// picture are keys of their own).
struct flagkeyinfo {
    uint32_t flag;
    const char *key;
};
// DISPFLAG_HIDDEN and DISPFLAG_ACTIVE have no row: PushDisplayOptions writes their keys itself,
// and a plug-in's answer can also ask for a hidden display.
constexpr flagkeyinfo DisplayFlagKeys[] = {
    {DISPFLAG_BORDERLESS, "borderless"},
    {DISPFLAG_SIZEABLE, "sizeable"},
    {DISPFLAG_FIXED, "fixed"},
    {DISPFLAG_NOMODESWITCH, "nomodeswitch"},
    {DISPFLAG_HIDEPOINTER, "hidepointer"},
    {DISPFLAG_NOHIDE, "nohide"},
    {0x1000, "layers"},
    {0x2000, "usequartz"},
    {0x4000, "noclose"},
    {0x8000, "keepproportions"},
    {DISPFLAG_FITSCALE, "fitscale"},
    {0x20000, "noliveresize"},
    {0x40000, "keepscreenon"},
    {0x80000, "hidefromtaskbar"},
    {0x100000, "hideoptionsmenu"},
    {0x200000, "nohardwarescale"},
    {0x400000, "alwaysontop"},
    {0x800000, "singlemenu"},
    {0x1000000, "disableblanker"},
    {DISPFLAG_REMEMBERPOSITION, "rememberposition"},
    {0x10000000, "maximized"},
    {0x20000000, "traprmb"},
    {0x40000000, "noscaleengine"},
    {0x80000000, "nativeunits"},
};

// What one run of CreateDeclaredObjects carries from step to step.
struct declaredruninfo {
    clargsinfo *clargs;
    appletinfo *applet;
    uint32_t answer;  // the last successful plug-in activation's answer
    // Found while ActivateRequiredPlugins walks the list, and read when the options of display 1
    // are built.
    bool bgpic1;      // a background picture with id 1 is declared
};

// ---- The display options of the command line ----

void ApplyOptionOverrides(const appletinfo *applet, declaredobjectinfo *object) {
    auto *d = static_cast<displaysettingsinfo *>(object->payload);
    const dispmodeinfo &o = applet->dispmode;
    dispmodeinfo &m = d->dispmode;
    // Each setting has a value that means "not given": 0 for the mode, -1 for the screen size and
    // depth, 1.0 for the scale factor and 0 for the rest. A screen width of 0 therefore does
    // replace the declared one, while -1 leaves it alone.
    if (o.mode != 0) m.mode = o.mode;
    if (o.scrwidth != -1) m.scrwidth = o.scrwidth;
    if (o.scrheight != -1) m.scrheight = o.scrheight;
    if (o.scrdepth != -1) m.scrdepth = o.scrdepth;
    if (o.desktop != 0) m.desktop = o.desktop;
    if (applet->scalefactor != 1.0) d->scalefactor = applet->scalefactor;
    if (applet->scalewidth != 0) d->scalewidth = applet->scalewidth;
    if (applet->scaleheight != 0) d->scaleheight = applet->scaleheight;
    if (applet->winwidth != 0) d->restorewidth = applet->winwidth;
    if (applet->winheight != 0) d->restoreheight = applet->winheight;
    if (applet->monitor != 0) d->monitor = applet->monitor;
    // A given backfill replaces the declared one as a whole, its title bar setting included.
    // Without one, only a request to hide the title bar carries over.
    if (o.backfill.type != BACKFILL_NONE) {
        m.backfill = o.backfill;
    } else if (o.backfill.hidetitlebar) {
        m.backfill.hidetitlebar = 1;
    }
    // Flags are only added, so an option cannot take away a flag that the applet declares.
    d->flags |= applet->dispflags;
}

void ApplyDisplayOptions(const clargsinfo *clargs, appletinfo *applet) {
    // Section 29 of the applet sets this too, so an applet can refuse the overrides by itself.
    if (clargs->noappletoverrides) return;
    for (declaredobjectinfo *o = applet->objects; o; o = o->next) {
        if (o->type != DECL_DISPLAY || !o->payload) continue;
        // The overrides go to display 1 alone unless all displays are asked for.
        if (o->id == 1 || clargs->alldisplays) ApplyOptionOverrides(applet, o);
    }
}

// ---- Shared loads ----

bool IsSharedLoadType(int type) {
    return type == DECL_BRUSH || type == DECL_ANIM || type == DECL_SPRITE;
}

// The values that must agree before two objects can share one load; frames is not compared but
// decides whether an animation or sprite may lead.
struct loadscaleinfo {
    int width, height, smooth, frames;
};

// Animations and sprites report only their frames and keep a scale of 0, so they can share a
// picture with a brush only if that brush is not scaled and has smoothscale 0.
loadscaleinfo LoadScale(const declaredobjectinfo *o) {
    loadscaleinfo s = {0, 0, 0, 1};
    if (!o->payload) return s;
    if (o->type == DECL_BRUSH) {
        auto *b = static_cast<const brushdeclinfo *>(o->payload);
        s = {b->scalewidth, b->scaleheight, b->smoothscale, 1};
    } else if (o->type == DECL_ANIM) {
        s.frames = static_cast<const animdeclinfo *>(o->payload)->frames;
    } else if (o->type == DECL_SPRITE) {
        s.frames = static_cast<const spritedeclinfo *>(o->payload)->frames;
    }
    return s;
}

// Pairs the objects that load the same picture: the first is told to keep it, the later ones to
// take it from there. With three unscaled brushes of the same name, the first becomes
// DECLCACHE_CACHING and the other two DECLCACHE_CACHEDLOAD. Objects that load with transparency
// take no part.
void MarkSharedLoads(declaredobjectinfo *first) {
    for (declaredobjectinfo *o = first; o; o = o->next) {
        if (!IsSharedLoadType(o->type) || (o->flags & DECLFLAG_LOADTRANSPARENCY) || !o->name) continue;
        // This object already takes its picture from an earlier one, and that one has marked all
        // later matches in its own pass.
        if (o->cache == DECLCACHE_CACHEDLOAD) continue;
        loadscaleinfo mine = LoadScale(o);
        // An animation or sprite with 0 frames cannot provide the picture for others, though it
        // can still use that of an earlier object.
        if (o->type != DECL_BRUSH && mine.frames == 0) continue;
        for (declaredobjectinfo *later = o->next; later; later = later->next) {
            if (!IsSharedLoadType(later->type) || (later->flags & DECLFLAG_LOADTRANSPARENCY)) continue;
            // Names that differ only in case are different files here: each loads its own picture.
            if (!later->name || std::strcmp(later->name, o->name) != 0) continue;
            loadscaleinfo theirs = LoadScale(later);
            if (theirs.width != mine.width || theirs.height != mine.height || theirs.smooth != mine.smooth)
                continue;
            later->cache = DECLCACHE_CACHEDLOAD;
            o->cache = DECLCACHE_CACHING;
            // The first object loads on behalf of the others, so when it does not want the alpha
            // channel itself but a later one does, the request is noted on it.
            if ((later->flags & DECLFLAG_LOADALPHA) && !(o->flags & DECLFLAG_LOADALPHA)) o->cachealpha = 1;
        }
    }
}

// ---- Option tables of the first pass ----

void SetTextIfAny(vmstateinfo *vm, const char *key, const char *text) {
    // Leaves the key out for a null or empty text, so the command sees no such option at all.
    if (text && text[0]) SetTableFieldString(vm, key, text);
}

struct intfieldinfo {
    const char *key;
    int value;
};

void SetIntFields(vmstateinfo *vm, std::initializer_list<intfieldinfo> fields) {
    for (const intfieldinfo &f : fields)
        SetTableFieldInt(vm, f.key, f.value);
}

void SetTextureFields(vmstateinfo *vm, int brush, int x, int y) {
    SetIntFields(vm, {{"texturebrush", brush}, {"texturex", x}, {"texturey", y}});
}

void PushImageOptions(vmstateinfo *vm, const declaredobjectinfo *o) {
    PushNewTable(vm);
    // A value of -1 means that no transparent colour was declared.
    if (o->value != -1) SetTableFieldInt(vm, "transparency", o->value);
    // The two options exclude each other, and alpha wins when both flags are set.
    if (o->flags & DECLFLAG_LOADALPHA) {
        SetTableFieldInt(vm, "loadalpha", 1);
    } else if (o->flags & DECLFLAG_LOADTRANSPARENCY) {
        SetTableFieldInt(vm, "loadtransparency", 1);
    }
    if (o->type == DECL_BGPIC && o->payload) {
        auto *p = static_cast<const bgpicdeclinfo *>(o->payload);
        // The fill style selects which further keys are written, so the texture, gradient and
        // colour values of the other styles never reach the command.
        if (p->fillstyle != 0) {
            SetTableFieldInt(vm, "fillstyle", p->fillstyle);
            if (p->fillstyle == 3) {
                SetTextureFields(vm, p->texturebrush, p->texturex, p->texturey);
            } else if (p->fillstyle == 2) {
                PushGradient(vm, "gradient", &p->gradient);
            } else if (p->fillstyle == 1) {
                SetTableFieldUInt(vm, "fillcolor", p->fillcolor);
            }
        }
        SetIntFields(vm, {{"scalewidth", p->scalewidth},
                          {"scaleheight", p->scaleheight},
                          {"smoothscale", p->smoothscale}});
    } else if (o->type == DECL_BRUSH && o->payload) {
        auto *p = static_cast<const brushdeclinfo *>(o->payload);
        SetIntFields(vm, {{"width", p->width}, {"height", p->height}, {"x", p->x}, {"y", p->y}});
        // Here -1 stands for no global alpha, so 0 is passed on as a real value.
        if (p->globalalpha != -1) SetTableFieldInt(vm, "globalalpha", p->globalalpha);
        SetIntFields(vm, {{"hardware", p->hardware},
                          {"scalewidth", p->scalewidth},
                          {"scaleheight", p->scaleheight},
                          {"smoothscale", p->smoothscale}});
        if (p->display != 0) SetTableFieldInt(vm, "display", p->display);
    } else if (o->type == DECL_ANIM && o->payload) {
        auto *p = static_cast<const animdeclinfo *>(o->payload);
        SetIntFields(vm, {{"width", p->width},
                          {"height", p->height},
                          {"x", p->x},
                          {"y", p->y},
                          {"frames", p->frames},
                          {"fpr", p->fpr},
                          {"fromdisk", p->fromdisk},
                          {"skiploopframes", p->skiploopframes},
                          {"deinterlace", p->deinterlace}});
    } else if (o->type == DECL_SPRITE && o->payload) {
        auto *p = static_cast<const spritedeclinfo *>(o->payload);
        SetIntFields(vm, {{"width", p->width},
                          {"height", p->height},
                          {"x", p->x},
                          {"y", p->y},
                          {"frames", p->frames},
                          {"fpr", p->fpr}});
    }
    // The name as declared serves as the cache key on both sides, even when the object is linked
    // and its file argument is a different name. MarkSharedLoads skips objects without a name, so
    // the name is not null in either branch.
    if (o->cache == DECLCACHE_CACHING) {
        SetTableFieldString(vm, "cache", o->name);
        SetTableFieldInt(vm, "cachealpha", o->cachealpha);
    } else if (o->cache == DECLCACHE_CACHEDLOAD) {
        SetTableFieldString(vm, "cachedload", o->name);
    }
    SetTextIfAny(vm, "loader", o->loader);
    SetTextIfAny(vm, "adapter", o->adapter);
}

// The loader and adapter of a music, sample, video or icon file (file: the adapter only); false when
// neither is given and the command gets no table.
bool PushLoaderOptions(vmstateinfo *vm, const declaredobjectinfo *o, bool withloader) {
    // The result tells whether a table was pushed. CallObjectCommand need not look at it, because
    // it counts its arguments from the stack.
    bool loader = withloader && o->loader[0];
    if (!loader && !o->adapter[0]) return false;
    PushNewTable(vm);
    if (loader) SetTableFieldString(vm, "loader", o->loader);
    SetTextIfAny(vm, "adapter", o->adapter);
    return true;
}

// The images of a declared icon as CreateIcon takes them; ERR_NAMETOOLONG when the linked name of an image
// file does not fit.
int PushIconImages(vmstateinfo *vm, const declaredobjectinfo *o, const clargsinfo *clargs) {
    PushNewTable(vm);
    int index = 0;
    for (auto *image = static_cast<const iconimageinfo *>(o->payload); image; image = image->next) {
        PushNewTable(vm);
        SetTableFieldInt(vm, "type", image->kind);
        if (image->flags & ICONFLAG_STANDARD) SetTableFieldInt(vm, "standard", 1);
        bool selected = (image->flags & ICONFLAG_SELECTED) != 0;
        if (image->kind == ICONIMAGE_FILE) {
            // Without the selected flag the second pointer is null, which ends the loop below
            // after one file.
            const iconfileinfo *files[2] = {&image->image, selected ? &image->selimage : nullptr};
            const char *keys[2] = {"image", "selimage"};
            for (int i = 0; i < 2 && files[i]; i++) {
                const iconfileinfo *f = files[i];
                char name[2048];
                // A size other than 0 means the image lies inside a host file and needs a name
                // that refers to that piece; otherwise the declared name is used as it is.
                if (f->datasize != 0) {
                    if (!MakeLinkedName(f->name, f->dataoffset, f->datasize, image->hostpath, clargs, name,
                                        sizeof name))
                        return ERR_NAMETOOLONG;
                    SetTableFieldString(vm, keys[i], name);
                } else {
                    SetTableFieldString(vm, keys[i], f->name ? f->name : "");
                }
            }
        } else if (image->kind == ICONIMAGE_BRUSH) {
            SetTableFieldInt(vm, "image", image->brush);
            if (selected) SetTableFieldInt(vm, "selimage", image->selbrush);
        }
        // The images are numbered from 0 in the order of the list. On the early return above, the
        // unfinished tables stay on the stack, and CallObjectCommand clears them.
        SetTableIndexRaw(vm, -2, index++);
    }
    return 0;
}

// The command that makes an object of each type, as its table spells it.
const char *CommandOfType(int type) {
    // The index is the object's type, so the order must follow the DECL_ values. A null entry
    // marks a type without a command, which MakeObjects passes over.
    static const char *const commands[DECL_LASTTYPE + 1] = {
        "LoadBGPic",     "LoadBrush",     "LoadAnim",   "OpenMusic",     "LoadSample",
        "CreateButton",  "CreateKeyDown", "LoadSprite", "OpenFile",      "OpenFont",
        "CreateDisplay", "OpenVideo",     nullptr,      "CreateMenu",    nullptr,
        "LoadIcon",      "CreateIcon",    nullptr,      "OpenDirectory",
    };
    return type >= 0 && type <= DECL_LASTTYPE ? commands[type] : nullptr;
}

constexpr int MODE_READ = 1005;

// The arguments of one protected call, packed because RunProtected passes a single pointer. An
// error that is returned rather than raised comes back in code, and MakeObjects looks at both.
struct objectcallinfo {
    declaredruninfo *run;
    declaredobjectinfo *object;
    const char *command;
    const char *file;
    int code;
};

// Pushes the command's global function; ERR_FUNCDECLA naming it when there is none.
int PushCommand(vmstateinfo *vm, const char *command) {
    char name[64];
    CopyString(name, sizeof name, command);
    // The global functions are looked up by their lower-case names: "LoadBrush" is found as
    // "loadbrush", and that spelling also appears in the error text, as "loadbrush()".
    LowerString(name);
    CheckStackSpace(vm, 8);
    PushString(vm, name);
    GetTableValue(vm, VM_GLOBALS_INDEX);
    if (GetValueType(vm, -1) == VT_FUNCTION) return 0;
    // Takes the value that is not a function off again, so a failure leaves the stack as it was.
    SetStackTop(vm, -2);
    AppendString(name, sizeof name, "()");
    SetErrorString(name);
    return ERR_FUNCDECLA;
}

// Calls the command of one object of the first pass with its arguments; runs protected.
void CallObjectCommand(vmstateinfo *vm, void *data) {
    auto *call = static_cast<objectcallinfo *>(data);
    declaredobjectinfo *o = call->object;
    // Taken before the function is pushed, as the argument count at the end is worked out from
    // this height.
    int top = GetStackTop(vm);
    if ((call->code = PushCommand(vm, call->command)) != 0) return;
    PushNumber(vm, o->id);
    switch (o->type) {
        case DECL_BUTTON: {
            auto *b = static_cast<const buttondeclinfo *>(o->payload);
            // A button without a payload gets four zeros, so the command still receives all its
            // coordinates.
            for (int v : {b ? b->x1 : 0, b ? b->y1 : 0, b ? b->x2 : 0, b ? b->y2 : 0})
                PushNumber(vm, v);
            break;
        }
        case DECL_KEYDOWN:
            PushString(vm, o->name ? o->name : "");
            break;
        case DECL_MENU:
            PushMenuTree(vm, static_cast<const qvos_menutreeinfo *>(o->payload));
            break;
        case DECL_ICON:
            if ((call->code = PushIconImages(vm, o, call->run->clargs)) != 0) {
                SetStackTop(vm, top);
                return;
            }
            break;
        case DECL_FONT:
            PushString(vm, call->file);
            PushNumber(vm, o->value);
            PushNewTable(vm);
            // The flags of a font pack several settings: the low 16 bits hold the engine, and two
            // bits above them switch caching off and points on.
            if (o->flags & 0xFFFF) SetTableFieldInt(vm, "engine", o->flags & 0xFFFF);
            if (o->flags & 0x10000) SetTableFieldInt(vm, "cache", 0);
            if (o->flags & 0x20000) SetTableFieldInt(vm, "usepoints", 1);
            break;
        case DECL_DIRECTORY:
            PushString(vm, call->file);
            PushNewTable(vm);
            SetTableFieldInt(vm, "recursive", o->value);
            // Tells the command that the empty pointer stored below stands for a directory without
            // entries.
            if (!o->payload) SetTableFieldInt(vm, "__emptydir", 1);
            PushString(vm, "__direntries");
            // The tree is handed over as a bare pointer, not copied. If the call fails, the record
            // keeps it and frees it with the list.
            PushLightUserData(vm, o->payload);
            SetTableValue(vm, -3);
            break;
        case DECL_FILE:
            PushString(vm, call->file);
            PushNumber(vm, MODE_READ);
            // When there is no adapter no table is pushed, and the command gets three arguments
            // instead of four.
            PushLoaderOptions(vm, o, false);
            break;
        case DECL_MUSIC:
        case DECL_SAMPLE:
        case DECL_VIDEO:
        case DECL_ICONFILE:
            PushString(vm, call->file);
            PushLoaderOptions(vm, o, true);
            break;
        default:  // background pictures, brushes, anims, sprites
            PushString(vm, call->file);
            PushImageOptions(vm, o);
            break;
    }
    // The count covers all that lies above the function. For a brush the stack has grown by four,
    // namely function, id, file and table, so 4 - 1 = 3 arguments are passed.
    call->code = CallFunction(vm, GetStackTop(vm) - top - 1, 0);
    // The directory object owns the tree once it is made.
    if (call->code == 0 && o->type == DECL_DIRECTORY) o->payload = nullptr;
}

// ---- Displays ----

// A remembered placement of the preferences, kept while the display's options are built.
struct placementinfo {
    bool taken;
    int restorewidth, restoreheight;
    // An index counted from the bottom of the stack, so it stays right while the option table is
    // built above it.
    int osdata;  // stack index of the "osdata" bytes, 0 when none
};

// Pushes field key of the table at t (with metamethods).
void GetField(vmstateinfo *vm, int t, const char *key) {
    // The position t must count from the bottom, since the key pushed here would shift an index
    // counted from the top.
    PushString(vm, key);
    GetTableValue(vm, t);
}

// The value starts out as def, which is the result unless the field supplies another.
int FieldInt(vmstateinfo *vm, int t, const char *key, int32_t def) {
    int32_t value = def;
    GetTableFieldInt(vm, t, key, &value, nullptr);
    return value;
}

// 1 when every field the restore reads of the entry at t is a number or absent: a damaged preferences file
// leaves the display as the applet declares it instead of failing every start-up.
bool PlacementFieldsUsable(vmstateinfo *vm, int t) {
    // The list has to name each numeric field that ReadPlacement reads. The "osdata" field is not
    // in it, because its type is tested where it is read.
    for (const char *key : {"active", "autoscale", "layerscale", "sizeable", "x", "y", "width", "height",
                            "scalewidth", "scaleheight", "scalefactor"}) {
        GetField(vm, t, key);
        const bool usable = IsNumber(vm, -1);
        SetStackTop(vm, -2);
        if (!usable) return false;
    }
    return true;
}

// Reads the display's remembered place from the preferences table at prefs into the record. Leaves the
// osdata bytes (or nil) pushed.
void ReadPlacement(vmstateinfo *vm, int prefs, displaysettingsinfo *d, int id, placementinfo *placement) {
    // The nil reserves a slot for the osdata bytes, so every early return leaves exactly one value
    // behind. On a match the bytes replace it, and the last line drops everything above it.
    PushNil(vm);
    placement->osdata = GetStackTop(vm);
    if (GetValueType(vm, prefs) != VT_TABLE) return;
    GetField(vm, prefs, "__placement");
    if (GetValueType(vm, -1) != VT_TABLE) {
        SetStackTop(vm, -2);
        return;
    }
    PushNumber(vm, id);
    GetTableValue(vm, -2);
    int entry = GetStackTop(vm);
    uint32_t flags = d->flags;
    // The display's scaling has to be worked out here because system scaling counts as automatic
    // scaling even without a flag, unless one of the two scaling flags is set.
    bool autoscale =
        (flags & DISPFLAG_AUTOSCALE) != 0 ||
        (d->dispmode.mode == DISPMODE_SYSTEMSCALE && !(flags & (DISPFLAG_AUTOSCALE | DISPFLAG_LAYERSCALE)));
    // A saved place is used only if it was active and was saved with the same kind of scaling and
    // the same sizeable setting the display has now. The order of the tests matters: the fields
    // are read only once the entry is known to be a table with usable numbers.
    bool match = GetValueType(vm, entry) == VT_TABLE && PlacementFieldsUsable(vm, entry) &&
                 FieldInt(vm, entry, "active", 0) != 0 &&
                 (FieldInt(vm, entry, "autoscale", 0) != 0) == autoscale &&
                 (FieldInt(vm, entry, "layerscale", 0) != 0) == ((flags & DISPFLAG_LAYERSCALE) != 0) &&
                 (FieldInt(vm, entry, "sizeable", 0) != 0) == ((flags & DISPFLAG_SIZEABLE) != 0);
    if (match) {
        placement->taken = true;
        // The position falls back to the declared one when it is absent, while an absent scale
        // size becomes 0 and so drops the declared size.
        d->x = FieldInt(vm, entry, "x", d->x);
        d->y = FieldInt(vm, entry, "y", d->y);
        placement->restorewidth = FieldInt(vm, entry, "width", 0);
        placement->restoreheight = FieldInt(vm, entry, "height", 0);
        d->scalewidth = FieldInt(vm, entry, "scalewidth", 0);
        d->scaleheight = FieldInt(vm, entry, "scaleheight", 0);
        double factor = 1.0;
        GetTableFieldNumber(vm, entry, "scalefactor", &factor, nullptr);
        d->scalefactor = factor;
        // The saved position and scale take the place of the declared fit scaling and monitor. The
        // changes go into the display's own record, which PushDisplayOptions reads next.
        d->flags &= ~DISPFLAG_FITSCALE;
        d->monitor = 0;
        GetField(vm, entry, "osdata");
        if (GetValueType(vm, -1) == VT_STRING) {
            ReplaceStackValue(vm, placement->osdata);
        } else {
            SetStackTop(vm, -2);
        }
    }
    SetStackTop(vm, placement->osdata);
}

void PushBackfill(vmstateinfo *vm, const qvos_backfillstyle *b) {
    PushString(vm, "backfill");
    PushNewTable(vm);
    // Written in any case, as a display can hide the title bar without having a backfill; all
    // other keys need a backfill type.
    SetTableFieldInt(vm, "hidetitlebar", b->hidetitlebar);
    if (b->type != BACKFILL_NONE) {
        SetTableFieldString(vm, "type", GetBackfillName(b->type));
        SetTableFieldUInt(vm, "color", b->startcolor);
        SetTableFieldUInt(vm, "startcolor", b->startcolor);
        SetTableFieldUInt(vm, "endcolor", b->endcolor);
        SetTableFieldInt(vm, "x", b->x);
        SetTableFieldInt(vm, "y", b->y);
        SetTableFieldInt(vm, "brush", b->brush);
        SetTableFieldInt(vm, "scalepicture", b->scalepicture);
        SetTableFieldInt(vm, "smoothscale", b->smoothscale);
        SetTextIfAny(vm, "brushfile", b->brushfile);
    }
    SetTableValue(vm, -3);
}

// Builds the option table of one display (the record as the remembered placement leaves it).
void PushDisplayOptions(vmstateinfo *vm, const declaredruninfo *run, const declaredobjectinfo *o,
                        const displaysettingsinfo *d, const placementinfo *placement) {
    PushNewTable(vm);
    SetTableFieldString(vm, "title", d->title);
    SetTableFieldInt(vm, "x", d->x);
    SetTableFieldInt(vm, "y", d->y);
    if (d->scalefactor != 1.0) SetTableFieldNumber(vm, "scalefactor", d->scalefactor);
    if (d->scalewidth != 0) SetTableFieldInt(vm, "scalewidth", d->scalewidth);
    if (d->scaleheight != 0) SetTableFieldInt(vm, "scaleheight", d->scaleheight);
    if (d->flags & DISPFLAG_ACTIVE) SetTableFieldInt(vm, "active", 1);
    // A background picture set for the display comes first, then picture 1 for display 1 if one is
    // declared. Only a display with neither gets a size and a fill of its own.
    if (d->flags & DISPFLAG_BGPIC) {
        SetTableFieldInt(vm, "bgpic", d->bgpic);
    } else if (o->id == 1 && run->bgpic1) {
        SetTableFieldInt(vm, "bgpic", 1);
    } else {
        SetTableFieldInt(vm, "width", d->width);
        SetTableFieldInt(vm, "height", d->height);
        SetTableFieldInt(vm, "fillstyle", d->fillstyle);
        if (d->fillstyle == 2) {
            PushGradient(vm, "gradient", &d->gradient);
        } else if (d->fillstyle == 3) {
            SetTextureFields(vm, d->texturebrush, d->texturex, d->texturey);
        } else {
            SetTableFieldUInt(vm, "color", d->color);
        }
    }
    for (const flagkeyinfo &row : DisplayFlagKeys)
        if (d->flags & row.flag) SetTableFieldInt(vm, row.key, 1);
    // The declared flag and the answer of the last activated plug-in can each set this key on
    // their own.
    if ((d->flags & DISPFLAG_HIDDEN) || (run->answer & PLUGINANSWER_HIDE)) SetTableFieldInt(vm, "hidden", 1);
    if ((d->flags & DISPFLAG_SMOOTHSCALE) || (run->answer & PLUGINANSWER_SMOOTHSCALE))
        SetTableFieldInt(vm, "smoothscale", 1);
    // Both scaling flags may be set, as they are added and not exchanged; layer scaling wins then.
    if (d->flags & DISPFLAG_LAYERSCALE) {
        SetTableFieldInt(vm, "scalemode", 2);
    } else if (d->flags & DISPFLAG_AUTOSCALE) {
        SetTableFieldInt(vm, "scalemode", 1);
    }
    if (d->flags2 & 0x1) SetTableFieldInt(vm, "nocyclermenu", 1);
    if (d->dragcount > 0) PushRegionList(vm, "dragregion", d->dragcount, d->dragregions);
    if (d->sizecount > 0) PushRegionList(vm, "sizeregion", d->sizecount, d->sizeregions);
    SetTableFieldInt(vm, "orientation", d->orientation);
    // The record counts monitors from 0 and the option from 1, so 0 is passed as 1.
    SetTableFieldInt(vm, "monitor", d->monitor + 1);
    if (d->menu != -1) SetTableFieldInt(vm, "menu", d->menu);
    // A plug-in that asks for system scaling overrides the display's mode, whatever the applet or
    // the command line chose.
    const char *mode =
        (run->answer & PLUGINANSWER_SYSTEMSCALE) ? "systemscale" : GetDisplayModeName(d->dispmode.mode);
    SetTableFieldString(vm, "mode", mode);
    SetTableFieldInt(vm, "scrwidth", d->dispmode.scrwidth);
    SetTableFieldInt(vm, "scrheight", d->dispmode.scrheight);
    SetTableFieldInt(vm, "scrdepth", d->dispmode.scrdepth);
    SetTableFieldInt(vm, "desktop", d->dispmode.desktop);
    // The remembered size counts only if both numbers are there; a width without a height falls
    // back to the declared pair.
    bool remembered = placement->taken && placement->restorewidth != 0 && placement->restoreheight != 0;
    int restorewidth = remembered ? placement->restorewidth : d->restorewidth;
    int restoreheight = remembered ? placement->restoreheight : d->restoreheight;
    if (restorewidth != 0) SetTableFieldInt(vm, "__restorewidth", restorewidth);
    if (restoreheight != 0) SetTableFieldInt(vm, "__restoreheight", restoreheight);
    // The index is 0 when the preferences were not read, and nothing may be looked up on the stack
    // then.
    if (placement->osdata && GetValueType(vm, placement->osdata) == VT_STRING) {
        PushString(vm, "__placement");
        PushStackValue(vm, placement->osdata);
        SetTableValue(vm, -3);
    }
    PushBackfill(vm, &d->dispmode.backfill);
}

// Carries the arguments of one protected CreateDisplay call and brings back its code, as
// objectcallinfo does for the other commands.
struct displaycallinfo {
    declaredruninfo *run;
    declaredobjectinfo *object;
    int code;
};

void CallCreateDisplay(vmstateinfo *vm, void *data) {
    auto *call = static_cast<displaycallinfo *>(data);
    auto *d = static_cast<displaysettingsinfo *>(call->object->payload);
    int top = GetStackTop(vm);
    CheckStackSpace(vm, 12);
    placementinfo placement = {};
    int mode = d->dispmode.mode;
    // The preferences are consulted only for a display that asks to remember its place, is not in
    // one of the two full-screen modes named here, and has no placement override.
    if (!PlayerRun.overrideplacement && (d->flags & DISPFLAG_REMEMBERPOSITION) &&
        mode != DISPMODE_FAKEFULLSCREEN && mode != DISPMODE_FULLSCREENSCALE &&
        DeclaredServices.pushpreferences) {
        if ((call->code = DeclaredServices.pushpreferences(vm)) != 0) return;
        // The preferences table is on top of the stack now, and its index is passed as a fixed
        // position because ReadPlacement pushes values above it.
        ReadPlacement(vm, GetStackTop(vm), d, call->object->id, &placement);
    }
    if ((call->code = PushCommand(vm, "CreateDisplay")) != 0) {
        SetStackTop(vm, top);
        return;
    }
    PushNumber(vm, call->object->id);
    PushDisplayOptions(vm, call->run, call->object, d, &placement);
    call->code = CallFunction(vm, 2, 0);
    // Removes the preferences table and the osdata slot, which had to stay below the call while
    // the options were built from them.
    SetStackTop(vm, top);
}

// ---- Steps ----

int Activate(vmstateinfo *vm, declaredruninfo *run, const char *name, int version, int revision,
             plugintaginfo *tags) {
    uint32_t answer = 0;
    int error;
    if (DeclaredServices.activateplugin) {
        error = DeclaredServices.activateplugin(vm, name, version, revision, tags, &answer);
    } else {
        // Without a plug-in host (tests) no plug-in is found.
        SetErrorString(name);
        error = ERR_FINDPLUGIN;
    }
    // A failed activation leaves the previous answer standing, and each success replaces it, so
    // the displays see the answer of the last one alone.
    if (error == 0) run->answer = answer;
    return error;
}

// Steps 2 and 3: the plug-ins of the REQUIREPLUGINS option, then those the applet requires.
int ActivateRequiredPlugins(vmstateinfo *vm, declaredruninfo *run) {
    // The names lie one behind the other, each ended by a NUL, and an empty name ends the list:
    // for "a", "b" and an empty name the loop runs twice.
    for (const char *name = PlayerRun.requireplugins; name && *name; name += std::strlen(name) + 1) {
        plugintaginfo *tags;
        int error = FindRequireTags(PlayerRun.requiretags, name, &tags);
        if (!error) error = Activate(vm, run, name, 0, 0, tags);
        // The tags are freed after every attempt, including the failed ones, where FindRequireTags
        // has left the pointer null.
        FreeRequireTags(tags);
        if (error) return error;
    }
    for (declaredobjectinfo *o = run->applet->objects; o; o = o->next) {
        // Must stand before the type test, because the loop goes on to the next object for
        // everything that is not a plug-in.
        if (o->type == DECL_BGPIC && o->id == 1) run->bgpic1 = true;
        if (o->type != DECL_PLUGIN) continue;
        // For a plug-in the record's value and flags hold the version and revision. Its tags stay
        // with the record and are freed with the list.
        int error = Activate(vm, run, o->name ? o->name : "", o->value, o->flags,
                             static_cast<plugintaginfo *>(o->payload));
        if (error) return error;
    }
    return 0;
}

bool HasDisplay1(const appletinfo *applet) {
    for (const declaredobjectinfo *o = applet->objects; o; o = o->next)
        if (o->type == DECL_DISPLAY && o->id == 1) return true;
    return false;
}

// Sets the command that errors are reported under. The callers put "----" there after a success,
// so a failing command's name remains for the message.
void SetCommandName(const char *name) {
    CopyString(ErrorFunctionName, sizeof ErrorFunctionName, name);
}

// Step 8: every object but displays, plug-ins, warnings and the application icon.
int MakeObjects(vmstateinfo *vm, declaredruninfo *run) {
    for (declaredobjectinfo *o = run->applet->objects; o; o = o->next) {
        const char *command = CommandOfType(o->type);
        if (!command || o->type == DECL_DISPLAY) continue;
        // The settings are pairs of tag and value, and the closing 0 ends the list. Quiet stays on
        // until CreateDeclaredObjects restores it from the command line.
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        CurrentErrorLine = o->line;
        SetCommandName(command);
        char file[2048];
        const char *argument = o->name ? o->name : "";
        // A linked object is opened through a name that refers to its bytes in the host file. That
        // name lives in the local buffer, so it is valid only for this pass of the loop.
        if (o->linked) {
            if (!MakeDeclaredObjectFileName(run->clargs, o, file, sizeof file)) return ERR_NAMETOOLONG;
            argument = file;
        }
        objectcallinfo call = {run, o, command, argument, 0};
        int error = RunProtected(vm, CallObjectCommand, &call);
        // A raised error is the result of RunProtected, while one that the command returned is in
        // call.code; both stop the start.
        if (!error) error = call.code;
        if (error) return error;
        SetCommandName("----");
        // A nonzero result from the progress step ends the loop and is passed on like an error.
        if (int abort = StepObjectProgress()) return abort;
    }
    return 0;
}

// Step 9: the displays, then the warnings.
int MakeDisplays(vmstateinfo *vm, declaredruninfo *run) {
    // Displays come after all other objects, since their options refer to background pictures,
    // brushes and menus by id.
    for (declaredobjectinfo *o = run->applet->objects; o; o = o->next) {
        if (o->type != DECL_DISPLAY || !o->payload) continue;
        CurrentErrorLine = o->line;
        SetCommandName("CreateDisplay");
        displaycallinfo call = {run, o, 0};
        int error = RunProtected(vm, CallCreateDisplay, &call);
        if (!error) error = call.code;
        if (error) return error;
        SetCommandName("----");
    }
    // The warnings are printed only once every display has been made, and not at all when NoDebug
    // is set.
    for (declaredobjectinfo *o = run->applet->objects; o; o = o->next)
        if (o->type == DECL_WARNING && !NoDebug)
            PrintFormatted("*** WARNING %s ***\n", o->name ? o->name : "");
    return 0;
}

// Errors of the declarations are placed through the include table as those of the main chunk are: its
// function, which the start routine has loaded, on top of the stack names their source.
void NameDeclarationSource(vmstateinfo *vm) {
    if (GetStackTop(vm) < 1 || GetValueType(vm, -1) != VT_FUNCTION) return;
    // The lookup works on a pushed copy, so the main chunk's function keeps its place for the
    // start routine.
    PushStackValue(vm, -1);
    vmdebuginfo record = {};
    GetDebugInfo(vm, ">S", &record);
    // A source that begins with '=' or '?' is not taken as a name, and ErrorSourceName keeps what
    // it had.
    if (record.source && record.source[0] != '=' && record.source[0] != '?')
        CopyString(ErrorSourceName, sizeof ErrorSourceName, record.source);
}

}  // namespace

// Expects the main chunk's function on top of the stack if errors are to name its source; without
// it the declarations are still carried out. After an error the applet keeps its list, and the
// error line, source and command name still point at the declaration that failed.
int CreateDeclaredObjects(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    declaredruninfo run = {clargs, applet, 0, false};
    if (DeclaredServices.buildapplicationicons)
        if (int error = DeclaredServices.buildapplicationicons(vm)) return error;
    PluginActivationPhase = 1;
    // Plug-ins come before any object, and their answer must be known before the displays are
    // made.
    int error = ActivateRequiredPlugins(vm, &run);
    PluginActivationPhase = 0;
    if (error) return error;
    if (DeclaredServices.opendefaultfont)
        if ((error = DeclaredServices.opendefaultfont(vm)) != 0) return error;
    // The default display has to be in the list before the next step, so that the command line
    // options reach it too.
    if (!HasDisplay1(applet))
        if ((error = AddDefaultDisplay(applet, nullptr)) != 0) return error;
    ApplyDisplayOptions(clargs, applet);
    // Must run before MakeObjects, which passes the cache marks on to the load commands.
    MarkSharedLoads(applet->objects);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, RTAG_LINEINFO, 1, 0);
    NameDeclarationSource(vm);
    // Kept so that the line can be put back after success.
    int errorline = CurrentErrorLine;
    if ((error = MakeObjects(vm, &run)) != 0) return error;
    if ((error = MakeDisplays(vm, &run)) != 0) return error;
    CurrentErrorLine = errorline;
    // Ends the start-up phase and gives quiet the value from the command line, undoing what
    // MakeObjects set for each object.
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, RTAG_QUIET, clargs->quiet, RTAG_LINEINFO, 0, 0);
    // The records are no longer needed once the commands have run. Clearing the applet's pointer
    // keeps it from leading to freed memory.
    FreeDeclaredObjectList(applet->objects);
    applet->objects = nullptr;
    // The pictures kept for shared loads can go now, as every object that takes one from the cache
    // has been made.
    if (DeclaredServices.freeimagecache) DeclaredServices.freeimagecache();
    return 0;
}

}  // namespace qv

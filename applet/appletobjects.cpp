// Section 2 of the applet: the declared objects with their payloads by type.
#include <cstring>
#include <initializer_list>

#include "applet/appletread.h"
#include "applet/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Reads BE16 (signed) values into the fields listed, in order.
int ReadBE16s(appletreaderinfo *r, std::initializer_list<int *> fields) {
    // A failure part-way leaves the fields before it filled and the later ones untouched; the
    // callers here pass the error straight up. The order of the list is the order in the file, so
    // swapping two fields swaps their values without any error.
    for (int *field : fields)
        if (int error = ReadAppletBE16(r, field)) return error;
    return 0;
}

// The four-byte counterpart of ReadBE16s. Values pass through an int32_t because that is what
// ReadAppletBE32 writes; a caller that needs the bits unsigned reads into an int and casts
// afterwards, as ReadDisplay does with its flags.
int ReadBE32s(appletreaderinfo *r, std::initializer_list<int *> fields) {
    for (int *field : fields) {
        int32_t v;
        if (int error = ReadAppletBE32(r, &v)) return error;
        *field = v;
    }
    return 0;
}

// Single unsigned bytes widened to int, so a field filled here lies between 0 and 255 and cannot
// carry a negative marker.
int ReadU8s(appletreaderinfo *r, std::initializer_list<int *> fields) {
    for (int *field : fields)
        if (int error = ReadAppletU8(r, field)) return error;
    return 0;
}

// The cast keeps the bit pattern: the bytes FF 00 00 10 arrive as a negative int32_t and become
// 0xFF000010 again.
int ReadColor(appletreaderinfo *r, uint32_t *color) {
    int32_t v;
    if (int error = ReadAppletBE32(r, &v)) return error;
    *color = static_cast<uint32_t>(v);
    return 0;
}

// Reads length bytes at offset (from the container offset) into a new text and returns to where it was.
int FetchText(appletreaderinfo *r, int64_t offset, int64_t length, char **out) {
    *out = nullptr;
    // Tested before the offset is looked at, so an object without a name may carry any offset; its
    // text stays null rather than becoming an empty string.
    if (length == 0) return 0;
    int64_t start = r->base + offset;
    // Comparing against the rest of the file, not start + length with the size, also bounds the
    // allocation below. With a size of 1000, a base of 200 and an offset of 700, start is 900 and
    // at most 100 bytes are accepted.
    if (start > r->size || length > r->size - start) return ERR_READ;
    // The callers are in the middle of a sequential record, so the position has to be put back
    // before the next field is read.
    int64_t back = AppletPosition(r);
    auto *text = static_cast<char *>(AllocateMemory(static_cast<size_t>(length) + 1, 0));
    if (!text) return ERR_MEM;
    int error = 0;
    if (SeekFileStream(r->stream, start, 1) < 0 ||
        ReadStreamBytes(r->stream, text, static_cast<uint32_t>(length)) != static_cast<uint32_t>(length))
        error = ERR_READ;
    text[length] = 0;
    // The position is restored after a failed read too, and the first error is the one kept. If
    // going back fails, the text is dropped as well, because the reader would continue at the
    // wrong place.
    if (SeekFileStream(r->stream, back, 1) < 0 && !error) error = ERR_READ;
    if (error) {
        FreeMemory(text);
        return error;
    }
    *out = text;
    return 0;
}

// {BE32 name offset; BE32 name length; BE32 data offset; BE32 data size}, offsets and sizes unsigned.
int ReadLocations(appletreaderinfo *r, int64_t *fields[4]) {
    // The order of the four pointers must match the record. The cast to uint32_t before widening
    // keeps large offsets positive: 0x80000000 becomes 2147483648, not a negative number that
    // would slip under the range test in FetchText.
    for (int i = 0; i < 4; i++) {
        int32_t v;
        if (int error = ReadAppletBE32(r, &v)) return error;
        *fields[i] = static_cast<uint32_t>(v);
    }
    return 0;
}

// ---- Payloads by type ----

int ReadBGPic(appletreaderinfo *r, bgpicdeclinfo *p) {
    // Set before the version test, so that an applet older than 4.7, which has no bytes here,
    // still gets an initialised gradient.
    ResetGradientInfo(&p->gradient, 0);
    if (!AppletFrom(r, 4, 7)) return 0;
    int angle;
    if (int error = ReadAppletU8(r, &p->fillstyle)) return error;
    if (int error = ReadColor(r, &p->fillcolor)) return error;
    if (int error = ReadColor(r, &p->gradient.endcolor)) return error;
    if (int error = ReadAppletBE16(r, &angle)) return error;
    if (int error = ReadBE32s(r, {&p->texturebrush, &p->texturex, &p->texturey})) return error;
    // The start colour is not stored a second time; it is the fill colour. ReadAppletGradient
    // leaves start colour, end colour and angle alone, so setting them before the call is enough.
    p->gradient.startcolor = p->fillcolor;
    p->gradient.angle = angle;
    if (AppletFrom(r, 5, 0))
        if (int error = ReadAppletGradient(r, &p->gradient)) return error;
    if (AppletFrom(r, 5, 3)) return ReadBE32s(r, {&p->scalewidth, &p->scaleheight, &p->smoothscale});
    return 0;
}

// The five BE16 values are present in all versions; later versions append to them. The version
// tests must stay in ascending order, since a field read too early or left out shifts everything
// behind it.
int ReadBrush(appletreaderinfo *r, brushdeclinfo *p) {
    if (int error = ReadBE16s(r, {&p->width, &p->height, &p->x, &p->y, &p->globalalpha})) return error;
    if (AppletFrom(r, 5, 0))
        if (int error = ReadAppletU8(r, &p->hardware)) return error;
    if (AppletFrom(r, 5, 3))
        if (int error = ReadBE32s(r, {&p->scalewidth, &p->scaleheight, &p->smoothscale})) return error;
    if (AppletFrom(r, 6, 0)) return ReadBE32s(r, {&p->display});
    return 0;
}

// Nothing is read for an applet older than 3.0, and the fields then stay as ReadPayload allocated
// them. The size and frame values are signed 16-bit, so negative numbers can arrive here.
int ReadAnim(appletreaderinfo *r, animdeclinfo *p) {
    if (AppletFrom(r, 3, 0))
        if (int error = ReadAppletU8(r, &p->fromdisk)) return error;
    if (AppletFrom(r, 4, 1))
        if (int error = ReadBE16s(r, {&p->width, &p->height, &p->frames, &p->fpr, &p->x, &p->y}))
            return error;
    if (AppletFrom(r, 5, 3)) return ReadU8s(r, {&p->skiploopframes, &p->deinterlace});
    return 0;
}

int ReadRegions(appletreaderinfo *r, qvreginfo *regions, int *count) {
    int32_t n;
    if (int error = ReadAppletBE32(r, &n)) return error;
    // Checked before the first write, since the array belongs to the caller and is not grown. The
    // count is handed out after the last region has been read, so a failure midway does not
    // announce regions that are only partly filled.
    if (n < 0 || n > MAX_DISPLAYREGIONS) return ERR_FILEFORMAT;
    for (int i = 0; i < n; i++) {
        qvreginfo *g = &regions[i];
        if (int error = ReadBE32s(r, {&g->type, &g->x, &g->y, &g->width, &g->height})) return error;
    }
    *count = n;
    return 0;
}

// The reads follow the record's layout, with the additions of newer versions behind the older
// fields, so no block can be moved or dropped without misreading what follows. The defaults go in
// first and remain for whatever the applet's version does not store.
int ReadDisplay(appletreaderinfo *r, displaysettingsinfo *d) {
    InitDisplaySettings(d);
    int flags, unused, hasmenu, angle, depth;
    if (int error = ReadBE32s(r, {&d->bgpic, &d->x, &d->y, &d->width, &d->height})) return error;
    if (int error = ReadColor(r, &d->color)) return error;
    // The second value is read just to step over its four bytes; the flags go through an int
    // because ReadBE32s takes int pointers.
    if (int error = ReadBE32s(r, {&flags, &unused, &d->scalewidth, &d->scaleheight})) return error;
    d->flags = static_cast<uint32_t>(flags);
    // Set for all versions, as the end colour and the angle come from 4.7 on and the other
    // gradient values from 5.0 on.
    d->gradient.startcolor = d->color;
    if (int error = ReadRegions(r, d->dragregions, &d->dragcount)) return error;
    if (int error = ReadRegions(r, d->sizeregions, &d->sizecount)) return error;
    if (int error = ReadAppletBE16Text(r, d->title, sizeof d->title)) return error;
    if (AppletFrom(r, 4, 7)) {
        if (int error = ReadAppletU8(r, &d->fillstyle)) return error;
        if (int error = ReadColor(r, &d->gradient.endcolor)) return error;
        if (int error = ReadAppletBE16(r, &angle)) return error;
        if (int error = ReadBE32s(r, {&d->texturebrush, &d->texturex, &d->texturey})) return error;
        d->gradient.angle = angle;
    }
    if (AppletFrom(r, 5, 0))
        if (int error = ReadAppletGradient(r, &d->gradient)) return error;
    if (AppletFrom(r, 5, 2))
        if (int error = ReadAppletBE16Text(r, d->text52, sizeof d->text52)) return error;
    if (AppletFrom(r, 5, 3))
        if (int error = ReadAppletU8(r, &d->orientation)) return error;
    if (AppletFrom(r, 6, 0)) {
        dispmodeinfo *m = &d->dispmode;
        if (int error = ReadU8s(r, {&d->monitor, &hasmenu})) return error;
        if (int error = ReadBE32s(r, {&d->menu})) return error;
        // The menu number takes up its four bytes even when the display has no menu, so it is read
        // first and then replaced by -1; otherwise a stored 0 would look like a menu with that
        // number.
        if (!hasmenu) d->menu = -1;
        if (int error = ReadU8s(r, {&m->mode, &m->desktop})) return error;
        if (int error = ReadBE16s(r, {&m->scrwidth, &m->scrheight})) return error;
        if (int error = ReadU8s(r, {&depth, &m->backfill.hidetitlebar})) return error;
        m->scrdepth = depth;
        if (int error = ReadAppletBackfill(r, &m->backfill)) return error;
        if (int error = ReadAppletBE16Text(r, d->text60a, sizeof d->text60a)) return error;
        if (int error = ReadAppletBE16Text(r, d->text60b, sizeof d->text60b)) return error;
        if (int error = ReadAppletBE16Text(r, d->text60c, sizeof d->text60c)) return error;
    }
    if (AppletFrom(r, 8, 0)) {
        int32_t factor, flags2;
        if (int error = ReadAppletBE16Text(r, d->text80, sizeof d->text80)) return error;
        if (int error = ReadAppletBE32(r, &factor)) return error;
        if (int error = ReadAppletBE32(r, &flags2)) return error;
        // Fixed point with 16 fractional bits: a stored 98304 gives 98304 / 65536 = 1.5. The cast
        // to unsigned keeps values from 32768.0 upwards from turning negative.
        d->scalefactor = static_cast<uint32_t>(factor) / 65536.0;
        d->flags2 = static_cast<uint32_t>(flags2);
    }
    return 0;
}

// A NUL-terminated text of at most limit bytes with its NUL, in a new block.
int ReadLimitedText(appletreaderinfo *r, int64_t limit, char **out, int64_t *used) {
    *out = nullptr;
    // The limit comes from the file and may be zero or negative; it must be refused before it is
    // turned into an allocation size.
    if (limit <= 0) return ERR_FILEFORMAT;
    auto *text = static_cast<char *>(AllocateMemory(static_cast<size_t>(limit), 0));
    if (!text) return ERR_MEM;
    for (int64_t n = 0;; n++) {
        int c = ReadStreamChar(r->stream);
        // The limit is tested before the byte is stored. With a limit of 4, "abc" and its NUL fill
        // indexes 0 to 3 and give a used count of 4, while "abcd" fails when its fifth byte is
        // read, with n at 4.
        int error = c < 0 ? ERR_READ : n == limit ? ERR_FILEFORMAT : 0;
        if (error) {
            FreeMemory(text);
            return error;
        }
        text[n] = static_cast<char>(c);
        if (c == 0) {
            *used = n + 1;
            *out = text;
            return 0;
        }
    }
}

// Appends the tags to the list at first. A tag is linked before its contents are read, so after an
// error the partly filled one still hangs on the object and is freed with it rather than lost.
int ReadPluginTags(appletreaderinfo *r, plugintaginfo **first) {
    if (!AppletFrom(r, 6, 0)) return 0;
    int32_t count;
    if (int error = ReadAppletBE32(r, &count)) return error;
    // Seven bytes is the least a tag can take: four for the block size, one for an empty name's
    // NUL, one for the kind and one for an empty string's NUL. A count beyond what the file can
    // hold, or a negative one, fails here before anything is allocated.
    if (int error = NeedAppletBytes(r, int64_t(count) * 7)) return error;
    plugintaginfo **tail = first;
    for (int32_t i = 0; i < count; i++) {
        auto *tag = static_cast<plugintaginfo *>(AllocateMemory(sizeof(plugintaginfo), 1));
        if (!tag) return ERR_MEM;
        *tail = tag;
        tail = &tag->next;
        int32_t block;
        int kind;
        int64_t used = 0, more = 0;
        if (int error = ReadAppletBE32(r, &block)) return error;
        // The texts cannot be longer than the file, whatever the block size says.
        int64_t limit = block < AppletBytesLeft(r) ? block : AppletBytesLeft(r);
        if (int error = ReadLimitedText(r, limit, &tag->name, &used)) return error;
        if (int error = ReadAppletU8(r, &kind)) return error;
        if (kind == 0) {
            // Kind 0 stores eight bytes of number. For other kinds the string shares the block
            // with the name: with a limit of 10 and the name "ab", which uses 3, the string may
            // take 7 bytes including its NUL. A name that uses up the limit leaves 0, which
            // ReadLimitedText refuses.
            if (int error = ReadAppletDouble(r, &tag->number)) return error;
        } else if (int error = ReadLimitedText(r, limit - used, &tag->string, &more)) {
            return error;
        }
    }
    return 0;
}

// One menu node with its texts in one block (so that FreeNodeTree frees it), and what follows it.
int ReadMenuNode(appletreaderinfo *r, qvos_menutreeinfo **out, int depth);

// Reads siblings until a follow byte of 0, descending into children where it is 2. A node comes
// before the first follow byte, so a level has at least one item. The depth starts at 1 and its
// limit bounds the recursion, which the file would otherwise control.
int ReadMenuLevel(appletreaderinfo *r, qvos_menutreeinfo **first, int depth) {
    if (depth > APPLET_MAXTREEDEPTH) return ERR_FILEFORMAT;
    qvos_menutreeinfo **tail = first;
    for (;;) {
        if (int error = ReadMenuNode(r, tail, depth)) return error;
        qvos_menutreeinfo *node = *tail;
        tail = &node->next;
        int follow;
        if (int error = ReadAppletU8(r, &follow)) return error;
        if (follow == 2) {
            // The children come between the node and its second follow byte. That byte decides
            // whether a sibling comes next, so the sequence node, 2, child, 0, 0 is one item with
            // one child: the first 0 ends the inner level, the second the outer.
            if (int error = ReadMenuLevel(r, &node->child, depth + 1)) return error;
            if (int error = ReadAppletU8(r, &follow)) return error;
        }
        if (follow == 0) return 0;
    }
}

// The texts are first read into blocks of their own, because the size of the node's block is known
// once all three lengths are. The error is carried along instead of returned, so that the single
// cleanup at the end frees the temporary texts on all paths.
int ReadMenuNode(appletreaderinfo *r, qvos_menutreeinfo **out, int) {
    char *texts[3] = {};
    int32_t flags = 0;
    int error = 0;
    for (char *&text : texts)
        if (!error) error = ReadAppletBE16TextAlloc(r, &text);
    if (!error) error = ReadAppletBE32(r, &flags);
    // Terminators are counted for empty texts too, although those are not copied; the block is
    // then a byte or so larger than needed. "Open" with an empty id and hotkey asks for 5 + 1 + 1
    // bytes behind the node.
    size_t room = sizeof(qvos_menutreeinfo);
    for (char *text : texts)
        if (text) room += std::strlen(text) + 1;
    auto *node = error ? nullptr : static_cast<qvos_menutreeinfo *>(AllocateMemory(room, 1));
    if (!error && !node) error = ERR_MEM;
    if (node) {
        char *place = reinterpret_cast<char *>(node + 1);
        char **fields[3] = {&node->label, &node->id, &node->hotkey};
        for (int i = 0; i < 3; i++) {
            // On success ReadAppletBE16TextAlloc gives a block even for length 0, so the first
            // character can be tested without a null check; a node exists here only if all three
            // reads succeeded.
            if (!texts[i][0]) continue;  // an empty text: the item has none
            size_t n = std::strlen(texts[i]) + 1;
            std::memcpy(place, texts[i], n);
            *fields[i] = place;
            place += n;
        }
        node->flags = static_cast<uint32_t>(flags);
        *out = node;
    }
    for (char *text : texts)
        FreeMemory(text);
    return error;
}

// Unlike a menu level, a directory level may be empty: a kind of 0 ends it before any entry. A
// kind other than 0 and DIRENTRY_FILE is followed by a nested level, which ends with its own 0.
int ReadDirectoryLevel(appletreaderinfo *r, direntryinfo **first, int depth) {
    if (depth > APPLET_MAXTREEDEPTH) return ERR_FILEFORMAT;
    direntryinfo **tail = first;
    for (;;) {
        int kind;
        if (int error = ReadAppletU8(r, &kind)) return error;
        if (kind == 0) return 0;
        char *name;
        if (int error = ReadAppletBE16TextAlloc(r, &name)) return error;
        size_t n = std::strlen(name) + 1;
        // The name lives in the same block as the entry and must not be freed separately. Its
        // length is taken with strlen, so a NUL inside the stored text cuts the name there.
        auto *entry = static_cast<direntryinfo *>(AllocateMemory(sizeof(direntryinfo) + n, 1));
        if (!entry) {
            FreeMemory(name);
            return ERR_MEM;
        }
        entry->name = reinterpret_cast<char *>(entry + 1);
        std::memcpy(entry->name, name, n);
        FreeMemory(name);
        entry->kind = kind;
        *tail = entry;
        // Nothing here sets next, so the end of the list rests on what AllocateMemory delivers
        // with its flag of 1.
        tail = &entry->next;
        if (kind == DIRENTRY_FILE) {
            int32_t offset, size;
            if (int error = ReadAppletBE32(r, &offset)) return error;
            if (int error = ReadAppletBE32(r, &size)) return error;
            // Widened through uint32_t as in ReadLocations, so that offsets and sizes from 2 GB up
            // stay positive.
            entry->offset = static_cast<uint32_t>(offset);
            entry->size = static_cast<uint32_t>(size);
        } else if (int error = ReadDirectoryLevel(r, &entry->child, depth + 1)) {
            return error;
        }
    }
}

int ReadIconFile(appletreaderinfo *r, iconfileinfo *file) {
    int64_t *fields[4] = {&file->nameoffset, &file->namelength, &file->dataoffset, &file->datasize};
    if (int error = ReadLocations(r, fields)) return error;
    if (int error = ReadAppletBE16Text(r, file->loader, sizeof file->loader)) return error;
    if (int error = ReadAppletBE16Text(r, file->adapter, sizeof file->adapter)) return error;
    // Comes last because the name lies elsewhere in the file; FetchText jumps there and returns to
    // the byte behind the adapter text, where the next image record starts.
    return FetchText(r, file->nameoffset, file->namelength, &file->name);
}

// Reads images until a kind of 0. The images for the selected state are present only if the flag
// is set, so the flags decide how many bytes follow. A kind that is neither brush nor file adds
// nothing after its flags.
int ReadIconImages(appletreaderinfo *r, iconimageinfo **first) {
    iconimageinfo **tail = first;
    for (;;) {
        int kind;
        int32_t flags;
        if (int error = ReadAppletU8(r, &kind)) return error;
        if (kind == 0) return 0;
        if (int error = ReadAppletBE32(r, &flags)) return error;
        auto *image = static_cast<iconimageinfo *>(AllocateMemory(sizeof(iconimageinfo), 1));
        if (!image) return ERR_MEM;
        *tail = image;
        tail = &image->next;
        image->kind = kind;
        image->flags = static_cast<uint32_t>(flags);
        // The path is kept with the image because its data offsets refer to a place in that file.
        AppendString(image->hostpath, sizeof image->hostpath, r->hostpath);
        bool selected = (flags & ICONFLAG_SELECTED) != 0;
        if (kind == ICONIMAGE_BRUSH) {
            if (int error = ReadBE32s(r, {&image->brush})) return error;
            if (selected)
                if (int error = ReadBE32s(r, {&image->selbrush})) return error;
        } else if (kind == ICONIMAGE_FILE) {
            if (int error = ReadIconFile(r, &image->image)) return error;
            if (selected)
                if (int error = ReadIconFile(r, &image->selimage)) return error;
        }
    }
}

// Must agree with ReadPayload: a type whose reader casts the payload to a fixed structure needs
// its size here, or that reader would be given a null pointer.
size_t PayloadSize(int type) {
    switch (type) {
        case DECL_BGPIC:
            return sizeof(bgpicdeclinfo);
        case DECL_BRUSH:
            return sizeof(brushdeclinfo);
        case DECL_ANIM:
            return sizeof(animdeclinfo);
        case DECL_BUTTON:
            return sizeof(buttondeclinfo);
        case DECL_SPRITE:
            return sizeof(spritedeclinfo);
        case DECL_DISPLAY:
            return sizeof(displaysettingsinfo);
        default:
            return 0;  // none, or a list or tree built as it is read
    }
}

int ReadPayload(appletreaderinfo *r, declaredobjectinfo *o) {
    size_t size = PayloadSize(o->type);
    if (size) {
        o->payload = AllocateMemory(size, 1);
        if (!o->payload) return ERR_MEM;
    }
    switch (o->type) {
        case DECL_BGPIC:
            return ReadBGPic(r, static_cast<bgpicdeclinfo *>(o->payload));
        case DECL_BRUSH:
            return ReadBrush(r, static_cast<brushdeclinfo *>(o->payload));
        case DECL_ANIM:
            return ReadAnim(r, static_cast<animdeclinfo *>(o->payload));
        case DECL_BUTTON: {
            auto *b = static_cast<buttondeclinfo *>(o->payload);
            return ReadBE16s(r, {&b->x1, &b->y1, &b->x2, &b->y2});
        }
        case DECL_SPRITE: {
            auto *s = static_cast<spritedeclinfo *>(o->payload);
            return ReadBE16s(r, {&s->width, &s->height, &s->frames, &s->fpr, &s->x, &s->y});
        }
        case DECL_DISPLAY:
            return ReadDisplay(r, static_cast<displaysettingsinfo *>(o->payload));
        case DECL_PLUGIN:
            // For lists and trees the payload pointer itself serves as the head, so the reader
            // hangs the first node directly on the object and a partial result stays reachable
            // after an error.
            return ReadPluginTags(r, reinterpret_cast<plugintaginfo **>(&o->payload));
        case DECL_MENU:
            return ReadMenuLevel(r, reinterpret_cast<qvos_menutreeinfo **>(&o->payload), 1);
        case DECL_ICON:
            return ReadIconImages(r, reinterpret_cast<iconimageinfo **>(&o->payload));
        case DECL_DIRECTORY:
            return ReadDirectoryLevel(r, reinterpret_cast<direntryinfo **>(&o->payload), 1);
        default:
            return 0;
    }
}

// The fixed part of a record: 33 bytes.
constexpr int64_t OBJECT_MINSIZE = 33;

int ReadObject(appletreaderinfo *r, declaredobjectinfo *o) {
    int type;
    int32_t id;
    if (int error = ReadAppletU8(r, &type)) return error;
    // Refused at once because the length of a record depends on its type; with an unknown type the
    // start of the next object could not be found.
    if (type > DECL_LASTTYPE) return ERR_FILEFORMAT;
    o->type = type;
    if (int error = ReadAppletBE32(r, &id)) return error;
    o->id = id;
    int64_t *fields[4] = {&o->nameoffset, &o->namelength, &o->dataoffset, &o->datasize};
    if (int error = ReadLocations(r, fields)) return error;
    if (int error = ReadBE32s(r, {&o->value, &o->flags, &o->line})) return error;
    // A data size of 0 is the mark that the object brings no data of its own in the applet.
    o->linked = o->datasize != 0;
    if (AppletFrom(r, 6, 0)) {
        if (int error = ReadAppletBE16Text(r, o->loader, sizeof o->loader)) return error;
        if (int error = ReadAppletBE16Text(r, o->adapter, sizeof o->adapter)) return error;
    }
    if (int error = ReadPayload(r, o)) return error;
    // Read after the payload, which follows the record inline. If the payload fails, the object
    // stays in the list without a name.
    if (int error = FetchText(r, o->nameoffset, o->namelength, &o->name)) return error;
    AppendString(o->hostpath, sizeof o->hostpath, r->hostpath);
    return 0;
}

}  // namespace

// Reads the count and then the records, each linked into the applet's list before it is filled, so
// that FreeAppletContents also reaches the one that failed.
int ReadDeclaredObjects(appletreaderinfo *r) {
    int32_t count;
    if (int error = ReadAppletBE32(r, &count)) return error;
    // The product is formed in 64 bits, so a large count cannot wrap: 200000000 objects ask for
    // 6600000000 bytes. This comes before the old list is freed, so an impossible count leaves
    // that list in place.
    if (int error = NeedAppletBytes(r, int64_t(count) * OBJECT_MINSIZE)) return error;
    // A second object section replaces the first instead of adding to it. The head is cleared so
    // that a failure in the loop cannot leave it pointing at freed objects.
    FreeDeclaredObjectList(r->applet->objects);
    r->applet->objects = nullptr;
    declaredobjectinfo **tail = &r->applet->objects;
    for (int32_t i = 0; i < count; i++) {
        auto *o = static_cast<declaredobjectinfo *>(AllocateMemory(sizeof(declaredobjectinfo), 1));
        if (!o) return ERR_MEM;
        *tail = o;
        tail = &o->next;
        if (int error = ReadObject(r, o)) return error;
    }
    return 0;
}

}  // namespace qv

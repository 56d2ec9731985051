/*
 * Builds an anim or a sprite out of a brush, a picture, an anim, a text object or frames decoded
 * beforehand, each of which first becomes one list of frames. BuildAnim picks the source, has the
 * list filled and passes it to MakeSprite or CreateAnimRecord; a list of sprites skips this and
 * becomes a linked sprite in FromSprites. The list owns its frames until the new object has taken
 * them and its pointer is cleared, so an error return on the way frees what was made. A frame
 * holds either bitmaps or raw pixels.
 */
#include "scene/sprite/animobject.h"

#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/transform/transform.h"
#include "images/mediarecords.h"
#include "images/vectorbrush.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Frames being made; whatever is still held is freed when the build fails.
struct framelistinfo {
    animframeinfo *frames = nullptr;
    int32_t count = 0;
    int32_t width = 0, height = 0;
    const rawframeloaderinfo *loader = nullptr;  // where raw frames go back, else they are freed

    // After a handover frames is null while count keeps its value, hence the test of frames in the
    // loop.
    ~framelistinfo() {
        for (int32_t i = 0; frames && i < count; i++) {
            FreeBitMapTriple(frames[i].image, frames[i].mask, frames[i].alpha);
            GiveBackRawFrame(loader, frames[i].raw);
        }
        FreeMemory(frames);
    }
    // The count is set only once the array exists. The entries start zeroed, so the destructor can
    // walk a list that was filled only in part.
    int32_t Alloc(int32_t n, int32_t w, int32_t h) {
        frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(n), 1));
        if (!frames) return ERR_MEM;
        count = n, width = w, height = h;
        // Cut pictures and text objects keep this delay; FromAnim replaces it with the source
        // frame's.
        for (int32_t i = 0; i < n; i++)
            frames[i].delay = -1;
        return 0;
    }
};

// A raw frame of the rectangle of the picture's pixels, with an alpha plane of their top bytes when the
// picture has one.
int32_t RawFrame(const animsourceinfo *s, int32_t x, int32_t y, int32_t width, int32_t height,
                 animframeinfo *f) {
    f->raw = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!f->raw) return ERR_MEM;
    // The picture's rows lie rowlength pixels apart, the frame's exactly width apart, so each row
    // is copied by itself. Row 2 of a frame at x 10, y 5 with a rowlength of 100 starts at pixel
    // (5 + 2) * 100 + 10 = 710.
    for (int32_t row = 0; row < height; row++)
        std::memcpy(f->raw + size_t(row) * width, s->pixels + size_t(y + row) * s->rowlength + x,
                    size_t(width) * 4);
    // The pixels already hang on f here, so on failure the list's destructor frees them.
    if (s->alpha && !(f->alpha = CreateAlphaFromARGB(f->raw, width, height, width))) return ERR_ALLOCALPHA;
    return 0;
}

// The picture (a brush's or a decoded file's) as one frame or cut into the grid. The edge tests run in 64
// bits, where a large count or size cannot wrap past them.
int32_t CutFrames(animsourceinfo *s, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width,
                  int32_t height, displayarrayinfo *owner, int32_t takeover, framelistinfo *list) {
    if (s->cutmode < 4) {
        if (int32_t error = list->Alloc(1, width, height)) return error;
        animframeinfo &f = list->frames[0];
        if (s->pixels) return RawFrame(s, 0, 0, width, height, &f);
        // The source's pointers are cleared so that the planes have one owner, the frame. The grid
        // below copies instead and leaves the planes with the source.
        if (takeover) {
            f.image = bitmap, f.mask = mask, f.alpha = alpha;
            s->bitmap = s->mask = s->alpha = nullptr;
            return 0;
        }
        return CopyBitmapArea(bitmap, mask, alpha, 0, 0, width, height, 0, 0, owner, nullptr, &f.image,
                              &f.mask, &f.alpha);
    }
    if (s->cutmode < 7) return ERR_WRONGUSAGE;
    const int32_t perrow = s->perrow < 1 ? s->frames : s->perrow;
    if (s->framewidth < 1 || s->frameheight < 1 || s->frames < 1) return ERR_WRONGUSAGE;
    if (s->x < 0 || s->y < 0) return ERR_NEGCOORDS;
    // Rounded up: 10 frames at 4 per row need (10 + 3) / 4 = 3 rows.
    const int64_t rows = (int64_t{s->frames} + perrow - 1) / perrow;
    // A whole row must fit across the picture even when fewer frames than perrow are wanted. Once
    // this has passed, the 32-bit positions below stay within the picture.
    if (s->x + int64_t{perrow} * s->framewidth > width || s->y + rows * s->frameheight > height)
        return ERR_BRUSHSIZE;
    if (int32_t error = list->Alloc(s->frames, s->framewidth, s->frameheight)) return error;
    for (int32_t k = 0; k < s->frames; k++) {
        // Frames run left to right, then down: at 4 per row, frame 6 lies in column 2 of row 1,
        // both counted from 0.
        const int32_t x = s->x + (k % perrow) * s->framewidth, y = s->y + (k / perrow) * s->frameheight;
        animframeinfo &f = list->frames[k];
        if (int32_t error = s->pixels
                                ? RawFrame(s, x, y, s->framewidth, s->frameheight, &f)
                                : CopyBitmapArea(bitmap, mask, alpha, x, y, s->framewidth, s->frameheight, 0,
                                                 0, owner, nullptr, &f.image, &f.mask, &f.alpha))
            return error;
    }
    return 0;
}

// Every frame of the anim, copied at its display size.
int32_t FromAnim(animsourceinfo *s, framelistinfo *list) {
    if (s->cutmode > 3) return ERR_TOOMANYARGS;
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(&s->sourceid, &anim, 0)) return error;
    if (int32_t error = list->Alloc(anim->framecount, anim->width, anim->height)) return error;
    for (int32_t i = 0; i < anim->framecount; i++) {
        bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
        int32_t owned = 0;
        // Disk frames come scaled to the display size.
        if (int32_t error = FetchAnimFrame(anim, i, &image, &mask, &alpha, &owned, 0)) return error;
        animframeinfo &f = list->frames[i];
        f.delay = anim->frames[i].delay;
        // Owned planes move into the list as they are. The others still belong to the anim and are
        // copied, or two objects would hold the same bitmaps.
        if (owned) {
            f.image = image, f.mask = mask, f.alpha = alpha;
            continue;
        }
        if (int32_t error = CopyBitmapArea(image, mask, alpha, 0, 0, anim->width, anim->height, 0, 0, nullptr,
                                           nullptr, &f.image, &f.mask, &f.alpha))
            return error;
    }
    return 0;
}

// One frame: a copy of the text object's picture, found through the table the text library fills.
int32_t FromTextObject(vmstateinfo *vm, animsourceinfo *s, framelistinfo *list) {
    if (s->cutmode > 3) return ERR_TOOMANYARGS;
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    if (int32_t error =
            BrushSourceOps().findtextobject(vm, &s->sourceid, &image, &mask, &alpha, &width, &height))
        return error;
    // Without takeover the text object keeps its picture. The cut mode is at most 3 here, so
    // CutFrames makes a single frame.
    return CutFrames(s, image, mask, alpha, width, height, nullptr, 0, list);
}

// A linked sprite of the sprites named by arguments 3 onward.
int32_t FromSprites(vmstateinfo *vm, animsourceinfo *s) {
    // cutmode is the argument count here: 5 arguments give n = 3, the sprites in arguments 3, 4
    // and 5.
    const int32_t n = s->cutmode - 2;
    if (n < 1) return ERR_WRONGUSAGE;
    // The one entry more than there are sprites stays null and ends the list, as AddSprite is not
    // told n.
    auto **sources = static_cast<spriteinfo **>(AllocateMemory(sizeof(spriteinfo *) * (n + 1), 1));
    if (!sources) return ERR_MEM;
    int32_t error = 0, frames = 0;
    for (int32_t i = 0; i < n && !error; i++) {
        const qvidinfo id = GetObjectIDArg(vm, i + 3);
        error = FindSprite(&id, &sources[i], 0);
        // Leaves before sources[i] is read, which a failed lookup need not have set.
        if (error) break;
        // Links go one level deep, so a sprite that is itself linked is refused. The sizes must
        // match the first sprite's because the new one has a single width and height for all its
        // frames.
        if (sources[i]->sources)
            error = ERR_SPRITELINK;
        else if (sources[i]->width != sources[0]->width || sources[i]->height != sources[0]->height)
            error = ERR_WRONGSPRITESIZE;
        frames += sources[i]->framecount;
    }
    if (!error)
        error = AddSprite(&s->id, sources[0]->width, sources[0]->height, frames, nullptr, nullptr, nullptr,
                          sources, -1, nullptr);
    // Frees the array alone; the sprites in it live on.
    if (error) FreeMemory(sources);
    return error;
}

// The sprite of the frames. Raw frames (made before the first display) stay pending pixels, which the first
// display turns into bitmaps; the sprite then also keeps their loader.
int32_t MakeSprite(qvidinfo *id, int32_t transparency, framelistinfo *list) {
    bitmapinfo **images, **masks, **alphas;
    if (int32_t error = AllocFrameArrays(list->count, &images, &masks, &alphas)) return error;
    uint32_t **pending = nullptr;
    rawframeloaderinfo *loader = nullptr;
    // The first frame decides for the whole list: its frames are all raw or all bitmaps.
    const bool raw = list->count > 0 && list->frames[0].raw;
    int32_t error = 0;
    if (raw &&
        !(pending = static_cast<uint32_t **>(AllocateMemory(sizeof(uint32_t *) * size_t(list->count), 1))))
        error = ERR_MEM;
    if (!error && raw && list->loader) {
        if ((loader = static_cast<rawframeloaderinfo *>(AllocateMemory(sizeof(rawframeloaderinfo), 0))))
            *loader = *list->loader;
        else
            error = ERR_MEM;
    }
    spriteinfo *sprite = nullptr;
    if (!error)
        error = AddSprite(id, list->width, list->height, list->count, images, masks, alphas, nullptr,
                          transparency, &sprite);
    // The arrays are still empty, so they go as plain memory; the frames remain the list's.
    if (error) {
        FreeMemory(images), FreeMemory(masks), FreeMemory(alphas);
        FreeMemory(pending), FreeMemory(loader);
        return error;
    }
    // Nothing can fail from here on. The sprite keeps these same arrays, so filling them now fills
    // the sprite.
    for (int32_t i = 0; i < list->count; i++) {
        const animframeinfo &f = list->frames[i];
        images[i] = f.image, masks[i] = f.mask, alphas[i] = f.alpha;
        if (pending) pending[i] = f.raw;
    }
    sprite->pendingpixels = pending;
    sprite->pendingloader = loader;
    // Only the array of frames goes; the bitmaps and pixels in it belong to the sprite now.
    FreeMemory(list->frames);
    list->frames = nullptr;
    return 0;
}

}  // namespace

int32_t BuildAnim(vmstateinfo *vm, animsourceinfo *s) {
    framelistinfo list;
    int32_t transparency = s->transparency, error = 0;
    switch (s->sourcetype) {
        case BRUSH: {
            // A picture handed in directly has no brush to look up, and its planes may be taken
            // over.
            if (s->bitmap || s->pixels) {
                error = CutFrames(s, s->bitmap, s->mask, s->alpha, s->sourcewidth, s->sourceheight, nullptr,
                                  1, &list);
                break;
            }
            brushinfo *brush = nullptr;
            if ((error = FindBrush(vm, &s->sourceid, &brush, FINDBRUSH_HARDWARE))) return error;
            if (!brush->bitmap) return ERR_WRONGUSAGE;
            // A sprite keeps the brush's transparent colour.
            if (s->requester == ANIMREQUEST_SPRITE) transparency = brush->transparent;
            // Copied without takeover, since the brush goes on using its planes.
            error = CutFrames(s, brush->bitmap, brush->mask, brush->alpha, brush->width, brush->height,
                              brush->display, 0, &list);
            break;
        }
        case ANIM:
            // Clearing made moves the frames into the list, which frees them if a later step
            // fails.
            if (s->made) {
                list.frames = s->made, list.count = s->madecount;
                list.width = s->madewidth, list.height = s->madeheight;
                list.loader = s->rawloader;
                s->made = nullptr;
                break;
            }
            error = FromAnim(s, &list);
            break;
        case TEXTOBJECT:
            error = FromTextObject(vm, s, &list);
            break;
        case SPRITE:
            return s->requester == ANIMREQUEST_SPRITE ? FromSprites(vm, s) : ERR_WRONGUSAGE;
        default:
            return ERR_WRONGUSAGE;
    }
    if (error) return error;
    if (s->requester == ANIMREQUEST_SPRITE) return MakeSprite(&s->id, transparency, &list);
    if ((error = CreateAnimRecord(&s->id, list.width, list.height, list.frames, list.count, transparency,
                                  s->loadalpha, 0, s->deinterlace, nullptr)))
        return error;
    // The anim record has the frames now; the destructor must not free them too.
    list.frames = nullptr;
    return 0;
}

}  // namespace qv

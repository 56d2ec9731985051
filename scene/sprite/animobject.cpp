#include "scene/sprite/animobject.h"

#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "images/media_standin.h"
#include "images/transform/transform.h"
#include "images/vectorbrush.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Frame arrays being filled; whatever is still held is freed when the build fails.
struct framesetinfo {
    int32_t count = 0;
    bitmapinfo **images = nullptr, **masks = nullptr, **alphas = nullptr;

    int32_t Alloc(int32_t n) {
        count = n;
        return AllocFrameArrays(n, &images, &masks, &alphas);
    }
    ~framesetinfo() { FreeFrameArrays(count, images, masks, alphas); }
    int32_t Add(qvidinfo *id, int32_t width, int32_t height, int32_t transparent) {
        if (int32_t error =
                AddSprite(id, width, height, count, images, masks, alphas, nullptr, transparent, nullptr))
            return error;
        images = masks = alphas = nullptr;
        return 0;
    }
};

int32_t FromBrush(vmstateinfo *vm, animbuildinfo *r) {
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrush(vm, &r->sourceid, &brush, FINDBRUSH_HARDWARE)) return error;
    if (!brush->bitmap) return ERR_WRONGUSAGE;
    int32_t width = brush->width, height = brush->height, count = 1, perrow = 0, sx = 0, sy = 0;
    if (r->argcount >= 4) {
        if (r->argcount < 7) return ERR_WRONGUSAGE;
        width = r->numbers[0], height = r->numbers[1], count = r->numbers[2];
        perrow = r->numbers[3], sx = r->numbers[4], sy = r->numbers[5];
        if (width < 1 || height < 1 || count < 1 || perrow < 0) return ERR_WRONGUSAGE;
        if (sx < 0 || sy < 0) return ERR_NEGCOORDS;
        if (perrow == 0 || perrow > count) perrow = count;
        const int64_t rows = (int64_t{count} + perrow - 1) / perrow;
        if (sx + int64_t{width} * perrow > brush->width || sy + int64_t{height} * rows > brush->height)
            return ERR_BRUSHSIZE;
    }
    framesetinfo frames;
    if (int32_t error = frames.Alloc(count)) return error;
    for (int32_t i = 0; i < count; i++) {
        const int32_t x = perrow ? sx + (i % perrow) * width : 0, y = perrow ? sy + (i / perrow) * height : 0;
        if (int32_t error = CopyBitmapArea(brush->bitmap, brush->mask, brush->alpha, x, y, width, height, 0,
                                           0, brush->display, nullptr, &frames.images[i], &frames.masks[i],
                                           &frames.alphas[i]))
            return error;
    }
    return frames.Add(&r->id, width, height, brush->transparent);
}

int32_t FromAnim(animbuildinfo *r) {
    if (r->argcount > 3) return ERR_TOOMANYARGS;
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(&r->sourceid, &anim, 0)) return error;
    framesetinfo frames;
    if (int32_t error = frames.Alloc(anim->framecount)) return error;
    for (int32_t i = 0; i < anim->framecount; i++) {
        bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
        int32_t owned = 0;
        if (int32_t error = FetchAnimFrame(anim, i, &image, &mask, &alpha, &owned)) return error;
        int32_t error = 0;
        if (image && (image->width != anim->width || image->height != anim->height)) {
            error = ScaleBitmaps(image, mask, alpha, 0, 0, nullptr, image->width, image->height, anim->width,
                                 anim->height, 0, nullptr, &frames.images[i], &frames.masks[i],
                                 &frames.alphas[i]);
        } else {
            error = CopyBitmapArea(image, mask, alpha, 0, 0, anim->width, anim->height, 0, 0, nullptr,
                                   nullptr, &frames.images[i], &frames.masks[i], &frames.alphas[i]);
        }
        if (owned) {
            FreePixelBitMap(image);
            FreeMaskBitMap(mask);
            FreeAlphaBitMap(alpha);
        }
        if (error) return error;
    }
    return frames.Add(&r->id, anim->width, anim->height, -1);
}

// One frame: a copy of the text object's picture, found through the table the text library fills.
int32_t FromTextObject(vmstateinfo *vm, animbuildinfo *r) {
    if (r->argcount > 3) return ERR_TOOMANYARGS;
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    if (int32_t error =
            BrushSourceOps().findtextobject(vm, &r->sourceid, &image, &mask, &alpha, &width, &height))
        return error;
    framesetinfo frames;
    if (int32_t error = frames.Alloc(1)) return error;
    if (int32_t error = CopyBitmapArea(image, mask, alpha, 0, 0, width, height, 0, 0, nullptr, nullptr,
                                       &frames.images[0], &frames.masks[0], &frames.alphas[0]))
        return error;
    return frames.Add(&r->id, width, height, -1);
}

// A linked sprite of the sprites named by arguments 3 onward.
int32_t FromSprites(vmstateinfo *vm, animbuildinfo *r) {
    const int32_t n = r->argcount - 2;
    if (n < 1) return ERR_WRONGUSAGE;
    auto **sources = static_cast<spriteinfo **>(AllocateMemory(sizeof(spriteinfo *) * (n + 1), 1));
    if (!sources) return ERR_MEM;
    int32_t error = 0, frames = 0;
    for (int32_t i = 0; i < n && !error; i++) {
        const qvidinfo id = GetObjectIDArg(vm, i + 3);
        error = FindSprite(&id, &sources[i], 0);
        if (error) break;
        if (sources[i]->sources)
            error = ERR_SPRITELINK;
        else if (sources[i]->width != sources[0]->width || sources[i]->height != sources[0]->height)
            error = ERR_WRONGSPRITESIZE;
        frames += sources[i]->framecount;
    }
    if (!error)
        error = AddSprite(&r->id, sources[0]->width, sources[0]->height, frames, nullptr, nullptr, nullptr,
                          sources, -1, nullptr);
    if (error) FreeMemory(sources);
    return error;
}

}  // namespace

int32_t BuildAnimObject(vmstateinfo *vm, animbuildinfo *request) {
    if (request->kind != SPRITE) return ERR_WRONGUSAGE;
    switch (request->sourcetype) {
        case BRUSH:
            return FromBrush(vm, request);
        case ANIM:
            return FromAnim(request);
        case TEXTOBJECT:
            return FromTextObject(vm, request);
        case SPRITE:
            return FromSprites(vm, request);
        default:
            return ERR_WRONGUSAGE;
    }
}

}  // namespace qv

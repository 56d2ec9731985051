// Matrix transforms of bitmap triples: right-angle turns and copies recognised bit for bit, everything else
// through the interpolating transform kernel.
#include <cmath>
#include <cstring>

#include "graphics/drawjob.h"
#include "graphics/kernels/quarterturn.h"
#include "graphics/kernels/transform.h"
#include "graphics/planes.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/hardware.h"
#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

// Holds the seven reference matrices. The index is the only link between a matrix and its meaning:
// Classify reads its kinds table in the same order as the angles listed in RightAngleMatrices, so
// a change to one list needs the same change in the other.
struct rightanglesinfo {
    transformmatrixinfo matrices[7];
};

// The matrices of 90, 180, 270, 360, -90, -180 and -270 degrees, compared byte for byte: arithmetic would
// also take matrices that are only nearly right-angled. Made by the same code as a script's matrix, at the
// first transform rather than at start.
const rightanglesinfo &RightAngleMatrices() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. Later calls only return the reference.
    static const rightanglesinfo made = [] {
        static constexpr double angles[7] = {90, 180, 270, 360, -90, -180, -270};
        rightanglesinfo r{};
        for (int i = 0; i < 7; i++)
            MakeTransformMatrix(&r.matrices[i], 0, 0, 0, 0, 1.0, 1.0, angles[i]);
        return r;
    }();
    return made;
}

enum class turnkind { copy, half, quarterccw, quartercw, general };

// Tells which cheap path a matrix may take. The first match wins, and a matrix that matches none
// of the seven goes to the interpolating kernel.
turnkind Classify(const transformmatrixinfo *matrix) {
    // Parallel to the angles table: index 2 (270 degrees) and index 4 (-90 degrees) are the same
    // turn, so both read quartercw.
    static constexpr turnkind kinds[7] = {turnkind::quarterccw, turnkind::half,      turnkind::quartercw,
                                          turnkind::copy,       turnkind::quartercw, turnkind::half,
                                          turnkind::quarterccw};
    const rightanglesinfo &right = RightAngleMatrices();
    // memcmp compares bit patterns, so 0.0 and -0.0 count as different here although == would call
    // them equal. A matrix that misses by one bit is still transformed, only by the general path.
    for (int i = 0; i < 7; i++)
        if (std::memcmp(matrix->m, right.matrices[i].m, sizeof matrix->m) == 0) return kinds[i];
    return turnkind::general;
}

// Bitmap sizes must stay far below where pixel offsets overflow.
constexpr double kMaxExtent = 1 << 20;

// ceil(extent - 0.5) as an int when it is a usable size.
bool ExtentToSize(double extent, int32_t *size) {
    // Halves round down: an extent of 10.5 gives ceil(10.0) = 10, while 10.6 gives ceil(10.1) =
    // 11. Extents of 0.5 and less give 0, which MatrixTransformBitmaps later raises to 1.
    const double rounded = std::ceil(extent - 0.5);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The test must come before the cast, because converting an out-of-range double to an int is
    // undefined.
    if (!(rounded >= 0 && rounded <= kMaxExtent)) return false;
    *size = static_cast<int32_t>(rounded);
    return true;
}

// Quarter turns and the general transform: new planes, the locks and the kernel.
int32_t TransformInSoftware(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                            int32_t width, int32_t height, const transformmatrixinfo *matrix, int32_t smooth,
                            turnkind kind, double minx, double miny, int32_t outwidth, int32_t outheight,
                            tripleinfo *made) {
    // Decides three things below: whether the new pixels need clearing, whether a mask is made
    // without a source mask, and which kernel runs.
    const bool quarter = kind == turnkind::quarterccw || kind == turnkind::quartercw;
    // A quarter turn fills every pixel; the general transform leaves the corners outside the source as they
    // are, and they must not show what the memory held before.
    if (bitmap && !(made->bitmap = AllocPixelBitMap(outwidth, outheight, quarter ? 0 : BMF_CLEAR, nullptr)))
        return ERR_BITMAP;
    // An alpha plane takes the place of a mask: when the source has one, the result gets an alpha
    // plane and no mask.
    if (alpha) {
        if (!(made->alpha = AllocAlphaBitMap(outwidth, outheight, 1, nullptr, 0))) return ERR_ALLOCALPHA;
    } else if (mask || !quarter) {
        // The general transform marks the uncovered corners even for a source without a mask.
        if (!(made->mask = AllocMaskBitMap(made->bitmap, outwidth, outheight, 1, nullptr, 0)))
            return ERR_ALLOCMASK;
    }
    // A plane that was not given or not made is allowed to have no pixels. The test below fails
    // only for a plane that should be there.
    const planeinfo sm = GetPlane(mask), sa = GetPlane(alpha), tm = GetPlane(made->mask),
                    ta = GetPlane(made->alpha);
    if ((mask && !sm.pixels) || (alpha && !sa.pixels) || (made->mask && !tm.pixels) ||
        (made->alpha && !ta.pixels))
        return ERR_LOCKBMAP;
    scopedlock source(bitmap, LOCKF_READ), target(made->bitmap, 0);
    if (bitmap && (!source.Usable() || !target.Usable())) return ERR_LOCKBMAP;
    const bitmaplockinfo &s = source.info, &t = target.info;
    // The job carries a single pixel size and format for both sides, so the new bitmap must have
    // the source's format.
    if (bitmap && s.pixelformat != t.pixelformat) return ERR_WRONGUSAGE;
    const int32_t bpp = bitmap ? s.bytesperpixel : 0;
    // rowstride counts pixels, not bytes, hence the multiplication by bpp at the end. With x = 3,
    // y = 2, a stride of 100 and 4 bytes per pixel the offset is (200 + 3) * 4 = 812.
    const void *pixels =
        bitmap ? static_cast<const uint8_t *>(s.pixels) + (static_cast<ptrdiff_t>(y) * s.rowstride + x) * bpp
               : nullptr;
    // A mask column is a bit and cannot be reached by a byte pointer, so this stops at the row and
    // x travels separately as the job's bit offset. The alpha plane has a byte per pixel and takes
    // x directly.
    const uint8_t *maskrow = mask ? sm.pixels + static_cast<ptrdiff_t>(y) * sm.bytesperrow : nullptr;
    const uint8_t *alpharow = alpha ? sa.pixels + static_cast<ptrdiff_t>(y) * sa.bytesperrow + x : nullptr;
    // The two kernels' jobs share their buffer fields.
    auto fill = [&](auto &job) {
        job.sourcepixels = pixels, job.targetpixels = bitmap ? t.pixels : nullptr;
        job.sourcemask = maskrow, job.targetmask = tm.pixels;
        job.sourcealpha = alpharow, job.targetalpha = ta.pixels;
        job.sourcewidth = width, job.sourceheight = height, job.sourcerowlength = s.rowstride;
        job.targetwidth = outwidth, job.targetheight = outheight, job.targetrowlength = t.rowstride;
        job.sourcemaskbytesperrow = sm.bytesperrow, job.targetmaskbytesperrow = tm.bytesperrow;
        job.sourcealphabytesperrow = sa.bytesperrow, job.targetalphabytesperrow = ta.bytesperrow;
        job.bytesperpixel = bpp;
    };
    if (quarter) {
        quarterturninfo job{};
        fill(job);
        // A source with both mask and alpha got only an alpha plane above, so there is no target
        // for its mask bits and the source mask is dropped from the job.
        if (!made->mask) job.sourcemask = nullptr;
        job.maskbitoffset = x;
        job.direction = kind == turnkind::quarterccw ? 1 : 2;
        RotateQuarter(&job);
        return 0;
    }
    // The translation moves the bounding box to the origin. If m[0] to m[3] are 0, 1, -1, 0, a 4 x
    // 3 rectangle spans x from -3 to 0, so minx is -3 and 3 is added to every x. The job only
    // points to this array, which must therefore outlive the TransformPixels call.
    const double full[6] = {matrix->m[0], matrix->m[1], matrix->m[2], matrix->m[3], -minx, -miny};
    transformjobinfo job{};
    fill(job);
    job.sourcemaskbitoffset = x;
    job.matrix = full;
    job.smooth = smooth;
    job.format = s.pixelformat;
    TransformPixels(&job);
    return 0;
}

}  // namespace

// Called for its side effect alone: it builds the static table now, so that the first transform
// does not have to.
void InitRotationMatrices() {
    RightAngleMatrices();
}

// A linear map takes a rectangle to a parallelogram, so the extremes lie at the corners and four
// points are enough. Only m[0] to m[3] count, since a translation does not change the size. The
// outputs are written after both sizes pass, so a failure leaves them untouched.
int32_t GetTransformedSize(const transformmatrixinfo *matrix, int32_t width, int32_t height,
                           int32_t *outwidth, int32_t *outheight, double *minx, double *miny) {
    const double *m = matrix->m;
    double lox = INFINITY, hix = -INFINITY, loy = INFINITY, hiy = -INFINITY;
    const double corners[4][2] = {
        {0, 0}, {double(width), 0}, {0, double(height)}, {double(width), double(height)}};
    for (const auto &c : corners) {
        const double px = m[0] * c[0] + m[2] * c[1], py = m[1] * c[0] + m[3] * c[1];
        lox = std::fmin(lox, px), hix = std::fmax(hix, px);
        loy = std::fmin(loy, py), hiy = std::fmax(hiy, py);
    }
    int32_t w = 0, h = 0;
    // fmin and fmax pass over NaN: a matrix with one must not yield a size.
    const bool finite = std::isfinite(m[0] + m[1] + m[2] + m[3]);
    if (!finite || !ExtentToSize(hix - lox, &w) || !ExtentToSize(hiy - loy, &h)) return ERR_WRONGUSAGE;
    if (outwidth) *outwidth = w;
    if (outheight) *outheight = h;
    if (minx) *minx = lox;
    if (miny) *miny = loy;
    return 0;
}

int32_t MatrixTransformBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                               int32_t width, int32_t height, const transformmatrixinfo *matrix,
                               int32_t smooth, displayarrayinfo *display, bitmapinfo **outbitmap,
                               bitmapinfo **outmask, bitmapinfo **outalpha, int32_t *outwidth,
                               int32_t *outheight) {
    ClearOuts(outbitmap, outmask, outalpha);
    if (!matrix || (!bitmap && !mask && !alpha)) return ERR_WRONGUSAGE;
    if (!TripleCovers(bitmap, mask, alpha, x, y, width, height)) return ERR_WRONGUSAGE;
    int32_t ow, oh;
    double minx, miny;
    // Runs before any allocation or adapter request, so a matrix with an unusable size costs
    // nothing.
    if (int32_t error = GetTransformedSize(matrix, width, height, &ow, &oh, &minx, &miny)) return error;
    ow = ow < 1 ? 1 : ow;
    oh = oh < 1 ? 1 : oh;
    auto report = [&](int32_t w, int32_t h) {
        if (outwidth) *outwidth = w;
        if (outheight) *outheight = h;
    };
    if (bitmap && bitmap->hardware && (QueryVideoCaps(16) & 16)) {
        videobitmaprequestinfo request{};
        request.bitmap = bitmap;
        request.sourcewidth = width, request.sourceheight = height;
        request.smooth = smooth;
        request.operation = VIDEOREQ_TRANSFORM;
        std::memcpy(request.matrix, matrix->m, sizeof request.matrix);
        request.display = display;
        bitmapinfo *made = nullptr;
        // Three outcomes: an error ends the call, a bitmap is the result, and 0 without a bitmap
        // falls through to the software path.
        if (int32_t error = RequestVideoBitmap(ow, oh, smooth ? BMF_SMOOTHVIDEO : 0, &request, &made))
            return error;
        if (made) {
            // Without an out-pointer nobody would own the new bitmap, so it is freed here, while
            // the size is still reported.
            if (outbitmap)
                *outbitmap = made;
            else
                FreePixelBitMap(made);
            report(ow, oh);
            return 0;
        }
    }
    const turnkind kind = Classify(matrix);
    readbackinfo copy;
    // May replace the local bitmap and alpha pointers with read-back versions. copy is declared at
    // function level so that it lasts through all the work below.
    if (int32_t error = ReadBackSource(&bitmap, &alpha, &copy)) return error;
    tripleinfo made;
    if (kind == turnkind::copy || kind == turnkind::half) {
        if (int32_t error = CopyBitmapArea(bitmap, mask, alpha, x, y, width, height, 0, 0, nullptr, nullptr,
                                           &made.bitmap, &made.mask, &made.alpha))
            return error;
        // Mirroring on both axes is a half turn: in a 4 x 3 picture pixel (0, 0) ends at (3, 2).
        // The flips work on the new copy, so the source stays unchanged.
        if (kind == turnkind::half) {
            if (int32_t error = FlipBitmaps(made.bitmap, made.mask, made.alpha, width, height, 0))
                return error;
            if (int32_t error = FlipBitmaps(made.bitmap, made.mask, made.alpha, width, height, 1))
                return error;
        }
        ow = width, oh = height;
    } else {
        // A quarter turn swaps the sides exactly, so these sizes replace the ones derived from
        // floating-point corners.
        if (kind != turnkind::general) ow = height, oh = width;
        if (int32_t error = TransformInSoftware(bitmap, mask, alpha, x, y, width, height, matrix, smooth,
                                                kind, minx, miny, ow, oh, &made))
            return error;
    }
    made.HandOut(outbitmap, outmask, outalpha);
    report(ow, oh);
    return 0;
}

}  // namespace qv

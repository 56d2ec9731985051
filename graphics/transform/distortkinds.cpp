// The kinds' coefficients, output geometry and reverse mappings.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "graphics/pixelbuffer.h"
#include "graphics/transform/distort.h"
#include "graphics/transform/gaussjordan.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr double kPi = std::numbers::pi;

// The 32-bit integer that a whole number holds, after the range check: false for NaN, infinities and
// values outside the 32-bit range.
bool WholeToInt32(double v, int32_t *out) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The cast below is undefined for values outside the range.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// An angle brought into [-pi, pi]: whole turns removed, half turns rounded away from zero.
double ReduceAngle(double a) {
    double turns = a / (2 * kPi);
    // For 3/2 pi, turns is 0.75 and rounds to 1, which leaves -0.25 turns or -pi/2.
    return (turns - std::round(turns)) * (2 * kPi);
}

// Starts inside out, so the first point sets all four sides. A box that got no points keeps its
// infinities and is refused by SetOutputBox.
struct boxinfo {
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    // A point that is not a number makes the whole box so, and the box is then refused.
    void Add(double x, double y) {
        if (std::isnan(x) || std::isnan(y)) {
            minx = NAN;
            return;
        }
        // The stored side has to be the first argument: std::min(minx, x) returns its first
        // argument when either is NaN, so a NaN in minx survives later points.
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
};

// Output offsets and size around the box. An output that is not finite, does not fit 32-bit coordinates
// or needs a buffer over the bitmap limit (4 bytes per pixel, rows padded to 4 pixels) is refused.
int32_t SetOutputBox(distortjobinfo *job, const boxinfo &box) {
    // Leaves at least half a pixel around the box and snaps to whole pixels. A box from 0 to 100
    // starts at floor(-0.5) = -1 and is ceil(101.5) = 102 wide.
    double x = std::floor(box.minx - 0.5), y = std::floor(box.miny - 0.5);
    double width = std::ceil(box.maxx - x + 0.5), height = std::ceil(box.maxy - y + 0.5);
    int32_t ix, iy, iw, ih;
    if (!WholeToInt32(x, &ix) || !WholeToInt32(y, &iy) || !WholeToInt32(width, &iw) ||
        !WholeToInt32(height, &ih) || iw < 1 || ih < 1)
        return ERR_WRONGUSAGE;
    // Adding in 64 bits shows whether offset plus size still fits 32 bits, which the header
    // promises.
    if (int64_t{ix} + iw > INT32_MAX || int64_t{iy} + ih > INT32_MAX) return ERR_WRONGUSAGE;
    // Five pixels round up to 8, so a row takes 32 bytes. Dividing the limit below, instead of
    // multiplying rows by bytes, avoids overflow.
    const int64_t rowbytes = (int64_t{iw} + 3) / 4 * 4 * 4;
    if (rowbytes > kMaxBitMapBytes || ih > kMaxBitMapBytes / rowbytes) return ERR_WRONGUSAGE;
    job->outx = ix, job->outy = iy, job->outwidth = iw, job->outheight = ih;
    return 0;
}

// Finds the eight numbers that take an output point (x, y) to the source: u = (c0 x + c1 y + c2) /
// (c6 x + c7 y + 1), and v likewise from c3 to c5. It then inverts that mapping to see where the
// source corners land and sizes the output around them.
int32_t SetupPerspective(distortjobinfo *job) {
    if (job->argcount != 16) return ERR_WRONGUSAGE;
    const double *a = job->args;
    double *c = job->coefficients;
    // The sums below are accumulated with +=, so both matrices must start at zero.
    double **matrix = AllocDoubleMatrix(8, 8);
    double **vectors = AllocDoubleMatrix(1, 8);
    if (!matrix || !vectors) {
        FreeDoubleMatrix(matrix, 8);
        FreeDoubleMatrix(vectors, 1);
        return ERR_MEM;
    }
    // Normal equations of the least-squares fit: two term rows per control pair {u, v, x, y}.
    for (int32_t p = 0; p < 4; p++) {
        const double u = a[4 * p], v = a[4 * p + 1], x = a[4 * p + 2], y = a[4 * p + 3];
        // Multiplying out the denominator makes the equation linear: c0 x + c1 y + c2 - c6 x u -
        // c7 y u = u. The second row does the same for v.
        const double terms[2][8] = {{x, y, 1, 0, 0, 0, -x * u, -y * u}, {0, 0, 0, x, y, 1, -x * v, -y * v}};
        const double values[2] = {u, v};
        for (int32_t t = 0; t < 2; t++) {
            for (int32_t i = 0; i < 8; i++) {
                for (int32_t j = 0; j < 8; j++)
                    matrix[i][j] += terms[t][i] * terms[t][j];
                vectors[0][i] += terms[t][i] * values[t];
            }
        }
    }
    // The solution replaces the right-hand side in vectors[0]. Four pairs give eight equations for
    // eight unknowns, so a solvable system meets all four points; points that leave it singular
    // are refused.
    int32_t solved = SolveGaussJordan(matrix, vectors, 8, 1);
    if (solved) std::copy(vectors[0], vectors[0] + 8, c);
    FreeDoubleMatrix(matrix, 8);
    FreeDoubleMatrix(vectors, 1);
    if (!solved) return ERR_WRONGUSAGE;
    // Keeps the sign of the denominator at the first control point. MapDistortPoint uses it to
    // tell which side of the horizon has a source.
    c[8] = c[6] * a[2] + c[7] * a[3] + 1 < 0 ? -1.0 : 1.0;
    // The forward mapping places the source corners; a mapping without one cannot be placed.
    const double det = c[0] * c[4] - c[3] * c[1];
    if (det == 0.0) return ERR_WRONGUSAGE;
    const double d = 1.0 / det;
    // The inverse of the 3x3 matrix (c0 c1 c2; c3 c4 c5; c6 c7 1), scaled so that its last entry
    // is 1. The scale cancels in the quotient, so the 2x2 determinant is enough as divisor.
    const double i0 = (c[4] - c[7] * c[5]) * d, i1 = (c[7] * c[2] - c[1]) * d,
                 i2 = (c[1] * c[5] - c[4] * c[2]) * d, i3 = (c[6] * c[5] - c[3]) * d,
                 i4 = (c[0] - c[6] * c[2]) * d, i5 = (c[3] * c[2] - c[0] * c[5]) * d,
                 i6 = (c[3] * c[7] - c[6] * c[4]) * d, i7 = (c[6] * c[1] - c[0] * c[7]) * d;
    const double w = job->source.width, h = job->source.height;
    boxinfo box;
    for (auto [u, v] : {std::pair{0.0, 0.0}, {w, 0.0}, {0.0, h}, {w, h}}) {
        // A corner whose denominator is nearly 0 is placed undivided, which avoids a division by
        // zero.
        double s = i6 * u + i7 * v + 1, q = std::fabs(s) <= 1e-6 ? 1.0 : 1.0 / s;
        box.Add((i0 * u + i1 * v + i2) * q, (i3 * u + i4 * v + i5) * q);
    }
    return SetOutputBox(job, box);
}

// Bends the picture into a ring segment. The arguments are the arc and its rotation in degrees,
// then the outer and inner radius. Until the box is done, c1 holds the arc in radians and c3 the
// ring's thickness; at the end they become source columns per full turn and source rows per unit
// of radius, the form MapDistortPoint expects.
int32_t SetupArc(distortjobinfo *job) {
    const int32_t n = job->argcount;
    const double *a = job->args;
    double *c = job->coefficients;
    if (n > 4) return ERR_WRONGUSAGE;
    // The arc is a divisor below, so zero and negative angles are refused.
    if (n >= 1 && a[0] < 1e-6) return ERR_WRONGUSAGE;
    if (n >= 3 && a[2] < 1e-6) return ERR_WRONGUSAGE;
    const double w = job->source.width, h = job->source.height;
    const double arc = n >= 1 ? a[0] * kPi / 180 : kPi / 2;
    c[1] = arc;
    // Without rotation the middle of the arc points to -pi/2, towards negative y.
    c[0] = ReduceAngle((n >= 2 ? a[1] * kPi / 180 : 0.0) - kPi / 2);
    c[3] = h - 1;
    // Chosen so that the middle row keeps its length: its radius is w / arc. With w = 314, h = 101
    // and a quarter turn the middle radius is about 200, the outer one 250 and the inner one 150.
    c[2] = (h - 1) / 2 + w / c[1];
    if (n == 3) {
        // A given outer radius scales the thickness in proportion: 125 in place of a computed 250
        // halves 100 to 50. This has to read the computed c2 before the next line replaces it.
        c[3] = a[2] / c[2] * (h - 1);
        c[2] = a[2];
    } else if (n == 4) {
        c[3] = a[2] - a[3];
        c[2] = a[2];
    }
    c[4] = (w - 1) / 2;
    boxinfo box;
    const double a0 = c[0] - c[1] / 2, a1 = c[0] + c[1] / 2, inner = c[2] - c[3];
    for (double angle : {a0, a1}) {
        box.Add(c[2] * std::cos(angle), c[2] * std::sin(angle));
        box.Add(inner * std::cos(angle), inner * std::sin(angle));
    }
    // The outer circle's extreme points that the arc passes; they repeat after four quarter turns, so a
    // wider (or not finite) arc adds nothing after the fourth.
    double angle = std::ceil(a0 / (kPi / 2)) * (kPi / 2);
    // The angle starts at the first quarter turn at or after a0. For an arc from -135 to -45
    // degrees that is -90, whose point reaches beyond both ends of the arc.
    for (int32_t quarter = 0; quarter < 4 && angle < a1; quarter++, angle += kPi / 2)
        box.Add(c[2] * std::cos(angle), c[2] * std::sin(angle));
    // A ring without thickness (equal radii, or one row) has no rows to map to.
    if (c[3] == 0.0) return ERR_WRONGUSAGE;
    c[1] = w * 2 * kPi / arc;
    c[3] = h / c[3];
    return SetOutputBox(job, box);
}

// Wraps the picture around a centre, its columns along the angle and its rows along the radius.
// The arguments are outer and inner radius, centre x and y, then start and end angle in degrees;
// three are refused because the centre comes as a pair.
int32_t SetupPolar(distortjobinfo *job) {
    const int32_t n = job->argcount;
    const double *a = job->args;
    double *c = job->coefficients;
    if (n == 3 || n > 6) return ERR_WRONGUSAGE;
    const double w = job->source.width, h = job->source.height;
    c[0] = n >= 1 ? a[0] : 0.0;
    c[1] = n >= 2 ? a[1] : 0.0;
    c[2] = n >= 4 ? a[2] : w / 2;
    c[3] = n >= 4 ? a[3] : h / 2;
    c[4] = n >= 5 ? a[4] * kPi / 180 : -kPi;
    c[5] = n >= 6 ? a[5] * kPi / 180 : c[4];
    // Equal angles mean a full turn. That also covers a missing end angle, which was set to the
    // start, so the default range runs from -pi to pi.
    if (std::fabs(c[4] - c[5]) < 1e-6) c[5] = c[4] + 2 * kPi;
    // Radius 0 reaches to the nearest edge and -1 to the farthest corner. For a 200 x 100 source
    // centred at (100, 50) these are 50 and about 111.8.
    if (std::fabs(c[0]) < 1e-6) {
        c[0] = std::min({std::fabs(c[2]), std::fabs(c[3]), std::fabs(c[2] - w), std::fabs(c[3] - h)});
    } else if (std::fabs(c[0] + 1) < 1e-6) {
        const double dx = std::max(std::fabs(c[2]), std::fabs(c[2] - w));
        const double dy = std::max(std::fabs(c[3]), std::fabs(c[3] - h));
        c[0] = std::hypot(dx, dy);
    }
    // Demands a positive outer radius larger than the inner one, so the division for c7 below has
    // a positive divisor.
    if (c[0] < 1e-6 || c[1] < -1e-6 || c[0] - c[1] < 1e-6) return ERR_WRONGUSAGE;
    c[6] = w / (c[5] - c[4]);
    c[7] = h / (c[0] - c[1]);
    // Has to follow the radius choice, which measures from the source's own centre.
    if (n < 2) c[2] = c[3] = 0.0;
    boxinfo box;
    // The box spans the whole circle even when the angles cover part of it.
    box.Add(c[2] - c[0], c[3] - c[0]);
    box.Add(c[2] + c[0], c[3] + c[0]);
    return SetOutputBox(job, box);
}

// Scales the distance from a centre by a cubic polynomial of that distance. Four numbers serve
// both axes and eight give y its own set; two more at the end place the centre. The output keeps
// the source's size.
int32_t SetupBarrel(distortjobinfo *job) {
    const int32_t n = job->argcount;
    const double *a = job->args;
    double *c = job->coefficients;
    // Five numbers (a centre with D implied) stay refused, as they always were.
    if (n != 4 && n != 6 && n != 8 && n != 10) return ERR_WRONGUSAGE;
    const double w = job->source.width, h = job->source.height;
    // Makes half the shorter side count as radius 1: for 200 x 100, rs is 0.02 and r = 50 gives 1.
    // Folding the powers of rs into the coefficients lets the mapping use plain pixel distances.
    const double rs = 2 / std::min(w, h);
    c[0] = a[0] * rs * rs * rs, c[1] = a[1] * rs * rs, c[2] = a[2] * rs, c[3] = a[3];
    if (n >= 8) {
        c[4] = a[4] * rs * rs * rs, c[5] = a[5] * rs * rs, c[6] = a[6] * rs, c[7] = a[7];
    } else {
        c[4] = c[0], c[5] = c[1], c[6] = c[2], c[7] = c[3];
    }
    if (n == 6 || n == 10) {
        c[8] = a[n - 2], c[9] = a[n - 1];
    } else {
        c[8] = (w - 1) / 2, c[9] = (h - 1) / 2;
    }
    job->outx = job->outy = 0;
    job->outwidth = job->source.width, job->outheight = job->source.height;
    return 0;
}

}  // namespace

void SetupDistortion(distortjobinfo *job) {
    job->error = 0;
    // A job may be set up repeatedly, so earlier coefficients go first. The pointer must therefore
    // be null or owned by the job on entry.
    FreeDistortion(job);
    // Each count is one more than the highest coefficient index its kind uses, so a new
    // coefficient needs a larger count here.
    int32_t count = 0;
    switch (job->kind) {
        case DISTORT_PERSPECTIVE:
            count = 9;
            break;
        case DISTORT_ARC:
            count = 5;
            break;
        case DISTORT_POLAR:
            count = 8;
            break;
        case DISTORT_BARREL:
            count = 10;
            break;
        default:
            job->error = ERR_WRONGUSAGE;
            return;
    }
    if (job->argcount < 0 || job->argcount > kMaxDistortArgs || (job->argcount > 0 && !job->args) ||
        job->source.width < 1 || job->source.height < 1) {
        job->error = ERR_WRONGUSAGE;
        return;
    }
    job->coefficients = static_cast<double *>(AllocateMemory(sizeof(double) * size_t(count), 1));
    if (!job->coefficients) {
        job->error = ERR_MEM;
        return;
    }
    switch (job->kind) {
        case DISTORT_PERSPECTIVE:
            job->error = SetupPerspective(job);
            break;
        case DISTORT_ARC:
            job->error = SetupArc(job);
            break;
        case DISTORT_POLAR:
            job->error = SetupPolar(job);
            break;
        // Only barrel can arrive here, since the first switch returned for unknown kinds.
        default:
            job->error = SetupBarrel(job);
            break;
    }
    if (job->error) FreeDistortion(job);
}

void FreeDistortion(distortjobinfo *job) {
    FreeMemory(job->coefficients);
    job->coefficients = nullptr;
}

// Relies on the final coefficients of a successful setup. Perspective alone can report a point
// without a source; the other kinds return 1 even when (u, v) lies outside the picture.
int32_t MapDistortPoint(const distortjobinfo *job, double x, double y, double *u, double *v,
                        double *jacobian) {
    const double *c = job->coefficients;
    switch (job->kind) {
        case DISTORT_PERSPECTIVE: {
            const double t = c[6] * x + c[7] * y + 1, p = c[0] * x + c[1] * y + c[2],
                         q = c[3] * x + c[4] * y + c[5];
            // Beyond the horizon the plane folds back: those points have no source.
            const double r = c[8] * t;
            double validity = r < 0 ? 0.0 : 1.0;
            // Within half an output pixel of the horizon, measured along the axis where the
            // denominator changes faster, the quotient stays between -0.5 and 0.5. Validity is
            // then above 0, so points that close are kept on either side.
            if (std::fabs(c[6]) > std::fabs(c[7])) {
                if (std::fabs(c[6]) > 2 * std::fabs(t)) validity = 0.5 - r / c[6];
            } else if (std::fabs(c[7]) > 2 * std::fabs(t)) {
                validity = 0.5 - r / c[7];
            }
            if (validity <= 0) return 0;
            *u = p / t, *v = q / t;
            if (jacobian) {
                const double t2 = t * t;
                // The quotient rule applied to p / t and q / t.
                jacobian[0] = (c[0] * t - p * c[6]) / t2, jacobian[1] = (c[1] * t - p * c[7]) / t2;
                jacobian[2] = (c[3] * t - q * c[6]) / t2, jacobian[3] = (c[4] * t - q * c[7]) / t2;
            }
            return 1;
        }
        case DISTORT_ARC: {
            double turns = (std::atan2(y, x) - c[0]) / (2 * kPi);
            // Wrapping to half a turn either way counts columns from the middle of the arc. With w
            // = 100 and a quarter-turn arc c1 is 400, so a point 0.25 turns off the middle gets u
            // = 150, outside the picture.
            turns -= std::round(turns);
            const double r = std::hypot(x, y);
            *u = turns * c[1] + c[4] + 0.5, *v = (c[2] - r) * c[3];
            if (jacobian) {
                jacobian[0] = r > 1e-6 ? c[1] / (2 * kPi * r) : 2.0 * job->source.width;
                jacobian[1] = jacobian[2] = 0, jacobian[3] = c[3];
            }
            return 1;
        }
        case DISTORT_POLAR: {
            const double dx = x - c[2], dy = y - c[3];
            // The swapped atan2 arguments measure the angle from the positive y axis. Subtracting
            // the middle of the range puts that direction at u = w / 2.
            const double angle = ReduceAngle(std::atan2(dx, dy) - (c[4] + c[5]) / 2);
            const double r = std::hypot(dx, dy);
            *u = job->source.width / 2.0 + angle * c[6], *v = (r - c[1]) * c[7];
            if (jacobian) {
                jacobian[0] = r > 1e-6 ? c[6] / (2 * kPi * r) : 2.0 * job->source.width;
                jacobian[1] = jacobian[2] = 0, jacobian[3] = c[7];
            }
            return 1;
        }
        default: {
            const double dx = x - c[8], dy = y - c[9], r = std::sqrt(dx * dx + dy * dy);
            // At the centre the direction is undefined and gx and gy would divide by 0, so the
            // constant terms serve as the scale.
            if (!(r > 1e-6)) {
                *u = c[8], *v = c[9];
                if (jacobian) jacobian[0] = c[3], jacobian[1] = jacobian[2] = 0, jacobian[3] = c[7];
                return 1;
            }
            const double fx = ((c[0] * r + c[1]) * r + c[2]) * r + c[3];
            const double fy = ((c[4] * r + c[5]) * r + c[6]) * r + c[7];
            *u = dx * fx + c[8], *v = dy * fy + c[9];
            if (jacobian) {
                // The polynomial's derivative divided by r: since dr/dx is dx / r, multiplying by
                // dx * dx or dx * dy below completes the chain rule.
                const double gx = ((3 * c[0] * r + 2 * c[1]) * r + c[2]) / r;
                const double gy = ((3 * c[4] * r + 2 * c[5]) * r + c[6]) / r;
                jacobian[0] = gx * dx * dx + fx, jacobian[1] = gx * dx * dy;
                jacobian[2] = gy * dx * dy, jacobian[3] = gy * dy * dy + fy;
            }
            return 1;
        }
    }
}

}  // namespace qv

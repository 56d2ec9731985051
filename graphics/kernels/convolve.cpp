// Gaussian blur and square convolution kernels (emboss, sharpen, edge) over edge-padded copies.
#include "graphics/kernels/convolve.h"

#include <cmath>
#include <cstddef>
#include <span>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/convolvewindow.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

constexpr double kTiny = 1e-10;
constexpr double kSqrtTwoPi = 2.5066282746310002;

bool NearZero(double sigma) {
    return !(std::fabs(sigma) > kTiny);  // NaN counts as zero
}

// 2 ceil(radius) + 1, held to the largest width.
int32_t WidthOfRadius(double radius) {
    double half = std::ceil(radius);
    // The comparison is made in double, before the cast, so a huge radius cannot overflow the
    // integer. A radius of 1.2 gives 2 x 2 + 1 = 5.
    return half >= (kMaxKernelWidth - 1) / 2 ? kMaxKernelWidth : 2 * int32_t(half) + 1;
}

// Runs the passes over the pixels (2 or 4 bytes each) and over the alpha plane.
void FilterAll(const convolutioninfo *job, std::span<const kernelwindow::window> passes) {
    using namespace kernelwindow;
    if (job->pixels && job->bytesperpixel == 4) {
        FilterPlane(static_cast<uint32_t *>(job->pixels), job->width, job->height, job->rowlength, passes,
                    colourcodec<uint32_t>{job->format}, PadPixels32);
    } else if (job->pixels && job->bytesperpixel == 2) {
        FilterPlane(static_cast<uint16_t *>(job->pixels), job->width, job->height, job->rowlength, passes,
                    colourcodec<uint16_t>{job->format}, PadPixels16);
    }
    // The alpha plane goes through the same passes whether or not there were pixels to filter.
    if (job->alpha) {
        FilterPlane(job->alpha, job->width, job->height, job->alpharowlength, passes, codec8{},
                    PadAlphaPlane);
    }
}

void Blur(const convolutioninfo *job) {
    // Sigma alone decides this: a radius given with a zero sigma still blurs nothing.
    if (NearZero(job->sigma)) return;
    double sigma = job->sigma;
    int32_t n = GaussianKernelSize(job->radius, sigma), half = n / 2;
    // The loop below adds into the taps, so they must start at zero. Square writes each of its
    // entries outright and has no such need.
    double *taps = static_cast<double *>(AllocateMemory(size_t(n) * sizeof(double), 1));
    if (!taps) return;
    // Three sub-samples per tap, at thirds of a pixel.
    int32_t d = 3 * n / 2;
    double sum = 0.0;
    // n is odd, so -d to d makes exactly 3n samples. For n = 7, d is 10: samples -10 to -8 go to
    // tap 0 and -1 to 1 to the middle tap 3.
    for (int32_t i = -d; i <= d; i++) {
        // i counts thirds of a pixel, so 2 sigma^2 becomes 18 sigma^2.
        double g = std::exp(-double(i) * i / (18.0 * sigma * sigma)) / (sigma * kSqrtTwoPi);
        taps[(i + d) / 3] += g;
    }
    for (int32_t k = 0; k < n; k++)
        sum += taps[k];
    // Weights that add up to 1 keep flat areas at their brightness.
    for (int32_t k = 0; k < n; k++)
        taps[k] /= sum;
    // Across from the padded copy, then down from a padded copy of that result.
    const kernelwindow::window passes[2] = {{n, 1, n, half, 0, taps}, {n, n, 1, 0, half, taps}};
    // Both windows only point at taps, which must stay allocated until the passes are done.
    FilterAll(job, passes);
    FreeMemory(taps);
}

void Square(const convolutioninfo *job) {
    double sigma = NearZero(job->sigma) ? 1.0 : job->sigma;
    // Edge weights do not depend on sigma, so a fixed 0.5 sets the size: 3 when no radius is
    // given.
    int32_t n = job->kind == CONVOLVE_EDGE ? GaussianKernelSize(job->radius, 0.5)
                                           : GaussianKernelSize2D(job->radius, sigma);
    if (n % 2 == 0 || job->width < n || job->height < n) return;
    double *kernel = static_cast<double *>(AllocateMemory(size_t(n) * size_t(n) * sizeof(double), 0));
    if (!kernel) return;
    int32_t half = n / 2;
    double sum = 0.0;
    for (int32_t k = -half; k <= half; k++) {
        for (int32_t m = -half; m <= half; m++) {
            double g =
                std::exp(-double(k * k + m * m) / (2.0 * sigma * sigma)) / (2.0 * M_PI * sigma * sigma);
            double v;
            switch (job->kind) {
                case CONVOLVE_EMBOSS:
                    // The centre is positive, the diagonal from bottom left to top right negative,
                    // the rest zero. For n = 3 and sigma 1, scaling below turns this into about
                    // 3.78 in the centre and -1.39 at two corners.
                    v = k == 0 && m == 0 ? 8.0 * g : (m == -k ? -8.0 * g : 0.0);
                    break;
                case CONVOLVE_SHARPEN:
                    v = -g;
                    break;
                default:
                    // The centre balances the other n x n - 1 weights of -1, so the sum is 0 and a
                    // flat area turns black.
                    v = k == 0 && m == 0 ? double(n) * n - 1.0 : -1.0;
                    break;
            }
            kernel[(k + half) * n + (m + half)] = v;
            sum += v;
        }
    }
    double *centre = &kernel[half * n + half];
    // At this point sum is minus the gaussian's total, centre included. Setting the centre to
    // twice that total makes the kernel's sum positive, and it has to be added up afresh before
    // scaling.
    if (job->kind == CONVOLVE_SHARPEN) {
        *centre = -2.0 * sum;
        sum = 0.0;
        for (int32_t i = 0; i < n * n; i++)
            sum += kernel[i];
    }
    // Edge kernels sum to zero and must skip the division.
    if (std::fabs(sum) > kTiny) {
        for (int32_t i = 0; i < n * n; i++)
            kernel[i] /= sum;
    }
    // No offset is needed: the padding already shifts the picture by n / 2, which puts the
    // window's centre on the output pixel.
    const kernelwindow::window pass{n, n, n, 0, 0, kernel};
    FilterAll(job, {&pass, 1});
    FreeMemory(kernel);
}

}  // namespace

int32_t GaussianKernelSize(double radius, double sigma) {
    if (radius > 0.0) return WidthOfRadius(radius);
    if (NearZero(sigma) || !std::isfinite(sigma)) return 1;
    auto g = [sigma](int32_t i) {
        return std::exp(-double(i) * i / (2.0 * sigma * sigma)) / (sigma * kSqrtTwoPi);
    };
    // The total starts with the three taps of width 3, and each round tries the next odd width.
    double total = g(0) + 2.0 * g(1);
    int32_t w = 5;
    for (;; w += 2) {
        double edge = g(w / 2);
        total += 2.0 * edge;
        // For sigma 0.5 the tap at distance 2 is worth about 0.07 of 255, so width 5 fails and 3
        // is returned. The negated test also ends the loop on NaN.
        if (!(255.0 * edge / total >= 1.0)) break;
        if (w >= kMaxKernelWidth) return kMaxKernelWidth;
    }
    // w is the first width that failed, so the one before it is the answer.
    return w - 2;
}

int32_t GaussianKernelSize2D(double radius, double sigma) {
    if (radius > 0.0) return WidthOfRadius(radius);
    if (NearZero(sigma) || !std::isfinite(sigma)) return 3;
    // The grid's sum is the square of the row's: exp(-(i^2 + j^2) / 2s^2) = exp(-i^2 / 2s^2) exp(-j^2 /
    // 2s^2).
    auto e = [sigma](int32_t i) { return std::exp(-double(i) * i / (2.0 * sigma * sigma)); };
    double row = e(0) + 2.0 * e(1);
    int32_t w = 5;
    for (;; w += 2) {
        row += 2.0 * e(w / 2);
        double grid = row * row / (2.0 * M_PI * sigma * sigma);
        if (!(e(w / 2) / (sigma * kSqrtTwoPi) / grid >= 1.0 / 255.0)) break;
        if (w >= kMaxKernelWidth) return kMaxKernelWidth;
    }
    return w - 2;
}

void BlurPixels(const convolutioninfo *job) {
    // An empty picture has no border pixel to repeat, so it must not reach the padding.
    if (job->width <= 0 || job->height <= 0) return;
    switch (job->kind) {
        case CONVOLVE_BLUR:
            Blur(job);
            break;
        case CONVOLVE_EMBOSS:
        case CONVOLVE_SHARPEN:
        case CONVOLVE_EDGE:
            Square(job);
            break;
        default:
            break;
    }
}

}  // namespace qv

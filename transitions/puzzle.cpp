// Puzzle, diagonal and up-and-down: square tiles in random order, square tiles along a diagonal front, and
// eight columns filled alternately from the top and from the bottom.
#include <algorithm>
#include <cstdlib>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "transitions/steps.h"
#include "transitions/tileeffects.h"

namespace qv {

namespace {

struct puzzlestate {
    int32_t columns, rows, count, position;
    int32_t *order;
};
struct diagonalstate {
    int32_t front, activerows;
};
struct upndownstate {
    int32_t offset, pass;
};

// Disjoint sets over the numbers 0..n-1 plus a sentinel: each used number points to its neighbour in one
// direction, so a root is the nearest free number that way (or the sentinel).
int32_t FindFree(int32_t *parent, int32_t k) {
    int32_t root = k;
    while (parent[root] != root)
        root = parent[root];
    while (parent[k] != root) {
        const int32_t next = parent[k];
        parent[k] = root;
        k = next;
    }
    return root;
}

}  // namespace

void DrawTilePiece(effectinfo *e, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (x < 0 || y < 0) return;
    DrawEffectPiece(e, x, y, w, h);
}

void ShufflePuzzleOrder(int32_t *order, int32_t n, int32_t *scratch) {
    // below[k + 1] stands for number k, below[0] for "none below"; above[k] for number k, above[n] for "none
    // above". The scan of every entry per probe grew with the square of the tile count at least.
    int32_t *below = scratch, *above = scratch + n + 1;
    for (int32_t k = 0; k <= n; k++)
        below[k] = above[k] = k;
    for (int32_t i = 0; i < n; i++) {
        const int32_t f = std::clamp(TruncateSaturated(n * drand48()), 0, n - 1);
        int32_t j = FindFree(below, f + 1) - 1;
        if (j < 0) j = FindFree(above, f);
        order[i] = j;
        below[j + 1] = j;
        above[j] = j + 1;
    }
}

int32_t PuzzleEffectStep(effectinfo *e, int32_t *done) {
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(puzzlestate))) return error;
        auto *s = static_cast<puzzlestate *>(e->routinestate);
        const int32_t size = std::max(GetEffectStepSize(e->speed, e->width, 20, 10, 30), 5);
        e->speed = size;
        s->columns = e->width / size + 1;
        s->rows = e->height / size + 1;
        s->count = s->columns * s->rows;
        const auto n = size_t(s->count);
        s->order = static_cast<int32_t *>(AllocateMemory(n * sizeof(int32_t), 0));
        auto *scratch = static_cast<int32_t *>(AllocateMemory(2 * (n + 1) * sizeof(int32_t), 0));
        if (!s->order || !scratch) {
            FreeMemory(scratch);
            return ERR_MEM;
        }
        ShufflePuzzleOrder(s->order, s->count, scratch);
        FreeMemory(scratch);
        e->totalsteps = GetEffectStepCount(s->count - 1, 1, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<puzzlestate *>(e->routinestate);
    BeginEffectStep(e, &s->position, 0);
    ClampEffectPosition(&s->position, s->count - 1, done);
    const int32_t t = s->order[s->position], size = e->speed;
    DrawEffectPiece(e, t % s->columns * size, t / s->columns * size, size, size);
    s->position++;
    CompleteEffectStep(e);
    return 0;
}

void FreePuzzleEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<puzzlestate *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->order);
    s->order = nullptr;
}

int32_t DiagonalEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(diagonalstate))) return error;
        int32_t size = GetEffectStepSize(e->speed, W, 60, 20, 130);
        if (size <= 0 || size > W / 4) size = 1;
        e->speed = size;
        static_cast<diagonalstate *>(e->routinestate)->front = size;
        e->totalsteps = GetEffectStepCount(W + H - size, size, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<diagonalstate *>(e->routinestate);
    const int32_t size = e->speed;
    BeginEffectStep(e, &s->front, size);
    if (e->currentstep == 0) s->activerows = 0;
    ClampEffectPosition(&s->front, W + H, done);
    s->activerows = std::min(s->activerows + 1, H / size + 1);
    // Step m fills the m-th anti-diagonal of tiles (tile column + tile row = m - 1) from the top-left corner.
    for (int32_t k = 0; k < s->activerows; k++)
        DrawTilePiece(e, s->front - (k + 1) * size, k * size, size, size);
    s->front += size;
    CompleteEffectStep(e);
    return 0;
}

int32_t UpAndDownEffectStep(effectinfo *e, int32_t *done) {
    const int32_t W = e->width, H = e->height;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(upndownstate))) return error;
        e->speed = std::clamp(GetEffectStepSize(e->speed, std::max(W, H), 60, 30, 120), 1, 30);
        e->totalsteps = GetEffectStepCount(4 * H, e->speed, 0);
        return 0;
    }
    if (e->phase != EFFECTPHASE_STEP) return 0;
    auto *s = static_cast<upndownstate *>(e->routinestate);
    BeginEffectStep(e, &s->offset, 0);
    if (e->currentstep == 0) s->pass = 0;
    const int32_t size = e->speed, band = size + 2, column = W / 8 + 1;
    const int32_t pass = s->offset / H, h = s->offset % H;
    // Columns filled downward and upward in each pass.
    static constexpr int32_t Down[4] = {0, 3, 4, 7}, Up[4] = {1, 2, 5, 6};
    // A step longer than a pass (a low rectangle) skips past the last pass: that ends the run as well.
    if (pass >= 4) {
        *done = 1;
        DrawEffectPiece(e, 0, 0, W, H);
    } else {
        const int32_t down = Down[pass] * column, up = Up[pass] * column;
        if (pass != s->pass) {
            s->pass = pass;
            DrawTilePiece(e, down, 0, column, band);
            DrawTilePiece(e, up, H - size - 1, column, band);
        }
        const int32_t v = H - h - size > 0 ? H - h - size : 1;
        DrawEffectPiece(e, down, h, column, band);
        DrawEffectPiece(e, up, v - 1, column, band);
    }
    s->offset += size;
    CompleteEffectStep(e);
    return 0;
}

}  // namespace qv

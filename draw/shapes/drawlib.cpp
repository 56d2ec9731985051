// The draw library's style, tables and work buffers.
#include "draw/shapes/drawlib.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cmath>

#include "draw/fonts/inbuiltfont.h"
#include "draw/shapes/shapelayer.h"
#include "kernel/errorcodes.h"
#include "scene/layeritems.h"

namespace qv {

namespace {
drawstyleinfo DrawStyle;
// Whether the draw library started FreeType, which the coverage of curved shapes is built with.
bool StartedFreeType = false;
constexpr int32_t kTableSize = 361;
constexpr double kDegreesToRadians = 0.017453292519943295;
// The six work buffers share one mapping of fresh pages: a run that draws no shape never touches them.
// Each is followed by a gap, which the address sanitizer, when built in, is told to watch.
constexpr size_t kGapBytes = 64;
constexpr size_t kPointBufferBytes = 2 * kShapePointCapacity * sizeof(int32_t);
constexpr size_t kDoubleBufferBytes = 2 * kShapePointCapacity * sizeof(double);
constexpr size_t kWorkBytes = 3 * (kPointBufferBytes + kDoubleBufferBytes + 2 * kGapBytes);
void *WorkBuffers = nullptr;

// Places the next buffer of size bytes at *at, and its gap after it.
template <typename T>
T *NextWorkBuffer(char **at, size_t size) {
    T *buffer = reinterpret_cast<T *>(*at);
    ASAN_POISON_MEMORY_REGION(*at + size, kGapBytes);
    *at += size + kGapBytes;
    return buffer;
}
}  // namespace

int32_t *ShapePointBuffers[3] = {};
double *ShapeDoubleBuffers[3] = {};

const trigtablesinfo &TrigTables() {
    static const trigtablesinfo tables = [] {
        trigtablesinfo t;
        for (int i = 0; i < kTableSize; i++) {
            t.sine[i] = std::sin((360 - i) * kDegreesToRadians);
            t.cosine[i] = std::cos((360 - i) * kDegreesToRadians);
        }
        return t;
    }();
    return tables;
}

drawstyleinfo *GetDrawStyle() {
    return &DrawStyle;
}

int InitDrawTables(vmstateinfo *vm) {
    SetDefaultDrawStyle(&DrawStyle);
    void *work = mmap(nullptr, kWorkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    WorkBuffers = work == MAP_FAILED ? nullptr : work;
    if (WorkBuffers) {
        char *at = static_cast<char *>(WorkBuffers);
        for (int i = 0; i < 3; i++) {
            ShapeDoubleBuffers[i] = NextWorkBuffer<double>(&at, kDoubleBufferBytes);
            ShapePointBuffers[i] = NextWorkBuffer<int32_t>(&at, kPointBufferBytes);
        }
    }
    if (!WorkBuffers) {
        FreeDrawTables(vm);
        return ERR_MEM;
    }
    // The shapes hold their own start of FreeType, made when the first curved shape needs it.
    if (!StartedFreeType) {
        InitInbuiltFontEngineLater();
        StartedFreeType = true;
    }
    RegisterShapeLayers();
    return 0;
}

void FreeDrawTables(vmstateinfo *) {
    RegisterBoxBorder(nullptr);  // it draws through the tables
    if (StartedFreeType) DoneInbuiltFontEngine();
    StartedFreeType = false;
    if (WorkBuffers) {
        ASAN_UNPOISON_MEMORY_REGION(WorkBuffers, kWorkBytes);
        munmap(WorkBuffers, kWorkBytes);
    }
    WorkBuffers = nullptr;
    for (int i = 0; i < 3; i++) {
        ShapePointBuffers[i] = nullptr;
        ShapeDoubleBuffers[i] = nullptr;
    }
}

}  // namespace qv

// The draw library's style, tables and work buffers.
#include "draw/shapes/drawlib.h"

#include <cmath>
#include <cstdlib>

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
}  // namespace

double *SineTable = nullptr;
double *CosineTable = nullptr;
int32_t *ShapePointBuffers[3] = {};
double *ShapeDoubleBuffers[3] = {};

drawstyleinfo *GetDrawStyle() {
    return &DrawStyle;
}

int InitDrawTables(vmstateinfo *vm) {
    SetDefaultDrawStyle(&DrawStyle);
    SineTable = static_cast<double *>(std::calloc(kTableSize, sizeof(double)));
    CosineTable = static_cast<double *>(std::calloc(kTableSize, sizeof(double)));
    bool ok = SineTable && CosineTable;
    for (int i = 0; i < 3; i++) {
        ShapePointBuffers[i] = static_cast<int32_t *>(std::calloc(2 * kShapePointCapacity, sizeof(int32_t)));
        ShapeDoubleBuffers[i] = static_cast<double *>(std::calloc(2 * kShapePointCapacity, sizeof(double)));
        ok = ok && ShapePointBuffers[i] && ShapeDoubleBuffers[i];
    }
    if (!ok) {
        FreeDrawTables(vm);
        return ERR_MEM;
    }
    if (!FreeTypeLibrary) {
        if (int32_t error = InitInbuiltFontEngine()) {
            FreeDrawTables(vm);
            return error;
        }
        StartedFreeType = true;
    }
    for (int i = 0; i < kTableSize; i++) {
        SineTable[i] = std::sin((360 - i) * kDegreesToRadians);
        CosineTable[i] = std::cos((360 - i) * kDegreesToRadians);
    }
    RegisterShapeLayers();
    return 0;
}

void FreeDrawTables(vmstateinfo *) {
    RegisterBoxBorder(nullptr);  // it draws through the tables
    if (StartedFreeType) DoneInbuiltFontEngine();
    StartedFreeType = false;
    std::free(SineTable);
    std::free(CosineTable);
    SineTable = CosineTable = nullptr;
    for (int i = 0; i < 3; i++) {
        std::free(ShapePointBuffers[i]);
        std::free(ShapeDoubleBuffers[i]);
        ShapePointBuffers[i] = nullptr;
        ShapeDoubleBuffers[i] = nullptr;
    }
}

}  // namespace qv

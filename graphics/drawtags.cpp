// The default draw tags: the records every display-options table is read over, and the graphics
// library's command that changes them.
#include <cstring>

#include "graphics/displayoptions.h"
#include "kernel/args.h"
#include "kernel/command.h"

namespace qv {

transforminfo DefaultTransformOptions;
displayoptionsinfo DefaultDisplayOptions;

void ResetDefaultDisplayOptions() {
    DefaultTransformOptions = {};
    SetIdentityMatrix(&DefaultTransformOptions.matrix);
    DefaultTransformOptions.scalex = 1;
    DefaultTransformOptions.scaley = 1;
    DefaultDisplayOptions = {};
    DefaultDisplayOptions.shadow = {0, 0x80000000u, 4, 3, 5.0, 5.0 / 3.0};
    DefaultDisplayOptions.bordersize = 2;
}

void GetDefaultTransform(transforminfo *target) {
    *target = DefaultTransformOptions;
}

void GetDefaultDisplayOptions(displayoptionsinfo *target) {
    *target = DefaultDisplayOptions;
}

void InitDisplayOptions(transforminfo *T, displayoptionsinfo *O, int32_t width, int32_t height,
                        int32_t smoothscale, int32_t flags) {
    *T = DefaultTransformOptions;
    if (O) *O = DefaultDisplayOptions;
    T->width = width;
    T->height = height;
    if (!(flags & DISPOPT_SMOOTHIFROTATED)) T->smoothscale = smoothscale;
}

int SetDrawTagsDefault(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    // Anything but a table would be ignored by the reader and change nothing, silently.
    CheckTableArg(vm, 1);
    transforminfo transform = DefaultTransformOptions;
    displayoptionsinfo options = DefaultDisplayOptions;
    int error = ReadDisplayOptions(vm, 1, 0, 0, 0, 0, 0, &transform, &options, DISPOPT_NOSIZE);
    if (error) return error;
    options.name[0] = '\0';
    DefaultTransformOptions = transform;
    DefaultDisplayOptions = options;
    return 0;
}

}  // namespace qv

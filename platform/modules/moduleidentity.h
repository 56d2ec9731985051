// What a module says of itself, read by the loader before it calls anything in it: which module it is and
// the build of the player it was made with (one identifier per build tree, in a header the build writes).
// A module whose file was swapped, or that another build left behind, is thus never called through the
// wrong table.
#pragma once
#include "qvbuildid.h"

#define QV_MODULE_IDENTITY(name)                                                        \
    extern "C" __attribute__((visibility("default"))) const char QvModuleName[] = name; \
    extern "C" __attribute__((visibility("default"))) const char QvModuleBuild[] = QV_BUILD_ID

// The JPEG codec's error manager: a fatal library error jumps back to the codec function that saved the
// jump point; warnings and traces are silent. The functions that save a jump point own no C++ objects, and
// every value they need after the jump lives in a record, not in a local variable.
#pragma once
#include <csetjmp>
// clang-format off
#include <cstdio>  // jpeglib.h uses FILE without including it
#include <jpeglib.h>
// clang-format on

namespace qv {

struct jpegerrorinfo {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Fills the manager and returns it for the compression or decompression object's err field.
jpeg_error_mgr *InitJPEGErrors(jpegerrorinfo *error);

}  // namespace qv

// Picture format codes: which decoder made a picture, or what the header probe recognised. The graphics
// library's constants, shared with IsPicture and the plug-in interface.
#pragma once
#include <cstdint>

namespace qv {

enum : int32_t {
    IMGFMT_BMP = 0,
    IMGFMT_PNG = 1,
    IMGFMT_JPEG = 2,
    IMGFMT_GIF = 3,
    IMGFMT_ILBM = 4,
    IMGFMT_TIFF = 5,     // the header probe only: the platform decodes TIFF pictures
    IMGFMT_NATIVE = 6,   // decoded by the platform decoder
    IMGFMT_PLUGIN = 7,   // set by the callers for plug-in pictures
    IMGFMT_UNKNOWN = 8,  // not recognised; also a record whose pixels were replaced
};

}  // namespace qv

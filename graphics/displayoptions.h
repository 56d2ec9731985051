// The standard display options: the optional last table of every command that shows or inserts an object,
// read into a geometry record and an effects record, and the program-wide defaults both start from.
#pragma once
#include <cstdint>

#include "graphics/geometry.h"
#include "graphics/layerfilters.h"

namespace qv {

struct vmstateinfo;

struct transforminfo {
    transformmatrixinfo matrix;  // the effective matrix, about the anchor
    double scalex, scaley;
    int32_t width, height;  // requested size, 0 = not requested
    double rotate;          // degrees, reduced modulo 360 keeping the sign
    transformmatrixinfo explicitmatrix;
    int32_t explicitflag;  // 1: "transform" set the matrix
    int32_t smoothscale;
    int32_t generalmatrix;          // text cannot be drawn at one size and turned (FindMatrixAngle)
    double textscalex, textscaley;  // text scale factors that FindMatrixAngle finds in the matrix
    double anchorx, anchory;        // fractions 0..1 of the object's size
};

// Shadow directions.
enum : int32_t { SHDWNORTH = 0, SHDWNORTHWEST = 7 };

struct shadowinfo {
    int32_t shadow;
    uint32_t shadowcolor;  // 0xAARRGGBB
    int32_t shadowsize;
    int32_t shadowdir;  // SHDWNORTH .. SHDWNORTHWEST
    double shadowradius;
    double shadowsigma;
};

inline constexpr int32_t DISPLAYOPTIONS_NAMESIZE = 256;

struct displayoptionsinfo {
    char name[DISPLAYOPTIONS_NAMESIZE];  // of the layer the object becomes; empty = none
    int32_t hidden;
    int32_t insertpos;     // 0 = on top
    int32_t transparency;  // 0 opaque .. 255 invisible
    shadowinfo shadow;
    int32_t border;
    uint32_t bordercolor;
    int32_t bordersize;
    layerfilterinfo filters[LAYERFILTER_COUNT];
    int32_t needseffects;  // 1: the object cannot be shown by a plain copy
};

extern transforminfo DefaultTransformOptions;
extern displayoptionsinfo DefaultDisplayOptions;

// The defaults' start values: identity, scale 1, the shadow defaults, border size 2, all else 0.
void ResetDefaultDisplayOptions();
void GetDefaultTransform(transforminfo *target);
void GetDefaultDisplayOptions(displayoptionsinfo *target);

// Flags of ReadDisplayOptions and InitDisplayOptions.
enum : int32_t {
    DISPOPT_DEFAULTS = 0x1,          // start from the defaults and the target size
    DISPOPT_NEEDTABLE = 0x2,         // a present argument must be a table (ERR_TABEXPECTED)
    DISPOPT_NOSIZE = 0x4,            // "width" and "height" are not read
    DISPOPT_NOROTATE = 0x8,          // "rotate" is not read
    DISPOPT_SMOOTHIFROTATED = 0x10,  // the smoothscale default applies only to rotated objects
};

// Reads the options table at argument n, which is looked at only when it is the call's last argument, over
// T and O (O may be NULL: geometry only). A target size equal to the object's size means no size change.
// 0 or an error code; mistyped matrix entries, names and percentages raise. On error the records hold what
// was read so far: callers discard them.
int ReadDisplayOptions(vmstateinfo *vm, int n, int32_t width, int32_t height, int32_t targetwidth,
                       int32_t targetheight, int32_t smoothscale, transforminfo *T, displayoptionsinfo *O,
                       int32_t flags);
// The defaults with the given size, and the smoothscale unless DISPOPT_SMOOTHIFROTATED: for callers
// without a table.
void InitDisplayOptions(transforminfo *T, displayoptionsinfo *O, int32_t width, int32_t height,
                        int32_t smoothscale, int32_t flags);
// "shadow" and, while the shadow is on, its colour, direction, size, radius and sigma, from the table at
// t. 0 or ERR_WRONGUSAGE. *found (may be NULL) is set when a key was read.
int ReadShadowOptions(vmstateinfo *vm, int t, shadowinfo *S, int *found);
// {border, bordercolor, bordersize} from "border", "bordercolor", "bordersize" and, with textflag, the
// text aliases "edgecolor", "edgesize" and "outlinethickness" (a later key wins). 0 or ERR_WRONGUSAGE for a
// border that is on with a size below 1. *found (may be NULL) is set when a key was read.
int ReadBorderOptions(vmstateinfo *vm, int t, int textflag, int32_t border[3], int *found);

// The graphics library's SetDrawTagsDefault (table): the table read over the defaults becomes the new
// defaults, with no name; an error changes nothing.
int SetDrawTagsDefault(vmstateinfo *vm);

}  // namespace qv

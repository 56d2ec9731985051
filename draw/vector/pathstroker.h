// The path stroker: turns subpaths of lines, conic and cubic Beziers into the outline of their stroke
// (a radius, line caps, line joins and a miter limit) and exports it as a FreeType outline. It offers the
// operations and behaviour of FreeType's published stroker interface under names of its own (the player
// defines no FT_ symbol, which would interpose over libfreetype's), plus three operations that the path
// code needs on the stroker's state. Used with radius 0 it is an outline builder: border 0 then receives
// every subpath's own points.
//
// Coordinates and the radius are in the outline's units (26.6 for glyphs and paths); the arithmetic is
// done in doubles, so no 26.6 input overflows it. Each subpath gives a left (0) and a right (1) border:
// a closed subpath exports them as two contours, the right one reversed; an open subpath is exported as
// one contour in border 0 (left side, end cap, right side backwards, start cap) and leaves border 1 empty.
#pragma once
#include <ft2build.h>

#include <cstddef>
#include <cstdint>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

namespace qv {

struct pathstrokerinfo;

// Line joins, with the published numbers.
enum : int32_t {
    STROKEJOIN_ROUND = 0,
    STROKEJOIN_BEVEL = 1,
    STROKEJOIN_MITER_VARIABLE = 2,  // clipped perpendicular to the bisector at the miter limit
    STROKEJOIN_MITER_FIXED = 3,     // replaced by a bevel beyond the miter limit
};
// Line caps, with the published numbers.
enum : int32_t { STROKECAP_BUTT = 0, STROKECAP_ROUND = 1, STROKECAP_SQUARE = 2 };
enum : int32_t { STROKEBORDER_LEFT = 0, STROKEBORDER_RIGHT = 1 };

// A new stroker: radius 0, butt caps, round joins, miter limit 1. FT_Err_Invalid_Argument without an
// output, FT_Err_Out_Of_Memory (*out NULL).
FT_Error NewPathStroker(FT_Library library, pathstrokerinfo **out);
// Sets the attributes and rewinds. The miter limit is 16.16; below 1.0 it is taken as 1.0. A radius
// below 0 is taken as 0.
void SetPathStroker(pathstrokerinfo *stroker, FT_Fixed radius, int cap, int join, FT_Fixed miterlimit);
// Forgets every subpath, keeping the attributes.
void RewindPathStroker(pathstrokerinfo *stroker);
// NULL does nothing.
void FreePathStroker(pathstrokerinfo *stroker);

// Begins a subpath at to; open subpaths get caps, closed ones a closing line and a corner at the end.
FT_Error BeginStrokerSubPath(pathstrokerinfo *stroker, const FT_Vector *to, FT_Bool open);
FT_Error StrokerLineTo(pathstrokerinfo *stroker, const FT_Vector *to);
FT_Error StrokerConicTo(pathstrokerinfo *stroker, const FT_Vector *control, const FT_Vector *to);
FT_Error StrokerCubicTo(pathstrokerinfo *stroker, const FT_Vector *control1, const FT_Vector *control2,
                        const FT_Vector *to);
// Ends the subpath: caps for an open one; for a closed one a line back to the start when needed, and the
// corner there. A subpath without a segment leaves nothing.
FT_Error EndStrokerSubPath(pathstrokerinfo *stroker);

// Points and contours a border, or both, would export. FT_Err_Invalid_Argument without a stroker,
// FT_Err_Array_Too_Large when they pass what an FT_Outline can count.
FT_Error GetStrokerBorderCounts(pathstrokerinfo *stroker, int border, FT_UInt *points, FT_UInt *contours);
FT_Error GetStrokerCounts(pathstrokerinfo *stroker, FT_UInt *points, FT_UInt *contours);
// Appends a border (or border 0, then border 1) to outline, whose arrays the caller sized from the
// counts above. Nothing is written when the outline could not count the result.
void ExportStrokerBorder(pathstrokerinfo *stroker, int border, FT_Outline *outline);
void ExportStroker(pathstrokerinfo *stroker, FT_Outline *outline);

// Rewinds, then strokes every contour of outline (open ones with caps when opened).
FT_Error ParseOutlineWithStroker(pathstrokerinfo *stroker, const FT_Outline *outline, FT_Bool opened);

// Replaces *glyph (an outline glyph) by its stroke, or by only its inside or outside border; destroy
// frees the source on success. On error the source is untouched.
FT_Error StrokeGlyph(FT_Glyph *glyph, pathstrokerinfo *stroker, FT_Bool destroy);
FT_Error StrokeGlyphBorder(FT_Glyph *glyph, pathstrokerinfo *stroker, FT_Bool inside, FT_Bool destroy);
// The border that lies inside (outside) an outline's filled area: by its orientation; STROKEBORDER_RIGHT
// (LEFT) for an empty or invalid outline.
int GetOutlineInsideBorder(const FT_Outline *outline);
int GetOutlineOutsideBorder(const FT_Outline *outline);

// ---- For the path code ----
// BeginStrokerSubPath with the open flag set, for subpaths that learn only at their end whether they are
// closed (EndStrokerSubPathAs).
FT_Error BeginStrokerSubPathOpen(pathstrokerinfo *stroker, const FT_Vector *to);
// ParseOutlineWithStroker without the rewind: contours add to what the stroker holds. 0,
// FT_Err_Invalid_Argument without stroker or outline, FT_Err_Invalid_Outline for misplaced control points,
// or the first error of a segment.
FT_Error ParseOutlineIntoStroker(pathstrokerinfo *stroker, const FT_Outline *outline, FT_Bool opened);
// For a border past what one FT_Outline counts, exported in pieces of whole contours: the points and
// contours of the finished contours from point `from` on that fit one outline together (0 points at the
// end; FT_Err_Array_Too_Large when the next contour alone passes the counts), and the export of those
// contours to outline.
FT_Error MeasureStrokerBorderPiece(pathstrokerinfo *stroker, int border, size_t from, FT_UInt *points,
                                   FT_UInt *contours);
void ExportStrokerBorderPiece(pathstrokerinfo *stroker, int border, size_t from, FT_Outline *outline);
// Ends the current subpath as open (caps) or closed, whatever it was begun as. Nothing happens when no
// segment was added since it began.
FT_Error EndStrokerSubPathAs(pathstrokerinfo *stroker, FT_Bool open);

}  // namespace qv

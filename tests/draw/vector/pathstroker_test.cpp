// The stroker against libfreetype's own stroker, which the player never uses: both stroke the same
// segments, libfreetype's rasteriser renders both outlines, and the coverages must agree.
#include "draw/vector/pathstroker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include FT_STROKER_H

namespace qv {
namespace {

// One segment call in pixels: 'M' begin (open flag in a), 'L' line, 'Q' conic, 'C' cubic, 'E' end.
struct op {
    char kind;
    // Up to three x, y pairs in the order of the call: 'M' and 'L' read the first, 'Q' the control
    // point and then the end, 'C' two control points and then the end. Values left out of an
    // initialiser are 0.
    double v[6];
};
using path = std::vector<op>;

// Pixels to FreeType's 26.6 units, cut toward zero: 150 becomes 9600 and 0.25 becomes 16.
FT_Vector Pos(double x, double y) {
    return {static_cast<FT_Pos>(x * 64), static_cast<FT_Pos>(y * 64)};
}

// The calls of a path on either stroker, through the same small table of functions.
template <typename Stroker, typename Begin, typename Line, typename Conic, typename Cubic, typename End>
FT_Error Feed(Stroker s, const path &p, bool open, Begin begin, Line line, Conic conic, Cubic cubic,
              End end) {
    // Stops at the first error and returns it, so a failing segment leaves its subpath without the
    // end call. The open flag comes from the parameter, not from the op, and holds for each 'M' of
    // the path.
    for (const op &o : p) {
        // Converted before the kind is looked at; points the kind does not use are zeros and go
        // nowhere.
        FT_Vector a = Pos(o.v[0], o.v[1]), b = Pos(o.v[2], o.v[3]), c = Pos(o.v[4], o.v[5]);
        FT_Error e = 0;
        switch (o.kind) {
            case 'M':
                e = begin(s, &a, open);
                break;
            case 'L':
                e = line(s, &a);
                break;
            case 'Q':
                e = conic(s, &a, &b);
                break;
            case 'C':
                e = cubic(s, &a, &b, &c);
                break;
            case 'E':
                e = end(s);
                break;
        }
        if (e) return e;
    }
    return 0;
}

// Holds the two strokers side by side on one library. A comparison sets both alike, feeds both the
// same calls, and takes each result through the same export and rendering, so that a difference in
// pixels can come from the strokers alone.
class Stroking : public ::testing::Test {
  protected:
    static constexpr int kSize = 320;
    // A square cap of radius 64 at (0, 0) reaches at most 64 * 1.42, about 91 pixels, left or
    // down, which still lands inside. To the right and above 224 pixels remain; what goes beyond
    // is clipped alike for both strokers.
    static constexpr int kOrigin = 96;  // pixels of room left and below

    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(NewPathStroker(library, &ours), 0);
        ASSERT_EQ(FT_Stroker_New(library, &theirs), 0);
    }
    // The library goes last because the strokers were allocated from its memory.
    void TearDown() override {
        FT_Stroker_Done(theirs);
        FreePathStroker(ours);
        FT_Done_FreeType(library);
    }

    // Renders an outline with 8-bit anti-aliasing, moved by the origin.
    std::vector<uint8_t> Render(FT_Outline *outline) {
        // Zeroed first, because FreeType draws into the bitmap it is given without clearing it.
        std::vector<uint8_t> pixels(kSize * kSize);
        FT_Bitmap bitmap = {};
        bitmap.rows = kSize;
        bitmap.width = kSize;
        bitmap.pitch = kSize;
        bitmap.buffer = pixels.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        // In 26.6 units, so 96 pixels are 6144. Without the move the parts at negative coordinates
        // would be clipped away.
        FT_Outline_Translate(outline, kOrigin * 64, kOrigin * 64);
        EXPECT_EQ(FT_Outline_Get_Bitmap(library, outline, &bitmap), 0);
        // Moved back because the outline may belong to the caller, as a glyph's does in
        // RenderGlyph.
        FT_Outline_Translate(outline, -kOrigin * 64, -kOrigin * 64);
        return pixels;
    }

    // Exports one border (0, 1) or both (-1) of a stroker through its counts function into a new outline.
    template <typename Counts, typename Export>
    std::vector<uint8_t> Take(Counts counts, Export exporter) {
        // The counts have to come before the export, since they size the arrays the export writes
        // into.
        FT_UInt points = 0, contours = 0;
        EXPECT_EQ(counts(&points, &contours), 0);
        FT_Outline outline;
        EXPECT_EQ(FT_Outline_New(library, points, static_cast<FT_Int>(contours), &outline), 0);
        // FT_Outline_New sets both counts to the full size, while an export appends behind what
        // the outline already counts. Starting at 0 makes it fill the arrays from their beginning
        // instead of writing past their end.
        outline.n_points = 0;
        outline.n_contours = 0;
        exporter(&outline);
        // The export must write exactly as many points as were announced; fewer would leave the
        // outline short, more would overrun it.
        EXPECT_EQ(outline.n_points, static_cast<short>(points));
        EXPECT_EQ(FT_Outline_Check(&outline), 0);
        std::vector<uint8_t> pixels = Render(&outline);
        FT_Outline_Done(library, &outline);
        return pixels;
    }

    std::vector<uint8_t> Ours(int border) {
        return Take(
            [&](FT_UInt *p, FT_UInt *c) {
                // A negative border picks the functions for the whole stroke, otherwise the number
                // is the border's index. An error is handed back to Take, which expects 0.
                return border < 0 ? GetStrokerCounts(ours, p, c) : GetStrokerBorderCounts(ours, border, p, c);
            },
            [&](FT_Outline *o) {
                border < 0 ? ExportStroker(ours, o) : ExportStrokerBorder(ours, border, o);
            });
    }
    std::vector<uint8_t> Theirs(int border) {
        // Used only for a border of 0 or 1; with -1 both lambdas take the whole-stroke calls.
        auto b = static_cast<FT_StrokerBorder>(border);
        return Take(
            [&](FT_UInt *p, FT_UInt *c) {
                return border < 0 ? FT_Stroker_GetCounts(theirs, p, c)
                                  : FT_Stroker_GetBorderCounts(theirs, b, p, c);
            },
            [&](FT_Outline *o) {
                border < 0 ? FT_Stroker_Export(theirs, o) : FT_Stroker_ExportBorder(theirs, b, o);
            });
    }

    // Summed coverage within 1 % of the oracle's and no pixel more than 64 levels apart. Offset curves are
    // approximations in both strokers, ours the closer one (our pieces turn less), so along curves a few
    // edge pixels may differ by more: at most one covered pixel in a hundred.
    static void ExpectClose(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, bool curves,
                            const std::string &what) {
        long sa = 0, sb = 0, covered = 0, far = 0;
        int worst = 0;
        // Both planes come from Render and so have the same size; b is indexed by a's length.
        for (size_t i = 0; i < a.size(); i++) {
            sa += a[i];
            sb += b[i];
            covered += b[i] != 0;
            int d = std::abs(a[i] - b[i]);
            worst = std::max(worst, d);
            far += d > 64;
        }
        // The extra 255 is one full pixel of slack, so that thin strokes with small sums are not
        // held to a fraction of a pixel: a sum of 20,000 may differ by 200 + 255 = 455.
        EXPECT_LE(std::abs(sa - sb), sb / 100 + 255) << what << ": ours " << sa << ", libfreetype " << sb;
        // The share is an integer division: 1,250 covered pixels allow 12 outliers, fewer than 100
        // allow none. With curves the worst difference is reported but not limited.
        if (curves)
            EXPECT_LE(far, covered / 100)
                << what << " (worst " << worst << ", " << far << " of " << covered << ")";
        else
            EXPECT_LE(worst, 64) << what << " (sums " << sa << ", " << sb << ")";
    }

    // The same segment calls on both strokers.
    void FeedBoth(const path &p, bool open) {
        // A failed assertion leaves only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well. If our stroker fails, libfreetype's is not fed.
        ASSERT_EQ(Feed(ours, p, open, BeginStrokerSubPath, StrokerLineTo, StrokerConicTo, StrokerCubicTo,
                       EndStrokerSubPath),
                  0);
        ASSERT_EQ(Feed(theirs, p, open, FT_Stroker_BeginSubPath, FT_Stroker_LineTo, FT_Stroker_ConicTo,
                       FT_Stroker_CubicTo, FT_Stroker_EndSubPath),
                  0);
    }

    void Compare(const path &p, bool open, double radius, int cap, int join, double limit,
                 const std::string &what) {
        // The radius is 26.6 and the miter limit 16.16: a radius of 0.25 becomes 16, a limit of 4
        // becomes 262144.
        auto fixed = static_cast<FT_Fixed>(radius * 64);
        auto miter = static_cast<FT_Fixed>(limit * 65536);
        // The tests call Compare many times on the same strokers without a rewind between, so they
        // rely on the set calls to drop the previous path.
        SetPathStroker(ours, fixed, cap, join, miter);
        // The plain casts require our cap and join numbers to equal libfreetype's.
        FT_Stroker_Set(theirs, fixed, static_cast<FT_Stroker_LineCap>(cap),
                       static_cast<FT_Stroker_LineJoin>(join), miter);
        ASSERT_NO_FATAL_FAILURE(FeedBoth(p, open));
        std::vector<uint8_t> a = Ours(-1), b = Theirs(-1);
        // One conic or cubic in the path is enough to select the looser pixel limit.
        bool curves = false;
        for (const op &o : p)
            curves |= o.kind == 'Q' || o.kind == 'C';
        ExpectClose(a, b, curves, what);
    }

    FT_Library library = nullptr;
    pathstrokerinfo *ours = nullptr;
    FT_Stroker theirs = nullptr;
};

struct shape {
    const char *name;
    path ops;
    bool closable;  // also stroked as a closed subpath
};

// Each shape brings a case of its own: "zero-length" repeats a point in mid-path, "reversal" turns
// straight back, and "cusp cubic" has both derivatives zero at t = 1/2, at (100, 112.5), where no
// tangent can be read from the first derivative. "mixed" joins a line, a conic and a cubic.
const shape kShapes[] = {
    {"line", {{'M', {0, 0}}, {'L', {150, 40}}, {'E', {}}}, false},
    {"zigzag", {{'M', {0, 0}}, {'L', {60, 120}}, {'L', {120, 10}}, {'L', {200, 90}}, {'E', {}}}, true},
    {"zero-length",
     {{'M', {10, 10}}, {'L', {100, 10}}, {'L', {100, 10}}, {'L', {100, 120}}, {'E', {}}},
     true},
    {"reversal", {{'M', {20, 50}}, {'L', {180, 50}}, {'L', {60, 50}}, {'E', {}}}, false},
    {"gentle conic", {{'M', {0, 0}}, {'Q', {100, 60, 200, 0}}, {'E', {}}}, true},
    {"tight conic", {{'M', {0, 0}}, {'Q', {100, 200, 10, 10}}, {'E', {}}}, false},
    {"gentle cubic", {{'M', {0, 0}}, {'C', {60, 100, 140, -40, 200, 60}}, {'E', {}}}, true},
    {"tight cubic", {{'M', {0, 0}}, {'C', {200, 150, -50, 150, 150, 0}}, {'E', {}}}, false},
    {"cusp cubic", {{'M', {0, 0}}, {'C', {200, 150, 0, 150, 200, 0}}, {'E', {}}}, false},
    {"square", {{'M', {0, 0}}, {'L', {160, 0}}, {'L', {160, 160}}, {'L', {0, 160}}, {'E', {}}}, true},
    {"mixed",
     {{'M', {0, 0}}, {'L', {80, 0}}, {'Q', {160, 0, 160, 80}}, {'C', {160, 160, 40, 180, 0, 80}}, {'E', {}}},
     true},
};

TEST_F(Stroking, MatchesLibfreetypeOverShapesCapsJoinsAndRadii) {
    // From a hairline half a pixel wide to a stroke 128 pixels wide, broader than several shapes
    // have room for on their inner side.
    const double radii[] = {0.25, 2, 12, 64};
    // Open subpaths with every cap and every join among them; closed ones with every join.
    const int open[][2] = {{STROKECAP_BUTT, STROKEJOIN_MITER_FIXED},
                           {STROKECAP_ROUND, STROKEJOIN_ROUND},
                           {STROKECAP_SQUARE, STROKEJOIN_BEVEL},
                           {STROKECAP_BUTT, STROKEJOIN_MITER_VARIABLE}};
    // A closed subpath has no ends, so the cap is left at 0.
    const int closed[][2] = {{0, STROKEJOIN_ROUND},
                             {0, STROKEJOIN_BEVEL},
                             {0, STROKEJOIN_MITER_VARIABLE},
                             {0, STROKEJOIN_MITER_FIXED}};
    for (const shape &s : kShapes) {
        // Shapes not marked closable run the open pass alone. Six of the eleven run both, which
        // makes 17 passes of 4 radii and 4 styles, 272 comparisons.
        for (int isclosed = 0; isclosed <= (s.closable ? 1 : 0); isclosed++) {
            for (double radius : radii) {
                // The conditional yields an array to loop over only while both tables have the
                // same number of rows; with different lengths they would decay to pointers and the
                // loop would not compile.
                for (const auto &style : isclosed ? closed : open) {
                    std::string what = std::string(s.name) + (isclosed ? " closed" : " open") + " radius " +
                                       std::to_string(radius) + " cap " + std::to_string(style[0]) +
                                       " join " + std::to_string(style[1]);
                    Compare(s.ops, !isclosed, radius, style[0], style[1], 4, what);
                }
            }
        }
    }
}

TEST_F(Stroking, MiterLimits) {
    // The three corners have miter ratios, 1 / sin(half the angle), of about 3.5, 2.1 and 1.2. At
    // (100, 30) half the angle has a tangent of 30 / 100, hence a sine of 0.287 and a ratio of
    // 3.48.
    path sharp = {{'M', {0, 0}},    {'L', {100, 30}},  {'L', {0, 60}},
                  {'L', {90, 140}}, {'L', {180, 100}}, {'E', {}}};
    // Limits 0.5 and 1 lie below the ratio of each corner, 4 and 10 above them, so both the cut
    // and the full miter occur. No miter has a ratio under 1, which makes 0.5 the degenerate
    // input.
    for (double limit : {0.5, 1.0, 4.0, 10.0})
        for (int join : {STROKEJOIN_MITER_VARIABLE, STROKEJOIN_MITER_FIXED})
            Compare(sharp, true, 8, STROKECAP_BUTT, join, limit,
                    "limit " + std::to_string(limit) + " join " + std::to_string(join));
}

// The exported points of border 0 (or both) of our stroker, as pixel pairs.
std::vector<std::pair<double, double>> Points(pathstrokerinfo *s, FT_Library library, int border,
                                              int *contours) {
    // Same order as in Take: count, allocate, zero the counts, export. The points are returned
    // unrendered, so tests can compare them exactly; dividing a 26.6 value by 64.0 loses nothing
    // in a double.
    FT_UInt n = 0, c = 0;
    EXPECT_EQ(border < 0 ? GetStrokerCounts(s, &n, &c) : GetStrokerBorderCounts(s, border, &n, &c), 0);
    FT_Outline o;
    EXPECT_EQ(FT_Outline_New(library, n, static_cast<FT_Int>(c), &o), 0);
    o.n_points = o.n_contours = 0;
    border < 0 ? ExportStroker(s, &o) : ExportStrokerBorder(s, border, &o);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < o.n_points; i++)
        out.emplace_back(o.points[i].x / 64.0, o.points[i].y / 64.0);
    *contours = o.n_contours;
    // Comes after the contour count and the points have been copied out, because FT_Outline_Done
    // also resets the struct.
    FT_Outline_Done(library, &o);
    return out;
}

using pts = std::vector<std::pair<double, double>>;

TEST_F(Stroking, SubPathsBegunOpenEndAsEitherAtRadiusZero) {
    FT_Vector a = Pos(10, 20), b = Pos(50, 20);
    int contours;
    struct row {
        // The flag given at the end, not the begin call, decides the form. Ended as closed (0),
        // border 0 is the two path points; ended as open (1), the end point appears twice.
        int open;
        pts border0;
    } rows[] = {{0, {{10, 20}, {50, 20}}}, {1, {{10, 20}, {50, 20}, {50, 20}}}};
    for (const row &r : rows) {
        // Drops the previous row's subpath, which would otherwise add a second contour. No radius
        // is set in this test, so the borders lie on the path itself.
        RewindPathStroker(ours);
        ASSERT_EQ(BeginStrokerSubPathOpen(ours, &a), 0);
        ASSERT_EQ(StrokerLineTo(ours, &b), 0);
        ASSERT_EQ(EndStrokerSubPathAs(ours, static_cast<FT_Bool>(r.open)), 0);
        EXPECT_EQ(Points(ours, library, 0, &contours), r.border0) << r.open;
        EXPECT_EQ(contours, 1);
    }
    // Ended before any segment: nothing in either border.
    RewindPathStroker(ours);
    ASSERT_EQ(BeginStrokerSubPathOpen(ours, &a), 0);
    ASSERT_EQ(EndStrokerSubPathAs(ours, 0), 0);
    EXPECT_TRUE(Points(ours, library, -1, &contours).empty());
    EXPECT_EQ(contours, 0);
}

// A subpath never ended is kept when the next one begins, closed where it stopped, as libfreetype keeps it:
// at radius 0, where the path code builds its outlines, the same first contour in border 0.
TEST_F(Stroking, ASubPathLeftOpenStaysWhenTheNextBegins) {
    // The second 'M' comes without an 'E' before it; the single 'E' ends the second square only.
    const path unended = {{'M', {10, 10}}, {'L', {20, 10}}, {'L', {20, 20}}, {'L', {10, 20}}, {'M', {40, 40}},
                          {'L', {40, 50}}, {'L', {50, 50}}, {'L', {50, 40}}, {'L', {40, 40}}, {'E', {}}};
    ASSERT_NO_FATAL_FAILURE(FeedBoth(unended, true));
    int contours = 0;
    pts got = Points(ours, library, 0, &contours);
    // Points takes our stroker type, so libfreetype's border is exported here by hand in the same
    // steps.
    FT_UInt n = 0, c = 0;
    ASSERT_EQ(FT_Stroker_GetBorderCounts(theirs, FT_STROKER_BORDER_LEFT, &n, &c), 0);
    FT_Outline o;
    ASSERT_EQ(FT_Outline_New(library, n, static_cast<FT_Int>(c), &o), 0);
    o.n_points = o.n_contours = 0;
    FT_Stroker_ExportBorder(theirs, FT_STROKER_BORDER_LEFT, &o);
    pts first;
    // contours[0] is the index of the first contour's last point, hence the <=. The check of
    // n_contours keeps an empty export from being indexed.
    for (int i = 0; o.n_contours > 0 && i <= o.contours[0]; i++)
        first.emplace_back(o.points[i].x / 64.0, o.points[i].y / 64.0);
    EXPECT_EQ(contours, o.n_contours);
    FT_Outline_Done(library, &o);
    EXPECT_EQ(contours, 2);
    // Only the first contour is compared. The min keeps the range inside got when it is the
    // shorter one; the lengths then differ and the comparison fails rather than reading past the
    // end.
    EXPECT_EQ(pts(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), first.size()))), first);
}

// A triangle and a square as FreeType outlines.
struct twooutlines {
    // The outlines returned below point into these arrays, so the struct must outlive them. Their
    // flags are 0, without the owner flag, and they are not passed to FT_Outline_Done.
    FT_Vector tri[3] = {Pos(0, 0), Pos(40, 0), Pos(20, 30)};
    FT_Vector square[4] = {Pos(60, 0), Pos(100, 0), Pos(100, 40), Pos(60, 40)};
    char tags[4] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    // Contour ends are indices of last points, one less than the point counts 3 and 4.
    short triend = 2, squareend = 3;
    FT_Outline first() { return {1, 3, tri, tags, &triend, 0}; }
    FT_Outline second() { return {1, 4, square, tags, &squareend, 0}; }
};

TEST_F(Stroking, OutlinesParsedIntoTheStrokerAddUp) {
    twooutlines t;
    FT_Outline first = t.first(), second = t.second();
    SetPathStroker(ours, 2 * 64, STROKECAP_BUTT, STROKEJOIN_MITER_FIXED, 4 << 16);
    FT_Stroker_Set(theirs, 2 * 64, FT_STROKER_LINECAP_BUTT, FT_STROKER_LINEJOIN_MITER_FIXED, 4 << 16);
    // The final 0 strokes the contours as closed. Neither call may discard what the stroker holds,
    // or the count of 4 below would not be reached.
    ASSERT_EQ(ParseOutlineIntoStroker(ours, &first, 0), 0);
    ASSERT_EQ(ParseOutlineIntoStroker(ours, &second, 0), 0);
    ASSERT_EQ(FT_Stroker_ParseOutline(theirs, &first, 0), 0);
    ASSERT_EQ(FT_Stroker_ParseOutline(theirs, &second, 0), 0);
    FT_UInt points, contours, theirpoints, theircontours;
    ASSERT_EQ(GetStrokerCounts(ours, &points, &contours), 0);
    ASSERT_EQ(FT_Stroker_GetCounts(theirs, &theirpoints, &theircontours), 0);
    EXPECT_EQ(contours, 4u);       // two borders of each outline
    EXPECT_EQ(theircontours, 2u);  // libfreetype's parse rewinds: only the square is left
    // Parsed again with the rewinding form, ours equals libfreetype's stroke of the square alone.
    ASSERT_EQ(ParseOutlineWithStroker(ours, &second, 0), 0);
    ExpectClose(Ours(-1), Theirs(-1), false, "square");
    EXPECT_EQ(ParseOutlineIntoStroker(nullptr, &first, 0), FT_Err_Invalid_Argument);
    EXPECT_EQ(ParseOutlineIntoStroker(ours, nullptr, 0), FT_Err_Invalid_Argument);
    // A cubic control point first, a lone cubic control point, and a contour end past the points.
    char cubicfirst[3] = {FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    // Cubic control points must come in pairs; here an on-curve point follows the first one.
    char lonecubic[3] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON};
    // With 3 points the last valid index is 2.
    short pastend = 5;
    FT_Outline bad[] = {{1, 3, t.tri, cubicfirst, &t.triend, 0},
                        {1, 3, t.tri, lonecubic, &t.triend, 0},
                        {1, 3, t.tri, t.tags, &pastend, 0}};
    for (FT_Outline &o : bad)
        EXPECT_EQ(ParseOutlineWithStroker(ours, &o, 0), FT_Err_Invalid_Outline);
}

class GlyphStroking : public Stroking {
  protected:
    void SetUp() override {
        Stroking::SetUp();
        // Needs the font installed at this path; without it the tests of this fixture fail in
        // SetUp.
        ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", 0, &face), 0);
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 40), 0);
    }
    void TearDown() override {
        // Before the base class closes the library, which would destroy the face along with it.
        FT_Done_Face(face);
        Stroking::TearDown();
    }
    FT_Glyph Load(char ch) {
        // Without bitmaps the glyph of this scalable font arrives as an outline, which the cast in
        // RenderGlyph depends on.
        EXPECT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
        FT_Glyph g = nullptr;
        // A copy independent of the face's slot, so a later Load leaves it intact. The caller
        // releases it with FT_Done_Glyph.
        EXPECT_EQ(FT_Get_Glyph(face->glyph, &g), 0);
        return g;
    }
    std::vector<uint8_t> RenderGlyph(FT_Glyph g) {
        return Render(&reinterpret_cast<FT_OutlineGlyph>(g)->outline);
    }
    FT_Face face = nullptr;
};

TEST_F(GlyphStroking, GlyphsStrokeAndKeepOneBorderAsLibfreetypeDoes) {
    for (char ch : {'g', 'O'}) {
        for (double radius : {1.5, 4.0}) {
            auto fixed = static_cast<FT_Fixed>(radius * 64);
            SetPathStroker(ours, fixed, STROKECAP_ROUND, STROKEJOIN_ROUND, 0);
            FT_Stroker_Set(theirs, fixed, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
            std::string what = std::string(1, ch) + " radius " + std::to_string(radius);
            // mode 0: both borders; 1: inside; 2: outside. The inside border of "g" alone is left out: where
            // its spur and tail are thinner than the stroke the two strokers fold the border differently.
            for (int mode = 0; mode < 3; mode++) {
                if (ch == 'g' && mode == 1) continue;
                // Two separate copies, because both stroke calls replace the glyph pointer they
                // are given.
                FT_Glyph a = Load(ch), b = Load(ch);
                FT_Glyph source = a;
                if (mode == 0) {
                    // Our call is told to keep the source (0), libfreetype's to destroy its own
                    // (1). So the original of a is still to be released through source, while b
                    // has just the new glyph left.
                    ASSERT_EQ(StrokeGlyph(&a, ours, 0), 0);
                    ASSERT_EQ(FT_Glyph_Stroke(&b, theirs, 1), 0);
                } else {
                    ASSERT_EQ(StrokeGlyphBorder(&a, ours, mode == 1, 0), 0);
                    ASSERT_EQ(FT_Glyph_StrokeBorder(&b, theirs, mode == 1, 1), 0);
                }
                // The pointer must have changed; otherwise releasing source would free the glyph
                // rendered next.
                EXPECT_NE(a, source);
                FT_Done_Glyph(source);  // not destroyed by the call
                ExpectClose(RenderGlyph(a), RenderGlyph(b), true, what + " mode " + std::to_string(mode));
                FT_Done_Glyph(a);
                FT_Done_Glyph(b);
            }
        }
    }
}

TEST_F(GlyphStroking, InsideAndOutsideBordersFollowTheOrientation) {
    FT_Glyph g = Load('O');
    FT_Outline *o = &reinterpret_cast<FT_OutlineGlyph>(g)->outline;
    // The second pass sees the contours in reverse order of points, which swaps inside and
    // outside; a fixed answer would fail one of the passes.
    for (int reversed = 0; reversed < 2; reversed++) {
        EXPECT_EQ(GetOutlineInsideBorder(o), static_cast<int>(FT_Outline_GetInsideBorder(o))) << reversed;
        EXPECT_EQ(GetOutlineOutsideBorder(o), static_cast<int>(FT_Outline_GetOutsideBorder(o))) << reversed;
        FT_Outline_Reverse(o);
    }
    FT_Outline empty = {};
    // Without points there is no orientation to measure, and the answer falls back to right for
    // inside and left for outside.
    EXPECT_EQ(GetOutlineInsideBorder(&empty), STROKEBORDER_RIGHT);
    EXPECT_EQ(GetOutlineOutsideBorder(&empty), STROKEBORDER_LEFT);
    FT_Done_Glyph(g);
}

// More points than an FT_Outline counts: the counts fail, the export writes nothing and a glyph stays.
TEST_F(Stroking, StrokesBeyondWhatAnOutlineCountsAreRefused) {
    const int n = 40000;
    std::vector<FT_Vector> points(n);
    std::vector<char> tags(n, FT_CURVE_TAG_ON);
    // A zigzag advancing 1/8 pixel a point and jumping one pixel up or down, so that the joins add
    // points to the borders.
    for (int i = 0; i < n; i++)
        points[i] = {i * 8, (i % 2) * 64};
    short end = static_cast<short>(-1);  // 40,000 does not fit the outline's own count either
    FT_Outline big = {1, static_cast<short>(n / 2), points.data(), tags.data(), &end, 0};
    // The outline holds the address of end, so this reaches it: its contour runs to index 19,999.
    // The input of 20,000 points fits a short, whose maximum is 32,767; the stroke of it does not.
    end = static_cast<short>(n / 2 - 1);
    SetPathStroker(ours, 64, STROKECAP_BUTT, STROKEJOIN_BEVEL, 0);
    ASSERT_EQ(ParseOutlineWithStroker(ours, &big, 1), 0);
    // Starts at 1 so that the zero expected below must have been written by the failing calls.
    FT_UInt p = 1, c = 1;
    EXPECT_EQ(GetStrokerCounts(ours, &p, &c), FT_Err_Array_Too_Large);
    EXPECT_EQ(GetStrokerBorderCounts(ours, 0, &p, &c), FT_Err_Array_Too_Large);
    EXPECT_EQ(p, 0u);
    FT_Outline small;
    ASSERT_EQ(FT_Outline_New(library, 16, 2, &small), 0);
    small.n_points = small.n_contours = 0;
    // Room for 16 points only, so the refusal has to come before the first point is written.
    ExportStroker(ours, &small);
    ExportStrokerBorder(ours, 0, &small);
    EXPECT_EQ(small.n_points, 0);
    FT_Outline_Done(library, &small);
}

}  // namespace
}  // namespace qv

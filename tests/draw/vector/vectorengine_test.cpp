#include "draw/vector/vectorengine.h"

#include <ft2build.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "draw/fonts/inbuiltfont.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorpath.h"
#include "kernel/hooks.h"
#include "tests/support/runcommand.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A command stream written by the path writer.
class Stream {
  public:
    Stream() { memset(&path, 0, sizeof path); }
    ~Stream() { ClearPathCommands(&path); }
    Stream &Move(double x, double y, int rel = 0) { return Add(PATHCMD_MOVETO, {PathInt(rel), D(x), D(y)}); }
    Stream &Line(double x, double y, int rel = 0) { return Add(PATHCMD_LINETO, {PathInt(rel), D(x), D(y)}); }
    Stream &Curve(double x1, double y1, double x2, double y2, double x3, double y3, int rel = 0) {
        return Add(PATHCMD_CURVETO, {PathInt(rel), D(x1), D(y1), D(x2), D(y2), D(x3), D(y3)});
    }
    Stream &Arc(double xc, double yc, double rx, double ry, double a, double b, int clockwise) {
        return Add(PATHCMD_ARC, {D(xc), D(yc), D(rx), D(ry), D(a), D(b), PathInt(clockwise)});
    }
    Stream &Box(double x, double y, double w, double h, int level) {
        return Add(PATHCMD_BOX,
                   {D(x), D(y), D(w), D(h), PathInt(level), PathInt(level), PathInt(level), PathInt(level)});
    }
    Stream &Close() { return Add(PATHCMD_CLOSEPATH, {}); }
    Stream &Text(FT_Face face, int size, const char *text) {
        uint64_t handle = 0;
        memcpy(&handle, &face, sizeof face);
        return Add(PATHCMD_TEXT, {PathPointer(handle), PathInt(size), PathString(text)});
    }
    // The stream's first word; an empty stream is a lone terminator.
    void *Data() { return path.buffer ? static_cast<void *>(path.buffer) : static_cast<void *>(empty); }

  private:
    static pathoperandinfo D(double v) { return PathDouble(v); }
    Stream &Add(int32_t code, std::initializer_list<pathoperandinfo> ops) {
        EXPECT_EQ(AppendPathCommandTo(&path, code, std::span(ops.begin(), ops.size())), 0);
        return *this;
    }
    vectorpathinfo path;
    int32_t empty[1] = {0};
};

class Engine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InitInbuiltFontEngine(), 0);
        FillInbuiltVectorEngine();
    }
    void TearDown() override {
        FreeCapabilityLists();
        DoneInbuiltFontEngine();
    }
    // Extents of a stream; the results start at 7 so that untouched ones show.
    static std::vector<double> Extents(Stream &s, int fill, int width, int cap = CAPBUTT,
                                       int join = JOINMITER, const double *matrix = nullptr) {
        enginestyleinfo style = {join, cap, FILLRULEWINDING, 1, 0, nullptr, 0, 10};
        pathextentsinfo r = {s.Data(), &style, fill, width, 0, 0, 7, 7, 7, 7, matrix};
        VectorEngineFuncs(&InbuiltVectorEngine)->GetPathExtents(&r);
        return {r.minx, r.miny, r.maxx, r.maxy};
    }
    // A size x size plane against cairo's drawing of the case moved by (-dx, -dy): summed coverage within
    // 1 %, no pixel more than worst levels apart.
    static void ExpectLikeCairo(const char *name, double dx, double dy, const std::vector<uint8_t> &ours,
                                int worst, int size = 128) {
        std::string hex = RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/draw/vector/cairo_oracle.py " +
                                     std::string(name) + " " + std::to_string(dx) + " " + std::to_string(dy) +
                                     " " + std::to_string(size));
        ASSERT_EQ(hex.size(), 2u * ours.size()) << name;
        long a = 0, b = 0;
        int far = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            int theirs = std::stoi(hex.substr(2 * i, 2), nullptr, 16);
            a += ours[i];
            b += theirs;
            far = std::max(far, std::abs(ours[i] - theirs));
        }
        EXPECT_LE(std::labs(a - b), b / 100) << name << ": ours " << a << ", cairo " << b;
        EXPECT_LE(far, worst) << name;
    }
    // Coordinates in 26.6 are truncated: results within 1/32 pixel.
    static void ExpectNear(const std::vector<double> &got, const std::vector<double> &want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NEAR(got[i], want[i], 1.0 / 32) << i;
    }
    // The outline's points and whether each is on the curve.
    static int CountPoints(Stream &s, int *controls) {
        FT_Outline *o = BuildPathOutline(PATHOUTLINE_BUILD, s.Data(), nullptr, 0, 1, 0, 0, nullptr, nullptr);
        if (!o) return -1;
        int n = o->n_points;
        *controls = 0;
        for (int i = 0; i < n; i++)
            *controls += FT_CURVE_TAG(o->tags[i]) == FT_CURVE_TAG_CUBIC;
        FreeBuiltOutline(o);
        return n;
    }
    // Renders a stream into a plane of w x h; 0 when DrawPath failed.
    static int Draw(Stream &s, int fill, int width, int antialias, std::vector<uint8_t> &plane, int w, int h,
                    const double *matrix = nullptr, int join = JOINROUND, int fillrule = FILLRULEWINDING) {
        enginestyleinfo style = {join, CAPBUTT, fillrule, antialias, 0, nullptr, 0, 10};
        plane.assign(static_cast<size_t>(w) * h, 0);
        drawpathinfo r = {s.Data(), &style, fill, width, 0, plane.data(), w, w, h, 0, 0, 0, 0, matrix};
        return VectorEngineFuncs(&InbuiltVectorEngine)->DrawPath(&r);
    }
};

TEST_F(Engine, TheBuiltInEngineFillsItsSlots) {
    EXPECT_EQ(GetPluginCapabilityFlags(&InbuiltVectorEngine, PLUGINCAPS_VECTOR), 1u);
    EXPECT_EQ(InbuiltVectorEngine.convention, 0);
    EXPECT_EQ(VectorEngineFuncs(&InbuiltVectorEngine)->GetPathExtents, ComputePathExtents);
    EXPECT_EQ(VectorEngineFuncs(&InbuiltVectorEngine)->CloseFont, CloseVectorEngineFont);
    int dummy;
    EXPECT_EQ(VectorEngineFuncs(&InbuiltVectorEngine)->CreateVectorFont(&dummy), &dummy);
}

TEST_F(Engine, ExtentsOfTheCases) {
    using v = std::vector<double>;
    {
        Stream s;
        s.Move(10, 10);
        EXPECT_EQ(Extents(s, 1, 0), (v{0, 0, 0, 0}));  // no segment: an outline without points
    }
    {
        Stream s;
        s.Move(0, 0).Line(100, 0);
        EXPECT_EQ(Extents(s, 0, 10, CAPBUTT), (v{0, -5, 100, 5}));
        EXPECT_EQ(Extents(s, 0, 10, CAPSQUARE), (v{-5, -5, 105, 5}));
    }
    {
        Stream s;
        s.Arc(100, 100, 50, 25, 0, 360, 1).Close();
        ExpectNear(Extents(s, 1, 0), v{50, 75, 150, 125});
        // A small circle is two Beziers, larger ones take more (the arcs' ends may lie 1/64 pixel off their
        // start, which adds a closing line's point).
        Stream small;
        small.Arc(10, 10, 4, 4, 0, 360, 1).Close();
        int controls;
        EXPECT_LE(CountPoints(small, &controls), 7);
        EXPECT_EQ(controls, 4);
        EXPECT_LE(CountPoints(s, &controls), 13);
        EXPECT_EQ(controls, 8);
    }
    {
        Stream s;  // counter-clockwise from 0 to 360: a zero span, only the start
        s.Arc(100, 100, 50, 25, 0, 360, 0);
        int controls;
        EXPECT_EQ(CountPoints(s, &controls), 0);
        double x = 0, y = 0;
        FindPathCurrentPoint(s.Data(), nullptr, &x, &y);
        EXPECT_EQ(x, 150);
        EXPECT_EQ(y, 100);
    }
    {
        Stream s;  // a square box with every corner at 100 is a circle of four quarter arcs
        s.Box(0, 0, 80, 80, 100);
        int controls;
        EXPECT_LE(CountPoints(s, &controls), 13);  // the arcs' ends may lie 1/64 pixel off their lines
        EXPECT_EQ(controls, 8);
        ExpectNear(Extents(s, 1, 0), v{0, 0, 80, 80});
    }
    {
        // An open polyline with round caps: round at its first point, flat at its last, where its way back
        // turns by a fixed miter (a bevel); with round joins round there too.
        Stream s;
        s.Move(0, 0).Line(100, 0).Line(100, 100);
        EXPECT_EQ(Extents(s, 0, 10, CAPROUND, JOINMITER), (v{-5, -5, 105, 100}));
        EXPECT_EQ(Extents(s, 0, 10, CAPROUND, JOINROUND), (v{-5, -5, 105, 105}));
    }
    {
        // A box begins its own subpath without ending an open one before it, which stays in the outline.
        Stream s;
        s.Move(10, 10).Line(20, 10).Line(20, 20).Line(10, 20).Box(40, 40, 10, 10, 0);
        EXPECT_EQ(Extents(s, 1, 0), (v{10, 10, 50, 50}));
    }
}

TEST_F(Engine, MonochromeDrawingWritesOnlyZeroAnd255) {
    Stream s;
    s.Arc(30, 30, 25, 18, 0, 360, 1).Close();
    std::vector<uint8_t> plane;
    ASSERT_EQ(Draw(s, 1, 0, 0, plane, 64, 48), 1);
    int set = 0;
    for (uint8_t p : plane) {
        EXPECT_TRUE(p == 0 || p == 255);
        set += p == 255;
    }
    EXPECT_NEAR(set, 3.14159 * 25 * 18, 40);
    ASSERT_EQ(Draw(s, 1, 0, 1, plane, 64, 48), 1);
    long sum = 0;
    for (uint8_t p : plane)
        sum += p;
    EXPECT_NEAR(sum / 255.0, 3.14159 * 25 * 18, 14);
}

// The fill rule holds on both routes: a pentagram's inner pentagon (winding number 2) is empty under even-odd
// and full under non-zero winding, with and without anti-aliasing.
TEST_F(Engine, BothRoutesFollowTheFillRule) {
    Stream s;
    s.Move(20, 0).Line(32, 38).Line(0, 14).Line(40, 14).Line(8, 38).Close();
    for (int antialias : {0, 1})
        for (int rule : {FILLRULEWINDING, FILLRULEEVENODD}) {
            std::vector<uint8_t> plane;
            ASSERT_EQ(Draw(s, 1, 0, antialias, plane, 48, 40, nullptr, JOINROUND, rule), 1);
            EXPECT_EQ(plane[20 * 48 + 20], rule == FILLRULEEVENODD ? 0 : 255)
                << "antialias " << antialias << ", rule " << rule;
            EXPECT_EQ(plane[16 * 48 + 6], 255) << "a point of the star, antialias " << antialias;
        }
}

TEST_F(Engine, TranslationMovesAbsolutePointsArcsAndBoxesOnly) {
    Stream s;
    s.Move(1, 2).Line(3, 4, 1).Curve(5, 6, 7, 8, 9, 10).Arc(11, 12, 5, 5, 0, 90, 1).Box(13, 14, 2, 2, 0);
    translatepathinfo r = {s.Data(), nullptr, 100, 1000};
    VectorEngineFuncs(&InbuiltVectorEngine)->TranslatePath(&r);
    std::vector<double> got;
    pathcommandinfo c;
    const auto *bytes = static_cast<const uint8_t *>(s.Data());
    for (size_t at = 0; ReadPathCommand(bytes, 4096, at, &c); at += c.size) {
        int n = c.code == PATHCMD_CURVETO ? 6 : 2;
        got.insert(got.end(), c.values, c.values + n);
    }
    EXPECT_EQ(got,
              (std::vector<double>{101, 1002, 3, 4, 105, 1006, 107, 1008, 109, 1010, 111, 1012, 113, 1014}));
}

// Spans of many turns are cut down in one step to where subtracting whole turns ends: the same outline,
// at once however many turns there are.
TEST_F(Engine, HugeArcSpansGiveTheOutlineOfTheirLastTurns) {
    auto points = [](double start, double end, int clockwise) {
        Stream s;
        s.Arc(50, 50, 30, 20, start, end, clockwise).Close();
        FT_Outline *o = BuildPathOutline(PATHOUTLINE_BUILD, s.Data(), nullptr, 0, 1, 0, 0, nullptr, nullptr);
        std::vector<long> out;
        for (int i = 0; o && i < o->n_points; i++)
            out.insert(out.end(), {o->points[i].x, o->points[i].y});
        FreeBuiltOutline(o);
        return out;
    };
    // The same points, each within the 1/64 pixel that truncation may move them.
    auto same = [](const std::vector<long> &a, const std::vector<long> &b) {
        if (a.size() != b.size() || a.empty()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (std::labs(a[i] - b[i]) > 1) return false;
        return true;
    };
    EXPECT_TRUE(same(points(0, 750, 1), points(0, 390, 1)));               // more than two turns: down to 390
    EXPECT_TRUE(same(points(10, 10 + 3600, 1), points(10, 730, 1)));       // whole turns: two of them remain
    EXPECT_TRUE(same(points(90, 45 - 3600, 0), points(90, 45 - 360, 0)));  // counter-clockwise alike
    EXPECT_FALSE(points(0, 9999999, 1).empty());
}

// Values beyond the bounds give no outline: extents untouched, DrawPath 0, quickly and without undefined
// conversions.
TEST_F(Engine, OutOfBoundsValuesGiveNoOutline) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Stream> streams(6);
    streams[0].Arc(10, 10, 5, 5, 0, 1e300, 1);
    streams[1].Arc(10, 10, 5, 5, -1e300, 0, 0);
    streams[2].Arc(10, 10, 5, 5, nan, 90, 1);
    streams[3].Move(0, 0).Line(1e30, 5);
    streams[4].Move(0, 0).Line(nan, 5);
    streams[5].Move(0, 0);
    for (int i = 0; i < 100000; i++)
        streams[5].Line(i % 200, (i / 200) % 2 * 10);
    std::vector<uint8_t> plane;
    for (size_t i = 0; i < streams.size(); i++) {
        EXPECT_EQ(Extents(streams[i], 1, 0), (std::vector<double>{7, 7, 7, 7})) << i;
        EXPECT_EQ(Draw(streams[i], 0, 3, 1, plane, 16, 16), 0) << i;
    }
    Stream fine;
    fine.Move(0, 0).Line(10, 10);
    const double huge[4] = {1e12, 0, 0, 1};
    EXPECT_EQ(Extents(fine, 0, 2, CAPBUTT, JOINMITER, huge), (std::vector<double>{7, 7, 7, 7}));
    EXPECT_EQ(Draw(fine, 0, 2, 1, plane, 16, 16, huge), 0);
}

// Text in a path against the glyph outlines python3-freetype loads from the same font at the same size
// and advances, y flipped into the path's downward axis; libfreetype renders both.
class TextPaths : public Engine {
  protected:
    void SetUp() override {
        Engine::SetUp();
        ASSERT_EQ(FT_New_Face(FreeTypeLibrary, kVera, 0, &face), 0);
    }
    void TearDown() override {
        FT_Done_Face(face);
        Engine::TearDown();
    }
    static std::vector<uint8_t> Render(FT_Outline *o) {
        std::vector<uint8_t> pixels(kSize * kSize);
        FT_Bitmap bitmap = {};
        bitmap.rows = bitmap.width = kSize;
        bitmap.pitch = kSize;
        bitmap.buffer = pixels.data();
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        EXPECT_EQ(FT_Outline_Get_Bitmap(FreeTypeLibrary, o, &bitmap), 0);
        return pixels;
    }
    // The oracle's outline of text (UTF-8) set at (10, 50).
    static std::vector<uint8_t> Reference(const std::string &text) {
        std::string script =
            "import freetype\n"
            "f=freetype.Face('" +
            std::string(kVera) +
            "')\n"
            "f.set_char_size(0,40*64,72,72)\n"
            "x=10.0\n"
            "for ch in bytes.fromhex('" +
            Hex(text) +
            "').decode():\n"
            " f.load_glyph(f.get_char_index(ch),freetype.FT_LOAD_NO_BITMAP)\n"
            " o=f.glyph.outline\n"
            " print(len(o.points),len(o.contours))\n"
            " for (px,py),t in zip(o.points,o.tags): print(int(px)+int(x*64),-int(py)+50*64,t)\n"
            " print(*o.contours)\n"
            " x+=f.glyph.metrics.horiAdvance/64\n";
        std::istringstream in(RunCommand("/usr/bin/python3 -c \"" + script + "\""));
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> ends;
        int n, c;
        while (in >> n >> c) {
            short base = static_cast<short>(points.size());
            for (int i = 0; i < n; i++) {
                long x, y;
                int t;
                in >> x >> y >> t;
                points.push_back({x, y});
                tags.push_back(static_cast<char>(t));
            }
            for (int i = 0; i < c; i++) {
                int e;
                in >> e;
                ends.push_back(static_cast<short>(base + e));
            }
        }
        EXPECT_FALSE(points.empty());
        FT_Outline o = {static_cast<short>(ends.size()),
                        static_cast<short>(points.size()),
                        points.data(),
                        tags.data(),
                        ends.data(),
                        0};
        return Render(&o);
    }
    static std::string Hex(const std::string &s) {
        std::string out;
        for (unsigned char ch : s) {
            static const char digits[] = "0123456789abcdef";
            out += digits[ch >> 4];
            out += digits[ch & 15];
        }
        return out;
    }
    static constexpr int kSize = 160;
    static constexpr const char *kVera = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";
    FT_Face face = nullptr;
};

TEST_F(TextPaths, FilledTextMatchesTheGlyphOutlines) {
    // "Hag", and a character Vera has no glyph for, which draws glyph 0.
    for (std::string text : {"Hag", "a\xE4\xB8\x80"}) {
        Stream s;
        s.Move(10, 50).Text(face, 40, text.c_str());
        FT_Outline *o = BuildPathOutline(PATHOUTLINE_BUILD, s.Data(), nullptr, 0, 1, 0, 0, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        std::vector<uint8_t> ours = Render(o), theirs = Reference(text);
        FreeBuiltOutline(o);
        long a = 0, b = 0;
        for (size_t i = 0; i < ours.size(); i++)
            a += ours[i], b += theirs[i];
        EXPECT_GT(b, 255 * 200) << text;
        EXPECT_LE(std::labs(a - b), b / 100) << text;
    }
}

TEST_F(TextPaths, UnfilledTextStrokesTheGlyphContours) {
    Stream s;
    s.Move(10, 50).Text(face, 40, "O");
    std::vector<double> filled = Extents(s, 1, 0), stroked = Extents(s, 0, 4);
    ASSERT_NE(filled[0], 7);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(stroked[i], filled[i] + (i < 2 ? -2 : 2), 0.1) << i;
}

// A glyph that fails to load stops the text: Vera with the glyph of "a" made unreadable (a contour claiming
// far more points than its bytes hold) draws "HaH" as its first "H" alone.
TEST_F(TextPaths, AGlyphLoadErrorStopsTheText) {
    std::vector<FT_Byte> font = testfiles::ReadFile(kVera);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(font.at(at) << 8 | font.at(at + 1)); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    uint32_t head = 0, loca = 0, glyf = 0;
    for (uint32_t i = 0, n = u16(4); i < n; i++) {
        size_t record = 12 + 16 * i;
        std::string tag(font.begin() + static_cast<long>(record),
                        font.begin() + static_cast<long>(record) + 4);
        (tag == "head" ? head : tag == "loca" ? loca : tag == "glyf" ? glyf : n) = u32(record + 8);
    }
    ASSERT_TRUE(head && loca && glyf);
    uint32_t index = FT_Get_Char_Index(face, 'a');
    uint32_t at = glyf + (u16(head + 50) ? u32(loca + 4 * index) : 2 * u16(loca + 2 * index));
    const FT_Byte bad[] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xF0, 0, 0};  // one contour of 65,521 points
    std::memcpy(&font.at(at), bad, sizeof bad);
    FT_Face broken = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(FreeTypeLibrary, font.data(), static_cast<FT_Long>(font.size()), 0, &broken),
              0);
    ASSERT_EQ(FT_Set_Char_Size(broken, 0, 40 * 64, 72, 72), 0);
    EXPECT_NE(FT_Load_Glyph(broken, index, FT_LOAD_NO_BITMAP), 0);  // the fault is injected
    auto extents = [](FT_Face f, const char *text) {
        Stream s;
        s.Move(10, 50).Text(f, 40, text);
        return Extents(s, 1, 0);
    };
    std::vector<double> h = extents(broken, "H"), stopped = extents(broken, "HaH"),
                        whole = extents(face, "HaH");
    EXPECT_EQ(stopped, h);
    EXPECT_GT(whole[2], h[2] + 40);
    FT_Done_Face(broken);
}

// Anti-aliased coverage against cairo drawing the same geometry (tests/draw/vector/cairo_oracle.py): both
// drawings are moved by the lower corner of our extents.
TEST_F(Engine, CoverageMatchesCairo) {
    struct row {
        const char *name;
        int fill, fillrule, join;
        std::function<void(Stream &)> make;
        int worst = 32;  // at the star's acute tips and crossings single pixels differ more
    };
    auto star = [](Stream &s) {
        for (int k = 0; k < 5; k++) {
            double a = -kPi / 2 + k * 4 * kPi / 5;
            k ? s.Line(60 + 50 * std::cos(a), 60 + 50 * std::sin(a))
              : s.Move(60 + 50 * std::cos(a), 60 + 50 * std::sin(a));
        }
        s.Close();
    };
    auto polygon = [](Stream &s) {
        s.Move(10, 10).Line(100, 20).Line(60, 50).Line(90, 100).Line(20, 80).Close();
    };
    const row rows[] = {
        {"circle", 1, FILLRULEWINDING, JOINROUND,
         [](Stream &s) { s.Arc(50, 50, 40, 40, 0, 360, 1).Close(); }},
        {"ellipse", 1, FILLRULEWINDING, JOINROUND,
         [](Stream &s) { s.Arc(60, 40, 50, 25, 0, 360, 1).Close(); }},
        {"roundbox", 1, FILLRULEWINDING, JOINROUND, [](Stream &s) { s.Box(5, 5, 100, 60, 40); }},
        {"star", 1, FILLRULEWINDING, JOINROUND, star, 128},
        {"stareo", 1, FILLRULEEVENODD, JOINROUND, star, 128},
        {"polygonmiter", 0, FILLRULEWINDING, JOINMITER, polygon},
        {"polygonround", 0, FILLRULEWINDING, JOINROUND, polygon},
        {"polygonbevel", 0, FILLRULEWINDING, JOINBEVEL, polygon},
    };
    for (const row &r : rows) {
        Stream s;
        r.make(s);
        enginestyleinfo style = {r.join, CAPBUTT, r.fillrule, 1, 0, nullptr, 0, 10};
        pathextentsinfo e = {s.Data(), &style, r.fill, 6, 0, 0, 0, 0, 0, 0, nullptr};
        ComputePathExtents(&e);
        std::vector<uint8_t> ours(128 * 128, 0);
        drawpathinfo d = {s.Data(), &style, r.fill, 6, 0, ours.data(), 128, 128, 128, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(RasterizePath(&d), 1) << r.name;
        ExpectLikeCairo(r.name, e.minx, e.miny, ours, r.worst);
    }
}

// Straight-edged outlines are drawn in chunks of rows; libfreetype drawing the same outline whole is the
// reference: spikes crossing many chunks and crowded enough for strips of columns, a contour inside one, both
// fill rules, a height that is not a whole number of chunks, edges through a chunk border at fractional rows,
// and a stroked polygon.
TEST_F(Engine, ChunkedCoverageMatchesTheWholeOutline) {
    struct row {
        const char *name;
        int fill, fillrule, join;
    };
    const row rows[] = {{"spikes", 1, FILLRULEWINDING, JOINROUND},
                        {"spikeseo", 1, FILLRULEEVENODD, JOINROUND},
                        {"spikesmiter", 0, FILLRULEWINDING, JOINMITER}};
    constexpr int w = 101, h = 97;
    for (const row &r : rows) {
        Stream s;
        for (int i = 0; i < 360; i++) {
            double a = 2 * kPi * i / 360, radius = i % 2 ? 12.3 : 47.7;
            i ? s.Line(50.2 + radius * std::cos(a), 48.6 + radius * std::sin(a))
              : s.Move(50.2 + radius * std::cos(a), 48.6 + radius * std::sin(a));
        }
        s.Close().Move(3.5, 2.25).Line(9.75, 3.1).Line(6, 6.6).Close();
        enginestyleinfo style = {r.join, CAPBUTT, r.fillrule, 1, 0, nullptr, 0, 10};
        std::vector<uint8_t> ours(w * h, 0), whole(w * h, 0);
        drawpathinfo d = {s.Data(), &style, r.fill, 2, 0, ours.data(), w, w, h, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(RasterizePath(&d), 1) << r.name;
        FT_Outline *o =
            BuildPathOutline(PATHOUTLINE_BUILD, s.Data(), &style, 2, r.fill, 0, 0, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        FT_BBox box;
        FT_Outline_Get_BBox(o, &box);
        FT_Outline_Translate(o, -box.xMin, -box.yMin);
        FT_Bitmap bitmap = {};
        bitmap.rows = h, bitmap.width = w, bitmap.pitch = -w, bitmap.buffer = whole.data();
        bitmap.num_grays = 256, bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        ASSERT_EQ(FT_Outline_Get_Bitmap(FreeTypeLibrary, o, &bitmap), 0);
        FreeBuiltOutline(o);
        long a = 0, b = 0;
        int far = 0;
        for (int i = 0; i < w * h; i++) {
            a += ours[i], b += whole[i];
            far = std::max(far, std::abs(ours[i] - whole[i]));
        }
        EXPECT_GT(b, 255 * 400) << r.name;
        // A cut lands on the nearest 1/64 pixel: with edges this crowded a pixel holds several cuts and moves
        // by a few levels; a lost winding would miss whole runs of 255.
        EXPECT_LE(std::labs(a - b), b / 200) << r.name;
        EXPECT_LE(far, 8) << r.name;
    }
}

// Outlines with curves are drawn in bands and strips too, keeping every segment whole: the pixels are those
// of libfreetype drawing the whole outline, to the level. Crowded overlapping circles (strips of columns)
// inside a large ellipse,
// both fill rules, a round-joined star, a height that is not a whole number of bands, and a drawing that
// cuts the outline off at its far sides.
TEST_F(Engine, CurvedCoverageIsThatOfTheWholeOutline) {
    struct row {
        const char *name;
        int fill, fillrule, w, h;
        double dx, dy;
    };
    const row rows[] = {{"stroke", 0, FILLRULEWINDING, 131, 117, 0, 0},
                        {"fill", 1, FILLRULEWINDING, 131, 117, 0, 0},
                        {"filleo", 1, FILLRULEEVENODD, 131, 117, 0, 0},
                        {"cut", 0, FILLRULEWINDING, 70, 45, -23.5, -31.25}};
    for (const row &r : rows) {
        Stream s;
        for (int i = 0; i < 60; i++)
            s.Arc(10 + (i * 37) % 110, 12 + (i * 53) % 95, 4 + i % 23, 3 + i % 29, 0, 360, 1).Close();
        s.Arc(65.5, 58.25, 62, 56, 0, 360, 1).Close();  // wider than a strip: sides left and right of one
        for (int i = 0; i < 40; i++) {
            double a = 2 * kPi * i / 40, radius = i % 2 ? 20.3 : 55.1;
            i ? s.Line(66.2 + radius * std::cos(a), 58.6 + radius * std::sin(a))
              : s.Move(66.2 + radius * std::cos(a), 58.6 + radius * std::sin(a));
        }
        s.Close();
        enginestyleinfo style = {JOINROUND, CAPBUTT, r.fillrule, 1, 0, nullptr, 0, 10};
        pathextentsinfo e = {s.Data(), &style, r.fill, 3, 0, 0, 0, 0, 0, 0, nullptr};
        ComputePathExtents(&e);
        std::vector<uint8_t> ours(r.w * r.h, 0), whole(r.w * r.h, 0);
        drawpathinfo d = {s.Data(), &style, r.fill, 3, 0,    ours.data(), r.w,
                          r.w,      r.h,    0,      0, r.dx, r.dy,        nullptr};
        ASSERT_EQ(RasterizePath(&d), 1) << r.name;
        FT_Outline *o =
            BuildPathOutline(PATHOUTLINE_BUILD, s.Data(), &style, 3, r.fill, -r.dx, -r.dy, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        FT_BBox box;
        FT_Outline_Get_BBox(o, &box);
        FT_Outline_Translate(o, -box.xMin, -box.yMin);
        FT_Bitmap bitmap = {};
        bitmap.rows = r.h, bitmap.width = r.w, bitmap.pitch = -r.w, bitmap.buffer = whole.data();
        bitmap.num_grays = 256, bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        ASSERT_EQ(FT_Outline_Get_Bitmap(FreeTypeLibrary, o, &bitmap), 0);
        FreeBuiltOutline(o);
        long covered = 0, differ = 0;
        for (int i = 0; i < r.w * r.h; i++)
            covered += whole[i], differ += ours[i] != whole[i];
        EXPECT_GT(covered, 255 * r.w * r.h / 4) << r.name;
        EXPECT_EQ(differ, 0) << r.name;
    }
}

// One path of a 1,000-point star and 200 circles: stroked 3 wide with round joins its outline passes the
// points a FreeType outline counts, yet it is measured and drawn as one path, with the winding of the whole
// (the overlaps of star and circles as cairo draws them), and without anti-aliasing too.
TEST_F(Engine, LargePathMatchesCairo) {
    Stream s;
    for (int i = 0; i < 1000; i++) {
        double a = 2 * kPi * i / 1000, r = i % 2 ? 250 : 500;
        i ? s.Line(512 + r * std::cos(a), 512 + r * std::sin(a))
          : s.Move(512 + r * std::cos(a), 512 + r * std::sin(a));
    }
    s.Close();
    for (int i = 0; i < 200; i++)
        s.Arc(60 + (i * 37) % 900, 60 + (i * 91) % 900, 20 + i % 40, 20 + i % 40, 0, 360, 1).Close();
    const struct {
        const char *name;
        int fill;
    } rows[] = {{"largestroke", 0}, {"largefill", 1}};
    constexpr int size = 1024;
    for (const auto &r : rows) {
        enginestyleinfo style = {JOINROUND, CAPBUTT, FILLRULEWINDING, 1, 0, nullptr, 0, 10};
        pathextentsinfo e = {s.Data(), &style, r.fill, 3, 0, 0, 0, 0, 0, 0, nullptr};
        ComputePathExtents(&e);
        ASSERT_LT(e.minx, e.maxx) << r.name;
        ASSERT_LT(e.miny, e.maxy) << r.name;
        std::vector<uint8_t> ours(size * size, 0);
        drawpathinfo d = {s.Data(), &style, r.fill, 3, 0, ours.data(), size, size, size, 0, 0, 0, 0, nullptr};
        ASSERT_EQ(RasterizePath(&d), 1) << r.name;
        ExpectLikeCairo(r.name, e.minx, e.miny, ours, 128, size);  // the star's acute tips, as above
        // Without anti-aliasing: whole pixels, about as many as the grey levels add up to.
        std::vector<uint8_t> mono(size * size, 0);
        style.antialias = 0;
        d.buffer = mono.data();
        ASSERT_EQ(RasterizePath(&d), 1) << r.name;
        long grey = 0, whole = 0, other = 0;
        for (int i = 0; i < size * size; i++)
            grey += ours[i], whole += mono[i] == 255, other += mono[i] != 0 && mono[i] != 255;
        EXPECT_EQ(other, 0) << r.name;
        EXPECT_NEAR(whole, grey / 255.0, grey / 255.0 / 50) << r.name;
    }
}

// The draw library's shape coverage against cairo: circles, a ring, a pie, a rounded box and a rotated
// ellipse, moved as RenderEllipseCoverage moves them.
TEST_F(Engine, ShapeCoverageMatchesCairo) {
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    const double rotation[4] = {c, s, -s, c};
    struct row {
        const char *name;
        shapecoverageinfo request;
    };
    row rows[] = {
        {"shapecircle", {nullptr, 0, SHAPE_CIRCLE, 40, 40, 0, 360, 0, 0, 1, 0, 0, 0, nullptr, {}, 1, 1}},
        {"shapering", {nullptr, 0, SHAPE_CIRCLE, 40, 40, 0, 360, 0, 0, 1, 0, 0, 0, nullptr, {}, 0, 4}},
        {"shapepie", {nullptr, 0, SHAPE_ARC, 40, 40, 120, 30, 0, 0, 0, 0, 0, 0, nullptr, {}, 1, 1}},
        {"shapebox",
         {nullptr, 0, SHAPE_BOX, 0, 0, 0, 0, 100, 60, 1, 0, 0, 0, nullptr, {40, 40, 40, 40}, 1, 1}},
        {"shaperotated", {nullptr, 0, SHAPE_ELLIPSE, 50, 25, 0, 360, 0, 0, 1, 0, 0, 0, rotation, {}, 1, 1}},
    };
    for (row &r : rows) {
        shapecoverageinfo q = r.request;
        ASSERT_EQ(RenderEllipseCoverage(&q), 1) << r.name;  // measures
        EXPECT_GT(q.resultwidth, 0);
        EXPECT_LE(q.resultwidth, 128);
        // Where the drawing lands: moved by the lower corner of the whole shape (for the pie, its ellipse).
        shapecoverageinfo whole = q;
        whole.startangle = 0, whole.endangle = 360, whole.clockwise = 1;
        FT_Outline *o;
        ASSERT_EQ(BuildEllipseOutline(&whole, 0, 360, 1, &o), 1);
        FT_BBox box;
        FT_Outline_Get_BBox(o, &box);
        FreeBuiltOutline(o);
        std::vector<uint8_t> ours(128 * 128, 0);
        q.buffer = ours.data();
        q.modulo = q.resultwidth = q.resultheight = 128;
        ASSERT_EQ(RenderEllipseCoverage(&q), 1) << r.name;
        ExpectLikeCairo(r.name, box.xMin / 64.0, box.yMin / 64.0, ours, 32);
    }
}

}  // namespace
}  // namespace qv

// An 80-character anti-aliased line in Bitstream Vera Sans at 16 pixels drawn with RenderText (TEXTOUT)
// onto a 1920 x 1080 picture selected as the output, beside cairo showing the same string with a FreeType
// face of the same file into an image surface (no shaping library). Then a 700-character paragraph wrapped
// at 600 pixels (9 lines): ours laid out and drawn by RenderText, cairo drawing the lines of our layout at
// our positions, and pango laying out and drawing the paragraph at the same width. The ratios (ours /
// cairo, and ours / pango for the paragraph) are printed after the runs.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <pango/pangocairo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "draw/fonts/fontengine.h"
#include "draw/text/textinternal.h"
#include "draw/text/textrender.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "records/display.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const char kLine[] = "The quick brown fox jumps over the lazy dog while 0123456789 counts along twice.";
// sizeof counts the terminating zero, hence the - 1: the array takes 81 bytes for the 80
// characters that are drawn.
static_assert(sizeof kLine - 1 == 80);

constexpr int kWrap = 600;
const char kParagraph[] =
    "Far out in the uncharted backwaters of the unfashionable end of the western spiral arm of the galaxy "
    "lies a small unregarded yellow sun. Orbiting this at a distance of roughly ninety million miles is "
    "an insignificant little blue green planet whose ape-descended life forms are so amazingly "
    "primitive that they still think digital watches are a pretty neat idea. This planet has, or rather "
    "had, a problem, which was this: most of the people living on it were unhappy for pretty much all of "
    "the time. Many solutions were suggested for this problem, but most of these were largely concerned "
    "with the movements of small green pieces of paper, which is odd because on the whole it was not "
    "the paper that was unhappy.";
// A range instead of an exact count, so small edits of the wording still compile while the
// paragraph stays near 700 characters.
static_assert(sizeof kParagraph - 1 >= 690 && sizeof kParagraph - 1 <= 720);

// Our engine with Vera at 16 pixels and a 1920 x 1080 picture selected as the output, for the run of
// one benchmark.
struct OurText {
    // The addresses of display and output are registered as the current ones, so the object has to
    // stay in place while anything is drawn or laid out. Two of them must not overlap in time: the
    // destructor of either clears the current display and output and closes the font engines for
    // both.
    qv::fontinfo *vera = nullptr;
    qv::displayarrayinfo display{};
    qv::bgpicinfo output{};
    bool ok = false;
    OurText() {
        qv::fontinfo *topaz = nullptr;
        // Both calls report failure with a nonzero result, and the font is opened only after the
        // engines came up. On failure ok stays false, and the callers test it before they use the
        // font.
        if (qv::InitFontEngines(&topaz) ||
            qv::OpenFontCached("Bitstream Vera Sans", 16, qv::FONTENGINE_INBUILT, 1, 0, 0, &vera))
            return;
        display.outputkind = qv::OUTPUT_BRUSH;
        display.selectedbitmap = qv::AllocPixelBitMap(kWidth, kHeight, 0, nullptr);
        output.width = kWidth;
        output.height = kHeight;
        qv::SetCurrentDisplay(&display);
        qv::SetCurrentOutput(&output);
        ok = true;
    }
    ~OurText() {
        // The destructor also runs after a constructor that returned early. The current display
        // and output are cleared before the bitmap is freed, so the engine is not left pointing at
        // a freed picture or at members of a dead object.
        qv::SetCurrentDisplay(nullptr);
        qv::SetCurrentOutput(nullptr);
        qv::FreePixelBitMap(display.selectedbitmap);
        qv::CloseFontCache();
        qv::CloseFontEngines();
    }
    // Builds a new item for each use. A wrap of 0 stands for the single line, placed at y 500; any
    // other value is the wrap width of the paragraph, placed at y 300. The cairo and pango runs
    // repeat x 20 and derive their y from these two, so a change here has to be carried over to
    // them.
    qv::textiteminfo Item(const char *text, int32_t wrap) const {
        qv::textiteminfo item{};
        item.text = text;
        item.font = vera;
        item.style = {qv::TEXTSTYLE_ANTIALIAS, 0xFFFFFF, 0, 0, 4, 3, 2};
        item.align = qv::LEFT;
        item.x = 20;
        item.y = wrap ? 300 : 500;
        item.wrapwidth = wrap;
        return item;
    }
};

void RenderOurs(benchmark::State &state, const char *text, int32_t wrap) {
    OurText ours;
    if (!ours.ok) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed.
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        // The item is made and its tables are freed inside the loop, so no layout is carried from
        // one iteration to the next by the item. The engine and the open font are set up once,
        // outside the timing.
        qv::textiteminfo item = ours.Item(text, wrap);
        if (qv::RenderText(nullptr, nullptr, nullptr, &item, qv::TEXTKIND_OUT, 0, nullptr, nullptr, 0,
                           nullptr))
            state.SkipWithError("render failed");
        qv::FreeTextItemTables(&item);
        benchmark::ClobberMemory();
    }
}

void BM_RenderText(benchmark::State &state) {
    RenderOurs(state, kLine, 0);
}
BENCHMARK(BM_RenderText);

void BM_RenderParagraph(benchmark::State &state) {
    RenderOurs(state, kParagraph, kWrap);
}
BENCHMARK(BM_RenderParagraph);

// The lines of our layout of the paragraph and where they start.
struct LaidLine {
    std::string text;
    int x, y;
};
// Runs the engine once, outside any timing, and returns copies of the text, so the lines stay
// usable after the item's tables and the engine are gone. If the font or the layout fails, the
// result is empty.
std::vector<LaidLine> OurLines() {
    OurText ours;
    std::vector<LaidLine> lines;
    if (!ours.ok) return lines;
    qv::textiteminfo item = ours.Item(kParagraph, kWrap);
    qv::textlayoutinfo layout{};
    if (qv::LayoutText(nullptr, &item, 0, 0, false, &layout) == 0)
        for (const qv::textruninfo &run : layout.runs) {
            // start and length index the layout's own buffer, not kParagraph.
            std::string text = layout.buffer.substr(size_t(run.start), size_t(run.length));
            // Neighbouring runs with the same y are joined into one line that keeps the x of its
            // first run. Runs at (0, 0), (50, 0) and (0, 20) give two lines, at (0, 0) and (0,
            // 20). Only the last line is compared, so the runs of a line have to follow each
            // other.
            if (!lines.empty() && lines.back().y == run.y)
                lines.back().text += text;
            else
                lines.push_back({text, run.x, run.y});
        }
    qv::FreeTextItemTables(&item);
    return lines;
}

// Cairo with a FreeType face of Vera at 16 pixels, grey anti-aliasing, white, on a 1920 x 1080 image.
struct CairoText {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t *fontface = nullptr;
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    bool ok = false;
    CairoText() {
        if (FT_Init_FreeType(&library) || FT_New_Face(library, QV_VERA_FILE, 0, &face)) return;
        fontface = cairo_ft_font_face_create_for_ft_face(face, 0);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        cr = cairo_create(surface);
        cairo_set_font_face(cr, fontface);
        cairo_set_font_size(cr, 16);
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        // cairo_set_font_options copied the options, so they can go at once.
        cairo_font_options_destroy(options);
        cairo_set_source_rgb(cr, 1, 1, 1);
        ok = true;
    }
    ~CairoText() {
        // Each member is tested because a failed constructor leaves the later ones null. The cairo
        // font face does not own the FreeType face, so that is released here too, after the cairo
        // objects.
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        if (fontface) cairo_font_face_destroy(fontface);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

void BM_CairoParagraph(benchmark::State &state) {
    std::vector<LaidLine> lines = OurLines();
    CairoText c;
    // Fewer than two lines means that the layout failed or did not wrap, and then the comparison
    // would be worthless.
    if (!c.ok || lines.size() < 2) {
        state.SkipWithError("no face or no layout");
        return;
    }
    for (auto _ : state) {
        for (const LaidLine &line : lines) {
            // Line positions are added to the item's origin of (20, 300). cairo_show_text takes
            // the baseline, so y starts 12 lower: a line at y 20 is shown at 332.
            cairo_move_to(c.cr, 20 + line.x, 312 + line.y);
            cairo_show_text(c.cr, line.text.c_str());
        }
        cairo_surface_flush(c.surface);
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_CairoParagraph);

// Pango lays the paragraph out (shaping, line breaking) and draws it through cairo, at the same width.
void BM_PangoParagraph(benchmark::State &state) {
    CairoText c;
    if (!c.ok) {
        state.SkipWithError("no surface");
        return;
    }
    PangoFontDescription *description = pango_font_description_from_string("Bitstream Vera Sans");
    // Sizes and widths are in Pango units, PANGO_SCALE to the pixel. An absolute size is not
    // converted from points by the resolution, so this gives 16 pixels as in the other runs.
    pango_font_description_set_absolute_size(description, 16 * PANGO_SCALE);
    for (auto _ : state) {
        // A layout keeps its broken lines once computed, so a new one is made in each iteration to
        // keep shaping and line breaking in the timing.
        PangoLayout *layout = pango_cairo_create_layout(c.cr);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_width(layout, kWrap * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_set_text(layout, kParagraph, -1);
        // Pango puts the top left corner of the layout at the current point, not the baseline, so
        // y is 300 without the 12 added for cairo_show_text.
        cairo_move_to(c.cr, 20, 300);
        pango_cairo_show_layout(c.cr, layout);
        cairo_surface_flush(c.surface);
        // Reported like the counter of the cairo paragraph, so that a different number of lines,
        // and thus different work, shows in the results.
        state.counters["lines"] = pango_layout_get_line_count(layout);
        g_object_unref(layout);
        benchmark::ClobberMemory();
    }
    pango_font_description_free(description);
}
BENCHMARK(BM_PangoParagraph);

void BM_Cairo(benchmark::State &state) {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, QV_VERA_FILE, 0, &face)) {
        state.SkipWithError("no face");
        return;
    }
    cairo_font_face_t *fontface = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t *cr = cairo_create(surface);
    cairo_set_font_face(cr, fontface);
    cairo_set_font_size(cr, 16);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (auto _ : state) {
        // The baseline for cairo, 12 below the y of 500 that Item gives the single line.
        cairo_move_to(cr, 20, 512);
        cairo_show_text(cr, kLine);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_Cairo);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Results are looked up by the names under which BENCHMARK registered the functions. The
    // compiler does not check these strings, so renaming a function means changing them too.
    reporter.PrintRatio("BM_RenderText", "BM_Cairo");
    reporter.PrintRatio("BM_RenderParagraph", "BM_CairoParagraph");
    reporter.PrintRatio("BM_RenderParagraph", "BM_PangoParagraph");
    benchmark::Shutdown();
    return 0;
}

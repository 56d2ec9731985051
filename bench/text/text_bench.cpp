// An 80-character anti-aliased line in Bitstream Vera Sans at 16 pixels drawn with RenderText (TEXTOUT)
// onto a 1920 x 1080 picture selected as the output, beside cairo showing the same string with a FreeType
// face of the same file into an image surface (no shaping library); the ratio (ours / cairo) is printed
// after the runs.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>

#include "bench/graphics/ratioreporter.h"
#include "display/records.h"
#include "draw/fonts/fontengine.h"
#include "draw/text/textrender.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const char kLine[] = "The quick brown fox jumps over the lazy dog while 0123456789 counts along twice.";
static_assert(sizeof kLine - 1 == 80);

void BM_RenderText(benchmark::State &state) {
    qv::fontinfo *topaz = nullptr, *vera = nullptr;
    if (qv::InitFontEngines(&topaz) ||
        qv::OpenFontCached("Bitstream Vera Sans", 16, qv::FONTENGINE_INBUILT, 1, 0, 0, &vera)) {
        state.SkipWithError("no font");
        return;
    }
    qv::displayarrayinfo display{};
    qv::bgpicinfo output{};
    display.outputkind = qv::OUTPUT_BRUSH;
    display.selectedbitmap = qv::AllocPixelBitMap(kWidth, kHeight, 0, nullptr);
    output.width = kWidth;
    output.height = kHeight;
    qv::SetCurrentDisplay(&display);
    qv::SetCurrentOutput(&output);
    for (auto _ : state) {
        qv::textiteminfo item{};
        item.text = kLine;
        item.font = vera;
        item.style = {qv::TEXTSTYLE_ANTIALIAS, 0xFFFFFF, 0, 0, 4, 3, 2};
        item.align = qv::LEFT;
        item.x = 20;
        item.y = 500;
        if (qv::RenderText(nullptr, nullptr, nullptr, &item, qv::TEXTKIND_OUT, 0, nullptr, nullptr, 0,
                           nullptr))
            state.SkipWithError("render failed");
        benchmark::ClobberMemory();
    }
    qv::SetCurrentDisplay(nullptr);
    qv::SetCurrentOutput(nullptr);
    qv::FreePixelBitMap(display.selectedbitmap);
    qv::CloseFontCache();
    qv::CloseFontEngines();
}
BENCHMARK(BM_RenderText);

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
    reporter.PrintRatio("BM_RenderText", "BM_Cairo");
    benchmark::Shutdown();
    return 0;
}

// A 1,000-character line at 16 pixels drawn anti-aliased into an alpha plane by the built-in TrueType
// engine with its glyph cache, beside FreeType loading and rendering the same glyphs directly (no
// drawing); the ratio (engine time / FreeType time) is printed after the runs.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "bench/graphics/ratioreporter.h"
#include "draw/fonts/fontengine.h"
#include "draw/fonts/inbuiltfont.h"
#include "graphics/bitmap.h"

namespace {

// Times the built-in engine drawing a fixed line of text against FreeType loading and rendering
// its characters one by one. The line is 18 copies of a 57-character sentence, 1026 characters,
// cut to 1000. Fonts, faces and the plane are prepared before the timed loops and released after
// them, so only the text work is measured.
std::string Line() {
    const std::string words = "The quick brown fox jumps over the lazy dog, 0123456789! ";
    std::string line;
    while (line.size() < 1000)
        line += words;
    return line.substr(0, 1000);
}

// The font stays loaded through the whole loop, so glyphs cached in one iteration can serve the
// next. BM_FreeType does the work again for each character.
void BM_InbuiltEngine(benchmark::State &state) {
    qv::fontinfo *topaz, *font = nullptr;
    if (qv::InitFontEngines(&topaz) ||
        qv::LoadFont("Bitstream Vera Sans", 16, qv::FONTENGINE_INBUILT, 1, 0, 0, &font)) {
        state.SkipWithError("no font");
        return;
    }
    std::string line = Line();
    qv::bitmapinfo *plane = qv::AllocAlphaBitMap(9000, 20, 1, nullptr, 0);
    qv::textcliprectinfo clip{0, 0, 9000, 20};
    for (auto _ : state) {
        qv::RenderFontText(font, plane, nullptr, 0, 0, line.data(), int32_t(line.size()),
                           qv::FONTSTYLE_ANTIALIAS, qv::FONTENCODING_LATIN1, &clip, -1);
        benchmark::ClobberMemory();
    }
    qv::FreeAlphaBitMap(plane);
    qv::DisposeFont(font);
    qv::CloseFontEngines();
}

void BM_FreeType(benchmark::State &state) {
    FT_Library library;
    FT_Face face;
    const qv::inbuiltfontfileinfo *file = qv::GetInbuiltFontFile(0);
    // FreeType doesn't copy the font's bytes, so file->data must stay in place until FT_Done_Face.
    if (FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, file->data, FT_Long(file->size), 0, &face)) {
        state.SkipWithError("no FreeType");
        return;
    }
    FT_Set_Pixel_Sizes(face, 15, 0);
    std::string line = Line();
    for (auto _ : state) {
        for (char c : line) {
            // The cast keeps a character above 127 from turning negative before it is widened to a
            // character code. Each load replaces the glyph in the face's single slot.
            FT_Load_Glyph(face, FT_Get_Char_Index(face, uint8_t(c)), FT_LOAD_NO_AUTOHINT);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        }
        benchmark::ClobberMemory();
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

BENCHMARK(BM_InbuiltEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeType)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_InbuiltEngine", "BM_FreeType");
    return 0;
}

// Bitmap font size files are outside input: every table must lie in the file and every location in the
// strip, so that measuring and drawing any text stays inside the font's tables and the targets.
#include <cstdint>
#include <cstdlib>

#include "draw/fonts/bitmapfont.h"
#include "fuzz/fonts/memorystream.h"
#include "graphics/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::memfiledescinfo desc;
    qv::streaminfo *s = OpenInputStream(data, size, &desc);
    if (!s) return 0;
    qv::fontinfo font{};
    if (qv::ReadBitmapSizeFile(s, &font)) {
        static const char text[] = {'\0', ' ', 'A', 'z', '~', char(0x7F), char(0xA0), char(0xFF)};
        qv::textextentinfo extent{};
        qv::MeasureBitmapFontText(&font, text, sizeof text, 0, &extent);
        qv::bitmapinfo *mask = qv::AllocMaskBitMap(nullptr, 96, 24, 1, nullptr, 0);
        qv::bitmapinfo *pixels = qv::AllocPixelBitMap(96, 24, 0, nullptr);
        qv::textcliprectinfo clip{-5, -5, 90, 30};
        qv::RenderBitmapFontText(&font, mask, mask, -3, -2, text, sizeof text, 0, &clip, -1);
        qv::RenderBitmapFontText(&font, pixels, nullptr, 2, 1, text, sizeof text, 0, &clip, 0xFF00FF);
        qv::FreeMaskBitMap(mask);
        qv::FreePixelBitMap(pixels);
        qv::FreeBitmapFont(&font);
    } else if (font.enginedata || font.colourstrip || font.pendingpixels) {
        abort();
    }
    qv::CloseFileStream(s);
    return 0;
}

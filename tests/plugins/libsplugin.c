/* A plug-in for the tests that uses the host's library tables instead of linking the libraries: it
 * includes their headers for the records only. Exports:
 *   LibsDeflate: deflates a buffer through the zlib slots; the compressed length, or -1.
 *   LibsDecodeJpeg: decodes a JPEG held in memory to RGB through the libjpeg slots; 1, or 0.
 *   LibsRenderGlyph: renders a character of one of the program's fonts (0 sans, 1 mono, 2 serif) at a
 *     pixel size through the FreeType slots, stroked with a radius (26.6) when it is not 0; 1, or 0.
 *   LibsFontData: the host's font data record. */
#include <ft2build.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
/* jpeglib.h needs size_t and FILE declared first. */
#include <jpeglib.h>
#include <zlib.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "sdk/qvplugin.h"
#include "tests/plugins/pluginrecord.h"

#define EXPORT __attribute__((visibility("default")))

static const pluginapitable *Api;

EXPORT int32_t InitPlugin(plugininfo *info, const pluginapitable *api, const char *path) {
    (void)path;
    Api = api;
    DescribeTestPlugin(info, PLUGINCAPS_EXTENSION, "Test libraries", "libs", "Uses the library tables");
    return 1;
}

QV_TESTPLUGIN_PLAIN_ENTRIES

EXPORT const fontdatainfo *LibsFontData(void) {
    return (const fontdatainfo *)Api->subtables[QVP_FONTDATA];
}

EXPORT int32_t LibsDeflate(const void *input, uint32_t length, void *output, uint32_t size) {
    const zbaseinfo *z = (const zbaseinfo *)Api->subtables[QVP_ZBASE];
    z_stream stream;
    int result;
    memset(&stream, 0, sizeof stream);
    if (z->deflateInit_(&stream, 9, ZLIB_VERSION, (int)sizeof stream) != Z_OK) return -1;
    stream.next_in = (Bytef *)(uintptr_t)input;
    stream.avail_in = length;
    stream.next_out = (Bytef *)output;
    stream.avail_out = size;
    result = z->deflate(&stream, Z_FINISH);
    z->deflateEnd(&stream);
    return result == Z_STREAM_END ? (int32_t)stream.total_out : -1;
}

/* A source of the data in memory: the library's own memory source is not in the table. */
static void InitSource(j_decompress_ptr cinfo) {
    (void)cinfo;
}
static boolean FillInput(j_decompress_ptr cinfo) {
    static const JOCTET end[2] = {0xFF, JPEG_EOI};
    cinfo->src->next_input_byte = end;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}
static void SkipInput(j_decompress_ptr cinfo, long count) {
    struct jpeg_source_mgr *src = cinfo->src;
    if (count <= 0) return;
    if ((size_t)count > src->bytes_in_buffer) count = (long)src->bytes_in_buffer;
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}
static void TermSource(j_decompress_ptr cinfo) {
    (void)cinfo;
}

EXPORT int32_t LibsDecodeJpeg(const unsigned char *data, uint32_t length, unsigned char *pixels,
                              uint32_t size, int32_t *width, int32_t *height) {
    const jpegbaseinfo *j = (const jpegbaseinfo *)Api->subtables[QVP_JPEGBASE];
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr error;
    struct jpeg_source_mgr source;
    uint32_t row;
    cinfo.err = j->jpeg_std_error(&error);
    j->jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    source.next_input_byte = data;
    source.bytes_in_buffer = length;
    source.init_source = InitSource;
    source.fill_input_buffer = FillInput;
    source.skip_input_data = SkipInput;
    source.resync_to_restart = j->jpeg_resync_to_restart;
    source.term_source = TermSource;
    cinfo.src = &source;
    if (j->jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return j->jpeg_destroy_decompress(&cinfo), 0;
    cinfo.out_color_space = JCS_RGB;
    j->jpeg_start_decompress(&cinfo);
    *width = (int32_t)cinfo.output_width;
    *height = (int32_t)cinfo.output_height;
    if ((uint64_t)cinfo.output_width * cinfo.output_height * 3 > size) {
        j->jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    for (row = 0; cinfo.output_scanline < cinfo.output_height; row++) {
        JSAMPROW line = pixels + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
        j->jpeg_read_scanlines(&cinfo, &line, 1);
    }
    j->jpeg_finish_decompress(&cinfo);
    j->jpeg_destroy_decompress(&cinfo);
    return 1;
}

EXPORT int32_t LibsRenderGlyph(int32_t font, uint32_t code, int32_t pixelsize, long radius,
                               unsigned char *pixels, int32_t size, int32_t *width, int32_t *height) {
    const ftbaseinfo *ft = (const ftbaseinfo *)Api->subtables[QVP_FTBASE];
    const fontdatainfo *fonts = LibsFontData();
    const unsigned char *data[3];
    const int32_t sizes[3] = {fonts->sanssize, fonts->monosize, fonts->serifsize};
    FT_Library library;
    FT_Face face;
    FT_Glyph glyph;
    FT_BitmapGlyph bitmap;
    int32_t ok = 0, y;
    data[0] = fonts->sans;
    data[1] = fonts->mono;
    data[2] = fonts->serif;
    if (ft->FT_Init_FreeType(&library)) return 0;
    if (ft->FT_New_Memory_Face(library, data[font], sizes[font], 0, &face) == 0) {
        if (ft->FT_Set_Pixel_Sizes(face, 0, (unsigned)pixelsize) == 0 &&
            ft->FT_Load_Glyph(face, ft->FT_Get_Char_Index(face, code), FT_LOAD_NO_HINTING) == 0 &&
            ft->FT_Get_Glyph(face->glyph, &glyph) == 0) {
            if (radius) {
                FT_Stroker stroker;
                ft->FT_Stroker_New(library, &stroker);
                ft->FT_Stroker_Set(stroker, radius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
                ft->FT_Glyph_Stroke(&glyph, stroker, 1);
                ft->FT_Stroker_Done(stroker);
            }
            if (ft->FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, NULL, 1) == 0) {
                bitmap = (FT_BitmapGlyph)glyph;
                *width = (int32_t)bitmap->bitmap.width;
                *height = (int32_t)bitmap->bitmap.rows;
                if (*width * *height <= size) {
                    for (y = 0; y < *height; y++)
                        memcpy(pixels + y * *width, bitmap->bitmap.buffer + y * bitmap->bitmap.pitch,
                               (size_t)*width);
                    ok = 1;
                }
            }
            ft->FT_Done_Glyph(glyph);
        }
        ft->FT_Done_Face(face);
    }
    ft->FT_Done_FreeType(library);
    return ok;
}

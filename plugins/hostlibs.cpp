// The host tables of libraries that plug-ins use instead of linking their own copies: the font look-up,
// FreeType, the program's fonts, zlib and libjpeg. Most slots are the libraries' own functions; the few
// adapters turn the int the interface passes into the library's enumeration, and the stroker slots lead to
// the player's own stroker.
#include <ft2build.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_STROKER_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_FONT_FORMATS_H

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "draw/fonts/fontdiscovery.h"
#include "draw/fonts/inbuiltfont.h"
#include "draw/vector/pathstroker.h"
#include "plugins/hosttables.h"

namespace qv {

namespace {

// A plain int does not convert to an enumeration by itself in C++, so the cast is needed; it
// checks nothing, and a mode FreeType does not know reaches FreeType as it is. The glyph is
// rendered inside the slot, so its outline is replaced by the bitmap.
FT_Error RenderGlyphForPlugin(FT_GlyphSlot slot, int mode) {
    return FT_Render_Glyph(slot, FT_Render_Mode(mode));
}

// The library may expand FT_MulFix inline, so the slot needs a function of its own.
FT_Long MulFixForPlugin(FT_Long a, FT_Long b) {
    // The product of two numbers divided by 0x10000, rounded: with b a 16.16 factor, a = 1000 and
    // b = 0x8000 (0.5) give 500.
    return FT_MulFix(a, b);
}

// The tag here is FreeType's small index of a parsed table, not the four-character tag that
// FT_Load_Sfnt_Table takes. The result points into the face, so it is not freed by the plug-in and
// ends with the face.
void *GetSfntTableForPlugin(FT_Face face, int tag) {
    return FT_Get_Sfnt_Table(face, FT_Sfnt_Tag(tag));
}

// An encoding is four characters packed into 32 bits, as 'unic' is 0x756E6963. ASCII characters
// leave the top bit clear, so the value passes through an int unchanged.
FT_Error SelectCharmapForPlugin(FT_Face face, int encoding) {
    return FT_Select_Charmap(face, FT_Encoding(encoding));
}

// On success *glyph is replaced by a new bitmap glyph; destroy tells whether the old one is freed
// or stays with the caller.
FT_Error GlyphToBitmapForPlugin(FT_Glyph *glyph, int mode, const FT_Vector *origin, FT_Bool destroy) {
    return FT_Glyph_To_Bitmap(glyph, FT_Render_Mode(mode), origin, destroy);
}

// The stroker handle a plug-in holds is the player's stroker.
pathstrokerinfo *Stroker(FT_Stroker stroker) {
    return reinterpret_cast<pathstrokerinfo *>(stroker);
}

// The handle made here fits only the stroker slots of this table: FreeType's own FT_Stroker
// functions would read it as a record of another layout.
FT_Error NewStrokerForPlugin(FT_Library library, FT_Stroker *stroker) {
    // Starts as null, so that a failure that makes no stroker stores a null handle instead of an
    // undefined one.
    pathstrokerinfo *made = nullptr;
    const FT_Error error = NewPathStroker(library, &made);
    if (stroker) *stroker = reinterpret_cast<FT_Stroker>(made);
    return error;
}

// The cap and join need no cast to an enumeration here, because the player's stroker takes them as
// plain numbers.
void SetStrokerForPlugin(FT_Stroker stroker, FT_Fixed radius, int cap, int join, FT_Fixed miterlimit) {
    SetPathStroker(Stroker(stroker), radius, cap, join, miterlimit);
}

// The counterpart of NewStrokerForPlugin; FT_Stroker_Done must not be used on such a handle.
void FreeStrokerForPlugin(FT_Stroker stroker) {
    FreePathStroker(Stroker(stroker));
}

// Only the stroker handle is converted. The glyph is a real FreeType glyph and goes on as it came.
FT_Error StrokeGlyphForPlugin(FT_Glyph *glyph, FT_Stroker stroker, FT_Bool destroy) {
    return StrokeGlyph(glyph, Stroker(stroker), destroy);
}

// Belongs after jpeg_set_defaults, which picks a colour space itself and would overwrite this one,
// and before jpeg_start_compress.
void SetColorspaceForPlugin(jpeg_compress_struct *cinfo, int colorspace) {
    jpeg_set_colorspace(cinfo, J_COLOR_SPACE(colorspace));
}

// The three files must exist, as their records are read without a check.
fontdatainfo MakeFontData() {
    const inbuiltfontfileinfo *sans = GetInbuiltFontFile(0), *serif = GetInbuiltFontFile(1),
                              *mono = GetInbuiltFontFile(2);
    // The order changes here: the files are numbered sans, serif, mono, but the table wants sans,
    // mono, serif, for the data and for the sizes alike.
    return {sans->data,          mono->data,          serif->data,
            int32_t(sans->size), int32_t(mono->size), int32_t(serif->size)};
}

}  // namespace

const fontbaseinfo FontBaseTable = {FindFontFile};

// Filled by position, so the order is the interface: a new function must go where hosttables.h has
// its field. The four stroker slots have to stay together on the player's stroker, since they
// share its handle.
const ftbaseinfo FtBaseTable = {FT_Init_FreeType,      FT_Done_FreeType,      FT_New_Face,
                                FT_New_Memory_Face,    FT_Load_Glyph,         RenderGlyphForPlugin,
                                FT_Get_Glyph,          FT_Done_Glyph,         FT_Outline_Transform,
                                FT_Outline_Translate,  FT_Outline_Get_Bitmap, FT_Outline_Get_CBox,
                                FT_Outline_Decompose,  FT_Done_Face,          FT_Get_Char_Index,
                                FT_Get_First_Char,     FT_Get_Next_Char,      FT_Set_Transform,
                                FT_Set_Charmap,        FT_Set_Pixel_Sizes,    FT_Set_Char_Size,
                                MulFixForPlugin,       FT_Vector_Transform,   FT_Get_Kerning,
                                GetSfntTableForPlugin, FT_Load_Sfnt_Table,    FT_Get_X11_Font_Format,
                                FT_Get_Name_Index,     FT_Get_Glyph_Name,     SelectCharmapForPlugin,
                                FT_Get_Advance,        FT_Library_Version,    FT_Outline_Embolden,
                                NewStrokerForPlugin,   SetStrokerForPlugin,   FreeStrokerForPlugin,
                                StrokeGlyphForPlugin,  GlyphToBitmapForPlugin};

// Filled by a call at program start, not from constant addresses like the tables around it, so the
// initializer of another file's global must not count on it.
const fontdatainfo FontDataTable = MakeFontData();

// The names ending in an underscore are the functions behind zlib's init macros. They take the
// caller's zlib version and z_stream size, so zlib can refuse a plug-in built with another layout.
// Several slots share one type, such as inflateEnd and inflateReset, so the compiler would not
// notice a swap.
const zbaseinfo ZBaseTable = {inflateInit_,  inflate,       inflateEnd,    deflateInit_, deflate,
                              deflateEnd,    deflateReset,  deflateParams, inflateReset, inflateSync,
                              inflateInit2_, deflateInit2_, crc32};

// The two Create functions are what libjpeg's jpeg_create macros call with the caller's library
// version and structure size. A mismatch is reported through the error manager, so a plug-in sets
// that up with jpeg_std_error first.
const jpegbaseinfo JpegBaseTable = {jpeg_CreateDecompress,
                                    jpeg_finish_decompress,
                                    jpeg_destroy_decompress,
                                    jpeg_std_error,
                                    jpeg_read_header,
                                    jpeg_read_scanlines,
                                    jpeg_start_decompress,
                                    jpeg_resync_to_restart,
                                    jpeg_CreateCompress,
                                    jpeg_finish_compress,
                                    jpeg_destroy_compress,
                                    jpeg_start_compress,
                                    jpeg_set_defaults,
                                    jpeg_write_scanlines,
                                    jpeg_set_quality,
                                    SetColorspaceForPlugin,
                                    jpeg_default_colorspace,
                                    jpeg_destroy,
                                    jpeg_abort,
                                    jpeg_suppress_tables,
                                    jpeg_write_raw_data,
                                    jpeg_write_tables,
                                    jpeg_read_raw_data,
                                    jpeg_save_markers,
                                    jpeg_calc_output_dimensions};

}  // namespace qv

/* The peer of the whole-run font bench: opens a TrueType file with FreeType, and with cairo draws a
 * paragraph anti-aliased at an em of 12 pixels, wrapped at a width, into a 640 x 480 image surface, the
 * lines broken between words where the next word would pass the width. Arguments: font file, width, text. */
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    double width = atof(argv[2]);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) return 1;
    cairo_font_face_t *fontface = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 480);
    cairo_t *cr = cairo_create(surface);
    cairo_set_font_face(cr, fontface);
    cairo_set_font_size(cr, 12);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_source_rgb(cr, 1, 1, 1);
    char *text = argv[3], line[4096] = "";
    double y = 20 + 12;
    for (char *word = strtok(text, " "); word; word = strtok(NULL, " ")) {
        char trial[4096];
        snprintf(trial, sizeof trial, "%s%s%s", line, line[0] ? " " : "", word);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, trial, &extents);
        if (line[0] && extents.x_advance > width) {
            cairo_move_to(cr, 20, y);
            cairo_show_text(cr, line);
            y += 14;
            snprintf(line, sizeof line, "%s", word);
        } else {
            snprintf(line, sizeof line, "%s", trial);
        }
    }
    cairo_move_to(cr, 20, y);
    cairo_show_text(cr, line);
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(fontface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}

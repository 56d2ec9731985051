// The text library: the current font and style from scripts, printing and placing text on the current
// display, text objects, font objects, font paths and the default text encodings. Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct textiteminfo;

// The encoding text commands assume when a script gives none (0 ISO-8859-1, 1 UTF-8).
extern int32_t DefaultTextEncoding;
constexpr int32_t kWordWrapEntries = 32768;

int InitTextLibrary(vmstateinfo *vm);
// At start-up after the libraries' inits: starts the font engines and makes the default font current.
int OpenDefaultFont(vmstateinfo *vm);
void FreeTextLibrary(vmstateinfo *vm);

// A PRINT item for the text at the current display's cursor, with its margins and tab stops, in the
// current style and font. raw 1 turns the tag language off.
void MakePrintItem(textiteminfo *item, const char *text);
// Draws the item at the cursor (mode PRINT); the cursor moves on. 0 or an error code.
int32_t PrintItem(vmstateinfo *vm, textiteminfo *item, int32_t raw);

// The line editor of InKeyStr (draw/text/lineinput.cpp).
int InKeyStr(vmstateinfo *vm);
// Pushes the answer of GetAttribute about the font (ascender, descender, name, size, scalable,
// antialiasing): 1, or -1 with nothing pushed when the attribute is not one of the font's.
struct fontinfo;
int PushFontAttribute(vmstateinfo *vm, const fontinfo *font, int32_t attribute);

}  // namespace qv

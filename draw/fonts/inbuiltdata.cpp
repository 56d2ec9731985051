// The program's three TrueType files, embedded as they are by the assembler (the build checks their sizes).
#include "draw/fonts/inbuiltfont.h"

// The _end label follows the file's last byte directly, so the labels' difference is the file's
// size, without the zero byte. .previous returns to the section the compiler was filling.
#define QV_INCBIN(symbol, file)                                                                       \
    __asm__(".section .rodata\n.balign 16\n.global " #symbol "\n" #symbol ":\n.incbin \"" QV_VERA_DIR \
            "/" file "\"\n.global " #symbol "_end\n" #symbol "_end:\n.byte 0\n.previous\n")

QV_INCBIN(qv_vera_sans, "Vera.ttf");
QV_INCBIN(qv_vera_serif, "VeraSe.ttf");
QV_INCBIN(qv_vera_mono, "VeraMono.ttf");

// C linkage keeps the names unmangled, so they match the assembler's labels.
extern "C" const uint8_t qv_vera_sans[], qv_vera_sans_end[], qv_vera_serif[], qv_vera_serif_end[],
    qv_vera_mono[], qv_vera_mono_end[];

namespace qv {

const inbuiltfontfileinfo *GetInbuiltFontFile(int32_t index) {
    static const inbuiltfontfileinfo files[] = {
        {"Bitstream Vera Sans", qv_vera_sans, size_t(qv_vera_sans_end - qv_vera_sans)},
        {"Bitstream Vera Serif", qv_vera_serif, size_t(qv_vera_serif_end - qv_vera_serif)},
        {"Bitstream Vera Sans Mono", qv_vera_mono, size_t(qv_vera_mono_end - qv_vera_mono)},
    };
    // NULL past the last entry is what ends OpenFace's loop over the families.
    return index >= 0 && index < 3 ? &files[index] : nullptr;
}

}  // namespace qv

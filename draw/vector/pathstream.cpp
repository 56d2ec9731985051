/*
 * Decodes a packed path stream one command at a time; adding the returned size to the offset leads
 * to the next command. The size is settled first and checked against the bytes left, and only then
 * are the operands copied, so a cut-off stream gives 0 instead of a read past its end.
 */
#include "draw/vector/pathstream.h"

#include <cstring>

namespace qv {

namespace {

int32_t Int32At(const uint8_t *p) {
    int32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

void DoublesAt(const uint8_t *p, double *out, int n) {
    memcpy(out, p, sizeof(double) * static_cast<size_t>(n));
}

}  // namespace

const char *PathCommandName(int32_t code) {
    switch (code) {
        case PATHCMD_MOVETO:
            return "MoveTo";
        case PATHCMD_LINETO:
            return "LineTo";
        case PATHCMD_CURVETO:
            return "CurveTo";
        case PATHCMD_NEWSUBPATH:
            return "NewSubPath";
        case PATHCMD_CLOSEPATH:
            return "ClosePath";
        case PATHCMD_ARC:
            return "Arc";
        case PATHCMD_BOX:
            return "Box";
        case PATHCMD_TEXT:
            return "Text";
        default:
            return "Unknown";
    }
}

int ReadPathCommand(const uint8_t *stream, size_t length, size_t offset, pathcommandinfo *out) {
    // Clears operands the command lacks. After a return of 0, code and size may still be set, so
    // only the result tells whether there is a command.
    memset(out, 0, sizeof *out);
    // offset is compared before the subtraction, which would otherwise wrap to a huge length.
    if (!stream || offset > length || length - offset < 4) return 0;
    const uint8_t *p = stream + offset;
    size_t left = length - offset;
    out->code = Int32At(p);
    switch (out->code) {
        case PATHCMD_END:
            return 0;
        case PATHCMD_MOVETO:
        case PATHCMD_LINETO:
            out->size = 24;
            break;
        case PATHCMD_CURVETO:
        case PATHCMD_ARC:
            out->size = 56;
            break;
        case PATHCMD_BOX:
            out->size = 52;
            break;
        case PATHCMD_TEXT: {
            // The 16 fixed bytes and at least a terminator.
            if (left < 17) return 0;
            const void *zero = memchr(p + 16, 0, left - 16);
            if (!zero) return 0;
            out->textlength = static_cast<size_t>(static_cast<const uint8_t *>(zero) - (p + 16));
            // A text of 3 bytes takes PathTextSize(3) = 8, which makes the command 24 bytes.
            out->size = 16 + PathTextSize(out->textlength);
            break;
        }
        default:
            out->size = 4;
            break;
    }
    // For a text this also catches a stream that ends after the terminator but within the padding.
    if (out->size > left) return 0;
    switch (out->code) {
        case PATHCMD_MOVETO:
        case PATHCMD_LINETO:
            out->rel = Int32At(p + 4);
            DoublesAt(p + 8, out->values, 2);
            break;
        case PATHCMD_CURVETO:
            out->rel = Int32At(p + 4);
            DoublesAt(p + 8, out->values, 6);
            break;
        case PATHCMD_ARC:
            // Arc and Box have no rel word, so their doubles start at 4.
            DoublesAt(p + 4, out->values, 6);
            out->clockwise = Int32At(p + 52);
            break;
        case PATHCMD_BOX:
            DoublesAt(p + 4, out->values, 4);
            for (int i = 0; i < 4; i++)
                out->corners[i] = Int32At(p + 36 + 4 * i);
            break;
        case PATHCMD_TEXT:
            memcpy(&out->fonthandle, p + 4, sizeof out->fonthandle);
            out->fontsize = Int32At(p + 12);
            // Not copied: the pointer is good only as long as the stream's buffer is.
            out->text = reinterpret_cast<const char *>(p + 16);
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace qv

// Command streams reach the engine from scripts and plug-ins: every code with any doubles, at any style,
// width, fill flag, matrix and origin, through extents, current point, translation and drawing into a
// bounded plane.
#include <cstdint>
#include <cstring>
#include <vector>

#include "draw/fonts/inbuiltfont.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorengine.h"
#include "fuzz/vector/fuzzreader.h"

namespace {

// Mostly small coordinates, sometimes any double (NaN, infinities, huge values).
double Value(fuzzreader &r) {
    // The top bit selects eight raw bytes as a double. Otherwise a 16-bit integer is divided by 4,
    // which gives quarter steps from -8192 to 8191.75. An exhausted input yields 0.
    uint8_t kind = r.Take<uint8_t>();
    if (kind & 0x80) return r.Take<double>();
    return r.Take<int16_t>() / 4.0;
}

void Put(std::vector<uint8_t> &s, const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    s.insert(s.end(), b, b + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        qv::InitInbuiltFontEngine();
        qv::FillInbuiltVectorEngine();
        return true;
    }();
    (void)ready;
    fuzzreader r{data, size};
    // Braces evaluate their members from left to right, so the same input bytes always land in the
    // same style fields.
    qv::enginestyleinfo style = {
        r.Take<int8_t>(), r.Take<int8_t>(), r.Take<uint8_t>() & 1, r.Take<uint8_t>() & 1, 0, nullptr, 0,
        Value(r)};
    int32_t fill = r.Take<uint8_t>() & 1, width = r.Take<int8_t>();
    double matrix[4] = {1, 0, 0, 1};
    bool transformed = r.Take<uint8_t>() & 1;
    // The four matrix values are taken from the input only when the flag is set, so the flag also
    // shifts what all later reads see.
    if (transformed)
        for (double &m : matrix)
            m = Value(r);
    double ox = Value(r), oy = Value(r);

    // Commands written as the writer writes them (texts left out: they need a live font).
    std::vector<uint8_t> stream;
    int commands = 0;
    // Each pass takes at least the code byte, so the loop ends with the input, or after 64
    // commands.
    while (r.size && commands++ < 64) {
        int32_t code = r.Take<uint8_t>() % 10;
        // Both codes are replaced by 77, which lies outside the 0 to 9 drawn above and goes out as
        // a bare code without operands. An end code here would hide the commands after it.
        if (code == qv::PATHCMD_TEXT || code == qv::PATHCMD_END) code = 77;
        Put(stream, &code, 4);
        int32_t i32;
        double d;
        switch (code) {
            case qv::PATHCMD_MOVETO:
            case qv::PATHCMD_LINETO:
            case qv::PATHCMD_CURVETO:
                // The flag comes before the coordinates here, but after them in an arc. A move
                // takes 4 + 4 + 2 * 8 = 24 bytes, a curve 4 + 4 + 6 * 8 = 56.
                i32 = r.Take<uint8_t>() & 1;
                Put(stream, &i32, 4);
                for (int k = 0; k < (code == qv::PATHCMD_CURVETO ? 6 : 2); k++)
                    d = Value(r), Put(stream, &d, 8);
                break;
            case qv::PATHCMD_ARC:
                for (int k = 0; k < 6; k++)
                    d = Value(r), Put(stream, &d, 8);
                i32 = r.Take<uint8_t>() & 1;
                Put(stream, &i32, 4);
                break;
            case qv::PATHCMD_BOX:
                for (int k = 0; k < 4; k++)
                    d = Value(r), Put(stream, &d, 8);
                for (int k = 0; k < 4; k++)
                    i32 = r.Take<int8_t>(), Put(stream, &i32, 4);
                break;
            default:
                break;
        }
    }
    // The engine calls below get only a pointer to the stream and no size, so this closing word
    // must be there.
    int32_t end = 0;
    Put(stream, &end, 4);

    const double *m = transformed ? matrix : nullptr;
    qv::pathextentsinfo extents = {stream.data(), &style, fill, width, ox, oy, 0, 0, 0, 0, m};
    qv::ComputePathExtents(&extents);
    double x = 0, y = 0;
    qv::FindPathCurrentPoint(stream.data(), &style, &x, &y);
    // Exactly 48 * 40 = 1920 bytes on the heap, so that a sanitizer can see a write past the
    // plane.
    std::vector<uint8_t> plane(48 * 40);
    qv::drawpathinfo draw = {
        stream.data(), &style, fill, width, 0, plane.data(), 48, 40, 40, 0, 0, ox, oy, m};
    qv::RasterizePath(&draw);
    // The move comes last, so the calls above have worked on the stream as it was built.
    qv::translatepathinfo move = {stream.data(), nullptr, Value(r), Value(r)};
    qv::OffsetPathCommands(&move);
    return 0;
}

// The stroker takes outlines of glyphs and of script paths: any points, tags and contour ends, and any
// sequence of segment calls at any radius, cap, join and miter limit, must stroke and export within the
// outline's arrays.
#include <ft2build.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "draw/vector/pathstroker.h"
#include "fuzz/vector/fuzzreader.h"

namespace {

FT_Vector Point(fuzzreader &r) {
    // Mostly modest coordinates, sometimes any 64-bit value.
    uint8_t wide = r.Take<uint8_t>();
    if (wide & 0x80) return {static_cast<FT_Pos>(r.Take<int64_t>()), static_cast<FT_Pos>(r.Take<int64_t>())};
    return {r.Take<int16_t>(), r.Take<int16_t>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    fuzzreader r{data, size};
    qv::pathstrokerinfo *s = nullptr;
    if (qv::NewPathStroker(library, &s)) return 0;
    qv::SetPathStroker(s, r.Take<uint16_t>(), r.Take<uint8_t>() % 4, r.Take<uint8_t>() % 5,
                       r.Take<int32_t>());

    // An outline of up to 64 points with random tags and contour ends.
    int npoints = r.Take<uint8_t>() % 65, ncontours = r.Take<uint8_t>() % 5;
    std::vector<FT_Vector> points(npoints + 1);
    std::vector<char> tags(npoints + 1);
    std::vector<short> ends(ncontours + 1);
    for (int i = 0; i < npoints; i++) {
        points[i] = Point(r);
        tags[i] = static_cast<char>(r.Take<uint8_t>());
    }
    for (int i = 0; i < ncontours; i++)
        ends[i] = static_cast<short>(r.Take<int8_t>());
    FT_Outline outline = {static_cast<short>(ncontours),
                          static_cast<short>(npoints),
                          points.data(),
                          tags.data(),
                          ends.data(),
                          0};
    qv::ParseOutlineIntoStroker(s, &outline, r.Take<uint8_t>() & 1);

    // Then segment calls.
    while (r.size) {
        uint8_t op = r.Take<uint8_t>();
        FT_Vector a = Point(r), b = Point(r), c = Point(r);
        switch (op % 8) {
            case 0:
                qv::BeginStrokerSubPath(s, &a, op & 8);
                break;
            case 1:
                qv::BeginStrokerSubPathOpen(s, &a);
                break;
            case 2:
            case 3:
                qv::StrokerLineTo(s, &a);
                break;
            case 4:
                qv::StrokerConicTo(s, &a, &b);
                break;
            case 5:
                qv::StrokerCubicTo(s, &a, &b, &c);
                break;
            case 6:
                qv::EndStrokerSubPath(s);
                break;
            case 7:
                qv::EndStrokerSubPathAs(s, op & 8);
                break;
        }
    }
    qv::EndStrokerSubPath(s);

    FT_UInt np = 0, nc = 0;
    if (qv::GetStrokerCounts(s, &np, &nc) == 0) {
        FT_Outline out;
        if (FT_Outline_New(library, np, static_cast<FT_Int>(nc), &out) == 0) {
            out.n_points = out.n_contours = 0;
            qv::ExportStroker(s, &out);
            if (out.n_points != static_cast<short>(np) || out.n_contours != static_cast<short>(nc)) abort();
            FT_Outline_Done(library, &out);
        }
    }
    qv::FreePathStroker(s);
    return 0;
}

// The entry of the OpenCV module: polygon coverage drawn with OpenCV's C drawing functions. OpenCV reports
// bad arguments by throwing, which must not leave the module: anything it throws counts as refused.
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <vector>

#include "platform/modules/moduleidentity.h"
#include "platform/modules/moduleloader.h"

namespace {

bool DrawCoverage(uint8_t *bytes, int32_t width, int32_t height, int32_t bytesperrow, const int32_t *points,
                  int32_t count, int32_t filled, int32_t line, int32_t thickness, int32_t antialias,
                  int32_t linewidth, int32_t fillantialias) {
    try {
        IplImage image{};
        cvInitImageHeader(&image, cvSize(width, height), IPL_DEPTH_8U, 1);
        cvSetData(&image, bytes, bytesperrow);
        std::vector<CvPoint> pts(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; i++)
            pts[i] = cvPoint(points[2 * i], points[2 * i + 1]);
        CvPoint *contour = pts.data();
        int n = count;
        const CvScalar value = cvScalarAll(255);
        if (line) {
            if (thickness > 255 || count < 2) return false;
            cvLine(&image, pts[0], pts[1], value, std::max(thickness, 1), antialias ? CV_AA : 8, 0);
        } else if (filled) {
            cvFillPoly(&image, &contour, &n, 1, value, fillantialias ? CV_AA : 8, 0);
        } else {
            if (linewidth > 255) return false;
            cvPolyLine(&image, &contour, &n, 1, 1, value, std::max(linewidth, 1), antialias ? CV_AA : 8, 0);
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

QV_MODULE_IDENTITY("opencv");

extern "C" const void *QvModuleEntry() {
    static const qv::opencvmoduleinfo entry = {DrawCoverage};
    return &entry;
}

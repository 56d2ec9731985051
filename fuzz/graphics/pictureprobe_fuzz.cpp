// Picture headers are outside input: the header probe's walks through JPEG segments, EXIF and TIFF IFDs and
// PNG chunks must end and stay inside the file's bytes, whatever the bytes are.
#include <cstdint>
#include <cstdlib>

#include "graphics/codecs/pictureformat.h"
#include "graphics/codecs/pictureprobe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t kind = -1, width = -1, height = -1, alpha = -1, transparency = -7, orientation = 0;
    qv::codecstream *s = qv::OpenMemoryCodecStream(data, size, size);
    int error = qv::ProbePictureHeader(s, &kind, &width, &height, &alpha, &transparency, &orientation);
    qv::CloseCodecStream(s);
    if (error == 0 && (kind < qv::IMGFMT_BMP || kind > qv::IMGFMT_TIFF || (alpha != 0 && alpha != 1)))
        abort();
    if (transparency != -7 && transparency != 0 && transparency != 1) abort();
    uint8_t head[qv::SNIFFSIZE] = {};
    for (size_t i = 0; i < size && i < sizeof head; i++)
        head[i] = data[i];
    int32_t sniffed = qv::SniffPictureKind(head);
    if (error == 0 && sniffed != kind && !(sniffed == qv::IMGFMT_JPEG && kind == qv::IMGFMT_TIFF)) abort();
    return 0;
}

// Encoding 32-bit pixels as a baseline JPEG in memory with libjpeg.
#include <jerror.h>

#include <bit>
#include <cstring>

#include "graphics/codecs/jpeg.h"
#include "graphics/codecs/jpegerror.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr size_t OUTPUTBLOCKSIZE = 4096;

// The growing block that receives the compressed bytes.
struct jpegmemdestinfo {
    uint8_t *data;
    size_t capacity;
    size_t size;
};

struct jpegdestinfo {
    jpeg_destination_mgr pub;
    jpegmemdestinfo *memory;
    JOCTET *block;
};

struct jpegencodestate {
    jpeg_compress_struct cinfo;
    jpegerrorinfo error;
    jpegmemdestinfo memory;
    const jpegencodeinfo *job;
    int32_t created;  // cinfo must be destroyed
};

jpegdestinfo *Destination(j_compress_ptr cinfo) {
    return reinterpret_cast<jpegdestinfo *>(cinfo->dest);
}

// Appends count bytes, enlarging the block when they do not fit; a library error when memory runs out.
void Append(j_compress_ptr cinfo, const JOCTET *bytes, size_t count) {
    jpegmemdestinfo *m = Destination(cinfo)->memory;
    size_t need = m->size + count;
    if (count == 0) return;
    if (need > INT32_MAX) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    if (need > m->capacity) {
        size_t capacity = m->capacity * 2 > need ? m->capacity * 2 : need;
        if (capacity > INT32_MAX) capacity = INT32_MAX;
        auto *grown = static_cast<uint8_t *>(AllocateMemory(capacity, 0));
        if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        memcpy(grown, m->data, m->size);
        FreeMemory(m->data);
        m->data = grown;
        m->capacity = capacity;
    }
    memcpy(m->data + m->size, bytes, count);
    m->size += count;
}

void JPEGInitDestination(j_compress_ptr cinfo) {
    jpegdestinfo *dest = Destination(cinfo);
    dest->block = static_cast<JOCTET *>(
        cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, OUTPUTBLOCKSIZE));
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = OUTPUTBLOCKSIZE;
}

boolean JPEGEmptyOutputBuffer(j_compress_ptr cinfo) {
    jpegdestinfo *dest = Destination(cinfo);
    Append(cinfo, dest->block, OUTPUTBLOCKSIZE);
    dest->pub.next_output_byte = dest->block;
    dest->pub.free_in_buffer = OUTPUTBLOCKSIZE;
    return TRUE;
}

void JPEGTermDestination(j_compress_ptr cinfo) {
    jpegdestinfo *dest = Destination(cinfo);
    Append(cinfo, dest->block, OUTPUTBLOCKSIZE - dest->pub.free_in_buffer);
}

void InstallDestination(j_compress_ptr cinfo, jpegmemdestinfo *memory) {
    auto *dest = static_cast<jpegdestinfo *>(cinfo->mem->alloc_small(reinterpret_cast<j_common_ptr>(cinfo),
                                                                     JPOOL_PERMANENT, sizeof(jpegdestinfo)));
    dest->memory = memory;
    dest->block = nullptr;
    dest->pub.init_destination = JPEGInitDestination;
    dest->pub.empty_output_buffer = JPEGEmptyOutputBuffer;
    dest->pub.term_destination = JPEGTermDestination;
    cinfo->dest = &dest->pub;
}

// Everything from the library's first call to its last; a fatal library error jumps back here. Holds no
// C++ objects; what the jump needs lives in the state. 0 or ERR_MEM, the data block freed on failure.
int RunEncoder(jpegencodestate *st) {
    j_compress_ptr cinfo = &st->cinfo;
    const jpegencodeinfo *job = st->job;
    cinfo->err = InitJPEGErrors(&st->error);
    if (setjmp(st->error.jump)) {
        if (st->created) jpeg_destroy_compress(cinfo);
        st->created = 0;
        FreeMemory(st->memory.data);
        st->memory.data = nullptr;
        return ERR_MEM;
    }
    jpeg_create_compress(cinfo);
    st->created = 1;
    InstallDestination(cinfo, &st->memory);
    cinfo->image_width = JDIMENSION(job->width);
    cinfo->image_height = JDIMENSION(job->height);
    // The 32-bit pixels go to the library as they are: words 0xAARRGGBB in the machine's order, or bytes
    // A, R, G, B; the library skips the alpha byte.
    cinfo->input_components = 4;
    cinfo->in_color_space =
        !job->byteorder && std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const auto *source = static_cast<const uint8_t *>(job->pixels);
    for (int32_t y = 0; y < job->height; y++, source += job->stride) {
        JSAMPROW row = const_cast<JSAMPLE *>(source);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    st->created = 0;
    return 0;
}

}  // namespace

void EncodeJPEG(jpegencodeinfo *job) {
    job->result = nullptr;
    job->data = nullptr;
    job->size = 0;
    job->error = ERR_MEM;
    if (!job->pixels || job->width < 1 || job->height < 1) return;
    auto *result = static_cast<jpegbufferinfo *>(AllocateMemory(sizeof(jpegbufferinfo), 1));
    jpegencodestate st;
    memset(&st, 0, sizeof st);
    st.job = job;
    st.memory.capacity = size_t(job->width) * size_t(job->height) * 3;
    st.memory.data = static_cast<uint8_t *>(AllocateMemory(st.memory.capacity, 0));
    if (!result || !st.memory.data || RunEncoder(&st) != 0) {
        FreeMemory(st.memory.data);
        FreeMemory(result);
        return;
    }
    result->data = st.memory.data;
    result->size = int32_t(st.memory.size);
    job->result = result;
    job->data = result->data;
    job->size = result->size;
    job->error = 0;
}

void FreeJPEGBuffer(jpegbufferinfo *buffer) {
    if (!buffer) return;
    FreeMemory(buffer->data);
    FreeMemory(buffer);
}

}  // namespace qv

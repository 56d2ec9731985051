/*
 * Turns the applet's big-endian bytes into numbers, texts, gradients and backfills for the section
 * readers. The calls share one stream, whose position moves on with each value, so they must be
 * made in the order of the file. Numbers go through ReadBigEndian and length-prefixed texts
 * through ReadKept, which checks the length against the rest of the file first. Results are 0 or
 * an error code, and after an error the stream is left wherever the read stopped.
 */
#include "applet/appletread.h"

#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "system/streams/stream.h"

namespace qv {

// A relative seek by 0 moves nothing and returns the current position, negative if the seek fails.
int64_t AppletPosition(appletreaderinfo *r) {
    return SeekFileStream(r->stream, 0, 0);
}

// A failed position query or a position beyond the end counts as nothing left, so callers need no
// error path of their own: a following NeedAppletBytes for one byte or more fails.
int64_t AppletBytesLeft(appletreaderinfo *r) {
    int64_t position = AppletPosition(r);
    return position < 0 || position > r->size ? 0 : r->size - position;
}

// Negative amounts are refused too, which lets callers pass counts and lengths straight from the
// file.
int NeedAppletBytes(appletreaderinfo *r, int64_t n) {
    return n < 0 || n > AppletBytesLeft(r) ? ERR_READ : 0;
}

// The check comes first because a seek past the end need not fail by itself. For 0 bytes no seek
// is made.
int SkipAppletBytes(appletreaderinfo *r, int64_t n) {
    if (int error = NeedAppletBytes(r, n)) return error;
    return n == 0 || SeekFileStream(r->stream, n, 0) >= 0 ? 0 : ERR_READ;
}

namespace {

// n bytes (at most 8) big-endian into *out.
int ReadBigEndian(appletreaderinfo *r, int n, uint64_t *out) {
    // Earlier bytes are shifted up as later ones come in: 01 02 gives 1 * 256 + 2 = 258. The
    // result is stored only when all n bytes were there, so a short read leaves the output
    // untouched.
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
        int c = ReadStreamChar(r->stream);
        if (c < 0) return ERR_READ;
        v = (v << 8) | static_cast<uint64_t>(c);
    }
    *out = v;
    return 0;
}

// Reads length bytes, keeping at most size - 1 of them in buffer.
int ReadKept(appletreaderinfo *r, int64_t length, char *buffer, size_t size) {
    // The full length is checked, not just the part kept, so a text cut off by the end of the file
    // is an error even if its beginning would fill the buffer. The size must be at least 1, for
    // the NUL.
    if (int error = NeedAppletBytes(r, length)) return error;
    int64_t keep = length < static_cast<int64_t>(size) - 1 ? length : static_cast<int64_t>(size) - 1;
    if (ReadStreamBytes(r->stream, buffer, static_cast<uint32_t>(keep)) != static_cast<uint32_t>(keep))
        return ERR_READ;
    buffer[keep] = 0;
    // Stepping over the rest keeps the stream in line: with a length of 12 and a size of 8, seven
    // bytes are kept and five skipped.
    return SkipAppletBytes(r, length - keep);
}

}  // namespace

int ReadAppletU8(appletreaderinfo *r, int *out) {
    uint64_t v;
    if (int error = ReadBigEndian(r, 1, &v)) return error;
    *out = static_cast<int>(v);
    return 0;
}

// Signed: the bytes FF FE give -2. Lengths use ReadAppletBE16U, where the same bytes give 65534.
int ReadAppletBE16(appletreaderinfo *r, int *out) {
    uint64_t v;
    if (int error = ReadBigEndian(r, 2, &v)) return error;
    *out = static_cast<int16_t>(static_cast<uint16_t>(v));
    return 0;
}

int ReadAppletBE16U(appletreaderinfo *r, int *out) {
    uint64_t v;
    if (int error = ReadBigEndian(r, 2, &v)) return error;
    *out = static_cast<int>(v);
    return 0;
}

int ReadAppletBE32(appletreaderinfo *r, int32_t *out) {
    uint64_t v;
    if (int error = ReadBigEndian(r, 4, &v)) return error;
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return 0;
}

int ReadAppletDouble(appletreaderinfo *r, double *out) {
    uint64_t v;
    if (int error = ReadBigEndian(r, 8, &v)) return error;
    // The eight bytes are the bits of an IEEE double, so they are copied, not converted; 3F F0 and
    // six zero bytes give 1.0.
    std::memcpy(out, &v, sizeof v);
    return 0;
}

namespace {

// A text up to its end byte, each byte stored as it is or complemented (255 - b).
int ReadEndedText(appletreaderinfo *r, char *buffer, size_t size, int end, bool complemented) {
    size_t n = 0;
    for (;;) {
        int c = ReadStreamChar(r->stream);
        if (c < 0) return ERR_READ;
        // The end byte is compared as stored, before complementing. In complemented texts it is
        // 0xFF, the complement of NUL, while a stored 190 gives 255 - 190 = 65, an 'A'.
        if (c == end) break;
        // A text longer than the buffer is cut, but its bytes are still consumed up to the end
        // byte, so the next read starts in the right place.
        if (n + 1 < size) buffer[n++] = static_cast<char>(complemented ? 255 - c : c);
    }
    buffer[n] = 0;
    return 0;
}

}  // namespace

int ReadAppletText(appletreaderinfo *r, char *buffer, size_t size) {
    return ReadEndedText(r, buffer, size, 0, false);
}

int ReadAppletComplementedText(appletreaderinfo *r, char *buffer, size_t size) {
    return ReadEndedText(r, buffer, size, 0xFF, true);
}

int ReadAppletBE16Text(appletreaderinfo *r, char *buffer, size_t size) {
    int length;
    if (int error = ReadAppletBE16U(r, &length)) return error;
    return ReadKept(r, length, buffer, size);
}

int ReadAppletBE16TextAlloc(appletreaderinfo *r, char **out) {
    *out = nullptr;
    int length;
    if (int error = ReadAppletBE16U(r, &length)) return error;
    // Checked before allocating, so a bad length costs no memory. The buffer is one larger than
    // the length, so ReadKept cuts nothing.
    if (int error = NeedAppletBytes(r, length)) return error;
    auto *text = static_cast<char *>(AllocateMemory(static_cast<size_t>(length) + 1, 0));
    if (!text) return ERR_MEM;
    int error = ReadKept(r, length, text, static_cast<size_t>(length) + 1);
    if (error) {
        FreeMemory(text);
        return error;
    }
    *out = text;
    return 0;
}

int ReadAppletGradient(appletreaderinfo *r, qvgradientinfo *gradient) {
    int style, count;
    int32_t v[4];
    if (int error = ReadAppletU8(r, &style)) return error;
    for (int32_t &x : v)
        if (int error = ReadAppletBE32(r, &x)) return error;
    if (int error = ReadAppletU8(r, &count)) return error;
    // Tested before the first field is changed and before the color array is written; a larger
    // count would run past that array.
    if (count > kMaxGradientColors) return ERR_FILEFORMAT;
    gradient->style = style;
    // Fractions are stored as unsigned millionths: 500000 gives 0.5.
    gradient->centerx = static_cast<uint32_t>(v[0]) / 1000000.0;
    gradient->centery = static_cast<uint32_t>(v[1]) / 1000000.0;
    gradient->balance = static_cast<uint32_t>(v[2]) / 1000000.0;
    gradient->border = static_cast<uint32_t>(v[3]) / 1000000.0;
    for (int i = 0; i < count; i++) {
        int32_t color, position;
        if (int error = ReadAppletBE32(r, &color)) return error;
        if (int error = ReadAppletBE32(r, &position)) return error;
        gradient->colors[i].color = static_cast<uint32_t>(color);
        gradient->colors[i].position = static_cast<uint32_t>(position) / 1000000.0;
    }
    gradient->numcolors = count;
    return 0;
}

// The type decides which values follow. An unknown type reads nothing more and is not an error;
// the type is stored as it came.
int ReadAppletBackfill(appletreaderinfo *r, qvos_backfillstyle *style) {
    int type;
    if (int error = ReadAppletU8(r, &type)) return error;
    style->type = type;
    int32_t v[5];
    switch (type) {
        case BACKFILL_COLOR:
            if (int error = ReadAppletBE32(r, &v[0])) return error;
            style->startcolor = static_cast<uint32_t>(v[0]);
            break;
        case BACKFILL_GRADIENT:
            for (int i = 0; i < 2; i++)
                if (int error = ReadAppletBE32(r, &v[i])) return error;
            style->startcolor = static_cast<uint32_t>(v[0]);
            style->endcolor = static_cast<uint32_t>(v[1]);
            break;
        case BACKFILL_TEXTURE:
            if (int error = ReadAppletBE32(r, &v[0])) return error;
            style->brush = v[0];
            break;
        case BACKFILL_PICTURE: {
            for (int32_t &x : v)
                if (int error = ReadAppletBE32(r, &x)) return error;
            style->brush = v[0];
            style->x = v[1];
            style->y = v[2];
            style->startcolor = static_cast<uint32_t>(v[3]);
            style->endcolor = static_cast<uint32_t>(v[4]);
            int flag;
            // The two flags came with different versions and are bytes behind the five numbers;
            // where the version lacks one, the field keeps the caller's value.
            if (AppletFrom(r, 3, 2)) {
                if (int error = ReadAppletU8(r, &flag)) return error;
                style->scalepicture = flag;
            }
            if (AppletFrom(r, 6, 0)) {
                if (int error = ReadAppletU8(r, &flag)) return error;
                style->smoothscale = flag;
            }
            style->brushfile[0] = 0;
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace qv

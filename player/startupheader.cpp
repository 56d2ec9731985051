// The start routine's first look at the applet file: its magic, and the header texts that a progress
// display would show while the applet loads.
#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "player/startupsteps.h"
#include "system/dos/packedfile.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr char MAGIC_APPLET[4] = {'Q', 'V', 'A', 0};
constexpr char MAGIC_CONTAINER[4] = {'Q', 'V', 'Z', 0};
constexpr size_t HEADER_SIZE = 2048;

int FailWithPath(int code, const char *path) {
    SetErrorString(path);
    return code;
}

// A reader over the pre-read bytes that never passes their end.
struct headerreaderinfo {
    const uint8_t *bytes;
    size_t size;
    size_t at;
};

// A NUL-terminated text of the buffer into field (256 bytes); false when the buffer ends before the NUL.
// The version text's first byte 0xFF stands for '$', before any conversion.
bool ReadText(headerreaderinfo *r, char *field, bool convert, bool version) {
    const void *nul = std::memchr(r->bytes + r->at, 0, r->size - r->at);
    if (!nul) return false;
    const char *text = reinterpret_cast<const char *>(r->bytes + r->at);
    size_t n = static_cast<size_t>(static_cast<const uint8_t *>(nul) - (r->bytes + r->at));
    r->at += n + 1;
    char raw[256];
    if (n > 255) n = 255;
    std::memcpy(raw, text, n);
    raw[n] = 0;
    if (version && static_cast<unsigned char>(raw[0]) == 0xFF) raw[0] = '$';
    char utf8[256 * 2 + 1];
    const char *shown = raw;
    if (convert) {
        ConvertToUTF8Buf(raw, utf8);
        shown = utf8;
    }
    // Cut at 255 bytes without leaving half a character behind.
    size_t len = std::strlen(shown);
    if (len > 255) {
        len = 255;
        while (len > 0 && (static_cast<unsigned char>(shown[len]) & 0xC0) == 0x80)
            len--;
    }
    std::memcpy(field, shown, len);
    field[len] = 0;
    return true;
}

// The fields of sections 11 to 15; section 34 fills the identifier.
char (appletinfo::*const HeaderFields[])[256] = {&appletinfo::title, &appletinfo::version,
                                                 &appletinfo::copyright, &appletinfo::author,
                                                 &appletinfo::description};

char *HeaderField(appletinfo *applet, int id) {
    return id == 34 ? applet->identifier : applet->*HeaderFields[id - 11];
}

void WalkHeader(headerreaderinfo *r, clargsinfo *clargs, appletinfo *applet) {
    bool utf8texts = false;  // a section 35 byte other than 0 was seen
    while (r->at < r->size) {
        int id = r->bytes[r->at++];
        if (id == 10) {
            if (r->size - r->at < 2) return;
            applet->vermajor = r->bytes[r->at];
            applet->verminor = r->bytes[r->at + 1];
            r->at += 2;
        } else if ((id >= 11 && id <= 15) || id == 34) {
            char *field = HeaderField(applet, id);
            if (!ReadText(r, field, !utf8texts, id == 12)) return;
        } else if (id == 29) {
            clargs->noappletoverrides = 1;
        } else if (id == 35) {
            if (r->at >= r->size) return;
            utf8texts = r->bytes[r->at++] != 0;
        } else {
            return;
        }
    }
}

}  // namespace

int CheckAppletMagic(const char *path) {
    streaminfo *stream = OpenFileStream(path, STREAM_READ, nullptr);
    if (!stream) return FailWithPath(ERR_FILEEXIST, path);
    char magic[4];
    uint32_t n = ReadStreamBytes(stream, magic, 4);
    CloseFileStream(stream);
    if (n != 4) return FailWithPath(ERR_READ, path);
    if (std::memcmp(magic, MAGIC_APPLET, 4) != 0 && std::memcmp(magic, MAGIC_CONTAINER, 4) != 0)
        return FailWithPath(ERR_NOAPPLET, path);
    return 0;
}

int PreReadAppletHeader(const char *path, int64_t offset, clargsinfo *clargs, appletinfo *applet) {
    streaminfo *stream = OpenFileStream(path, STREAM_READ, nullptr);
    if (!stream) return FailWithPath(ERR_READFILE, path);
    uint8_t bytes[HEADER_SIZE];
    size_t size = 0;
    int error = 0;
    char magic[4] = {};
    if (SeekFileStream(stream, offset, 1) < 0 || ReadStreamBytes(stream, magic, 4) != 4) {
        error = FailWithPath(ERR_READ, path);
    } else if (std::memcmp(magic, MAGIC_CONTAINER, 4) == 0) {
        int64_t unpacked = 0;
        SeekFileStream(stream, offset, 1);
        error = DecompressPackedFile(MAGIC_CONTAINER, path, stream, 0, nullptr, bytes, sizeof bytes,
                                     &unpacked, nullptr);
        size = static_cast<size_t>(unpacked);
    } else {
        std::memcpy(bytes, magic, 4);
        size = 4 + ReadStreamBytes(stream, bytes + 4, sizeof bytes - 4);
    }
    CloseFileStream(stream);
    if (error) return error;
    if (size < 4) return 0;
    headerreaderinfo r = {bytes, size, 4};
    WalkHeader(&r, clargs, applet);
    return 0;
}

}  // namespace qv

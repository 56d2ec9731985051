// Integers byte by byte through the character operations. A missing byte is -1, merged in as all ones:
// callers that care compare counts or ask IsStreamEof.
#include "system/streams/stream.h"

namespace qv {

namespace {

uint32_t NextByte(streaminfo *s) {
    return static_cast<uint32_t>(ReadStreamChar(s));
}

}  // namespace

int32_t ReadStreamBE32(streaminfo *s) {
    // Separate declarators run left to right; calls joined in one expression could take the bytes
    // in another order.
    uint32_t a = NextByte(s), b = NextByte(s), c = NextByte(s), d = NextByte(s);
    // One missing byte makes the whole result -1, since the last byte is then missing too and sets
    // all 32 bits.
    return static_cast<int32_t>(a << 24 | b << 16 | c << 8 | d);
}

int32_t ReadStreamLE32(streaminfo *s) {
    uint32_t a = NextByte(s), b = NextByte(s), c = NextByte(s), d = NextByte(s);
    // Bytes read before the end survive here: 12 34 and then the end gives 0xFFFF3412.
    return static_cast<int32_t>(a | b << 8 | c << 16 | d << 24);
}

int ReadStreamBE16(streaminfo *s) {
    uint32_t a = NextByte(s), b = NextByte(s);
    return static_cast<int16_t>(a << 8 | b);
}

int ReadStreamLE16(streaminfo *s) {
    uint32_t a = NextByte(s), b = NextByte(s);
    return static_cast<int16_t>(a | b << 8);
}

int ReadStreamBE16Unsigned(streaminfo *s) {
    uint32_t a = NextByte(s), b = NextByte(s);
    // The mask makes a value past the end 65535 instead of -1.
    return static_cast<int>((a << 8 | b) & 0xFFFF);
}

void WriteStreamBE32(streaminfo *s, uint32_t value) {
    // The shift must be signed, as the loop ends at -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        WriteStreamChar(s, (value >> shift) & 0xFF);
}

void WriteStreamLE32(streaminfo *s, uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8)
        WriteStreamChar(s, (value >> shift) & 0xFF);
}

void WriteStreamBE16(streaminfo *s, uint32_t value) {
    // Bits above the low 16 are dropped: 0x12345 is written as 23 45.
    WriteStreamChar(s, (value >> 8) & 0xFF);
    WriteStreamChar(s, value & 0xFF);
}

void WriteStreamLE16(streaminfo *s, uint32_t value) {
    WriteStreamChar(s, value & 0xFF);
    WriteStreamChar(s, (value >> 8) & 0xFF);
}

}  // namespace qv

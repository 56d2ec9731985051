// Base64 text comes from scripts and from serialised files: whatever the characters, decoding stays inside
// the room it promises, and what it decodes encodes and decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "system/dos/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    // Exactly the promised room, on the heap, so that a byte past it is caught.
    std::vector<uint8_t> bytes(qv::GetBase64DecodedMax(size));
    size_t count = 0;
    if (qv::DecodeBase64(text, size, bytes.data(), &count) != 0) return 0;
    if (count > bytes.size()) abort();
    std::vector<char> again(qv::GetBase64Length(count));
    if (qv::EncodeBase64(bytes.data(), count, again.data()) != again.size()) abort();
    std::vector<uint8_t> back(qv::GetBase64DecodedMax(again.size()));
    size_t backcount = 0;
    if (qv::DecodeBase64(again.data(), again.size(), back.data(), &backcount) != 0) abort();
    if (backcount != count || std::memcmp(back.data(), bytes.data(), count) != 0) abort();
    return 0;
}

// Text from applets, files and the network reaches the UTF-8 services unchecked: none of them may read
// outside the bytes they are given, whatever those bytes are.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char *s = text.data();
    const char *end = s + size;

    int count = 0;
    int valid = qv::ValidateUTF8(s, size, &count);
    int invalid = 0;
    int n = qv::CountUTF8CharsN(s, size, &invalid);
    if (valid && (invalid || n != count)) abort();

    int c;
    for (const char *p = s; p < end;) {
        int len = qv::DecodeUTF8(p, end, &c);
        if (len <= 0 || p + len > end) abort();
        p += len;
    }
    for (const char *p = end; p > s;) {
        const char *q = qv::FindPrevUTF8Char(s, p);
        if (q >= p || q < s) abort();
        p = q;
    }
    int index = 0;
    size_t textlen = strlen(s);
    while (static_cast<size_t>(index) < textlen) qv::DecodeUTF8At(s, &index);
    qv::CountCharsInBytes(s, static_cast<int>(textlen));
    qv::GetUTF8Offset(s, static_cast<int>(size));

    std::vector<char> latin1(size + 1);
    qv::ConvertToLatin1BufN(s, latin1.data(), size);
    char *utf8 = qv::ConvertToUTF8(latin1.data());
    qv::FreeMemory(utf8);

    std::vector<char> lower(text);
    qv::LowerUTF8String(lower.data());
    if (strlen(lower.data()) != textlen) abort();  // case mapping never changes the byte length
    qv::CompareUTF8NoCaseRange(s, s + size / 2, s + size / 2, end);
    return 0;
}

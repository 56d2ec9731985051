// Patterns and subjects come from scripts and from the data they read: any pair either fails with a
// pattern error or gives matches and captures that lie inside the subject.
//
// Input: a mode byte (bit 0 UTF-8, bit 1 anchored), a pattern length byte, the pattern, then the subject.
// Backtracking over k repeated items tries on the order of n^k ways through a subject of n characters (the
// budget bounds only the depth), so a short pattern gets a longer subject and a long pattern a short one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "system/string/pattern.h"

namespace {

constexpr size_t MAX_PATTERN = 96;
constexpr size_t SHORT_PATTERN = 12;
constexpr size_t MAX_SUBJECT = 32;      // for a short pattern
constexpr size_t MAX_SUBJECT_LONG = 4;  // for a longer one

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int utf8 = data[0] & 1;
    int anchored = (data[0] >> 1) & 1;
    size_t plen = data[1] < size - 2 ? data[1] : size - 2;
    if (plen > MAX_PATTERN) plen = MAX_PATTERN;
    const std::string pattern(reinterpret_cast<const char *>(data + 2), plen);
    std::string subject(reinterpret_cast<const char *>(data + 2 + plen), size - 2 - plen);
    size_t limit = plen <= SHORT_PATTERN ? MAX_SUBJECT : MAX_SUBJECT_LONG;
    if (subject.size() > limit) subject.resize(limit);

    qv::matchstateinfo ms;
    qv::InitMatchState(&ms, subject.data(), subject.size(), pattern.data(), pattern.size(), utf8);
    const char *begin = subject.data();
    const char *end = begin + subject.size();
    // Every start position in turn, as the iterator walks a subject.
    for (const char *s = begin; s <= end;) {
        const char *start = nullptr;
        const char *e = qv::FindPatternMatch(&ms, s, pattern.data(), anchored, &start);
        if (ms.error != 0 || e == nullptr) break;
        Check(start >= s && start <= e && e <= end);
        Check(ms.level >= 0 && ms.level <= qv::PATTERN_MAXCAPTURES && ms.depth == qv::PATTERN_MAXDEPTH);
        for (int i = 0; i < qv::GetCaptureCount(&ms); i++) {
            qv::capturevalueinfo value;
            if (qv::GetCaptureValue(&ms, i, start, e, &value) != 0) continue;
            if (value.text != nullptr)
                Check(value.text >= begin && value.text + value.length <= end);
            else
                Check(value.position >= 1 && value.position <= static_cast<int>(subject.size()) + 1);
        }
        if (anchored) break;
        if (e > start)
            s = e;
        else if (start < end)
            s = start + qv::GetPatternCharLength(&ms, start, end);
        else
            break;
    }
    return 0;
}

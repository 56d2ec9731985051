// Console progress lines: "Loading brush x.png..." now, "done" or "failed" when the work has ended.
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/runtime.h"
#include "kernel/util.h"

namespace qv {

namespace {

constexpr size_t kLineSize = 512;  // the line, "..." included, is at most 511 bytes

// Appends at most n bytes of src; false when they did not all fit.
bool AppendBytes(char *line, size_t &len, size_t cap, const char *src, size_t n) {
    bool fits = n <= cap - 1 - len;
    if (!fits) n = cap - 1 - len;
    std::memcpy(line + len, src, n);
    len += n;
    line[len] = 0;
    return fits;
}

// Fills the message's "%s" with the name and "%%" with "%"; any other '%' stays as it is. The message is
// never handed to printf as a format: a catalog text with another conversion must not read stray arguments.
bool FillMessage(char *line, size_t &len, size_t cap, const char *text, const char *name) {
    for (const char *p = text; *p;) {
        if (p[0] == '%' && p[1] == 's') {
            if (!AppendBytes(line, len, cap, name, std::strlen(name))) return false;
            p += 2;
        } else {
            if (!AppendBytes(line, len, cap, p, 1)) return false;
            p += (p[0] == '%' && p[1] == '%') ? 2 : 1;
        }
    }
    return true;
}

// A line cut in UTF-8 mode loses the incomplete character at its end rather than print half of it.
void DropPartialUTF8(char *line, size_t &len) {
    if (!UTF8Mode || len == 0) return;
    size_t lead = len;
    while (lead > 0 && len - lead < 4 && (static_cast<unsigned char>(line[lead - 1]) & 0xC0) == 0x80)
        lead--;
    if (lead == 0) return;
    auto c = static_cast<unsigned char>(line[lead - 1]);
    if (c < 0xC0) return;
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (len - (lead - 1) < need) {
        len = lead - 1;
        line[len] = 0;
    }
}

}  // namespace

void PrintProgress(const char *text, const char *file, int ellipsis) {
    if (IsQuiet()) return;
    if (!text) text = "";
    if (!file && !ellipsis) {
        PrintFormatted("%s", text);
        return;
    }
    char line[kLineSize];
    size_t len = 0;
    size_t cap = ellipsis ? kLineSize - 3 : kLineSize;
    line[0] = 0;
    bool whole = file ? FillMessage(line, len, cap, text, GetDisplayFilePart(file))
                      : AppendBytes(line, len, cap, text, std::strlen(text));
    if (!whole) DropPartialUTF8(line, len);
    if (ellipsis) AppendBytes(line, len, kLineSize, "...", 3);
    PrintFormatted("%s", line);
}

static void EndProgressLine(int message) {
    if (IsQuiet()) return;
    PrintFormatted("%s\n", GetMessageText(message));
}

void PrintDone() {
    EndProgressLine(MSG_DONE);
}

void PrintFailed() {
    EndProgressLine(MSG_FAILED);
}

}  // namespace qv

// Date texts come from scripts and settings: whatever the characters, reading one never reads past its end,
// and a text taken as a date holds a real month and day.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "system/dos/dossupport.h"
#include "system/os/fileinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    qv::datetimeinfo date{};
    if (!qv::ParseDateString(text.c_str(), &date)) return 0;
    if (date.month < 0 || date.month > 11 || date.day < 1 || date.day > 31) abort();
    return 0;
}

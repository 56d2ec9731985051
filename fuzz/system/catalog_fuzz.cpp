// Catalogs arrive as files beside the program: whatever the bytes, a catalog is refused or every lookup
// returns a NUL-terminated text inside the catalog's own memory or the built-in text, in both encodings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kernel/charset/charset.h"
#include "system/os/catalog.h"
#include "system/streams/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::memfiledescinfo desc;
    qv::MakeMemoryFileName(&desc, data, size);
    qv::streaminfo *s = qv::OpenFileStream(reinterpret_cast<const char *>(&desc), qv::STREAM_READ, nullptr);
    if (!s) abort();
    qv::cataloginfo *catalog = qv::LoadCatalogFile(s);
    qv::CloseFileStream(s);
    static const char BUILTIN[] = "built-in";
    // The numbers the records name and a spread of others, each asked twice: once converted, once kept.
    const int numbers[] = {-1, 0, 1, 2, 3, 5, 13, 35, 58, 100, 865, 0x7FFFFFFF};
    for (int utf8 : {1, 0}) {
        qv::UTF8Mode = utf8;
        for (int n : numbers) {
            const char *text = qv::GetCatalogText(catalog, n, BUILTIN);
            if (!text) abort();
            size_t len = std::strlen(text);
            if (qv::GetCatalogText(catalog, n, BUILTIN) != text) abort();
            if (utf8 && text != BUILTIN && !qv::ValidateUTF8(text, len, nullptr)) abort();
        }
    }
    qv::UTF8Mode = 1;
    qv::CloseMessageCatalog(catalog);
    return 0;
}

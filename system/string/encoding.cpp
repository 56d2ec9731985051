// The default string encoding. Until a script sets it, it follows UTF8Mode, which the start-up may still
// switch after the libraries have been initialised.
#include "system/string/encoding.h"

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

int DefaultEncoding = -1;  // -1: follow UTF8Mode

}  // namespace

int GetDefaultStringEncoding() {
    return DefaultEncoding >= 0 ? DefaultEncoding : (UTF8Mode ? ENCODING_UTF8 : ENCODING_ISO8859_1);
}

int SetDefaultStringEncoding(int encoding) {
    if (encoding == -1) return 0;
    if (encoding != ENCODING_ISO8859_1 && encoding != ENCODING_UTF8) return ERR_WRONGUSAGE;
    DefaultEncoding = encoding;
    return 0;
}

void ResetDefaultStringEncoding() {
    DefaultEncoding = -1;
}

}  // namespace qv

// The default string encoding: the encoding that the string library's commands use when a script passes
// none, and the default of the dos library's encoding arguments.
#pragma once

namespace qv {

enum : int {
    ENCODING_ISO8859_1 = 0,
    ENCODING_UTF8 = 1,
};

// The value last set, or UTF8Mode while nothing has set one.
int GetDefaultStringEncoding();
// 0 or 1 sets it, -1 leaves it; ERR_WRONGUSAGE for any other value. The text library's SetDefaultEncoding
// passes its second argument here.
int SetDefaultStringEncoding(int encoding);
// Back to following UTF8Mode (start-up and tests).
void ResetDefaultStringEncoding();

}  // namespace qv

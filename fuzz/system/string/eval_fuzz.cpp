// Eval reads text a user may type: any text gives a value or one of Eval's error codes, never a crash or
// a stack overflow, whatever its nesting.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/errorcodes.h"
#include "system/string/eval.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);  // NUL-terminated after size
    static const char NAMES[] = "x\0width\0_n!$\0";
    static const double VALUES[] = {2, 640, -1};
    double result;
    int code = qv::EvaluateExpression(text.c_str(), text.size(), NAMES, VALUES, &result);
    switch (code) {
        case 0:
        case qv::ERR_SYNTAXERROR:
        case qv::ERR_VALUEEXPECTED:
        case qv::ERR_ZERODIVISION:
        case qv::ERR_UNMPARENTHESES:
        case qv::ERR_WRONGOPCST:
        case qv::ERR_STACK:
            return 0;
        default:
            abort();
    }
}

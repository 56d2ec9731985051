// Steps of the start routine kept in files of their own; used by player/startup.cpp and the tests only.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;
struct errorcontextinfo;

// Step 17: the applet file must begin with "QVA" or "QVZ" and a zero byte. 0, ERR_FILEEXIST (missing),
// ERR_READ (shorter than four bytes) or ERR_NOAPPLET; the error string is the path.
int CheckAppletMagic(const char *path);

// Step 18: the header texts (sections 10 to 15, 29, 34 and 35) from the first 2048 bytes of the applet at
// offset in path, unpacked first when it is a container. Reads nothing outside those bytes. 0 or an error
// code of the unpacking or reading.
int PreReadAppletHeader(const char *path, int64_t offset, clargsinfo *clargs, appletinfo *applet);

// The error texts' view of the running program: the registry's "script" and "beginline", the applet's
// include table, runtime settings tag 22 and what the raise path recorded.
void ReadRunErrorContext(vmstateinfo *vm, errorcontextinfo *out);

}  // namespace qv

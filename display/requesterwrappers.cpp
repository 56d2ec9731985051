// The requester wrappers over the requester adapter and the built-in requesters.
#include "display/requesterwrappers.h"

namespace qv {

void SetRequesterAdapter(const displayadapterinfo *) {}
const displayadapterinfo *GetRequesterAdapter() {
    return nullptr;
}
void InstallRequesterWrappers() {}
void UninstallRequesterWrappers() {}
uint32_t SystemRequesterFlags(const char *, int32_t) {
    return 0;
}
int32_t ShowSystemRequester(vmstateinfo *, displayarrayinfo *, const char *, const char *, const char *,
                            int32_t, int32_t, int32_t *choice) {
    *choice = 0;
    return 0;
}
void FreeFileRequestResult(filerequestresultinfo *) {}
int32_t ShowFileRequester(vmstateinfo *, displayarrayinfo *, const char *, const char *, int32_t,
                          const char *, const char *, intptr_t, filerequestresultinfo *result) {
    *result = {};
    return 0;
}
int32_t ShowPathRequester(vmstateinfo *, displayarrayinfo *, const char *, int32_t, const char *, intptr_t,
                          char **path) {
    *path = nullptr;
    return 0;
}
int32_t ShowStringRequester(vmstateinfo *, displayarrayinfo *, const char *, const char *, const char *,
                            int32_t, int32_t, int32_t, intptr_t, char **result) {
    *result = nullptr;
    return 0;
}
int32_t ShowListRequester(vmstateinfo *, displayarrayinfo *, const char *, const char *, const char *,
                          int32_t, intptr_t, int32_t *index) {
    *index = -1;
    return 0;
}
int32_t ShowFontRequester(vmstateinfo *, displayarrayinfo *, const char *, const char *, int32_t, intptr_t,
                          fontrequestinfo *, int32_t *ok) {
    *ok = 0;
    return 0;
}
int32_t ShowColorRequester(vmstateinfo *, displayarrayinfo *, const char *, int32_t, intptr_t,
                           int32_t *colour) {
    *colour = -1;
    return 0;
}
void ParseFontDescription(const char *, uint32_t, fontrequestinfo *) {}

}  // namespace qv

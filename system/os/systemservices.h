// Small services of the system side: the standard button sets of system requesters, random bytes, the
// time zone, the memory size, and the directory monitor, which this platform does not offer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace qv {

// System button sets of requesters.
enum : int {
    REQBUTTONS_OKCANCEL = 0,
    REQBUTTONS_YESNO = 1,
    REQBUTTONS_YESNOCANCEL = 2,
    REQBUTTONS_OK = 3,
};

// A standard button text ("OK", "OK|Cancel", "Yes|No", "Yes|No|Cancel", in any case) becomes its system
// button set in *type and the text is emptied; any other text stays as custom buttons and *type is left.
void MapRequesterButtons(char *buttons, int *type);

// Fills buffer with n bytes of the system's random device; 1 when all were read, else 0.
int GetRandomBytes(void *buffer, size_t n);

// Minutes west of UTC of the system's time zone now (of the given time), truncated, and whether daylight
// saving time is in effect (daylight may be NULL).
int32_t GetTimeZoneOffset(int32_t *daylight);
int32_t GetTimeZoneOffsetAt(time_t when, int32_t *daylight);

// The machine's physical memory in bytes (the real size: no wrap above 4 GB).
uint64_t GetPhysicalMemory();

// No directory monitor here: the start gives none (callers report ERR_MONITORDIR), the stop does nothing.
void *StartDirectoryMonitor(const char *path);
void StopDirectoryMonitor(void *monitor);

}  // namespace qv

// The small system services the runtime's libraries and host tables call by name: date and time texts,
// text normalisation, the network hardware address, the quit switches,
// and the message-port stubs of a platform without message ports. Script thread only.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "system/os/systemservices.h"

namespace qv {

struct bitmapinfo;
struct displayarrayinfo;

// Texts of the time now (FormatDateTimeAt: of the given time). Kind 0: the short date of the locale the
// environment names into buffer; 1: local "MM-DD-YYYY" into buffer and "hh:mm:ss" into buffer2; 2: local
// "hh:mm:ss" into buffer; 3: the locale's name of the local weekday into buffer; 4: as 1 in UTC; other
// kinds nothing. Texts are cut to fit their buffers (NUL-terminated).
void FormatDateTime(int32_t kind, char *buffer, size_t size, char *buffer2, size_t size2);
void FormatDateTimeAt(time_t when, int32_t kind, char *buffer, size_t size, char *buffer2, size_t size2);

// The UTF-8 text in its composed form (Unicode NFC), NUL-terminated in destination, cut at a character
// boundary to fit. 0, or ERR_WRONGUSAGE (destination empty) when the source is not UTF-8.
int32_t NormalizeUTF8Text(const char *source, char *destination, size_t size);

// One network interface as the kernel lists it.
struct netinterfaceinfo {
    int32_t index;
    uint32_t flags;     // IFF_UP, IFF_LOOPBACK...
    int32_t type;       // ARPHRD_ETHER...
    int32_t isvirtual;  // a link the kernel made of a kind it names (bridge, veth, ifb, tun...)
    int32_t addresslength;
    uint8_t address[32];
};

// The hardware address of the primary Ethernet interface, as "%02X:%02X:%02X:%02X:%02X:%02X" (18 bytes with
// the NUL): the interface of the default route, else the first in index order that is up and neither the
// loopback nor virtual; an interface counts with a non-zero six-byte Ethernet address only. The buffer is
// left unchanged when there is none. ReadMACAddress asks the kernel of the process's own network namespace;
// ChoosePrimaryMACAddress chooses among interfaces sorted by index (routeindex 0: no default route) and
// returns 1 when it wrote an address.
void ReadMACAddress(char *buffer);
int ChoosePrimaryMACAddress(const netinterfaceinfo *interfaces, int32_t count, int32_t routeindex,
                            char *buffer);

// The quit switches (8 Ctrl-C, 9 left mouse, 10 Escape) of the event pump; other codes are ignored.
void SetPlatformAttribute(void *ignored, int32_t code, int32_t value);
// The platform's attributes of a bitmap or a display (the other NULL): 5 the screen depth (32); 6, 7 the
// pointer position in the display's window; 8 to 10 the quit switches; 11, 12: 16; 16: 1; 17 the menu-bar
// height; 13, 21, 23 the bitmap buffer's row pixels, pixel format and pixel address. Other codes, and any
// code without an object, 0.
intptr_t GetPlatformAttribute(const bitmapinfo *bitmap, displayarrayinfo *display, int32_t code);

// Message ports do not exist here: creating one fails with ERR_CREATEPORT; sending fails with ERR_FINDPORT
// and the port's name as the error's argument; there is never a message.
int32_t CreateMessagePort(const char *name);
int32_t SendPortMessage(const char *port, const char *message);
void *GetPortMessage(void *port);

// Linux has no bundle information: the default arguments are empty.
void GetDefaultArguments(void *, void *, char *buffer, size_t size);
// Nothing to open on this platform.
void OpenDebugDevice();

}  // namespace qv

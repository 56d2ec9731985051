// The network library's objects: TCP connections (built-in sockets or served by a network-adapter
// plug-in), listening servers and UDP objects, each a node in one of three lists; freeing them keeps the
// event dispatcher's cursors valid. Also the network-adapter operations' signatures and the library's two
// settings. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "platform/posix/socket.h"
#include "sdk/qvplugin.h"

namespace qv {

struct vmstateinfo;

// Object types (the graphics library's constants CLIENT, SERVER, UDPOBJECT).
constexpr int32_t OBJECT_CLIENT = 54, OBJECT_SERVER = 55, OBJECT_UDPOBJECT = 56;

// Protocols and UDP modes (script constants).
enum : int32_t { IPAUTO = 0, IPV4 = 1, IPV6 = 2, IPUNKNOWN = 3 };
enum : int32_t { UDPSERVER = 0, UDPCLIENT = 1, UDPNONE = 2 };

// Network-adapter operations of a plug-in (PLUGINCAPS_NETWORKADAPTER). Tags of OpenConnection: 1 the
// caller's flag (encryption asked), 2 the time-out in ms. GetConnectionInfo gets one of 1 local IP (a
// 256-byte text buffer), 2 local port (int32_t *), 3 peer IP, 4 peer port. ReceiveData answers
// ERR_RECVCLOSED or ERR_RECVTIMEOUT, SendData ERR_SENDTIMEOUT, any other non-zero value is an error code.
using netopenfunc = void *(*)(const char *host, int32_t port, const plugintagitem *tags);
using netclosefunc = void (*)(void *handle);
using netinfofunc = int32_t (*)(void *handle, const plugintagitem *tags);
using netreceivefunc = int32_t (*)(void *handle, void *data, int32_t size, int32_t *count,
                                   const plugintagitem *tags);
using netsendfunc = int32_t (*)(void *handle, const void *data, int32_t size, int32_t *count,
                                const plugintagitem *tags);

// One connection (zero-filled when allocated).
struct connectioninfo {
    plugininfo *adapter;            // the serving plug-in, or NULL for a built-in socket
    void *handle;                   // the socketinfo, or the adapter's own handle
    recvbufferinfo *adapterbuffer;  // an adapter connection's received bytes; NULL for built-in ones
    int32_t progressenabled;
    int64_t progresscount;  // 64-bit: transfers pass 2 GB
    int64_t progresstotal;
    int32_t userdatapresent;
    int32_t progressaction;
    int32_t busy;         // engines running on the connection (callbacks may run inside them)
    int32_t freepending;  // closed by the script while busy: freed when the last engine returns
};

// A node of any of the three lists.
struct netobjectinfo {
    objectheaderinfo header;  // an automatic id's handle is the node itself
    netobjectinfo *next;
    void *object;  // connectioninfo, socketinfo (server) or udpsocketinfo
    uint32_t datawaiting;
    uint32_t flag;  // connections: closedreported; UDP objects: the mode
};

extern netobjectinfo *ConnectionList, *ServerList, *UDPObjectList;

// Settings: ms without progress before a transfer gives up (0: no limit), and the default protocol.
extern uint32_t NetworkTimeout;
extern int32_t NetworkProtocol;
// Bit 0 set once InitSocketLayer succeeded.
extern uint8_t SocketLayerReady;
// Initialises the socket layer on first use: 0, or ERR_OPENSOCKET.
int EnsureSocketLayer();

// The receive buffer of a connection: the socket's, or the adapter connection's own.
recvbufferinfo *ConnectionBuffer(connectioninfo *connection);
// The plug-in's network-adapter operation, called as its convention asks.
void CloseAdapterConnection(plugininfo *adapter, void *handle);

void FreeConnectionRecord(connectioninfo *connection);
// Finds the node of id in the list: 0, or ERR_FINDARRAY for an automatic id and the list's error (with
// the number in the error slot) for a number.
int FindNetObject(netobjectinfo *list, const qvidinfo *id, int notfound, netobjectinfo **out);
int FindConnection(const qvidinfo *id, netobjectinfo **out);
// Unlink, free and move the dispatcher's cursor past the node: 0 or the errors of FindNetObject.
int FreeConnection(vmstateinfo *vm, const qvidinfo *id);
int FreeServer(vmstateinfo *vm, const qvidinfo *id);
int FreeUDPObject(vmstateinfo *vm, const qvidinfo *id);
// Appends a node for object to the list; the id is {number, NULL}, or automatic when automatic is set.
// NULL when it cannot be allocated.
netobjectinfo *AppendNetObject(netobjectinfo **list, int32_t type, void *object, int32_t number,
                               int automatic);
// A command's new object joins its list with the mode word flag: the command's result (the automatic id
// pushed, or 0), or ERR_MEM after freeing the object.
int ListNetObject(vmstateinfo *vm, netobjectinfo **list, int32_t type, void *object, int32_t number,
                  int automatic, uint32_t flag);
// The close commands: frees the object whose id is the one argument with free; 0 or its error.
int CloseNetObjectArg(vmstateinfo *vm, int (*free)(vmstateinfo *vm, const qvidinfo *id));
// Shutdown: every connection, server and UDP object; 0.
void FreeNetworkObjects(vmstateinfo *vm);
// "inbuilt" or the adapter plug-in's name into buffer: 0 or the errors of FindConnection.
int GetConnectionAdapterName(const qvidinfo *id, char *buffer, size_t size);

// Engines mark a connection busy while they run; a free in that time only unlinks it.
void BeginConnectionUse(connectioninfo *connection);
// 1 when the connection was freed meanwhile (the record stays until EndConnectionUse).
int ConnectionGone(const connectioninfo *connection);
void EndConnectionUse(connectioninfo *connection);

}  // namespace qv

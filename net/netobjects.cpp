// The object lists, finding and freeing network objects, and the shutdown.
#include "net/netobjects.h"

#include "display/events/eventlib.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/vm/errorslots.h"
#include "net/tls.h"

namespace qv {

// Each list is singly linked in order of creation. The address of a head variable also tells the
// helpers below which kind of object they handle, so pass these variables themselves, not copies
// of them.
netobjectinfo *ConnectionList = nullptr, *ServerList = nullptr, *UDPObjectList = nullptr;
// In milliseconds, so ten seconds until a script changes it.
uint32_t NetworkTimeout = 10000;
int32_t NetworkProtocol = IPV4;
// Bit 0 is set while the socket layer is up.
uint8_t SocketLayerReady = 0;

// Called by the commands before they touch the network, so the layer starts on first need. A
// failed start leaves the bit clear, and the next call tries again.
int EnsureSocketLayer() {
    if (SocketLayerReady & 1) return 0;
    if (!InitSocketLayer()) return ERR_OPENSOCKET;
    SocketLayerReady |= 1;
    return 0;
}

// With an adapter the handle belongs to the adapter and must not be read as a socketinfo, so the
// buffer is kept in the connection itself.
recvbufferinfo *ConnectionBuffer(connectioninfo *c) {
    return c->adapter ? c->adapterbuffer : &static_cast<socketinfo *>(c->handle)->buffer;
}

// An adapter without a close function is passed over. Convention 2 takes its arguments through an
// array; the others are called directly.
void CloseAdapterConnection(plugininfo *adapter, void *handle) {
    if (!adapter->CloseConnection) return;
    if (adapter->convention == 2) {
        void *argv[] = {handle};
        CallForeignFunction(adapter->CloseConnection, 1, argv);
        return;
    }
    reinterpret_cast<netclosefunc>(adapter->CloseConnection)(handle);
}

void FreeConnectionRecord(connectioninfo *c) {
    FreeMemory(c->adapterbuffer);
    if (c->adapter) {
        CloseAdapterConnection(c->adapter, c->handle);
    } else if (auto *s = static_cast<socketinfo *>(c->handle)) {
        // The session is ended while its descriptor is still open; closing the socket first would
        // cut it off.
        EndSocketSession(s);
        CloseSocket(&s->descriptor);
        FreeMemory(s);
    }
    FreeMemory(c);
}

// Uses are counted because they can nest, as when a callback works with the same connection. Each
// call needs its EndConnectionUse.
void BeginConnectionUse(connectioninfo *c) {
    c->busy++;
}

// Nonzero once the script has closed the connection during a use. The record itself stays valid
// until the last EndConnectionUse.
int ConnectionGone(const connectioninfo *c) {
    return c->freepending;
}

// With busy at 2 the first call only lowers it to 1; the second reaches 0 and frees a record whose
// closing was put off. The caller must not touch the connection afterwards.
void EndConnectionUse(connectioninfo *c) {
    if (--c->busy == 0 && c->freepending) FreeConnectionRecord(c);
}

// An ID is either a number with a null handle or number 0 with a handle, and both parts must
// match, so a script's number 0 never finds an automatic object. A missing handle gives
// ERR_FINDARRAY; a missing number is stored for the message and gives the caller's code.
int FindNetObject(netobjectinfo *list, const qvidinfo *id, int notfound, netobjectinfo **out) {
    for (netobjectinfo *n = list; n; n = n->next) {
        if (n->header.id.number == id->number && n->header.id.handle == id->handle) {
            *out = n;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return notfound;
}

int FindConnection(const qvidinfo *id, netobjectinfo **out) {
    return FindNetObject(ConnectionList, id, ERR_FINDCLIENT, out);
}

netobjectinfo *AppendNetObject(netobjectinfo **list, int32_t type, void *object, int32_t number,
                               int automatic) {
    auto *node = static_cast<netobjectinfo *>(AllocateMemory(sizeof(netobjectinfo), 1));
    if (!node) return nullptr;
    node->header.type = type;
    // An automatic ID uses the node's own address, which is unique as long as the node exists.
    node->header.id = automatic ? qvidinfo{0, node} : qvidinfo{number, nullptr};
    node->object = object;
    while (*list)
        list = &(*list)->next;
    *list = node;
    return node;
}

namespace {

void FreeServerSocket(void *object) {
    auto *s = static_cast<socketinfo *>(object);
    CloseSocket(&s->descriptor);
    FreeMemory(s);
}

void FreeUDPSocket(void *object) {
    auto *s = static_cast<udpsocketinfo *>(object);
    CloseSocket(&s->descriptor);
    FreeMemory(s);
}

// A connection an engine still uses leaves its list now and goes when the engine returns.
void FreeConnectionObject(void *object) {
    auto *c = static_cast<connectioninfo *>(object);
    if (c->busy) {
        c->freepending = 1;
        return;
    }
    FreeConnectionRecord(c);
}

// Gives the dispatcher's place in the list, or null when there is no dispatcher. Whoever removes
// nodes must correct it, or the dispatcher would go on from freed memory.
void **DispatcherCursor(netobjectinfo **list) {
    if (!EventDispatcher) return nullptr;
    if (list == &ConnectionList) return &EventDispatcher->connectioncursor;
    if (list == &ServerList) return &EventDispatcher->servercursor;
    return &EventDispatcher->udpcursor;
}

void FreeNode(vmstateinfo *vm, netobjectinfo *node, void (*freeobject)(void *)) {
    freeobject(node->object);
    if (vm) FreeObjectDataList(vm, node->header.data);
    FreeMemory(node);
}

// The node is unlinked and the cursor moved on before anything is freed, so neither the list nor
// the dispatcher still leads to it.
int FreeListed(vmstateinfo *vm, netobjectinfo **list, const qvidinfo *id, int notfound,
               void (*freeobject)(void *)) {
    netobjectinfo *node = nullptr;
    if (int error = FindNetObject(*list, id, notfound, &node)) return error;
    netobjectinfo **link = list;
    while (*link != node)
        link = &(*link)->next;
    *link = node->next;
    void **cursor = DispatcherCursor(list);
    // With nodes A, B and C and the cursor on B, freeing B moves the cursor to C; freeing the last
    // node leaves it null.
    if (cursor && *cursor == node) *cursor = node->next;
    FreeNode(vm, node, freeobject);
    return 0;
}

void (*ObjectFreer(netobjectinfo **list))(void *) {
    if (list == &ConnectionList) return FreeConnectionObject;
    return list == &ServerList ? FreeServerSocket : FreeUDPSocket;
}

void FreeWholeList(vmstateinfo *vm, netobjectinfo **list, void (*freeobject)(void *)) {
    void **cursor = DispatcherCursor(list);
    while (netobjectinfo *node = *list) {
        *list = node->next;
        FreeNode(vm, node, freeobject);
    }
    if (cursor) *cursor = nullptr;
}

}  // namespace

// Takes over the object in any case: without memory for a node it is freed in the way its list
// requires, so callers must not free it again.
int ListNetObject(vmstateinfo *vm, netobjectinfo **list, int32_t type, void *object, int32_t number,
                  int automatic, uint32_t flag) {
    netobjectinfo *node = AppendNetObject(list, type, object, number, automatic);
    if (!node) {
        ObjectFreer(list)(object);
        return ERR_MEM;
    }
    node->flag = flag;
    return automatic ? PushObjectID(vm, &node->header.id) : 0;
}

int CloseNetObjectArg(vmstateinfo *vm, int (*free)(vmstateinfo *vm, const qvidinfo *id)) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return free(vm, &id);
}

int FreeConnection(vmstateinfo *vm, const qvidinfo *id) {
    return FreeListed(vm, &ConnectionList, id, ERR_FINDCLIENT, FreeConnectionObject);
}

int FreeServer(vmstateinfo *vm, const qvidinfo *id) {
    return FreeListed(vm, &ServerList, id, ERR_FINDSERVER, FreeServerSocket);
}

int FreeUDPObject(vmstateinfo *vm, const qvidinfo *id) {
    return FreeListed(vm, &UDPObjectList, id, ERR_FINDUDPOBJECT, FreeUDPSocket);
}

// Objects go before the socket layer they depend on. Clearing the flag lets EnsureSocketLayer
// start the layer anew.
void FreeNetworkObjects(vmstateinfo *vm) {
    FreeWholeList(vm, &ConnectionList, FreeConnectionObject);
    FreeWholeList(vm, &ServerList, FreeServerSocket);
    FreeWholeList(vm, &UDPObjectList, FreeUDPSocket);
    if (SocketLayerReady & 1) CloseSocketLayer();
    SocketLayerReady = 0;
}

int GetConnectionAdapterName(const qvidinfo *id, char *buffer, size_t size) {
    netobjectinfo *node = nullptr;
    if (int error = FindConnection(id, &node)) return error;
    const auto *c = static_cast<const connectioninfo *>(node->object);
    // An adapter without a name is reported as "inbuilt" too, like a plain socket.
    CopyString(buffer, size, c->adapter && c->adapter->name ? c->adapter->name : "inbuilt");
    return 0;
}

}  // namespace qv

// The network library's registration, its shutdown, GetAttribute's answers for its objects, the event
// dispatcher's polls, and its command and constant tables.
#include "net/networklib.h"

#include "display/events/eventlib.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "net/connect.h"
#include "net/netcommands.h"

namespace qv {
namespace {

// Connects the network objects to the script engine. InitNetworkLibrary hands the kernel the
// command and constant tables, the heads of the three object lists and one attribute answer per
// object type, and last publishes Polls, through which the event dispatcher reaches the same
// lists. An attribute query arrives in one of the three answer functions, which looks up the
// object named by argument 2 before it judges the attribute. FreeNetworkLibrary goes the other
// way: polls first, then answers, then the objects themselves.
constexpr commandinfo NETWORK_COMMANDS[] = {
    {"OpenConnection", NetOpenConnection},
    {"CloseConnection", NetCloseConnection},
    {"CreateServer", NetCreateServer},
    {"CloseServer", NetCloseServer},
    {"SendData", NetSendData},
    {"ReceiveData", NetReceiveData},
    {"GetConnectionIP", NetGetConnectionIP},
    {"GetConnectionPort", NetGetConnectionPort},
    {"GetHostName", NetGetHostName},
    {"ToIP", NetToIP},
    {"ToHostName", NetToHostName},
    {"DownloadFile", NetDownloadFile},
    {"UploadFile", NetUploadFile},
    {"SetNetworkTimeout", NetSetNetworkTimeout},
    {"GetLocalIP", NetGetLocalIP},
    {"GetLocalPort", NetGetLocalPort},
    {"CreateUDPObject", NetCreateUDPObject},
    {"CloseUDPObject", NetCloseUDPObject},
    {"SendUDPData", NetSendUDPData},
    {"ReceiveUDPData", NetReceiveUDPData},
    {"IsOnline", NetIsOnline},
    {"GetMACAddress", NetGetMACAddress},
    {"GetConnectionProtocol", NetGetConnectionProtocol},
    {"GetLocalProtocol", NetGetLocalProtocol},
    {"SetNetworkProtocol", NetSetNetworkProtocol},
    {"ResolveHostName", NetResolveHostName},
    {nullptr, nullptr},
};
// The closing null entry is counted too: 26 commands and the terminator make 27. Adding or
// dropping a command means changing this number.
static_assert(sizeof NETWORK_COMMANDS / sizeof NETWORK_COMMANDS[0] == 27, "the library has 26 commands");

// The IP and UDP values repeat the enums in netobjects.h as plain numbers, so a change there must
// be made here as well.
constexpr constantinfo NETWORK_CONSTANTS[] = {
    {"RECEIVEALL", nullptr, 0},
    {"RECEIVEBYTES", nullptr, 1},
    {"RECEIVELINE", nullptr, 2},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_RESPONSE", nullptr, 1},
    {"NETWORKCONNECTION", nullptr, 99},
    {"NETWORKSERVER", nullptr, 115},
    {"NETWORKUDP", nullptr, 117},
    {"RECEIVEDATA_PACKET", nullptr, 0},
    {"IPAUTO", nullptr, 0},
    {"IPV4", nullptr, 1},
    {"IPV6", nullptr, 2},
    {"IPUNKNOWN", nullptr, 3},
    {"UDPSERVER", nullptr, 0},
    {"UDPCLIENT", nullptr, 1},
    {"UDPNONE", nullptr, 2},
    {nullptr, nullptr, 0},
};
static_assert(sizeof NETWORK_CONSTANTS / sizeof NETWORK_CONSTANTS[0] == 20, "the library has 19 constants");

// The one attribute number that gets a value here; the server and UDP answers ignore the number
// they are given.
constexpr int32_t ATTRADAPTER = 87;

// Connections tell their adapter; other attributes of existing objects are unknown.
int ConnectionAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    char name[256];
    // The lookup runs before the attribute is judged, so a connection that does not exist gives
    // the lookup's error even for an unknown attribute. For a built-in socket, attribute 87 pushes
    // "inbuilt" and the result is 1, the number of values pushed.
    if (int error = GetConnectionAdapterName(&id, name, sizeof name)) return error;
    if (attribute != ATTRADAPTER) return ERR_UNKNOWNATTR;
    PushString(vm, name);
    return 1;
}

// Servers have no attribute of their own. The lookup only decides which error comes back: that of
// a missing server, or ERR_UNKNOWNATTR for one that exists.
int ServerAttribute(vmstateinfo *vm, int32_t) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    netobjectinfo *node = nullptr;
    if (int error = FindNetObject(ServerList, &id, ERR_FINDSERVER, &node)) return error;
    return ERR_UNKNOWNATTR;
}

int UDPObjectAttribute(vmstateinfo *vm, int32_t) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    netobjectinfo *node = nullptr;
    if (int error = FindNetObject(UDPObjectList, &id, ERR_FINDUDPOBJECT, &node)) return error;
    return ERR_UNKNOWNATTR;
}

// Run before the answers are added as well as at shutdown, so that a start begins with none for
// these three types.
void RemoveAnswers() {
    RemoveAttributeAnswer(OBJECT_CLIENT);
    RemoveAttributeAnswer(OBJECT_SERVER);
    RemoveAttributeAnswer(OBJECT_UDPOBJECT);
}

// The lists are given by the address of their head pointers, so the dispatcher sees the current
// first node after objects come and go. The values are matched to the fields by position, and the
// three list entries share one type, so the compiler would not notice two of them swapped.
const networkpollsinfo Polls = {
    reinterpret_cast<void **>(&UDPObjectList),
    reinterpret_cast<void **>(&ServerList),
    reinterpret_cast<void **>(&ConnectionList),
    PollUDPData,
    AcceptPendingConnection,
    PollConnectionData,
    PollConnectionClosed,
};

}  // namespace

int InitNetworkLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, NETWORK_COMMANDS, 0);
    if (RegisterCommandTable(NETWORK_COMMANDS, "network")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<NETWORK_CONSTANTS>);
    for (netobjectinfo **list : {&ServerList, &ConnectionList, &UDPObjectList})
        if (RegisterObjectList(reinterpret_cast<void **>(list))) return ERR_MEM;
    RemoveAnswers();
    // The first failure ends the chain, and the return comes before the polls are set, so a start
    // that fails here does not hand the dispatcher the lists.
    if (AddAttributeAnswer(OBJECT_CLIENT, ConnectionAttribute, 1) ||
        AddAttributeAnswer(OBJECT_SERVER, ServerAttribute, 1) ||
        AddAttributeAnswer(OBJECT_UDPOBJECT, UDPObjectAttribute, 1))
        return ERR_MEM;
    NetworkPolls = &Polls;
    return 0;
}

void FreeNetworkLibrary(vmstateinfo *vm) {
    // Cleared first, so that the dispatcher has no way to the lists while FreeNetworkObjects
    // empties them.
    NetworkPolls = nullptr;
    RemoveAnswers();
    FreeNetworkObjects(vm);
}

}  // namespace qv

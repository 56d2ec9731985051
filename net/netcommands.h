// The network library's commands (script handlers), its settings and the address IsOnline contacts.
#pragma once
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

// Connections and servers (netcommands.cpp).
int NetOpenConnection(vmstateinfo *vm);
int NetCloseConnection(vmstateinfo *vm);
int NetCreateServer(vmstateinfo *vm);
int NetCloseServer(vmstateinfo *vm);
int NetSendData(vmstateinfo *vm);
int NetReceiveData(vmstateinfo *vm);
int NetGetConnectionIP(vmstateinfo *vm);
int NetGetConnectionPort(vmstateinfo *vm);
int NetGetLocalIP(vmstateinfo *vm);
int NetGetLocalPort(vmstateinfo *vm);
int NetGetConnectionProtocol(vmstateinfo *vm);
int NetGetLocalProtocol(vmstateinfo *vm);
int NetSetNetworkTimeout(vmstateinfo *vm);
int NetSetNetworkProtocol(vmstateinfo *vm);
// File transfers over HTTP(S) and FTP.
int NetDownloadFile(vmstateinfo *vm);
int NetUploadFile(vmstateinfo *vm);

// UDP objects, names and the online check (netnames.cpp).
int NetCreateUDPObject(vmstateinfo *vm);
int NetCloseUDPObject(vmstateinfo *vm);
int NetSendUDPData(vmstateinfo *vm);
int NetReceiveUDPData(vmstateinfo *vm);
int NetGetHostName(vmstateinfo *vm);
int NetToIP(vmstateinfo *vm);
int NetToHostName(vmstateinfo *vm);
int NetResolveHostName(vmstateinfo *vm);
int NetIsOnline(vmstateinfo *vm);
int NetGetMACAddress(vmstateinfo *vm);

// The web server IsOnline contacts; any host that answers on the port will do.
void SetOnlineCheckAddress(const char *host, int32_t port);

}  // namespace qv

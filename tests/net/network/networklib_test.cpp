// The network library's commands called as a script calls them, against plain sockets of the test on
// loopback; a network adapter served from memory; the engines' callbacks and time-outs.
#include "net/networklib.h"

#include <netdb.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/hooks.h"
#include "kernel/os/timeval.h"
#include "kernel/registry.h"
#include "kernel/vm/errorslots.h"
#include "net/connect.h"
#include "net/engines.h"
#include "net/netcommands.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/net/network/fakeresolver.h"
#include "tests/net/network/netlibtest.h"
#include "tests/net/network/netpeer.h"
#include "tests/support/calltest.h"
#include "tests/support/loadedplugins.h"

namespace qv {
namespace {

using calltest::value;
using nettest::Listener;

constexpr int RECEIVEALL_ = 0, RECEIVEBYTES_ = 1, RECEIVELINE_ = 2;
constexpr int NETWORKUDP = 117;

class NetworkTest : public nettest::NetLibraryTest {
  protected:
    void TearDown() override {
        NetLibraryTest::TearDown();
        SetPluginChain(PLUGINCAPS_NETWORKADAPTER, {});
    }
    std::vector<value> Results(const char *name, const std::vector<value> &args) {
        std::vector<value> results;
        EXPECT_EQ(Call(name, args, &results), 0) << name << ": " << GetErrorString();
        return results;
    }
    // Connection number to the listener, and the peer's end of it.
    int Open(int number, Listener &listener) {
        EXPECT_EQ(Call("OpenConnection", {number, "127.0.0.1", listener.port()}), 0) << GetErrorString();
        return listener.Accept();
    }
    connectioninfo *Connection(int number) {
        qvidinfo id{number, nullptr};
        netobjectinfo *node = nullptr;
        EXPECT_EQ(FindConnection(&id, &node), 0);
        return node ? static_cast<connectioninfo *>(node->object) : nullptr;
    }
};

// The receive modes against a peer that sends and closes, or sends and stays.
TEST_F(NetworkTest, ReceiveModesDeliverWhatThePeerSent) {
    Listener listener;
    std::string hundred(100, 'x');
    for (int i = 0; i < 100; i++)
        hundred[i] = static_cast<char>('a' + i % 26);
    // 100 bytes, then the peer closes: all of it, with the done flag, in both modes.
    for (const std::vector<value> &args : {std::vector<value>{1, RECEIVEALL_}, {1, RECEIVEBYTES_, 200}}) {
        int peer = Open(1, listener);
        nettest::SendAll(peer, hundred);
        shutdown(peer, SHUT_WR);
        ASSERT_EQ(CallKeep("ReceiveData", args), 0);
        EXPECT_EQ(StringAt(1), hundred);
        EXPECT_EQ(GetNumberValue(vm, 2), 100);
        EXPECT_EQ(GetNumberValue(vm, 3), 1);
        EXPECT_EQ(Call("CloseConnection", {1}), 0);
    }
    // A line ended by CR LF; the bytes behind it wait for the next call; an idle connection with the wait
    // flag 0 answers at once with nothing.
    int peer = Open(2, listener);
    ASSERT_EQ(CallKeep("ReceiveData", {2, RECEIVEALL_, 0}), 0);
    EXPECT_EQ(StringAt(1), "");
    EXPECT_EQ(GetNumberValue(vm, 2), 0);
    EXPECT_EQ(GetNumberValue(vm, 3), 0);
    nettest::SendAll(peer, "abc\r\nrest");
    ASSERT_EQ(CallKeep("ReceiveData", {2, RECEIVELINE_}), 0);
    EXPECT_EQ(StringAt(1), "abc");
    EXPECT_EQ(GetNumberValue(vm, 2), 3);
    EXPECT_EQ(GetNumberValue(vm, 3), 1);
    ASSERT_EQ(CallKeep("ReceiveData", {2, RECEIVEALL_, 0}), 0);
    EXPECT_EQ(StringAt(1), "rest");
    EXPECT_EQ(GetNumberValue(vm, 2), 4);
    EXPECT_EQ(GetNumberValue(vm, 3), 0);
}

// Many receives into the script's string: everything, a count past the end, and a count short of it whose
// rest the next call gets.
TEST_F(NetworkTest, LargeReceivesIntoTheScriptString) {
    Listener listener;
    std::string data(50001, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>('a' + (i * 7 + i / 101) % 26);
    struct row {
        std::vector<value> first;
        size_t firstsize;
    };
    const row rows[] = {
        {{1, RECEIVEALL_}, data.size()},
        {{1, RECEIVEBYTES_, 60000}, data.size()},
        {{1, RECEIVEBYTES_, 20000}, 20000},
    };
    for (const row &r : rows) {
        int peer = Open(1, listener);
        nettest::SendAll(peer, data);
        shutdown(peer, SHUT_WR);
        ASSERT_EQ(CallKeep("ReceiveData", r.first), 0);
        EXPECT_TRUE(StringAt(1) == data.substr(0, r.firstsize)) << r.firstsize;
        EXPECT_EQ(GetNumberValue(vm, 2), static_cast<double>(r.firstsize));
        ASSERT_EQ(CallKeep("ReceiveData", {1, RECEIVEALL_}), 0);
        EXPECT_TRUE(StringAt(1) == data.substr(r.firstsize)) << r.firstsize;
        EXPECT_EQ(Call("CloseConnection", {1}), 0);
    }
}

// With a wait, mode all gives up once NetworkTimeout passes without data, keeping what came.
TEST_F(NetworkTest, ReceiveAllEndsAfterTheTimeOut) {
    Listener listener;
    int peer = Open(1, listener);
    nettest::SendAll(peer, "partial");
    ASSERT_EQ(Call("SetNetworkTimeout", {50}), 0);
    ASSERT_EQ(CallKeep("ReceiveData", {1, RECEIVEALL_}), 0);
    EXPECT_EQ(StringAt(1), "partial");
    EXPECT_EQ(GetNumberValue(vm, 3), 0);
    close(peer);
}

TEST_F(NetworkTest, DoneFlagsFollowTheMode) {
    Listener listener;
    int peer = Open(1, listener);
    nettest::SendAll(peer, "12345");
    // Bytes: done once the count is there; all with no wait: not done while the peer stays.
    ASSERT_EQ(CallKeep("ReceiveData", {1, RECEIVEBYTES_, 3}), 0);
    EXPECT_EQ(StringAt(1), "123");
    EXPECT_EQ(GetNumberValue(vm, 3), 1);
    ASSERT_EQ(CallKeep("ReceiveData", {1, RECEIVEALL_, 0}), 0);
    EXPECT_EQ(StringAt(1), "45");
    EXPECT_EQ(GetNumberValue(vm, 3), 0);
    close(peer);
}

// The packet callback gets every piece with its size, the running total and the user value.
TEST_F(NetworkTest, PacketCallbackReceivesThePieces) {
    Listener listener;
    int peer = Open(1, listener);
    std::string data(20000, 'q');
    nettest::SendAll(peer, data);
    shutdown(peer, SHUT_WR);
    static std::string joined;
    static std::vector<std::string> fields;
    joined.clear();
    fields.clear();
    ASSERT_EQ(CallCommand(
                  "ReceiveData",
                  [&] {
                      PushNumber(vm, 1);
                      PushNumber(vm, RECEIVEALL_);
                      PushNumber(vm, 1);
                      PushNativeClosure(
                          vm,
                          [](vmstateinfo *v) {
                              auto field = [v](const char *key) {
                                  PushString(v, key);
                                  GetTableValueRaw(v, 1);
                              };
                              field("action");
                              field("size");
                              field("total");
                              field("data");
                              field("userdata");
                              size_t size = static_cast<size_t>(GetNumberValue(v, 3));
                              joined.append(GetStringValue(v, 5), GetStringLength(v, 5));
                              fields.push_back(
                                  std::to_string(static_cast<int>(GetNumberValue(v, 2))) + " " +
                                  std::to_string(GetStringLength(v, 5) == size) + " " +
                                  std::to_string(static_cast<size_t>(GetNumberValue(v, 4)) == joined.size()) +
                                  " " + GetStringValue(v, 6));
                              PushNumber(v, 0);
                              return 1;
                          },
                          0);
                      PushString(vm, "mine");
                      return 5;
                  },
                  -1),
              0);
    EXPECT_EQ(joined, data);
    ASSERT_FALSE(fields.empty());
    for (const std::string &f : fields)
        EXPECT_EQ(f, "0 1 1 mine");
    EXPECT_EQ(StringAt(1), "");
    EXPECT_EQ(GetNumberValue(vm, 2), 20000);
}

// A callback that closes the connection its receive runs on: the connection leaves the list at once, the
// receive ends as if the peer had closed, and the record goes when the engine returns.
TEST_F(NetworkTest, ClosingTheConnectionFromItsOwnCallbackEndsTheReceive) {
    Listener listener;
    int peer = Open(1, listener);
    nettest::SendAll(peer, std::string(20000, 'c'));
    static size_t pieces;
    pieces = 0;
    ASSERT_EQ(CallCommand(
                  "ReceiveData",
                  [&] {
                      PushNumber(vm, 1);
                      PushNumber(vm, RECEIVEALL_);
                      PushNumber(vm, 1);
                      PushNativeClosure(
                          vm,
                          [](vmstateinfo *v) {
                              if (pieces++ == 0) {
                                  PushString(v, "closeconnection");
                                  GetTableValue(v, VM_GLOBALS_INDEX);
                                  PushNumber(v, 1);
                                  EXPECT_EQ(CallProtected(v, 1, 0, 0), 0);
                                  EXPECT_EQ(ConnectionList, nullptr);
                              }
                              PushNumber(v, 0);
                              return 1;
                          },
                          0);
                      return 4;
                  },
                  -1),
              0);
    EXPECT_EQ(pieces, 1u);
    EXPECT_GT(GetNumberValue(vm, 2), 0);
    EXPECT_EQ(GetNumberValue(vm, 3), 1);
    EXPECT_EQ(Call("CloseConnection", {1}), ERR_FINDCLIENT);
}

// A line is delivered byte by byte: a callback that closes the connection ends the line at its byte, and
// a receive nested in the callback is refused, so that no byte is delivered twice or skipped.
TEST_F(NetworkTest, LineCallbackThatClosesOrReceivesAgain) {
    static std::string seen;
    static int nested;
    struct {
        const char *name;
        bool close;
        const char *seen, *after;
    } cases[] = {{"close", true, "a", nullptr}, {"nested receive", false, "abcdef", "ghi"}};
    for (const auto &c : cases) {
        Listener listener;
        int peer = Open(1, listener);
        nettest::SendAll(peer, "abcdef\nghi");
        seen.clear();
        nested = c.close ? -1 : 0;
        ASSERT_EQ(CallCommand(
                      "ReceiveData",
                      [&] {
                          PushNumber(vm, 1);
                          PushNumber(vm, RECEIVELINE_);
                          PushNativeClosure(
                              vm,
                              [](vmstateinfo *v) {
                                  PushString(v, "data");
                                  GetTableValueRaw(v, 1);
                                  seen += GetStringValue(v, -1);
                                  PushString(v, nested < 0 ? "closeconnection" : "receivedata");
                                  GetTableValue(v, VM_GLOBALS_INDEX);
                                  PushNumber(v, 1);
                                  if (nested < 0) {
                                      EXPECT_EQ(CallProtected(v, 1, 0, 0), 0);
                                  } else {
                                      PushNumber(v, RECEIVEALL_);
                                      PushNumber(v, 0);
                                      if (CallProtected(v, 3, 3, 0) != 0) nested++;
                                  }
                                  SetStackTop(v, 0);
                                  PushNumber(v, 0);
                                  return 1;
                              },
                              0);
                          return 3;
                      },
                      -1),
                  0)
            << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
        if (c.after) {
            EXPECT_EQ(nested, 6);
            ASSERT_EQ(CallKeep("ReceiveData", {1, RECEIVEALL_, 0}), 0);
            EXPECT_EQ(StringAt(1), c.after);
            EXPECT_EQ(Call("CloseConnection", {1}), 0);
        } else {
            EXPECT_EQ(Call("CloseConnection", {1}), ERR_FINDCLIENT);
        }
        close(peer);
    }
}

// A progress callback that answers True after the first slice stops the send there.
TEST_F(NetworkTest, ProgressCallbackStopsASendAfterTheFirstSlice) {
    Listener listener;
    int peer = Open(1, listener);
    connectioninfo *c = Connection(1);
    ASSERT_NE(c, nullptr);
    c->progressenabled = 1;
    static int calls;
    calls = 0;
    std::string data(100000, 'z');
    size_t sent = 0;
    int code = 0, status = 0;
    ASSERT_EQ(InCommand(
                  [&] {
                      PushNil(vm);
                      PushNil(vm);
                      PushNativeClosure(
                          vm,
                          [](vmstateinfo *v) {
                              calls++;
                              PushNumber(v, 1);
                              return 1;
                          },
                          0);
                      return 3;
                  },
                  [&] { status = SendConnectionData(vm, c, data.data(), data.size(), &sent, &code); }),
              0);
    EXPECT_EQ(sent, 8192u);
    EXPECT_EQ(code, ERR_USERABORT);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c->progresscount, 8192);
    shutdown(peer, SHUT_WR);
    // Without a callback a large send goes out whole while the peer reads.
    c->progressenabled = 0;
    std::string big(3 << 20, 'b');
    std::string got;
    std::thread reader([&] { got = nettest::ReceiveAll(peer); });
    EXPECT_EQ(One("SendData", {1, big}), value(static_cast<double>(big.size())));
    EXPECT_EQ(Call("CloseConnection", {1}), 0);
    reader.join();
    EXPECT_EQ(got.size(), 8192 + big.size());
}

TEST_F(NetworkTest, ArgumentAndLookupErrors) {
    struct row {
        const char *command;
        std::vector<value> args;
        int code;
    };
    const row rows[] = {
        {"OpenConnection", {1, "127.0.0.1", 0}, ERR_WRONGUSAGE},
        {"OpenConnection", {1, "127.0.0.1", 65536}, ERR_WRONGUSAGE},
        {"CreateServer", {1, -1}, ERR_WRONGUSAGE},
        {"CreateServer", {1, 65536}, ERR_WRONGUSAGE},
        {"CreateUDPObject", {1, 0, "*", 1}, ERR_WRONGUSAGE},  // a client needs a host
        {"CreateUDPObject", {1, 0, "*", 7}, ERR_WRONGUSAGE},
        {"SetNetworkTimeout", {-1}, ERR_WRONGUSAGE},
        {"ToIP", {"localhost", 0}, ERR_WRONGUSAGE},
        {"ReceiveData", {1, RECEIVEBYTES_, 0}, ERR_WRONGUSAGE},
        {"ReceiveData", {1, 3}, ERR_WRONGUSAGE},
        {"CloseConnection", {5}, ERR_FINDCLIENT},
        {"CloseServer", {5}, ERR_FINDSERVER},
        {"CloseUDPObject", {5}, ERR_FINDUDPOBJECT},
        {"SendData", {5, "x"}, ERR_FINDCLIENT},
        {"CloseConnection", {value::Pointer(this)}, ERR_FINDARRAY},
        {"GetConnectionIP", {1, 42}, ERR_WRONGUSAGE},
        {"GetHostName", {1}, ERR_TOOMANYARGS},
    };
    for (const row &r : rows)
        EXPECT_EQ(Call(r.command, r.args), r.code) << r.command;
    EXPECT_EQ(Call("CloseConnection", {5}), ERR_FINDCLIENT);
    EXPECT_EQ(Message(ERR_FINDCLIENT), "Could not find connection 5!");
}

TEST_F(NetworkTest, ConnectFailuresCarryTheirTexts) {
    // A port nobody listens on: the system's refusal.
    int port;
    {
        Listener gone;
        port = gone.port();
    }
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", port}), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), std::strerror(ECONNREFUSED));
    EXPECT_EQ(Message(ERR_SOCKET), std::string("The following network error occurred:\n") + GetErrorString());

    // A listener whose queue is full drops the next handshake: with no time allowed the connect ends
    // after its first slice.
    Listener full(0);
    int a = nettest::ConnectTo(full.port()), b = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(full.port()));
    connect(b, reinterpret_cast<sockaddr *>(&to), sizeof to);
    EXPECT_EQ(Call("SetNetworkTimeout", {0}), 0);
    EXPECT_EQ(Call("OpenConnection", {1, "127.0.0.1", full.port()}), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), "timeout");
    close(a);
    close(b);

    // A name with two addresses, the first refusing: the second is connected on a socket of its own.
    Listener second;
    ASSERT_EQ(Call("SetNetworkTimeout", {10000}), 0);
    EXPECT_EQ(Call("OpenConnection", {1, nettest::REFUSEDTHENOPEN, second.port()}), 0) << GetErrorString();
    EXPECT_GE(second.Accept(), 0);

    // Names the resolver does not know.
    EXPECT_EQ(Call("OpenConnection", {1, "no-such-host.invalid", 80}), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), GetResolverErrorText(EAI_NONAME));
}

// The same commands on a socket whose descriptor is above what select() could take.
TEST_F(NetworkTest, HighDescriptorsWork) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max <= 1600) GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
    rlimit raised = limit;
    raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1600);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    Listener listener;
    int peer = Open(1, listener);
    auto *s = static_cast<socketinfo *>(Connection(1)->handle);
    ASSERT_EQ(dup2(s->descriptor, 1500), 1500);
    close(s->descriptor);
    s->descriptor = 1500;
    timeoutinfo wait{0.5, -1, GetMonotonicSeconds()};
    EXPECT_EQ(WaitSocket(1500, 2, &wait), 0);
    EXPECT_EQ(One("SendData", {1, "ping"}), value(4));
    char buffer[8] = {};
    EXPECT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    nettest::SendAll(peer, "pong");
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(Results("ReceiveData", {1, RECEIVEALL_})[0], value("pong"));
    EXPECT_EQ(Call("CloseConnection", {1}), 0);
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(NetworkTest, ServersBindFreePortsAndReplaceTheirIds) {
    ASSERT_EQ(Call("CreateServer", {1, 0}), 0);
    double first = One("GetLocalPort", {1, 115}).number;
    EXPECT_GT(first, 0);
    // The same id again: the first server goes, its port is free.
    ASSERT_EQ(Call("CreateServer", {1, static_cast<int>(first), "127.0.0.1"}), 0);
    EXPECT_EQ(One("GetLocalPort", {1, 115}), value(first));
    EXPECT_EQ(One("GetLocalIP", {1, 115}), value("127.0.0.1"));
    EXPECT_EQ(One("GetLocalProtocol", {1, 115}), value(1));
    // An automatic id, and the count GetAttribute gives comes from the list.
    std::vector<value> id;
    ASSERT_EQ(Call("CreateServer", {value::Nil()}, &id), 0);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0].type, VT_LIGHTUSERDATA);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERVER), 2);
    // A client of it: the addresses of both ends agree.
    int client = nettest::ConnectTo(static_cast<int>(first));
    netobjectinfo *node = nullptr;
    qvidinfo one{1, nullptr};
    ASSERT_EQ(FindNetObject(ServerList, &one, ERR_FINDSERVER, &node), 0);
    void *accepted = nullptr;
    ASSERT_EQ(AcceptPendingConnection(node, &accepted), 1);
    qvidinfo clientid = static_cast<netobjectinfo *>(accepted)->header.id;
    std::vector<value> port;
    ASSERT_EQ(CallCommand(
                  "GetConnectionPort",
                  [&] {
                      PushLightUserData(vm, clientid.handle);
                      return 1;
                  },
                  -1),
              0);
    sockaddr_in local{};
    socklen_t n = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr *>(&local), &n);
    EXPECT_EQ(GetNumberValue(vm, 1), ntohs(local.sin_port));
    close(client);
    EXPECT_EQ(Call("CloseServer", {1}), 0);
    EXPECT_EQ(Call("CloseServer", {1}), ERR_FINDSERVER);
}

// An IPv6 server takes IPv6 peers only.
TEST_F(NetworkTest, IPv6ServersAreIPv6Only) {
    if (Call("CreateServer", {1, 0, "::1", 8, 2}) != 0)
        GTEST_SKIP() << "no IPv6 loopback: " << GetErrorString();
    int port = static_cast<int>(One("GetLocalPort", {1, 115}).number);
    EXPECT_EQ(One("GetLocalProtocol", {1, 115}), value(2));
    EXPECT_EQ(nettest::ConnectTo(port), -1);
    ASSERT_EQ(Call("OpenConnection", {2, "::1", port, value::Table({{"protocol", 2}})}), 0)
        << GetErrorString();
    EXPECT_EQ(One("GetConnectionIP", {2}), value("::1"));
    EXPECT_EQ(One("GetConnectionProtocol", {2}), value(2));
}

TEST_F(NetworkTest, UDPObjectsExchangeDatagrams) {
    ASSERT_EQ(Call("CreateUDPObject", {1, 0, "127.0.0.1"}), 0);
    int port = static_cast<int>(One("GetLocalPort", {1, NETWORKUDP}).number);
    // Nothing waiting: two empty strings and 0, at once.
    EXPECT_EQ(Results("ReceiveUDPData", {1}), (std::vector<value>{"", "", 0}));
    EXPECT_EQ(Call("ReceiveUDPData", {1, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetConnectionIP", {1, NETWORKUDP}), ERR_WRONGUSAGE);
    EXPECT_EQ(One("GetLocalIP", {1, NETWORKUDP}), value("127.0.0.1"));
    // A client object connected to it, and one neither bound nor connected.
    ASSERT_EQ(Call("CreateUDPObject", {2, port, "127.0.0.1", 1}), 0);
    EXPECT_EQ(One("GetConnectionPort", {2, NETWORKUDP}), value(port));
    EXPECT_EQ(One("SendUDPData", {2, "hello"}), value(5));
    ASSERT_EQ(Call("CreateUDPObject", {3, 0, "*", 2, 0}), 0);
    EXPECT_EQ(One("SendUDPData", {3, "from three", "127.0.0.1", port}), value(10));
    int clientport = static_cast<int>(One("GetLocalPort", {2, NETWORKUDP}).number);
    EXPECT_EQ(Results("ReceiveUDPData", {1}), (std::vector<value>{"hello", "127.0.0.1", clientport}));
    auto second = Results("ReceiveUDPData", {1, 4});
    EXPECT_EQ(second[0], value("from"));  // the rest of the datagram is cut off
    EXPECT_EQ(second[1], value("127.0.0.1"));
    // A host name is no numeric address.
    EXPECT_EQ(Call("SendUDPData", {3, "x", "localhost", port}), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), gai_strerror(EAI_NONAME));
    EXPECT_EQ(Call("SendUDPData", {3, "", "127.0.0.1", port}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SendUDPData", {3, "x", "127.0.0.1", 0}), ERR_WRONGUSAGE);
}

// Names against the system's own tools.
TEST_F(NetworkTest, NamesAgreeWithTheSystemTools) {
    int status = 0;
    EXPECT_EQ(One("ToIP", {"localhost"}), value("127.0.0.1"));
    std::string hosts = oracle::RunCommand("getent hosts 127.0.0.1", &status);
    std::string name = hosts.substr(hosts.find_first_not_of(" \t", hosts.find_first_of(" \t")));
    name = name.substr(0, name.find_first_of(" \t\n"));
    EXPECT_EQ(One("ToHostName", {"127.0.0.1"}), value(name));
    std::string hostname = oracle::RunCommand("hostname", &status);
    hostname.erase(hostname.find_last_not_of("\n") + 1);
    EXPECT_EQ(One("GetHostName", {}), value(hostname));

    std::string expected = oracle::RunCommand(
        "/usr/bin/python3 -c \"import socket\n"
        "for f, t, p, c, a in socket.getaddrinfo('localhost', None, 0, socket.SOCK_STREAM):\n"
        "    print(2 if f == socket.AF_INET6 else 1, a[0])\"",
        &status);
    ASSERT_EQ(CallKeep("ResolveHostName", {"localhost"}), 0);
    std::string got;
    for (int i = 0;; i++) {
        GetTableIndexRaw(vm, 1, i);
        if (GetValueType(vm, -1) != VT_TABLE) break;
        int entry = GetStackTop(vm);
        got += std::to_string(static_cast<int>(FieldNumber(entry, "protocol"))) + " " +
               FieldString(entry, "address") + "\n";
        SetStackTop(vm, -2);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Call("ResolveHostName", {"no-such-host.invalid"}), ERR_SOCKET);
}

TEST_F(NetworkTest, IsOnlineAsksTheConfiguredServer) {
    Listener listener;
    SetOnlineCheckAddress("127.0.0.1", listener.port());
    ASSERT_EQ(CallKeep("IsOnline", {}), 0);
    EXPECT_EQ(GetNumberValue(vm, 1), 1);
    EXPECT_EQ(ConnectionList, nullptr);
    listener.Close();
    ASSERT_EQ(CallKeep("IsOnline", {}), 0);
    EXPECT_EQ(GetNumberValue(vm, 1), 0);
    SetOnlineCheckAddress("example.com", 80);
}

// In a network namespace of its own the machine has no interface with a hardware address.
TEST_F(NetworkTest, MACAddressIsUnknownWithoutInterfaces) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // /sys stays as it is, showing the interfaces of the namespace that mounted it: they are not this
        // process's.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        std::vector<value> results;
        if (Call("GetMACAddress", {}, &results) || results.size() != 1) _exit(1);
        ssize_t n = write(out[1], results[0].text.data(), results[0].text.size());
        _exit(n < 0);
    }
    close(out[1]);
    std::string text;
    char buffer[128];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "Unknown");
}

// ---- A network adapter that serves connections from memory ----

struct memoryconnection {
    std::string incoming;  // what the adapter hands out
    size_t at = 0;
    std::string sent;
};
memoryconnection *LastMemoryConnection;

void *MemoryOpen(const char *host, int32_t, const plugintagitem *) {
    if (std::strcmp(host, "refuse") == 0) return nullptr;
    LastMemoryConnection = new memoryconnection{"served from memory", 0, ""};
    return LastMemoryConnection;
}
void MemoryClose(void *handle) {
    delete static_cast<memoryconnection *>(handle);
}
int32_t MemoryInfo(void *, const plugintagitem *tags) {
    if (tags[0].tag == 2 || tags[0].tag == 4) *reinterpret_cast<int32_t *>(tags[0].value) = 4242;
    if (tags[0].tag == 1 || tags[0].tag == 3) std::strcpy(reinterpret_cast<char *>(tags[0].value), "memory");
    return 0;
}
int32_t MemoryReceive(void *handle, void *data, int32_t size, int32_t *count, const plugintagitem *) {
    auto *m = static_cast<memoryconnection *>(handle);
    *count = 0;
    if (m->at >= m->incoming.size()) return ERR_RECVCLOSED;
    size_t n = std::min<size_t>({static_cast<size_t>(size), m->incoming.size() - m->at, 5});
    std::memcpy(data, m->incoming.data() + m->at, n);
    m->at += n;
    *count = static_cast<int32_t>(n);
    return 0;
}
int32_t MemorySend(void *handle, const void *data, int32_t size, int32_t *count, const plugintagitem *) {
    static_cast<memoryconnection *>(handle)->sent.append(static_cast<const char *>(data), size);
    *count = size;
    return 0;
}

TEST_F(NetworkTest, AdapterConnections) {
    static plugininfo adapter{};  // outlives the test body: the connections close in TearDown
    adapter.name = "Memory adapter";
    adapter.modulename = "memnet";
    adapter.OpenConnection = reinterpret_cast<void *>(MemoryOpen);
    adapter.CloseConnection = reinterpret_cast<void *>(MemoryClose);
    adapter.GetConnectionInfo = reinterpret_cast<void *>(MemoryInfo);
    adapter.ReceiveData = reinterpret_cast<void *>(MemoryReceive);
    adapter.SendData = reinterpret_cast<void *>(MemorySend);
    SetPluginChain(PLUGINCAPS_NETWORKADAPTER, {&adapter});

    ASSERT_EQ(Call("OpenConnection", {1, "anywhere", 99, value::Table({{"adapter", "memnet"}})}), 0);
    EXPECT_EQ(One("GetConnectionProtocol", {1}), value(0));
    EXPECT_EQ(One("GetConnectionIP", {1}), value("memory"));
    EXPECT_EQ(One("GetLocalPort", {1}), value(4242));
    char name[256];
    qvidinfo one{1, nullptr};
    ASSERT_EQ(GetConnectionAdapterName(&one, name, sizeof name), 0);
    EXPECT_STREQ(name, "Memory adapter");
    EXPECT_EQ(One("SendData", {1, "to memory"}), value(9));
    EXPECT_EQ(LastMemoryConnection->sent, "to memory");
    EXPECT_EQ(Results("ReceiveData", {1, RECEIVELINE_})[0], value("served from memory"));
    // Refused by the only adapter the list admits: no built-in socket is tried.
    EXPECT_EQ(Call("OpenConnection", {2, "refuse", 99, value::Table({{"adapter", "memnet"}})}), ERR_SOCKET);
    EXPECT_STREQ(GetErrorString(), "connection refused");
}

}  // namespace
}  // namespace qv

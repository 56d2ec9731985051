// The serial library's registration, its shutdown, GetAttribute's answer for its connections, and its
// command and constant tables.
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "kernel/vm/do.h"
#include "net/serial/serialcmds.h"

namespace qv {
namespace {

// Makes the serial commands known to the script engine. InitSerialLibrary registers this table and
// the constants, hands the kernel the head of the connection list, and sets SerialAttribute as the
// answer for connections. The commands themselves and the list live with the connection code, and
// so does the shutdown, FreeAllSerialPorts, which removes the answer set here.
constexpr commandinfo SERIAL_COMMANDS[] = {
    {"OpenSerialPort", OpenSerialPort},
    {"CloseSerialPort", CloseSerialPort},
    {"ReadSerialData", ReadSerialData},
    {"WriteSerialData", WriteSerialData},
    {"FlushSerialPort", FlushSerialPort},
    {"SetBaudRate", SetBaudRate},
    {"SetStopBits", SetStopBits},
    {"SetDataBits", SetDataBits},
    {"SetParity", SetParity},
    {"SetFlowControl", SetFlowControl},
    {"SetDTR", SetDTR},
    {"SetRTS", SetRTS},
    {"GetBaudRate", GetBaudRate},
    {"GetStopBits", GetStopBits},
    {"GetDataBits", GetDataBits},
    {"GetParity", GetParity},
    {"GetFlowControl", GetFlowControl},
    {"GetDTR", GetDTR},
    {"GetRTS", GetRTS},
    {"PollSerialQueue", PollSerialQueue},
    {"ClearSerialQueue", ClearSerialQueue},
    {nullptr, nullptr},
};
// The null entry at the end is counted, so 21 commands make 22. The number must follow any change
// to the table.
static_assert(sizeof SERIAL_COMMANDS / sizeof SERIAL_COMMANDS[0] == 22, "the library has 21 commands");

// The values are the port layer's setting indexes.
constexpr constantinfo SERIAL_CONSTANTS[] = {
    {"BAUD_300", nullptr, 0},    {"BAUD_2400", nullptr, 1},     {"BAUD_4800", nullptr, 2},
    {"BAUD_9600", nullptr, 3},   {"BAUD_19200", nullptr, 4},    {"BAUD_38400", nullptr, 5},
    {"BAUD_57600", nullptr, 6},  {"BAUD_115200", nullptr, 7},   {"BAUD_460800", nullptr, 8},
    {"DATA_5", nullptr, 0},      {"DATA_6", nullptr, 1},        {"DATA_7", nullptr, 2},
    {"DATA_8", nullptr, 3},      {"PARITY_NONE", nullptr, 0},   {"PARITY_ODD", nullptr, 1},
    {"PARITY_EVEN", nullptr, 2}, {"STOP_1", nullptr, 0},        {"STOP_2", nullptr, 1},
    {"FLOW_OFF", nullptr, 0},    {"FLOW_HARDWARE", nullptr, 1}, {"FLOW_XON_XOFF", nullptr, 2},
    {"DTR_OFF", nullptr, 0},     {"DTR_ON", nullptr, 1},        {"RTS_OFF", nullptr, 0},
    {"RTS_ON", nullptr, 1},      {nullptr, nullptr, 0},
};
// Again one more than the constants, for the terminator. The check catches a changed count but not
// a changed value, and the defaults in OpenSerialPort's option table rest on these indexes.
static_assert(sizeof SERIAL_CONSTANTS / sizeof SERIAL_CONSTANTS[0] == 26, "the library has 25 constants");

// GetAttribute knows connections only by their count (answered before this is called): any other
// attribute of a connection that exists is unknown.
int SerialAttribute(vmstateinfo *vm, int32_t) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    serialconnectioninfo *connection = nullptr;
    // Looked up only to choose the error: a missing connection gives the lookup's own code, an
    // existing one falls through to ERR_UNKNOWNATTR.
    if (int error = FindSerialConnection(&id, &connection)) return error;
    return ERR_UNKNOWNATTR;
}

}  // namespace

int InitSerialLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, SERIAL_COMMANDS, 0);
    if (RegisterCommandTable(SERIAL_COMMANDS, "serial")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<SERIAL_CONSTANTS>);
    // The address of the head pointer is registered, not its present value, which is NULL until
    // the first connection opens.
    if (RegisterObjectList(reinterpret_cast<void **>(&SerialPortList))) return ERR_MEM;
    // Taken out before it is added, so that the type starts without an earlier answer.
    RemoveAttributeAnswer(OBJECT_SERIAL);
    // The result of this last step is passed on as it is, while the failures above are turned into
    // ERR_MEM.
    return AddAttributeAnswer(OBJECT_SERIAL, SerialAttribute, 1);
}

}  // namespace qv

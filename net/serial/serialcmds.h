// The serial library's commands and its connection list, shared by the files of the library.
#pragma once
#include "kernel/vm/vm.h"
#include "net/serial/seriallib.h"

namespace qv {

extern serialconnectioninfo *SerialPortList;

// Connections
int OpenSerialPort(vmstateinfo *vm);
int CloseSerialPort(vmstateinfo *vm);
int ReadSerialData(vmstateinfo *vm);
int WriteSerialData(vmstateinfo *vm);
int FlushSerialPort(vmstateinfo *vm);
int PollSerialQueue(vmstateinfo *vm);
int ClearSerialQueue(vmstateinfo *vm);
// Line settings
int SetBaudRate(vmstateinfo *vm);
int SetStopBits(vmstateinfo *vm);
int SetDataBits(vmstateinfo *vm);
int SetParity(vmstateinfo *vm);
int SetFlowControl(vmstateinfo *vm);
int SetDTR(vmstateinfo *vm);
int SetRTS(vmstateinfo *vm);
int GetBaudRate(vmstateinfo *vm);
int GetStopBits(vmstateinfo *vm);
int GetDataBits(vmstateinfo *vm);
int GetParity(vmstateinfo *vm);
int GetFlowControl(vmstateinfo *vm);
int GetDTR(vmstateinfo *vm);
int GetRTS(vmstateinfo *vm);

}  // namespace qv

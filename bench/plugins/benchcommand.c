/* The plug-in side of the benchmark: a command in C that reaches the VM through the host table only. */
#include "sdk/qvplugin.h"

const vmbaseinfo *BenchVmTable;

int BenchPluginAddOne(vmstateinfo *vm) {
    BenchVmTable->PushNumber(vm, BenchVmTable->CheckNumberArg(vm, 1) + 1);
    return 1;
}

// What the error texts read about the running program, once the virtual machine and the applet exist.
#include "kernel/applet.h"
#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/vm/do.h"
#include "player/startupsteps.h"

namespace qv {

namespace {

// Walks the linked list from its head, so index 0 is the first entry and index 2 follows next
// twice. Past the end, or for a negative index, it returns 0 and leaves out untouched.
int GetAppletInclude(const void *table, int index, errorincludeinfo *out) {
    const auto *entry = static_cast<const includeinfo *>(table);
    for (; entry && index > 0; index--)
        entry = entry->next;
    if (!entry || index < 0) return 0;
    out->firstline = entry->firstline;
    out->lastline = entry->lastline;
    out->lineoffset = entry->lineoffset;
    out->name = entry->name;
    out->path = entry->path;
    return 1;
}

}  // namespace

void ReadRunErrorContext(vmstateinfo *vm, errorcontextinfo *out) {
    *out = DefaultErrorContext;
    out->lineinfo = LineInformation;
    out->errorline = CurrentErrorLine;
    out->function = ErrorFunctionName[0] ? ErrorFunctionName : "----";
    out->source = ErrorSourceName[0] ? ErrorSourceName : "?";
    out->getinclude = GetAppletInclude;
    appletinfo *applet = vm ? GetApplet(vm) : nullptr;
    // CurrentApplet is set before the start-up steps run, so an error raised before PublishRecords
    // has registered the record can still reach its includes.
    if (!applet) applet = CurrentApplet;
    out->includetable = applet ? applet->includes : nullptr;
    // The script and beginline live in the VM's registry; without a VM they keep the defaults
    // copied at the top.
    if (!vm) return;
    const char *script = GetRegistryString(vm, "script");
    out->script = script ? script : ":none:";
    out->beginline = static_cast<int>(GetRegistryNumber(vm, "beginline"));
}

}  // namespace qv

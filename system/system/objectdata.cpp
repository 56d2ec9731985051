// Object queries and the named values (object data) that scripts attach to any registered object.
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/system/commands.h"

namespace qv {

namespace {

// The type number that FindDataList tests before it looks in the object lists. Layers take a path
// of their own because they are found through the current output.
constexpr int32_t LAYER_OBJECT = 22;

// The object-data list of the object named by the type and id arguments at n and n + 1; a layer is named
// by its position or name in the current output.
int FindDataList(vmstateinfo *vm, int n, objectdatainfo ***list) {
    // The result is the address of the list's head pointer, not the head itself. Callers can
    // therefore add a first item, unlink it or empty the list, and the object sees the change.
    int32_t type = CheckIntegerArg(vm, n);
    if (type == LAYER_OBJECT) return FindLayerDataList(vm, n + 1, list);
    qvidinfo id = GetObjectIDArg(vm, n + 1);
    // The cast relies on the object starting with an objectheaderinfo, which holds the data list.
    auto *object = static_cast<objectheaderinfo *>(FindObject(type, &id));
    if (!object) return ERR_FINDARRAY;
    *list = &object->data;
    return 0;
}

// The key argument at n; ERR_WRONGUSAGE when empty.
int CheckKeyArg(vmstateinfo *vm, int n, const char **key) {
    // The length decides, not the text: only a string of zero bytes is refused.
    size_t length;
    *key = CheckStringArg(vm, n, &length);
    return length == 0 ? ERR_WRONGUSAGE : 0;
}

// Puts the key into the error message and returns the code, so callers can write it as one return.
int MissingKey(const char *key) {
    SetErrorString(key);
    return ERR_FINDOBJECTDATA;
}

}  // namespace

int SysGetObjectType(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, FindObjectTypeByHandle(CheckUserDataArg(vm, 1)));
    return 1;
}

int SysGetObjects(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t type = CheckIntegerArg(vm, 1);
    PushNewTable(vm);
    // The argument is evaluated before PushNumber pushes, so the new table is still on top while
    // PushObjectsOfType runs. Its number then lands above the table, as the second result.
    PushNumber(vm, PushObjectsOfType(vm, type));
    return 2;
}

int SysHaveObject(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t type = CheckIntegerArg(vm, 1);
    qvidinfo id = GetObjectIDArg(vm, 2);
    // Asks FindObject directly, without the layer branch of FindDataList. An unknown id answers 0
    // here and is not an error.
    PushNumber(vm, FindObject(type, &id) != nullptr);
    return 1;
}

int SysSetObjectData(vmstateinfo *vm) {
    CheckArgs(vm, 4, 4, 0, 0);
    const char *key;
    objectdatainfo **list;
    // The key is checked before the object, so a call with both wrong reports ERR_WRONGUSAGE.
    int code = CheckKeyArg(vm, 3, &key);
    if (code == 0) code = FindDataList(vm, 1, &list);
    if (code == 0) code = SetObjectDataItem(vm, key, 4, list);
    return code;
}

int SysGetObjectData(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    const char *key;
    objectdatainfo **list;
    int code = CheckKeyArg(vm, 3, &key);
    if (code == 0) code = FindDataList(vm, 1, &list);
    if (code != 0) return code;
    objectdatainfo *item = FindObjectDataItem(*list, key);
    if (!item) return MissingKey(key);
    // An item holds only a reference. The value itself lives in the VM's registry and is pushed
    // from there.
    GetTableIndexRaw(vm, VM_REGISTRY_INDEX, item->ref);
    return 1;
}

int SysHaveObjectData(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    objectdatainfo **list;
    const char *key;
    // A missing object is an error here; only a missing key answers 0.
    int code = FindDataList(vm, 1, &list);
    if (code == 0) code = CheckKeyArg(vm, 3, &key);
    if (code != 0) return code;
    PushNumber(vm, FindObjectDataItem(*list, key) != nullptr);
    return 1;
}

int SysClearObjectData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    objectdatainfo **list;
    int code = FindDataList(vm, 1, &list);
    if (code != 0) return code;
    // VT_NONE means that the third argument was left out, which clears the whole list. A nil that
    // is passed explicitly goes on to the key check instead.
    if (GetValueType(vm, 3) == VT_NONE) {
        FreeObjectDataList(vm, *list);
        *list = nullptr;
        return 0;
    }
    const char *key;
    if ((code = CheckKeyArg(vm, 3, &key)) != 0) return code;
    // The head's address is passed, so the first item can be removed too.
    return RemoveObjectDataItem(vm, list, key) ? 0 : MissingKey(key);
}

int SysCopyObjectData(vmstateinfo *vm) {
    CheckArgs(vm, 4, 5, 0, 0);
    objectdatainfo **source, **target;
    // Both lists are looked up before anything is copied, so a wrong target leaves no partial
    // copy.
    int code = FindDataList(vm, 1, &source);
    if (code == 0) code = FindDataList(vm, 3, &target);
    if (code != 0) return code;
    int overwrite = GetOptionalIntegerArg(vm, 5, 1);
    for (objectdatainfo *item = *source; item; item = item->next) {
        // With overwrite 0 a key that the target already has keeps its old value. Leaving the
        // argument out gives 1, which replaces it.
        if (!overwrite && FindObjectDataItem(*target, item->key)) continue;
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, item->ref);
        code = SetObjectDataItem(vm, item->key, GetStackTop(vm), target);
        // Drops the pushed value before the code is looked at, so the stack stays level on failure
        // too. Items copied before a failure stay in the target.
        SetStackTop(vm, -2);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace qv

// Object types and object lists: every script object (display, brush, file, layer, ...) is a record that
// begins with an objectheaderinfo and lives in a list owned by its library. The registry here knows those
// lists, so that generic commands find any object by type and id without knowing its library; it hands out
// the type numbers of object types that plug-ins add, keeps named script values on any object, and keeps
// the command tables of every library by name. Script thread only.
//
// Kept light: the timer service below the kernel includes it for qvidinfo.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct commandinfo;

// An object id: a script's number with no handle, or an automatic id {0, address of the object record}
// that scripts hold as a light userdata. A handle from a script is only ever compared with the handles of
// listed objects, never followed.
struct qvidinfo {
    int32_t number;
    void *handle;
};

// One named script value of an object; the key text is stored right after the node.
struct objectdatainfo {
    objectdatainfo *next;
    char *key;
    int32_t ref;  // registry reference of the value
};

// The head of every object record. The owner's next-object pointer follows it directly (see
// objectrecordinfo), so that every registered list can be walked without knowing its library.
struct objectheaderinfo {
    int32_t type;  // an object type number
    qvidinfo id;
    objectdatainfo *data;  // NULL when the object has no values
};

// The generic view of an object record: only these two fields are ever read through it.
struct objectrecordinfo {
    objectheaderinfo header;
    void *next;
};

// The first type number handed to plug-in types; the built-in types are all below it.
constexpr int32_t FIRST_PLUGIN_OBJECT_TYPE = 61;

// The attribute callback of a plug-in type: an error code, or a result count.
using objectattrfunc = int (*)(vmstateinfo *vm, int attribute, void *out);

// One registration, in registration order.
struct objecttypeinfo {
    objecttypeinfo *next;
    char *name;       // NULL for a plain list registration
    int32_t type;     // 0 for a plain list registration
    int32_t foreign;  // the callback uses the foreign calling convention
    objectattrfunc attr;
    void **list;  // the address of the library's first-object pointer
};

// One registered command table.
struct commandtableinfo {
    commandtableinfo *next;
    const commandinfo *table;  // rows ended by a row with a NULL name
    char name[64];             // the library's name
    const void *owner;         // what the rows live in (a plug-in), or NULL for the player's own
};

// ---- Object-type registry ----
// Appends a plain registration of a list; 0 or ERR_MEM. A NULL list is kept but never walked.
int RegisterObjectList(void **list);
// Appends a registration of list; with a NULL name it is a plain list registration. Otherwise the name is
// copied, the next type number (61, 62, ...) taken and written to *type; 0, or ERR_MEM (when only the name
// could not be copied the list stays registered, without a type). Plug-in API.
int RegisterObjectType(void **list, const char *name, objectattrfunc attr, int *type, int foreign);
// Number of types registered with a name.
int CountObjectTypes();
// The name of a named type; NULL when none has that number.
const char *GetObjectTypeName(int type);
// Calls the attribute callback of a named type and returns its result; ERR_WRONGUSAGE when the type is
// unknown or has no callback.
int GetObjectTypeAttr(vmstateinfo *vm, int type, int attribute, void *out);
// Walks every registered list (a list registered more than once is walked once), in registration order and
// each list in its own order.
int CountObjectsOfType(int type);
// For the table on top of the stack sets keys 0, 1, 2, ... to the ids of the objects of type (the handle as
// a light userdata when there is one, else the number); returns the count.
int PushObjectsOfType(vmstateinfo *vm, int type);
// The type of the first object whose id handle is handle; -1 for NULL or none.
int FindObjectTypeByHandle(const void *handle);
// The first object record of type whose id number and handle both equal id's; NULL when none.
void *FindObject(int type, const qvidinfo *id);
// Frees every registration and its name and every index; the type numbers start from 61 again.
void FreeObjectTypes();

// ---- Index of a list by type, id and handle ----
// A store with many objects keeps an index beside its list, so that lookups by id need no walk. Once a
// store indexed an object of a list, FindObject and FindObjectTypeByHandle answer for that list from the
// index alone: the store must then index every object it links (at the list's tail, or under an id no
// other object of the list has, so that each id's objects stay in list order) and unindex every object
// before it unlinks it or changes its id or type. 0 or ERR_MEM (the object is not indexed then).
int IndexObject(void **list, void *object);
// Nothing happens for an object that is not indexed.
void UnindexObject(void **list, void *object);
// Whether the list has an index (an object was indexed since it was last dropped).
bool IsObjectListIndexed(void **list);
// Whether the object is in the list's index.
bool IsObjectIndexed(void **list, void *object);
// The list's objects of type with id's number and handle, in list order: *count of them (0: NULL).
// Valid until the list's index changes.
void *const *FindIndexedObjects(void **list, int type, const qvidinfo *id, size_t *count);
// Forgets the list's index: its lookups walk the list again.
void DropObjectIndex(void **list);
// A store opts its list into the index at its start: from then on it links and unlinks its objects and
// changes their ids only through the calls below, which keep the index in step. 0 or ERR_MEM.
int IndexObjectList(void **list);
// Links the object at the list's tail (its next pointer is cleared) and indexes it. The tail is
// remembered, so that linking does not walk the list. When the index cannot grow it is given up and the
// list walked until it is empty again: the object is linked in any case.
void LinkIndexedObject(void **list, void *object);
// Unindexes the object and unlinks it; false, and nothing happens, for an object not in the list. The
// index keeps the record before each object it linked, so that unlinking one walks no list.
bool UnlinkIndexedObject(void **list, void *object);
// Gives a listed object a new id.
void ChangeIndexedId(void **list, void *object, const qvidinfo &id);
// Empties the index of a list the store emptied, without walking it; the list stays opted in.
void ClearObjectIndex(void **list);
// The first object of the list of type with id's number and handle, from the index or by a walk; NULL
// when none.
void *FindObjectInList(void **list, int type, const qvidinfo *id);
// All of them in list order: *count of them (0: NULL). Valid until the list or its index changes.
void *const *FindObjectsInList(void **list, int type, const qvidinfo *id, size_t *count);
// Whether the list's index holds exactly the listed objects, each under its id, each id's objects in list
// order; a list without an index holds true. A check for tests: it walks the whole list.
bool IsObjectIndexInStep(void **list);
// Typed forms of the above.
template <typename T>
void **ObjectListKey(T **list) {
    return reinterpret_cast<void **>(list);
}
template <typename T>
T *FindObjectInList(T **list, int type, const qvidinfo *id) {
    return static_cast<T *>(FindObjectInList(ObjectListKey(list), type, id));
}
// For a store whose list may hold records linked by hand: opts the list in and links the object as
// LinkIndexedObject does. A list opted in while it holds records is walked until it is empty; when even
// opting in fails the object is linked all the same.
void AppendIndexedObject(void **list, void *object);
template <typename T>
void AppendIndexedObject(T **list, T *object) {
    AppendIndexedObject(ObjectListKey(list), object);
}
// For tests of failure paths: the index's allocation n from now (0 the next one) fails, once; a negative
// n disarms. Returns how many allocations were left before the armed one (negative when none was armed).
long FailObjectIndexAllocationAfter(long n);
// For tests: how many records linking and unlinking have stepped over, walking lists, since the start.
unsigned long ObjectListWalkSteps();

// ---- Named values of an object; keys compared with CompareNoCase ----
// Stores the value at stack index under key in the list at *list: replaces the value of an existing key
// (the key keeps its first spelling) or appends a node. 0 or ERR_MEM.
int SetObjectDataItem(vmstateinfo *vm, const char *key, int index, objectdatainfo **list);
objectdatainfo *FindObjectDataItem(objectdatainfo *list, const char *key);
// Unlinks and frees the node of key; 1 when there was one, else 0.
int RemoveObjectDataItem(vmstateinfo *vm, objectdatainfo **list, const char *key);
// A new list with the same keys and values in the same order; 0, or ERR_MEM with *out NULL.
int CopyObjectDataList(vmstateinfo *vm, objectdatainfo *list, objectdatainfo **out);
// Releases every value and frees every node. A NULL vm (the machine is gone) frees the nodes only.
void FreeObjectDataList(vmstateinfo *vm, objectdatainfo *list);

// ---- Command tables by library ----
// Appends a table under a library name (cut to 63 bytes; NULL = ""); 0 or ERR_MEM. owner: what the rows
// live in, when that can go before the tables do.
int RegisterCommandTable(const commandinfo *table, const char *library, const void *owner = nullptr);
// Drops the tables of an owner, before their rows go with it.
void ForgetCommandTables(const void *owner);
// The first registered table.
const commandtableinfo *GetCommandTables();
// The name of a registered command as its table spells it, matched case-insensitively; NULL when no
// table has it.
const char *FindCommandName(const char *name);
void FreeCommandTables();

// ---- Small kernel accessors ----
// Copies at most size - 1 bytes and a NUL; 1 when the whole source fitted, 0 when it was cut or size is 0
// (nothing is written then). A NULL source copies as empty.
int CopyString(char *destination, size_t size, const char *source);

}  // namespace qv

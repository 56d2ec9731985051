// Argument readers of script commands, and the readers and writers of options and result tables.
//
// An argument reader that fails raises its error itself, with the argument's position n in the message's
// "%d"; a field reader names the field (the key) in the message's "%s". Raising returns only when a
// plug-in's command hook consumes the error; the reader then returns its failure value (0, "", an empty id,
// or "not found").
//
// Options tables: a field is looked up with metamethods, and nil means "not given": the reader returns 0
// and leaves its outputs alone. Otherwise it converts the value, stores it, sets *found (when found is not
// NULL) and returns 1. t is the stack index of the table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct objectdatainfo;

// ---- Plain arguments ----
// A number, a numeric string, or nil (0); else ERR_NUMEXPECTED.
double CheckNumberArg(vmstateinfo *vm, int n);
// CheckNumberArg through the 32-bit view: 4294967295 keeps all its bits, -1.9 gives -1.
int32_t CheckIntegerArg(vmstateinfo *vm, int n);
// No argument at n (above the top) gives def; anything else is read as by CheckNumberArg (nil is 0).
double GetOptionalNumberArg(vmstateinfo *vm, int n, double def);
int32_t GetOptionalIntegerArg(vmstateinfo *vm, int n, int32_t def);
// A string; a number or nil is converted in place ("%.14g", nil to ""). *length (may be NULL) gets the
// byte length. Else ERR_STREXPECTED.
const char *CheckStringArg(vmstateinfo *vm, int n, size_t *length);
// No argument at n gives def (*length its strlen, 0 for NULL); else as CheckStringArg.
const char *GetOptionalStringArg(vmstateinfo *vm, int n, const char *def, size_t *length);
void CheckTableArg(vmstateinfo *vm, int n);     // ERR_TABEXPECTED
void CheckFunctionArg(vmstateinfo *vm, int n);  // ERR_FUNCEXPECTED
// Exactly the type tag type; a failure raises the error of the wanted type: VT_NUMBER ERR_NUMEXPECTED,
// VT_STRING ERR_STREXPECTED, VT_TABLE ERR_TABEXPECTED, VT_FUNCTION ERR_FUNCEXPECTED, others ERR_UDEXPECTED.
void CheckArgType(vmstateinfo *vm, int n, int type);
// The block of a full userdata or the pointer of a light one; else ERR_UDEXPECTED.
void *CheckUserDataArg(vmstateinfo *vm, int n);

// ---- Values of table fields just read onto the stack (index), named field in the messages ----
double CheckNumberField(vmstateinfo *vm, int index, const char *field);    // ERR_NUMTABLEARG
int32_t CheckIntegerField(vmstateinfo *vm, int index, const char *field);  // 32-bit view
const char *CheckStringField(vmstateinfo *vm, int index, size_t *length,
                             const char *field);  // ERR_STRTABLEARG

// ---- Values returned by script callbacks: never raise ----
// *code = 0, or ERR_NUMCALLBACK with 0 returned.
double GetCallbackNumber(vmstateinfo *vm, int index, int *code);
// *code = 0, or ERR_STRCALLBACK with NULL returned. length may be NULL.
const char *GetCallbackString(vmstateinfo *vm, int index, size_t *length, int *code);

// ---- The player's conventions ----
// A file name: CheckStringArg, then the name of a file linked into the applet becomes its ":::chunk" name
// (fonts with fontmode set). *isfont (may be NULL) tells whether a font matched.
const char *GetFileNameArg(vmstateinfo *vm, int n, int fontmode, int *isfont);
// An object id: a light userdata is an automatic id {0, pointer}, anything else is read as a number
// truncated to 32 bits {number, NULL}. The pointer is never followed here.
qvidinfo GetObjectIDArg(vmstateinfo *vm, int n);
// CheckNumberArg truncated to 32 bits, with *isnil set when the argument is nil (nil selects a default or
// an automatic id). A missing argument is not nil: ERR_NUMEXPECTED.
int32_t GetOptIntArg(vmstateinfo *vm, int n, int *isnil);
// CheckStringArg; with utf8 the text must be valid UTF-8 (else ERR_INVALIDUTF8ARG) and *length is its
// character count, else its byte length. *bytes (may be NULL) gets the byte length.
const char *GetStringArgChars(vmstateinfo *vm, int n, int *length, int utf8, size_t *bytes);
// Pushes length bytes of the NUL-terminated text from start; with utf8, start and length count characters
// and are clamped to the text. length -1 takes the rest of the text. Byte counts must lie within the text.
void PushSubString(vmstateinfo *vm, const char *text, int start, int length, int utf8);
// Reads a constant's name after a "#" at the start of text: 0 with *consumed = its length with the "#",
// and *string / *number as FindConstant sets them; ERR_WRONGUSAGE without the "#", ERR_SYNTAXERROR when
// the name does not start with a letter or "_", ERR_FINDCST when no constant has it. Names run over
// letters, digits, "_", "!" and "$", 64 characters at most. Not raised. Outputs may be NULL.
int FindConstantByName(vmstateinfo *vm, const char *text, int *consumed, const char **string, double *number);

// Reads the decimal number at the start of length bytes of text (blanks and a sign first): 1 with *value,
// and *percent set when a "%" follows it; 0 when no number starts there or it is out of range.
int ParsePercentText(const char *text, size_t length, double *value, int *percent);

// ---- Result tables: the table is on top; fields are stored with metamethods ----
void SetTableFieldInt(vmstateinfo *vm, const char *key, int32_t value);
void SetTableFieldUInt(vmstateinfo *vm, const char *key, uint32_t value);
void SetTableFieldNumber(vmstateinfo *vm, const char *key, double value);
void SetTableFieldString(vmstateinfo *vm, const char *key, const char *text);
// A handle as a light userdata, else the number.
void SetTableFieldID(vmstateinfo *vm, const char *key, const qvidinfo *id);
// Pushes an id as SetTableFieldID stores it; returns 1, the result count.
int PushObjectID(vmstateinfo *vm, const qvidinfo *id);

// ---- Options tables ----
// Pushes t[key] (with metamethods): 1, or 0 with nothing left pushed when the field is nil.
int PushTableField(vmstateinfo *vm, int t, const char *key);
// A number truncated to 32 bits; ERR_NUMTABLEARG.
int GetTableFieldInt(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found);
// A colour: the 32-bit view, so that 0xRRGGBB and 0xAARRGGBB keep their bits.
int GetTableFieldColor(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found);
int GetTableFieldNumber(vmstateinfo *vm, int t, const char *key, double *value, int *found);
// Any value, kept in the registry: *ref is its reference (CreateReference).
int GetTableFieldRef(vmstateinfo *vm, int t, const char *key, int *ref, int *found);
// A number (truncated) or a text "N" or "N%": a percentage is stored negated, -N. ERR_PERCENTFORMATSTR for a
// text without a leading number, a negative percentage or one above 100 unless overhundred; other types
// ERR_NUMTABLEARG.
int GetTableFieldIntOrPercent(vmstateinfo *vm, int t, const char *key, int overhundred, int32_t *value,
                              int *found);
// A number or a text "N" or "N%": a percentage becomes N * reference / 100, or with reference 0 the
// fraction N / 100 with *isfraction set (*isfraction, when given, is cleared first). Errors as
// GetTableFieldIntOrPercent.
int GetTableFieldNumberOrPercent(vmstateinfo *vm, int t, const char *key, double reference, int overhundred,
                                 double *value, int *isfraction, int *found);
// A string copied into buffer: at most size - 1 bytes and a NUL; size 0 writes nothing. ERR_STRTABLEARG.
int GetTableFieldString(vmstateinfo *vm, int t, const char *key, char *buffer, size_t size, int *found);
// A string copied into a new block (AllocateMemory; the caller frees it), first resolved as a linked file
// when flags has bit 0 or 1 (bit 1 for fonts). *length (may be NULL) gets the byte length, *isfont (may be
// NULL) whether a font matched. When the copy cannot be allocated it returns 0 and sets nothing.
int GetTableFieldStringCopy(vmstateinfo *vm, int t, const char *key, int flags, int *isfont, char **copy,
                            size_t *length, int *found);
// An object id as GetObjectIDArg reads it; ERR_NUMTABLEARG.
int GetTableFieldID(vmstateinfo *vm, int t, const char *key, qvidinfo *id, int *found);
// A layer position: a number (truncated), or a layer's name, which gives its 1-based position in the
// current display. ERR_FINDLAYER (the name in the error string) for an unknown name; other types
// ERR_WRONGUSAGE.
int GetTableFieldLayerPos(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found);
// A 2x2 matrix: a table with numbers at 0, 1, 2 and 3, stored in that order. ERR_TABEXPECTED (argument t)
// when it is no table; a missing element ERR_MISSINGPARAMTR, one that is no number ERR_NUMTABLEARG.
int GetTableFieldMatrix(vmstateinfo *vm, int t, const char *key, double matrix[4], int *found);

// ---- Services of the layers above the kernel ----
// Resolves a file name to the ":::chunk" name of a linked file (the stream layer's ResolveLinkedFile).
using linkedfilefunc = const char *(*)(const char *name, int fontmode, int *isfont);
// NULL: names stay as they are.
void SetLinkedFileResolver(linkedfilefunc resolve);
// The 1-based position of the layer of that name (case-insensitive) in the current display, or 0.
using layerpositionfunc = int (*)(vmstateinfo *vm, const char *name);
// The layer stack installs it at start; NULL (before that) finds no layer: every name gives 0.
void SetLayerPositionLookup(layerpositionfunc lookup);
// What the installed lookup answers for the name.
int FindLayerPosition(vmstateinfo *vm, const char *name);
// The object-data list of the layer that the argument at n names (a position or a name) in the current
// output: 0, ERR_NOLAYERS (also while no layer stack is installed), ERR_FINDLAYER (the error string is the
// name) or ERR_LAYERRANGE.
using layerdatafunc = int (*)(vmstateinfo *vm, int n, objectdatainfo ***list);
void SetLayerDataLookup(layerdatafunc lookup);
int FindLayerDataList(vmstateinfo *vm, int n, objectdatainfo ***list);
// Frees the objects whose freeing waited for the layers that showed them; NULL: nothing to free.
using pendingobjectsfunc = void (*)(vmstateinfo *vm);
void SetPendingObjectsFreer(pendingobjectsfunc freer);
void FreePendingLayerObjects(vmstateinfo *vm);

}  // namespace qv

/*
 * Allocates a string block before its text exists, so that native code fills the bytes in place
 * and the push interns them. Callers hold only the text pointer; the record just before it keeps
 * the capacity in its length until then.
 */
#include "kernel/vm/stringbuffer.h"

#include "kernel/vm/api_index.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

// The room a block needs beyond the record: the capacity and the NUL that ends a string.
bool FitsBlock(size_t capacity) {
    return capacity <= SIZE_MAX - sizeof(stringinfo) - 3;
}

stringinfo *BlockOf(char *buffer) {
    return reinterpret_cast<stringinfo *>(buffer) - 1;
}

char *BufferOf(stringinfo *s) {
    return s ? reinterpret_cast<char *>(s + 1) : nullptr;
}

}  // namespace

char *NewStringBuffer(vmstateinfo *vm, size_t capacity) {
    if (!FitsBlock(capacity)) return nullptr;
    auto *s = static_cast<stringinfo *>(TryResizeMemory(vm, nullptr, 0, StringBytes(capacity)));
    if (s == nullptr) return nullptr;
    // The hash stays unset here; InternStringBlock computes it from the final bytes.
    s->type = VT_STRING;
    s->mark = 0;
    s->reserved = 0;
    s->length = capacity;
    return BufferOf(s);
}

char *ResizeStringBuffer(vmstateinfo *vm, char *buffer, size_t capacity) {
    if (buffer == nullptr) return NewStringBuffer(vm, capacity);
    if (!FitsBlock(capacity)) return nullptr;
    stringinfo *s = BlockOf(buffer);
    auto *to =
        static_cast<stringinfo *>(TryResizeMemory(vm, s, StringBytes(s->length), StringBytes(capacity)));
    // Updated only on success, since a later resize or free derives the block's old size from it.
    if (to != nullptr) to->length = capacity;
    return BufferOf(to);
}

void FreeStringBuffer(vmstateinfo *vm, char *buffer) {
    if (buffer == nullptr) return;
    stringinfo *s = BlockOf(buffer);
    ResizeMemory(vm, s, StringBytes(s->length), 0);
}

void PushStringBuffer(vmstateinfo *vm, char *buffer, size_t length) {
    stringinfo *s = BlockOf(buffer);
    if (length > s->length) length = s->length;
    // Comes before interning, because the string is in the table but not yet on the stack until
    // PushChecked.
    CheckCollector(vm);
    vmvalueinfo v;
    SetObject(&v, InternStringBlock(vm, s, length));
    PushChecked(vm, &v);
}

}  // namespace qv

/*
 * Frees declared objects with what they own; the type field decides how the payload is taken
 * apart. FreeDeclaredObjectList hands each object of a chain to FreeDeclaredObject before it frees
 * the record itself.
 */
#include "kernel/declared.h"

#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

namespace {

void FreeTagList(plugintaginfo *tag) {
    while (tag) {
        plugintaginfo *next = tag->next;
        FreeMemory(tag->name);
        FreeMemory(tag->string);
        FreeMemory(tag);
        tag = next;
    }
}

void FreeIconImages(iconimageinfo *image) {
    while (image) {
        iconimageinfo *next = image->next;
        FreeMemory(image->image.name);
        FreeMemory(image->selimage.name);
        FreeMemory(image);
        image = next;
    }
}

}  // namespace

// Leaves the record and its next link to the caller. The type must still match the payload, since
// it selects the cast.
void FreeDeclaredObject(declaredobjectinfo *object) {
    FreeMemory(object->name);
    object->name = nullptr;
    switch (object->type) {
        case DECL_PLUGIN:
            FreeTagList(static_cast<plugintaginfo *>(object->payload));
            break;
        case DECL_MENU:
        case DECL_DIRECTORY:
            FreeNodeTree(object->payload);  // texts live inside their nodes
            break;
        case DECL_ICON:
            FreeIconImages(static_cast<iconimageinfo *>(object->payload));
            break;
        // These payloads go as one block, so a payload that gains pointers of its own needs a case
        // above.
        default:
            FreeMemory(object->payload);
            break;
    }
    object->payload = nullptr;
}

void FreeDeclaredObjectList(declaredobjectinfo *first) {
    while (first) {
        declaredobjectinfo *next = first->next;
        FreeDeclaredObject(first);
        FreeMemory(first);
        first = next;
    }
}

}  // namespace qv

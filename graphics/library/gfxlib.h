// The graphics script library: colours, frame pacing, picture probing, rectangle intersection,
// GetAttribute, clip regions and asynchronous drawing.
#pragma once
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

// Registers the commands and constants under "graphics" and the object lists of clip regions and
// asynchronous drawing objects. 0 or ERR_MEM.
int InitGraphicsLibrary(vmstateinfo *vm);
// Frees the image cache and every clip region.
void FreeGraphicsLibrary(vmstateinfo *vm);
// Runtime tags 4 (mask mode) and 6 (alpha intensity): 1 when handled.
int GraphicsTagGetter(vmstateinfo *vm, int tag, int *out);
int GraphicsTagSetter(vmstateinfo *vm, int tag, int value);

// GetAttribute answers: each object type's library adds its own. The answer reads the id at argument 2
// and the optional parameter at argument 4, and returns a result count or an error code; it finds the
// object before judging the attribute (ERR_UNKNOWNATTR). countable: ATTRCOUNT is answered for the type
// before any lookup.
using attributefunc = int (*)(vmstateinfo *vm, int32_t attribute);
// 0, ERR_MEM, or ERR_WRONGUSAGE when the type already has an answer.
int AddAttributeAnswer(int32_t type, attributefunc answer, int32_t countable);
void FreeAttributeAnswers();

}  // namespace qv

// GetAttribute's answers: one query over every object type, where each type's library adds the answer for
// its own type when it starts and removes it when it is freed.
#pragma once
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

// The answer reads the id at argument 2 and the optional parameter at argument 4, and returns a result
// count or an error code; it finds the object before judging the attribute (ERR_UNKNOWNATTR).
using attributefunc = int (*)(vmstateinfo *vm, int32_t attribute);

// countable: ATTRCOUNT is answered for the type before any lookup. 0, or ERR_WRONGUSAGE when the type is
// not a built-in one or already has an answer.
int AddAttributeAnswer(int32_t type, attributefunc answer, int32_t countable);
// Forgets the type's answer; nothing for a type without one.
void RemoveAttributeAnswer(int32_t type);
// The numbers of the attribute constants (the graphics library registers them) that media objects answer.
enum : int32_t {
    ATTRNUM_TYPE = 9,
    ATTRNUM_NUMFRAMES = 11,
    ATTRNUM_DURATION = 14,
    ATTRNUM_PITCH = 15,
    ATTRNUM_POSITION = 18,
    ATTRNUM_PLAYING = 83,
    ATTRNUM_LOADER = 91,
    ATTRNUM_FORMAT = 19,
    ATTRNUM_BITRATE = 20,
    ATTRNUM_CANSEEK = 72,
    ATTRNUM_NUMSUBSONGS = 80,
    ATTRNUM_CURSUBSONG = 81,
    ATTRNUM_PAUSED = 84,
    ATTRNUM_SIZE = 57,
    ATTRNUM_FUNCTION = 58,
    ATTRNUM_USERDATA = 59,
};

// Forgets every answer.
void FreeAttributeAnswers();
// The type's answer and its countable flag, or NULL.
attributefunc FindAttributeAnswer(int32_t type, int32_t *countable);

}  // namespace qv

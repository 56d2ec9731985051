/*
 * Keeps one row per built-in object type, holding the function that answers its attribute queries
 * and its countable flag. A row counts as taken while its function pointer is non-null, so
 * RemoveAttributeAnswer must come before a second AddAttributeAnswer for the same type.
 */
#include "kernel/attributes.h"

#include "kernel/errorcodes.h"
#include "kernel/objects.h"

namespace qv {

namespace {

struct attributerowinfo {
    attributefunc answer;
    int32_t countable;
};

// Built-in types are numbered below the first run-time type.
attributerowinfo Answers[FIRST_PLUGIN_OBJECT_TYPE];

bool IsBuiltInType(int32_t type) { return type >= 0 && type < FIRST_PLUGIN_OBJECT_TYPE; }

}  // namespace

int AddAttributeAnswer(int32_t type, attributefunc answer, int32_t countable) {
    if (!IsBuiltInType(type) || Answers[type].answer) return ERR_WRONGUSAGE;
    Answers[type] = {answer, countable};
    return 0;
}

void RemoveAttributeAnswer(int32_t type) {
    if (IsBuiltInType(type)) Answers[type] = {};
}

void FreeAttributeAnswers() {
    for (attributerowinfo &row : Answers)
        row = {};
}

// On nullptr *countable is left unwritten, so the result has to be tested first.
attributefunc FindAttributeAnswer(int32_t type, int32_t *countable) {
    if (!IsBuiltInType(type) || !Answers[type].answer) return nullptr;
    *countable = Answers[type].countable;
    return Answers[type].answer;
}

}  // namespace qv

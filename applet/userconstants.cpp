// Constants from outside the script: the SETCONSTANTS option's list and the applet's script constants.
#include <cstring>
#include <vector>

#include "applet/appletread.h"
#include "kernel/errors.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"

namespace qv {

namespace {

constexpr size_t NAME_MAX_CHARS = 63;

struct constantjobinfo {
    const char *name;
    const char *string;
    double number;
    int checkfirst;  // refuse a name that is known already
    int known;
};

// Registering may raise (out of memory): runs protected.
void DefineConstant(vmstateinfo *vm, void *data) {
    auto *job = static_cast<constantjobinfo *>(data);
    if (job->checkfirst && FindConstant(vm, job->name, nullptr, nullptr)) {
        job->known = 1;
        return;
    }
    constantinfo rows[2] = {{job->name, job->string, job->number}, {nullptr, nullptr, 0}};
    RegisterConstants(vm, rows, 1);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsNameChar(char c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '!' || c == '$';
}

char *SkipBlanks(char *p) {
    while (IsBlank(*p))
        p++;
    return p;
}

// A bracketed text at p (after its "["): "]]" and "[[" stand for one bracket, a single "]" ends it. The
// text is written over the list itself: it ends before the closing bracket, so what follows stays intact.
int ReadBracketText(char *&p, char **text) {
    char *out = p;
    *text = out;
    for (;;) {
        if (*p == 0) return ERR_ARGS;
        if (p[0] == ']' && p[1] == ']') {
            *out++ = ']';
            p += 2;
        } else if (p[0] == '[' && p[1] == '[') {
            *out++ = '[';
            p += 2;
        } else if (*p == '[') {
            return ERR_ARGS;
        } else if (*p == ']') {
            p++;
            *out = 0;
            return 0;
        } else {
            *out++ = *p++;
        }
    }
}

struct useritem {
    char name[NAME_MAX_CHARS + 1];
    char *text;  // inside the list; NULL for a number
    double number;
};

// Reads the whole list into items before anything is defined, so that a malformed list defines nothing.
int ParseItems(char *list, std::vector<useritem> &items) {
    char *p = list;
    for (;;) {
        useritem item = {{}, nullptr, 1};
        p = SkipBlanks(p);
        size_t n = 0;
        if (!IsLetter(*p) && *p != '_') return ERR_ARGS;
        while (IsNameChar(*p)) {
            if (n == NAME_MAX_CHARS) return ERR_ARGS;
            item.name[n++] = *p++;
        }
        p = SkipBlanks(p);
        if (*p == '=') {
            p = SkipBlanks(p + 1);
            if (*p == '[') {
                p++;
                if (int error = ReadBracketText(p, &item.text)) return error;
            } else {
                int used;
                if (int error = ParseNumberLiteral(p, &item.number, &used)) return error;
                p += used;
            }
        }
        items.push_back(item);
        p = SkipBlanks(p);
        if (*p == 0) return 0;
        if (*p != '|') return ERR_ARGS;
        p++;
    }
}

}  // namespace

int SetUserConstants(vmstateinfo *vm, const char *text) {
    size_t length = std::strlen(text);
    if (length == 0) return ERR_ARGS;
    auto *list = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!list) return ERR_MEM;
    std::memcpy(list, text, length + 1);
    std::vector<useritem> items;
    int error = ParseItems(list, items);
    for (size_t i = 0; i < items.size() && !error; i++) {
        constantjobinfo job = {items[i].name, items[i].text, items[i].number, 1, 0};
        error = RunProtected(vm, DefineConstant, &job);
        if (!error && job.known) {
            SetErrorString(items[i].name);
            error = ERR_CSTDOUBLEDEF;
        }
    }
    FreeMemory(list);
    return error;
}

int DefineAppletConstant(vmstateinfo *vm, const char *name, const char *string, double number) {
    constantjobinfo job = {name, string, number, 0, 0};
    return RunProtected(vm, DefineConstant, &job);
}

}  // namespace qv

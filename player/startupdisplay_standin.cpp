// stand-in (kernel/standins.h): the display library's CreateDisplay, which the start-up calls for every
// declared display. Headless there is nothing to open: the command checks its arguments and records the
// call, one line "CreateDisplay(<id>, {key = value, ...})" with the keys sorted, appended to the file that
// the environment variable QV_STANDIN_RECORD names (nothing is written without it).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "platform/headless/windows.h"
#include "player/startupservices.h"

namespace qv {

namespace {

void DescribeValue(vmstateinfo *vm, int index, std::string &out, int depth);

// The table at index as "{key = value, ...}" with the keys in sorted order.
void DescribeTable(vmstateinfo *vm, int index, std::string &out, int depth) {
    index = AbsoluteIndex(vm, index);
    if (depth > 8 || !CheckStackSpace(vm, 3)) {
        out += "{...}";
        return;
    }
    std::vector<std::pair<std::string, std::string>> fields;
    PushNil(vm);
    while (GetNextTableEntry(vm, index)) {
        std::string key, value;
        if (GetValueType(vm, -2) == VT_STRING) {
            key.assign(GetStringValue(vm, -2), GetStringLength(vm, -2));
        } else {
            key = "[";
            DescribeValue(vm, -2, key, depth + 1);
            key += "]";
        }
        DescribeValue(vm, -1, value, depth + 1);
        fields.emplace_back(key, value);
        SetStackTop(vm, -2);
    }
    std::sort(fields.begin(), fields.end());
    out += "{";
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) out += ", ";
        out += fields[i].first + " = " + fields[i].second;
    }
    out += "}";
}

void DescribeValue(vmstateinfo *vm, int index, std::string &out, int depth) {
    switch (GetValueType(vm, index)) {
        case VT_NUMBER: {
            char number[32];
            std::snprintf(number, sizeof number, "%.14g", GetNumberValue(vm, index));
            out += number;
            break;
        }
        case VT_STRING:
            out += "\"";
            out.append(GetStringValue(vm, index), GetStringLength(vm, index));
            out += "\"";
            break;
        case VT_TABLE:
            DescribeTable(vm, index, out, depth);
            break;
        default:
            out += GetTypeName(vm, GetValueType(vm, index));
            break;
    }
}

int CreateDisplayStandin(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    std::string line = "CreateDisplay(";
    DescribeValue(vm, 1, line, 0);
    if (GetValueType(vm, 2) == VT_TABLE) {
        line += ", ";
        DescribeTable(vm, 2, line, 0);
    }
    line += ")\n";
    if (const char *path = std::getenv("QV_STANDIN_RECORD")) {
        if (FILE *file = std::fopen(path, "a")) {
            std::fputs(line.c_str(), file);
            std::fclose(file);
        }
    }
    return 0;
}

constexpr commandinfo DisplayCommands[] = {
    {"CreateDisplay", CreateDisplayStandin},
    {nullptr, nullptr},
};

}  // namespace

int InitDisplayLibraryStandin(vmstateinfo *vm) {
    if (int32_t error = InitDisplayRecords()) return error;
    SetPlatformOps(HeadlessPlatform.ops);
    RegisterCommands(vm, nullptr, DisplayCommands, 0);
    return 0;
}

void FreeDisplayLibraryStandin(vmstateinfo *) {
    SetPlatformOps(nullptr);
    FreeDisplayRecords();
}

}  // namespace qv

// Label events: their records and commands, the dispatcher's matching of queued events and hover
// positions against them, and WhileMouseOn.
#include "display/events/labels.h"

#include <cstdio>
#include <cstring>

#include "display/events/eventlib.h"
#include "display/events/inputcommands.h"
#include "graphics/displayrecords.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/execute.h"

namespace qv {

// Lets a script receive button, key and hover events by jumping to named labels instead of running
// callbacks. Commands build a list of records, each with a kind, an id and a rectangle or key.
// LabelQueueStage tests queued events against that list and LabelHoverStage tests the mouse
// position; a match with an existing label goes through JumpTo, which has the virtual machine
// enter it. The hover stage also remembers its record in MouseOnLabelEvent, which EvtWhileMouseOn
// then uses to wait until the mouse leaves.
oldeventinfo *OldEventList = nullptr;
int32_t LabelEventCode = 0;
int32_t LabelKeyCode = 0;
oldeventinfo *MouseOnLabelEvent = nullptr;

namespace {

constexpr int kNamedKeyRows = 50;  // TAB to NPDIV: the modifier keys have no label text

// The ALL switches of ONBUTTONCLICKALL, ONBUTTONRIGHTCLICKALL, ONBUTTONOVERALL and ONKEYDOWNALL.
int32_t AllSwitches[4] = {};

// Ties a record kind to its label texts and to its index in AllSwitches.
struct labelnameinfo {
    int32_t kind;
    const char *prefix, *all;
    int32_t allswitch;
};
constexpr labelnameinfo LabelNames[] = {
    {ONBUTTONCLICK, "ONBUTTONCLICK", "ONBUTTONCLICKALL", 0},
    {ONBUTTONRIGHTCLICK, "ONBUTTONRIGHTCLICK", "ONBUTTONRIGHTCLICKALL", 1},
    {ONBUTTONOVER, "ONBUTTONOVER", "ONBUTTONOVERALL", 2},
    {ONKEYDOWN, "ONKEYDOWN", "ONKEYDOWNALL", 3},
};

// The label instruction index for the record, or -1; sets LabelEventCode behind an ALL label.
int FindRecordLabel(vmstateinfo *vm, const oldeventinfo *r) {
    // With its ALL switch off, a click record with id 5 looks for ONBUTTONCLICK5. With the switch
    // on, it looks for ONBUTTONCLICKALL, and the script learns the id from EvtGetEventCode.
    for (const labelnameinfo &n : LabelNames) {
        if (n.kind != r->kind) continue;
        // The longest result is ONBUTTONRIGHTCLICK with -2147483648, which is 18 + 11 characters
        // and a terminator, 30 bytes in all.
        char name[32];
        if (AllSwitches[n.allswitch]) {
            LabelEventCode = r->id;
            return FindLabel(vm, n.all);
        }
        std::snprintf(name, sizeof name, "%s%d", n.prefix, r->id);
        return FindLabel(vm, name);
    }
    return -1;
}

// The virtual machine enters the label as a Gosub when the command returns -1.
int JumpTo(int label, eventmessageinfo *m) {
    // The offset is relative to the calling instruction: label 120 called from index 100 gives 20.
    LabelJumpOffset = label - CallPcIndex;
    EventDispatcher->state = DSTATE_START;
    m->kind = 11;
    return -1;
}

// Both edges belong to the rectangle, so 10 to 20 covers 11 positions. Corners given in reverse
// order match nothing.
bool Inside(const oldeventinfo *r, int32_t x, int32_t y) {
    return r->x1 <= x && x <= r->x2 && r->y1 <= y && y <= r->y2;
}

// Events with state 0 are ignored, so only presses reach a label.
bool Matches(const oldeventinfo *r, const inputeventinfo &e, const char *keytext) {
    if (!r->enabled || e.state == 0) return false;
    // Keys are named without regard to case, letters beyond ASCII too.
    if (r->kind == ONKEYDOWN) return e.type == 3 && r->key && CompareNoCase(r->key, keytext) == 0;
    // Hover records get -1 here, because LabelHoverStage handles them from the mouse position.
    int32_t type = r->kind == ONBUTTONCLICK ? 1 : r->kind == ONBUTTONRIGHTCLICK ? 2 : -1;
    if (e.type != type) return false;
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return false;
    int32_t x, y;
    // Rectangles are in script coordinates, but events carry window coordinates. With a margin of
    // 10 and a scale of 2, window x 110 becomes 50.
    WindowToDisplay(d, e.x, e.y, &x, &y);
    return Inside(r, x, y);
}

void FreeRecord(oldeventinfo *r) {
    // Without this, EvtWhileMouseOn would go on reading a freed record.
    if (MouseOnLabelEvent == r) MouseOnLabelEvent = nullptr;
    FreeMemory(r->key);
    FreeMemory(r);
}

// Appends at the tail, so older records are tried first. The memory must come zeroed: next ends
// the list, and FreeRecord frees key even for buttons. Duplicate ids are accepted; FindRecord and
// RemoveRecord take the oldest.
oldeventinfo *Append(int32_t kind, int32_t id) {
    auto *r = static_cast<oldeventinfo *>(AllocateMemory(sizeof(oldeventinfo), 1));
    if (!r) return nullptr;
    r->kind = kind;
    r->id = id;
    r->enabled = 1;
    oldeventinfo **tail = &OldEventList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = r;
    return r;
}

oldeventinfo *FindRecord(int32_t kind, int32_t id) {
    for (oldeventinfo *r = OldEventList; r; r = r->next)
        if (r->kind == kind && r->id == id) return r;
    return nullptr;
}

void RemoveRecord(int32_t kind, int32_t id) {
    // Walking the links rather than the records lets the head be unlinked like any other record.
    for (oldeventinfo **link = &OldEventList; *link; link = &(*link)->next) {
        oldeventinfo *r = *link;
        if (r->kind != kind || r->id != id) continue;
        *link = r->next;
        FreeRecord(r);
        return;
    }
}

constexpr int32_t ButtonKinds[] = {ONBUTTONOVER, ONBUTTONCLICK, ONBUTTONRIGHTCLICK};

char *CopyKey(const char *key) {
    size_t n = std::strlen(key);
    auto *copy = static_cast<char *>(AllocateMemory(n + 1, 0));
    if (copy) std::memcpy(copy, key, n + 1);
    return copy;
}

// Argument 1 is the id, so the corners are arguments 2 to 5.
void ReadRectangle(vmstateinfo *vm, int32_t *rect) {
    for (int i = 0; i < 4; i++)
        rect[i] = CheckIntegerArg(vm, 2 + i);
}

int SetEventEnabled(vmstateinfo *vm, int32_t enabled) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t kind = CheckIntegerArg(vm, 1), id = CheckIntegerArg(vm, 2);
    if (kind == CLOSEWINDOW) {
        if (displayarrayinfo *d = CurrentDisplay()) d->closehandler = enabled;
    } else if (kind >= ONBUTTONCLICKALL && kind <= ONKEYDOWNALL) {
        // The four ALL constants must be consecutive and in the order of the allswitch numbers in
        // LabelNames.
        AllSwitches[kind - ONBUTTONCLICKALL] = enabled;
    }
    // CLOSEWINDOW and the ALL kinds have no records of their own, so their id has no effect. An
    // unknown id is ignored without an error.
    if (oldeventinfo *r = FindRecord(kind, id)) r->enabled = enabled;
    return 0;
}

}  // namespace

int LabelQueueStage(vmstateinfo *vm, eventmessageinfo *m) {
    if (!OldEventList) return 0;
    PurgeOldEvents(vm);
    // The lock is held over the whole scan so that index n still names the same event when
    // FreeEvents is called. Both ways out must unlock.
    LockEventQueue();
    inputeventinfo e{};
    // The event is cleared on each turn so that no field is carried over from the previous one.
    for (int n = 0; FetchEvent(vm, n, &e, 0); n++, e = {}) {
        if (!e.display) continue;
        char keytext[32] = "";
        if (e.type == 3 && e.state) {
            if (const char *name = KeyNameOfCode(e.code2, kNamedKeyRows))
                CopyString(keytext, sizeof keytext, name);
            else if (e.code2 > 0 && e.code2 <= 0x10FFFF && !(e.code2 >= 0xD800 && e.code2 <= 0xDFFF))
                EncodeChar(keytext, e.code2);
        }
        for (oldeventinfo *r = OldEventList; r; r = r->next) {
            if (!Matches(r, e, keytext)) continue;
            int label = FindRecordLabel(vm, r);
            // A record whose label does not exist is passed over and its event stays queued, so a
            // later record can still claim it.
            if (label < 0) continue;
            if (r->kind == ONKEYDOWN) LabelKeyCode = e.code2;
            FreeEvents(vm, n, 0);
            UnlockEventQueue();
            return JumpTo(label, m);
        }
    }
    UnlockEventQueue();
    return 0;
}

int LabelHoverStage(vmstateinfo *vm, eventmessageinfo *m) {
    displayarrayinfo *d = CurrentDisplay();
    if (!OldEventList || !d || d->state != DISPSTATE_OPEN) return 0;
    int32_t x, y;
    DisplayMousePosition(d, &x, &y);
    for (oldeventinfo *r = OldEventList; r; r = r->next) {
        if (!r->enabled || r->kind != ONBUTTONOVER || !Inside(r, x, y)) continue;
        // This is set before the label lookup, so the record is remembered even when it has no
        // label.
        MouseOnLabelEvent = r;
        int label = FindRecordLabel(vm, r);
        if (label >= 0) return JumpTo(label, m);
    }
    return 0;
}

void FreeLabelEvents() {
    while (oldeventinfo *r = OldEventList) {
        OldEventList = r->next;
        FreeRecord(r);
    }
    // Unlike EvtClearEvents, this also resets the ALL switches and the last event and key codes.
    for (int32_t &s : AllSwitches)
        s = 0;
    LabelEventCode = LabelKeyCode = 0;
}

// CreateButton(id, x1, y1, x2, y2): a hover, a click and a right-click record.
int EvtCreateButton(vmstateinfo *vm) {
    CheckArgs(vm, 5, 5, 0, 0);
    int32_t id = CheckIntegerArg(vm, 1);
    int32_t rect[4];
    ReadRectangle(vm, rect);
    for (int32_t kind : ButtonKinds) {
        oldeventinfo *r = Append(kind, id);
        if (!r) continue;
        r->x1 = rect[0], r->y1 = rect[1], r->x2 = rect[2], r->y2 = rect[3];
    }
    return 0;
}

int EvtCreateKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t id = CheckIntegerArg(vm, 1);
    // The key is copied before the record is appended, so a failed copy leaves no keyless record
    // in the list.
    char *key = CopyKey(CheckStringArg(vm, 2, nullptr));
    if (!key) return ERR_MEM;
    oldeventinfo *r = Append(ONKEYDOWN, id);
    if (!r) {
        FreeMemory(key);
        return ERR_MEM;
    }
    r->key = key;
    return 0;
}

int EvtRemoveButton(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t id = CheckIntegerArg(vm, 1);
    for (int32_t kind : ButtonKinds)
        RemoveRecord(kind, id);
    return 0;
}

int EvtRemoveKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    RemoveRecord(ONKEYDOWN, CheckIntegerArg(vm, 1));
    return 0;
}

int EvtModifyButton(vmstateinfo *vm) {
    CheckArgs(vm, 5, 5, 0, 0);
    int32_t id = CheckIntegerArg(vm, 1);
    int32_t rect[4];
    ReadRectangle(vm, rect);
    for (int32_t kind : ButtonKinds)
        if (oldeventinfo *r = FindRecord(kind, id))
            r->x1 = rect[0], r->y1 = rect[1], r->x2 = rect[2], r->y2 = rect[3];
    return 0;
}

int EvtModifyKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t id = CheckIntegerArg(vm, 1);
    const char *key = CheckStringArg(vm, 2, nullptr);
    oldeventinfo *r = FindRecord(ONKEYDOWN, id);
    if (!r) return 0;
    // The copy is made before the old key is freed, so the record keeps its key when memory runs
    // out.
    char *copy = CopyKey(key);
    if (!copy) return ERR_MEM;
    FreeMemory(r->key);
    r->key = copy;
    r->x1 = r->y1 = r->x2 = r->y2 = 0;
    return 0;
}

int EvtEnableEvent(vmstateinfo *vm) {
    return SetEventEnabled(vm, 1);
}

int EvtDisableEvent(vmstateinfo *vm) {
    return SetEventEnabled(vm, 0);
}

int EvtClearEvents(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    while (oldeventinfo *r = OldEventList) {
        OldEventList = r->next;
        FreeRecord(r);
    }
    return 0;
}

int EvtGetEventCode(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, LabelEventCode);
    return 1;
}

// WhileMouseOn(): while the mouse stays in the rectangle of the hover label's record, callbacks are
// delivered but hover labels are not; a label jump leaves with -2 so that the command runs again after
// the label returns.
int EvtWhileMouseOn(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // The pointer is read anew on each turn, because a callback may clear it through
    // EvtBreakWhileMouseOn or by removing the record. For the same reason r must not be used after
    // the dispatch.
    while (oldeventinfo *r = MouseOnLabelEvent) {
        displayarrayinfo *d = CurrentDisplay();
        if (!d) return 0;
        int32_t x, y;
        DisplayMousePosition(d, &x, &y);
        if (!Inside(r, x, y)) return 0;
        eventmessageinfo m{};
        m.function = m.userdata = -1;
        int top = GetStackTop(vm);
        int code = DispatchNextEvent(vm, 1, nullptr, &m);
        // The code has to be tested before m.kind, since JumpTo sets a kind other than 0 as well.
        if (code == -1) return -2;
        if (code) return code;
        int pump = 0;
        if (m.kind != 0) {
            // The delivery left a copy of its message table; a callback ends the loop.
            SetStackTop(vm, top);
            ProcessPendingEvents(vm, 2, &pump);
            return pump;
        }
        // Nothing was delivered, so wait for the platform and then test the mouse position again.
        if (QuietWaitTurn(vm, &pump)) return pump;
    }
    return 0;
}

int EvtBreakWhileMouseOn(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    MouseOnLabelEvent = nullptr;
    return 0;
}

}  // namespace qv

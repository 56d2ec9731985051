// Scripted input for end-to-end runs: the file named by $QV_INPUT_SCRIPT lists events with the time after
// the event library's start at which each is posted (tests/applets/README.md gives the format). They are
// posted by the pump and the wait as the clock passes them, as a user's input would arrive.
#include "display/events/scriptedinput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "kernel/console.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "platform/headless/views.h"
#include "platform/shell/windowrecord.h"

namespace qv {

namespace {

// INPUT: what the user's window system reports (a key, a button, the wheel), handed to the headless back
// end, which translates it as it would a real window's.
// QUIT: the user's quit, which ends every wait as the window's quit key does (ScriptedQuitPosted).
enum class scriptedkind { EVENT, ASYNC, KEY, MOUSE, WHEEL, QUIT };

struct scriptedinfo {
    double ms;
    scriptedkind kind;
    int32_t type, display;
    int32_t values[5];
    std::string text;
};

std::vector<scriptedinfo> Script;
size_t NextScripted = 0;

// The event's data block: a drop list (paths split at '|', each NUL-terminated, then an empty one) or a
// text.
void *EventData(const scriptedinfo &s) {
    if (s.text.empty()) return nullptr;
    auto *block = static_cast<char *>(AllocateMemory(s.text.size() + 2, 1));
    if (!block) return nullptr;
    std::memcpy(block, s.text.c_str(), s.text.size());
    if (s.type == 14)
        for (size_t i = 0; i < s.text.size(); i++)
            if (block[i] == '|') block[i] = 0;
    return block;
}

bool NotHeadlessSaid = false;
bool QuitPosted = false;

// Keys, buttons and the wheel are translated by the headless back end's views. Another back end's window
// takes its input from the window system alone: the lines are dropped, and the console says so once.
bool HasViewForInput(const displayarrayinfo *d) {
    if (HasHeadlessView(d)) return true;
    if (WindowRecord(d) && !NotHeadlessSaid) {
        NotHeadlessSaid = true;
        if (PlayerRun.debugdevice)
            PrintFormatted("Scripted key, mouse and wheel input needs the headless back end: ignored\n");
    }
    return false;
}

void Post(const scriptedinfo &s) {
    if (s.kind == scriptedkind::KEY || s.kind == scriptedkind::MOUSE || s.kind == scriptedkind::WHEEL) {
        qvidinfo id{s.display, nullptr};
        displayarrayinfo *d = nullptr;
        if (FindDisplay(&id, &d) != 0 || !HasViewForInput(d)) return;
        const int32_t *v = s.values;
        if (s.kind == scriptedkind::KEY) {
            InjectHeadlessKey(d, {uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3])}, v[4]);
        } else if (s.kind == scriptedkind::MOUSE) {
            InjectHeadlessMouse(d, v[0], v[1], v[2], v[3]);
        } else {
            InjectHeadlessWheel(d, v[0]);
        }
        return;
    }
    if (s.kind == scriptedkind::QUIT) {
        // The event dispatcher reaches it after what was scripted before it; the other waits see the flag.
        QuitPosted = true;
        PostEvent(nullptr, 23, 0, 0, 0, nullptr);
        return;
    }
    if (s.kind == scriptedkind::ASYNC) {
        qvidinfo id{s.display, nullptr};
        PostAsyncEvent(s.type, &id, s.values[0], s.values[1], s.values[2], 1);
        return;
    }
    displayarrayinfo *d = nullptr;
    if (s.display) {
        qvidinfo id{s.display, nullptr};
        if (FindDisplay(&id, &d) != 0) return;
    }
    void *data = EventData(s);
    if (PostEvent(d, s.type, s.values[0], s.values[1], s.values[2], data) != 1) FreeMemory(data);
}

}  // namespace

void LoadScriptedInput() {
    Script.clear();
    NextScripted = 0;
    NotHeadlessSaid = QuitPosted = false;
    const char *path = std::getenv("QV_INPUT_SCRIPT");
    FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "#\r\n")] = 0;
        scriptedinfo s{};
        char word[16] = "";
        int used = 0;
        if (std::sscanf(line, "%lf %15s %n", &s.ms, word, &used) < 2) continue;
        if (std::strcmp(word, "quit") == 0) {
            s.kind = scriptedkind::QUIT;
        } else if (std::strcmp(word, "event") == 0 || std::strcmp(word, "async") == 0) {
            s.kind = word[0] == 'a' ? scriptedkind::ASYNC : scriptedkind::EVENT;
            int more = 0;
            if (std::sscanf(line + used, "%d %d %d %d %d %n", &s.type, &s.display, &s.values[0], &s.values[1],
                            &s.values[2], &more) < 5)
                continue;
            s.text = line + used + more;
        } else if (std::strcmp(word, "key") == 0 || std::strcmp(word, "mouse") == 0 ||
                   std::strcmp(word, "wheel") == 0) {
            s.kind = word[0] == 'k'   ? scriptedkind::KEY
                     : word[0] == 'm' ? scriptedkind::MOUSE
                                      : scriptedkind::WHEEL;
            int want = s.kind == scriptedkind::KEY ? 6 : s.kind == scriptedkind::MOUSE ? 5 : 2;
            int32_t *v = s.values;
            if (std::sscanf(line + used, "%i %i %i %i %i %i", &s.display, &v[0], &v[1], &v[2], &v[3], &v[4]) <
                want)
                continue;
        } else {
            continue;
        }
        Script.push_back(s);
    }
    std::fclose(f);
}

bool ScriptedQuitPosted() {
    return QuitPosted;
}

int PostDueScriptedInput(bool *posted) {
    if (posted) *posted = false;
    // Runs on every script line: without a script it must not even read the clock.
    if (NextScripted >= Script.size()) return -1;
    double now = (EventNow() - EventStartTime) * 1000.0;
    size_t first = NextScripted;
    while (NextScripted < Script.size() && Script[NextScripted].ms <= now)
        Post(Script[NextScripted++]);
    if (posted) *posted = NextScripted > first;
    if (NextScripted >= Script.size()) return -1;
    double left = Script[NextScripted].ms - now;
    return left < 1 ? 1 : TruncateSaturated(left) + 1;
}

}  // namespace qv

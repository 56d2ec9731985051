// Scripted input of end-to-end runs ($QV_INPUT_SCRIPT): events posted as the clock passes their times.
#pragma once

namespace qv {

// Reads the script named by $QV_INPUT_SCRIPT, if any; the times count from the event library's start.
void LoadScriptedInput();
// Posts the events that are due (*posted: whether any was; may be NULL); the milliseconds until the next
// one, or -1 when none is left.
int PostDueScriptedInput(bool *posted = nullptr);
// Whether a scripted quit was posted: the user asked the program to end.
bool ScriptedQuitPosted();

}  // namespace qv

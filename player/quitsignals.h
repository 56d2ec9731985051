// Terminal signals: SIGINT, SIGTERM and SIGHUP ask for the same orderly end as the window's quit, so that
// the shutdown closes the files and flushes what was printed; a second signal ends the player at once.
#pragma once

namespace qv {

// Installs the handlers; the thread that wakes the script's wait when a signal came starts with the first
// wait.
void InstallQuitSignals();
// Restores the previous handlers and stops the thread.
void RemoveQuitSignals();
// The exit status a signal asks for: 128 + its number, or 0 when none came.
int QuitSignalStatus();
// Around the finalisers that run at the close: a signal that ended the run is hidden from their waits,
// and the next signal ends them (not the player); the one after that ends the player at once.
void BeginCloseFinalizers();
void EndCloseFinalizers();

}  // namespace qv

// The headless back end's requesters: they take their answers from a queue that tests fill, one answer
// per requester in the order they open, and answer at once. With none queued they answer as the
// display-less ones do (cancelled, with a warning line). What each requester was asked is kept for tests.
// The clipboard is the display-less one and tells the displays of every change; beeps and notifications
// stay the display-less ones. Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct requesteropsinfo;

// The platform's requester table.
extern const requesteropsinfo HeadlessRequesters;

struct headlessanswerinfo {
    // System requester: the button (buttons count from 1, the last one is 0); list requester: the index
    // (-1 cancelled); colour requester: the colour (-1 cancelled); font requester: the size.
    int32_t choice = 0;
    // String and path requesters: the text; file requester: the folder; font requester: the family.
    std::string text;
    std::vector<std::string> names;  // file requester: the chosen names
    int32_t cancelled = 0;           // string, path, file and font requesters
    int32_t error = 0;               // non-zero: the requester fails with this code
    // System requester: the title of the button pressed (its answer by the shared rules) instead of choice.
    std::string button;
    // File requester: names that are whole paths (text empty) give the folder of the first one; in the
    // open modes names that the filter refuses are not chosen.
    // Colour requester: OK on the colour shown (the initial one, through the panel's components).
    // List requester: OK on the row shown selected (none when the initial index is outside the list).
    int32_t unchanged = 0;
};

// What the last requester showed, by the shared rules.
struct headlessshowninfo {
    std::vector<std::string> buttons;  // system requester: first (the default) first
    std::vector<std::string> types;    // file requester: the allowed extensions, none for every file
    std::string field;                 // string requester: the field's text at the start
    int32_t hidden = 0;                // string requester: a password field
    int32_t selected = -1;             // list requester: the row selected at the start
    int32_t labelheight = 0, windowwidth = 0, windowheight = 0;  // string and list requesters
};
const headlessshowninfo &HeadlessShown();

void QueueHeadlessAnswer(const headlessanswerinfo &answer);
// One line for each requester opened, oldest first: its kind, title, text and the rest of what it was
// given ("system \"title\" \"text\" \"buttons\" icon 4").
const std::vector<std::string> &HeadlessRequests();
// Forgets the queue and the requests.
void ResetHeadlessRequesters();

}  // namespace qv

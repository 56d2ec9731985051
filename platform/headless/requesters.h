// The headless back end's requesters: they take their answers from a queue that tests fill, one answer
// per requester in the order they open, and answer at once. With none queued they answer as the
// display-less ones do (cancelled, with a warning line). What each requester was asked is kept for tests.
// Clipboard, beeps and notifications stay the display-less ones. Script thread only.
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
};

void QueueHeadlessAnswer(const headlessanswerinfo &answer);
// One line for each requester opened, oldest first: its kind, title, text and the rest of what it was
// given ("system \"title\" \"text\" \"buttons\" icon 4").
const std::vector<std::string> &HeadlessRequests();
// Forgets the queue and the requests.
void ResetHeadlessRequesters();

}  // namespace qv

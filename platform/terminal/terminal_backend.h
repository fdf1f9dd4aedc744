// The terminal backend's working parts that the console's key calls are built on.
// Nothing outside platform/ uses this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/screen/row_window.h"
#include "platform/terminal/input_parser.h"

namespace lumarex::backend {

// Milliseconds on the monotonic clock.
Millis now();

// True between openTerminal and closeTerminal.
bool isOpen();

// The rows of the visible page that a terminal a row or two short leaves out.
void setSpareRows(SpareRows spare);

// Puts the console out: the line-mode transcript at the terminal's cursor, or the
// visible page (only what changed, or everything after a resize or a resume; a notice
// when the terminal is smaller than the screen). Never waits for the terminal: while it
// has not taken in the last screen (over a slow link, or a terminal that has stopped
// reading), a changed page is held, and the newest page goes out once it has.
void show();

// The same, but a changed page is put out now, behind whatever is still on its way: for
// a screen that must reach the terminal even if the program ends right after it.
void showAtOnce();

// What a wait for input brought.
struct Activity {
  bool keys = false;      // a key was queued
  bool ctrlBreak = false; // Ctrl+C or SIGINT
  bool mouse = false;     // a mouse report moved the pointer or changed a button
  bool signal = false;    // a resize or a continue: the screen wants showing again
  bool ended = false;     // the terminal gave end of input or an error
};

// Waits until terminal input, a signal, or the time `until` (none: no limit) comes,
// and decodes what arrived. Output still waiting goes on meanwhile, and the wait ends
// when the terminal has taken it or a held page may go out. A sequence half received is settled within the wait once the
// parser's deadline for it has come.
Activity waitForInput(std::optional<Millis> until);

bool keyWaiting();
// Whether a read found the terminal's input empty a moment ago (a millisecond or so):
// a look at the terminal then would cost a system call and find nothing, but for a key
// that came in the moments since.
bool inputJustDrained();
std::string takeKey();
// Drops every queued key and any sequence half received.
void discardKeys();

// Ctrl+Break presses (byte 3 or SIGINT) seen so far.
std::uint64_t breaksSeen();

// True once the terminal has given end of input or a read error; nothing more comes.
bool inputEnded();

}  // namespace lumarex::backend

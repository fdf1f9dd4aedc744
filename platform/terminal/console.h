// The console calls the program makes, in the system's own terms: one global text
// console (the page model of text_console.h) shown on the terminal by the backend.
// These are thin: each acts on the model; the backend puts the visible page out when
// the program next reads the keyboard, waits, or ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/row_window.h"
#include "platform/screen/text_console.h"

namespace lumarex {

TextConsole& console();

inline void clearPage() { console().clearPage(); }
inline void setColour(std::optional<int> fg, std::optional<int> bg = std::nullopt) {
  console().setColour(fg, bg);
}
inline void locate(int row, int column) { console().locate(row, column); }
inline void writeText(std::string_view text) { console().writeText(text); }
inline void writeLine(std::string_view text) { console().writeLine(text); }
inline void writeGlyphs(std::string_view text) { console().writeGlyphs(text); }
inline void writeNumber(std::int64_t n) { console().writeNumber(n); }
inline void setPages(int active, int visible) { console().setPages(active, visible); }
inline void copyPage(int from, int to) { console().copyPage(from, to); }

// Never waits for a key: the empty text when none is waiting, one character for an
// ordinary key, code 0 and the scan code for an extended key. A key already waiting is
// taken before the visible page goes out (the keys after it draw again); otherwise the
// page is shown first. While nothing can change it gives the processor back (it blocks
// until input, a resize or a signal arrives; while a mouse button is held, for one pass
// interval at most).
std::string pollKey();

// Pauses for a number of system timer ticks (18.2 per second), ended early by a key
// press; the key stays queued for pollKey.
void pauseTicks(int ticks);

// The default handling's key wait: discards waiting keys, then waits for one key press
// without echo. End of input on the terminal counts as a key.
void waitForKey();

// The two rows of the visible page that a terminal one or two rows short of 25 leaves
// out, in the order they give way; until told otherwise the bottom rows. The page itself
// stays 80x25.
void setSpareRows(SpareRows spare);

// Puts whatever the visible page now shows on the terminal, at once: behind what is
// still on its way to a slow terminal, rather than in place of it.
void showConsole();

// For long work outside the viewer loop (staging, loading): shows the console and takes
// in what the terminal has sent, without waiting. Keys stay queued; a Ctrl+Break is
// noted for the next step.
void lookAtKeyboard();

}  // namespace lumarex

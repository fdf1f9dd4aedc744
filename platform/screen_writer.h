// The ANSI writer: turns the console's visible page into the bytes that make the
// terminal show it, sending only what differs from what the terminal already shows.
// It is pure (bytes out, no I/O); the terminal backend writes what it returns.
#pragma once

#include <string>
#include <vector>

#include "platform/text_console.h"

namespace lumarex {

struct TerminalTraits {
  bool utf8 = true;           // glyphs as UTF-8; otherwise their ASCII stand-ins
  bool scrollRegions = true;  // DECSTBM and scrolling may be used to move rows
};

class ScreenWriter {
 public:
  explicit ScreenWriter(TerminalTraits traits = {});

  // Bytes that take the terminal from what it shows to `next`, the 80x25 screen at the
  // terminal's top-left corner. Unchanged cells cost nothing; rows that moved are moved
  // with the terminal's own scrolling where that is safe.
  std::string update(const Page& next);

  // Forgets what the terminal shows (after a resize, a resume, or a notice): the next
  // update clears the terminal and draws every cell.
  void invalidate();

  // Line mode: the transcript's text as a command-line program prints it at the
  // terminal's cursor (colours as SGR, line ends as CR LF).
  std::string lineOutput(const std::vector<TranscriptPiece>& pieces);

  // The attributes to leave behind: colours reset, as the last update had them otherwise.
  std::string resetAttributes();

 private:
  TerminalTraits traits_;
  Page shown_{};
  bool valid_ = false;
  // the writer's record of the terminal's current SGR state
  int fg_ = -1, bg_ = -1;
  bool blink_ = false;
};

// The SGR colour number of a console colour: DOS orders bits blue-green-red, ANSI
// red-green-blue, so bits 0 and 2 swap. Foregrounds 8-15 are the bright 90-97.
int ansiForeground(int dosColour);  // 30-37 or 90-97
int ansiBackground(int dosColour);  // 40-47

}  // namespace lumarex

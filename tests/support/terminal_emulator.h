// A small xterm-like terminal for checking the screen writer's bytes without a real
// terminal: it understands what an xterm understands of the sequences the writer may
// send and complains about anything else. Rows that scroll into the 80x25 screen show a
// poison glyph, so a writer that trusts them is caught. And the comparison of what it
// shows with a console page, cell by cell. Shared by the screen writer's unit tests and
// the console fuzz target.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/row_window.h"
#include "platform/screen/text_console.h"

namespace lumarex::testing {

class TerminalEmulator {
 public:
  struct Cell {
    std::string glyph = " ";
    int foreground = -1;  // an SGR colour number (30-37, 90-97); -1 the terminal's default
    int background = -1;  // 40-47; -1 the terminal's default
    bool blink = false;
  };
  static constexpr const char* kPoison = "\xe2\x98\xa0";  // what scrolled-in rows show

  // A terminal of any size, 80x25 unless told otherwise. Like a real terminal it has a
  // wrap pending only after its own last column.
  explicit TerminalEmulator(int rows = kRows, int columns = kColumns);

  // Plays bytes; `lineMode` allows the line feed and bell of line output.
  void play(const std::string& bytes, bool lineMode = false);

  const Cell& at(int row, int column) const;
  // The first cell outside the 80x25 corner that shows anything but a blank in the
  // terminal's own background, as a message, or the empty text.
  std::string firstDrawnOutsideTheScreen() const;
  // What it did not understand, in order.
  const std::vector<std::string>& errors() const { return errors_; }
  int wraps() const { return wraps_; }
  int bells() const { return bells_; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool regionReset() const { return top_ == 1 && bottom_ == rows_; }

 private:
  Cell& cell(int row, int column);
  void fail(const std::string& what) { errors_.push_back(what); }
  void scrolledIn(int row);
  void scrollUp(int top, int bottom);
  void scrollDown(int top, int bottom);
  void lineFeed();
  void reverseLineFeed();
  void put(const std::string& glyph);
  std::size_t escape(const std::string& bytes, std::size_t i);
  void control(char final, const std::vector<int>& parameters);
  void sgr(std::vector<int> parameters);

  int rows_;
  int columns_;
  int row_ = 1;
  int column_ = 1;
  bool pending_ = false;
  int top_ = 1;
  int bottom_;
  std::vector<Cell> cells_;
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
  int wraps_ = 0;
  int bells_ = 0;
  std::vector<std::string> errors_;
};

// The first cell of the screen whose look differs from the page's cell, as a message,
// or the empty text; each terminal row holds the page's row that the window shows there
// (all 25 by default). Blanks compare by their background; with `blocksAsBlanks` a full
// block in colour 0-7 may also show as a blank on that colour.
std::string firstDifference(const TerminalEmulator& emulator, const Page& page, bool blocksAsBlanks,
                            const RowWindow& window = RowWindow{});

// The page as a terminal without UTF-8 shows it, for firstDifference: every glyph its
// ASCII stand-in, but a full block in colour 0-7, which goes as a blank on its colour.
Page withAsciiStandIns(const Page& page);

}  // namespace lumarex::testing

// The text console as a model in memory: three pages of 80x25 cells, the active and the
// visible page, one cursor, the current colours, and every write rule of the console.
// It never writes a byte to the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kPages = 3;

// Two bytes, the character and its colours as the text screen holds them, so that a
// page is 4 KB of the memory a key press goes through.
struct Cell {
  std::uint8_t code = 32;           // character code 0-255, shown as its code page 437 glyph
  std::uint8_t foreground : 4 = 7;  // 0-15
  bool blink : 1 = false;
  std::uint8_t background : 3 = 0;  // 0-7
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2, "a cell is two bytes without padding");

using Page = std::array<Cell, kRows * kColumns>;

inline Cell& cellAt(Page& page, int row, int column) {
  return page[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}
inline const Cell& cellAt(const Page& page, int row, int column) {
  return page[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}

// Whether a text holds a byte below 32, where every console control lies. Eight bytes at
// a time: a word has a byte below 32 exactly when subtracting 32 from each byte borrows
// into a byte whose top bit was clear.
inline bool holdsByteBelow32(std::string_view text) {
  constexpr std::uint64_t kEach = ~std::uint64_t{0} / 255;  // 0x0101...01
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof(word));
    if (((word - kEach * 32) & ~word & kEach * 128) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return true;
  }
  return false;
}

// What the console did to the visible page while still in line mode: the text to show at
// the terminal's cursor, as a command-line program would print it.
struct TranscriptPiece {
  enum Kind { text, lineEnd, beep } kind;
  Cell cell;  // for text: the character and its colours
};

class TextConsole {
 public:
  TextConsole();

  // Every operation raises error 5 (through raiseError) for a colour, position or page
  // out of range.
  void clearPage();
  void setColour(std::optional<int> foreground, std::optional<int> background = std::nullopt);
  void locate(int row, int column);
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  // As writeText, but every byte shows as its glyph, the controls' codes too: none of
  // them acts (a name's line feed in the frame's border stays one cell).
  void writeGlyphs(std::string_view text);
  void writeNumber(std::int64_t n);
  void setPages(int active, int visible);
  void copyPage(int from, int to);

  // Plain console output of the default handling: written to the visible page at the
  // cursor in 7 on 0, controls as writeText, no console colours, no number form.
  void writePlain(std::string_view text);
  void plainLineEnd();

  int activePage() const { return active_; }
  int visiblePage() const { return visible_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }  // 81 while waiting past the row's end
  int foreground() const;                        // 0-31, 16-31 blinking
  int background() const { return background_; }
  const Page& page(int number) const { return pages_.at(static_cast<std::size_t>(number)); }

  // Line mode lasts until the first full-screen operation (clearPage, locate, setPages,
  // copyPage); until then writes to the visible page are also kept as a transcript.
  bool fullScreen() const { return fullScreen_; }
  std::vector<TranscriptPiece> takeTranscript();

  // Bumped on every change to the visible page's cells or to which page is visible,
  // so that the backend knows when there is something to show.
  std::uint64_t visibleGeneration() const { return generation_; }

  // The console's number form of n: "-" or a blank, the decimal digits, one blank.
  static std::string numberForm(std::int64_t n);

 private:
  Cell currentColours(std::uint8_t code) const;
  Page& pageRef(int number);
  void enterFullScreen();
  void touched(int page);
  bool keepsTranscript(int page) const;
  void note(TranscriptPiece piece, int page);
  void blankPage(int page, Cell blank);
  void scrollUp(int page, Cell blank);
  void lineEnd(int page, Cell colours);
  void draw(int page, Cell cell);
  bool drawInRow(std::string_view text);
  void control(int page, Cell colours);
  void put(int page, Cell cell);

  std::array<Page, kPages> pages_{};
  int active_ = 0;
  int visible_ = 0;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  bool blink_ = false;
  int background_ = 0;
  bool fullScreen_ = false;
  std::vector<TranscriptPiece> transcript_;
  std::uint64_t generation_ = 0;
};

}  // namespace lumarex

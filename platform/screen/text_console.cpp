// The text console's write rules over the in-memory pages: colours, cursor, line ends
// and scrolling of rows 1-24, the controls, page choice and copy, the plain output of the
// default handling, and the line-mode transcript. No terminal code lives here.
#include "platform/screen/text_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"

namespace lumarex {

namespace {

constexpr int kScrollRows = 24;  // rows 1-24 scroll; row 25 never does

enum ControlCode : unsigned char {
  kBeep = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

// Cells for the characters of a text in the colours of `colours`. Sixteen at a time as
// words (the code is a cell's first byte, the colours the other), which the compiler
// turns into a few vector instructions: the viewer draws 21 lines per view.
void fillSpan(Cell* out, std::string_view text, Cell colours) {
  static_assert(sizeof(Cell) == sizeof(std::uint16_t) && offsetof(Cell, code) == 0);
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    colours.code = 0;
    std::uint16_t base = 0;
    std::memcpy(&base, &colours, sizeof(base));
    constexpr std::size_t kChunk = 16;
    for (; i + kChunk <= text.size(); i += kChunk) {
      std::array<std::uint16_t, kChunk> words;
      for (std::size_t j = 0; j < kChunk; ++j) {
        words[j] = static_cast<std::uint16_t>(base | static_cast<std::uint8_t>(text[i + j]));
      }
      std::memcpy(static_cast<void*>(out + i), words.data(), sizeof(words));
    }
  }
  for (; i < text.size(); ++i) {
    colours.code = static_cast<std::uint8_t>(text[i]);
    out[i] = colours;
  }
}

bool isControl(unsigned char code) {
  switch (code) {
    case kBeep: case kTab: case kLineFeed: case kHome: case kFormFeed: case kReturn:
    case kCursorRight: case kCursorLeft: case kCursorUp: case kCursorDown:
      return true;
    default:
      return false;
  }
}

void checkRange(int value, int low, int high) {
  if (value < low || value > high) raiseError(kIllegalFunctionCall);
}

}  // namespace

TextConsole::TextConsole() = default;

int TextConsole::foreground() const { return foreground_ + (blink_ ? 16 : 0); }

Cell TextConsole::currentColours(std::uint8_t code) const {
  return Cell{code, static_cast<std::uint8_t>(foreground_ & 15), blink_, static_cast<std::uint8_t>(background_ & 7)};
}

Page& TextConsole::pageRef(int number) { return pages_[static_cast<std::size_t>(number)]; }

void TextConsole::enterFullScreen() { fullScreen_ = true; }

void TextConsole::touched(int page) {
  if (page == visible_) ++generation_;
}

// Line mode keeps what is written to the visible page as a transcript.
bool TextConsole::keepsTranscript(int page) const { return !fullScreen_ && page == visible_; }

void TextConsole::note(TranscriptPiece piece, int page) {
  if (keepsTranscript(page)) transcript_.push_back(piece);
}

void TextConsole::blankPage(int page, Cell blank) {
  Page& target = pageRef(page);
  target.fill(blank);
  row_ = 1;
  column_ = 1;
  touched(page);
}

void TextConsole::clearPage() {
  enterFullScreen();
  blankPage(active_, currentColours(32));
}

void TextConsole::setColour(std::optional<int> foreground, std::optional<int> background) {
  if (foreground) checkRange(*foreground, 0, 31);
  if (background) checkRange(*background, 0, 15);
  if (foreground) {
    foreground_ = *foreground % 16;
    blink_ = *foreground >= 16;
  }
  if (background) background_ = *background % 8;
}

void TextConsole::locate(int row, int column) {
  checkRange(row, 1, kRows);
  checkRange(column, 1, kColumns);
  enterFullScreen();
  row_ = row;
  column_ = column;
}

void TextConsole::scrollUp(int page, Cell blank) {
  Page& target = pageRef(page);
  auto rowStart = [&target](int row) {
    return target.begin() + (row - 1) * kColumns;
  };
  std::copy(rowStart(2), rowStart(kScrollRows + 1), rowStart(1));
  std::fill(rowStart(kScrollRows), rowStart(kScrollRows + 1), blank);
  touched(page);
}

void TextConsole::lineEnd(int page, Cell colours) {
  note(TranscriptPiece{TranscriptPiece::lineEnd, colours}, page);
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
    return;
  }
  // On row 24 the region scrolls under the cursor; from row 25 the cursor comes back up
  // to row 24, since row 25 is outside the scrolling region.
  colours.code = 32;
  scrollUp(page, colours);
  row_ = kScrollRows;
}

void TextConsole::draw(int page, Cell cell) {
  if (column_ > kColumns) lineEnd(page, cell);
  cellAt(pageRef(page), row_, column_) = cell;
  ++column_;  // after column 80 the cursor waits past the row's end
  touched(page);
  note(TranscriptPiece{TranscriptPiece::text, cell}, page);
}

void TextConsole::control(int page, Cell colours) {
  switch (colours.code) {
    case kBeep:
      note(TranscriptPiece{TranscriptPiece::beep, colours}, page);
      break;
    case kTab: {
      Cell blank = colours;
      blank.code = 32;
      do {
        draw(page, blank);
      } while ((column_ - 1) % 8 != 0);
      break;
    }
    case kLineFeed:
    case kReturn:
      lineEnd(page, colours);
      break;
    case kHome:
      // A cursor jump has no place in a transcript printed at the terminal's cursor, so
      // the console goes full screen, as locate would.
      enterFullScreen();
      row_ = 1;
      column_ = 1;
      break;
    case kFormFeed:
      enterFullScreen();
      colours.code = 32;
      blankPage(page, colours);
      break;
    case kCursorRight:
      enterFullScreen();
      if (column_ < kColumns) ++column_;  // a waiting cursor stays where it waits
      break;
    case kCursorLeft:
      enterFullScreen();
      column_ = std::max(column_ - 1, 1);
      break;
    case kCursorUp:
      enterFullScreen();
      row_ = std::max(row_ - 1, 1);
      break;
    case kCursorDown:
      enterFullScreen();
      row_ = std::min(row_ + 1, kRows);
      break;
    default:
      break;
  }
}

void TextConsole::put(int page, Cell cell) {
  if (isControl(cell.code)) {
    control(page, cell);
  } else {
    draw(page, cell);
  }
}

void TextConsole::writeText(std::string_view text) {
  // The text's whole length counts, controls included: a text that cannot fit in what
  // is left of the row starts on the next one.
  const auto left = static_cast<std::size_t>(kColumns + 1 - column_);
  if (text.size() > left && column_ != 1) lineEnd(active_, currentColours(32));
  if (drawInRow(text)) return;
  for (char c : text) put(active_, currentColours(static_cast<std::uint8_t>(c)));
}

// The common case of writeText, a span of a row at once: a text without controls that
// fits in what is left of the row, on a page that keeps no transcript. Gives false, and
// changes nothing, for any other text.
bool TextConsole::drawInRow(std::string_view text) {
  const auto left = static_cast<std::size_t>(kColumns + 1 - column_);
  if (text.empty() || column_ > kColumns || text.size() > left) return false;
  if (keepsTranscript(active_)) return false;
  // Every control is below 32: most texts hold no byte below it at all.
  if (holdsByteBelow32(text)) {
    for (char c : text)
      if (isControl(static_cast<unsigned char>(c))) return false;
  }
  fillSpan(&cellAt(pageRef(active_), row_, column_), text, currentColours(32));
  column_ += static_cast<int>(text.size());  // after column 80 the cursor waits past the row's end
  touched(active_);
  return true;
}

void TextConsole::writeGlyphs(std::string_view text) {
  const auto left = static_cast<std::size_t>(kColumns + 1 - column_);
  if (text.size() > left && column_ != 1) lineEnd(active_, currentColours(32));
  for (char c : text) draw(active_, currentColours(static_cast<std::uint8_t>(c)));
}

void TextConsole::writeLine(std::string_view text) {
  writeText(text);
  lineEnd(active_, currentColours(32));
}

std::string TextConsole::numberForm(std::int64_t n) {
  // The magnitude is taken unsigned so that the most negative value has digits too.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n)
                                  : static_cast<std::uint64_t>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return (n < 0 ? "-" : " ") + digits + " ";
}

void TextConsole::writeNumber(std::int64_t n) { writeText(numberForm(n)); }

void TextConsole::setPages(int active, int visible) {
  checkRange(active, 0, kPages - 1);
  checkRange(visible, 0, kPages - 1);
  enterFullScreen();
  active_ = active;
  if (visible != visible_) {
    visible_ = visible;
    ++generation_;
  }
}

void TextConsole::copyPage(int from, int to) {
  checkRange(from, 0, kPages - 1);
  checkRange(to, 0, kPages - 1);
  enterFullScreen();
  if (from == to) return;
  // Cells are compared as bytes (they have no padding): a page is compared on every
  // drawing of the viewer.
  static_assert(sizeof(Page) == kRows * kColumns * sizeof(Cell));
  if (std::memcmp(pageRef(to).data(), pageRef(from).data(), sizeof(Page)) == 0) return;
  pageRef(to) = pageRef(from);
  touched(to);
}

void TextConsole::writePlain(std::string_view text) {
  for (char c : text) put(visible_, Cell{static_cast<std::uint8_t>(c), 7, false, 0});
}

void TextConsole::plainLineEnd() { lineEnd(visible_, Cell{32, 7, false, 0}); }

std::vector<TranscriptPiece> TextConsole::takeTranscript() {
  std::vector<TranscriptPiece> pieces;
  pieces.swap(transcript_);
  return pieces;
}

}  // namespace lumarex

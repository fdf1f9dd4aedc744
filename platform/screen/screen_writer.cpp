// The screen writer's page intake and its updates: each page's cells turned into how they
// look on the terminal (only where they changed), the update that brings the terminal
// there (a held scroll again, the scroll search, or a fresh screen), and line output.
#include "platform/screen/screen_writer.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/screen/terminal_bytes.h"
#include "base/console_words.h"
#include "platform/screen/glyphs.h"
#include "platform/screen/screen_emission.h"
#include "platform/screen/scroll_search.h"

namespace lumarex {

using screen::Emission;
using screen::indexOf;
using screen::Look;
using screen::Looks;
using screen::RowHashes;

ScreenWriter::ScreenWriter(TerminalTraits traits)
    : traits_(traits) {
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(i);
    const bool blank = traits_.utf8 ? (code == 0 || code == 32 || code == 255) : glyphAscii(code) == ' ';
    glyphs_[i] = blank ? 0 : traits_.utf8 ? code : static_cast<std::uint8_t>(glyphAscii(code));
  }
}

inline void ScreenWriter::lookOf(const Cell& cell, Look& look) const {
  const std::uint8_t glyph = glyphs_[cell.code];
  if (glyph == 0) {
    look = Look::blank(cell.background);
  } else if (cell.code == kGlyphFullBlock && !cell.blink && cell.foreground < 8) {
    // On every terminal a full block in colour 0-7 goes as a blank on that background,
    // which looks the same (and has no gaps in fonts whose block falls short of the
    // cell), costs one byte instead of three, and without UTF-8 is no grid of '#'.
    look = Look::blank(cell.foreground);
  } else {
    look = Look::of(glyph, cell.foreground, cell.background, cell.blink);
  }
}

namespace {

// Rows are compared as bytes: their first cells eight bytes at a time, since rows that
// differ mostly differ there (a line's first characters), then the rest in one go.
bool sameCells(const Cell* a, const Cell* b) {
  constexpr std::size_t kLeadingBytes = 32;
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < kLeadingBytes; i += 8) {
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    std::memcpy(&u, x + i, sizeof(u));
    std::memcpy(&v, y + i, sizeof(v));
    if (u != v) return false;
  }
  return std::memcmp(x + kLeadingBytes, y + kLeadingBytes, kColumns * sizeof(Cell) - kLeadingBytes) == 0;
}

const Cell* cellsOf(const Page& page, int row) { return &page[indexOf(row, 1)]; }

// The row of the last page that holds the same cells as row `row` of the next one, or 0:
// the row where it was, the one the row above came from (a scroll), then the nearest.
int rowHolding(const Page& before, const Cell* cells, int row, int lastShift) {
  auto holds = [&](int candidate) {
    return candidate >= 1 && candidate <= kRows && sameCells(cellsOf(before, candidate), cells);
  };
  if (holds(row)) return row;
  if (lastShift != 0 && holds(row + lastShift)) return row + lastShift;
  for (int distance = 1; distance < kRows; ++distance) {
    if (holds(row + distance)) return row + distance;
    if (holds(row - distance)) return row - distance;
  }
  return 0;
}

// The cells of two rows that differ, first to last (0-based), found a word of cells at
// a time from either end; first > last where none does. The stretch may take in a few
// cells on either side that are the same.
struct Stretch {
  int first;
  int last;
};
Stretch differingCells(const Cell* a, const Cell* b) {
  constexpr int kCellsPerWord = 8 / static_cast<int>(sizeof(Cell));
  constexpr int kWords = kColumns / kCellsPerWord;
  static_assert(8 % sizeof(Cell) == 0 && kColumns % kCellsPerWord == 0, "a row is whole words of cells");
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  auto differs = [&](int word) {
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    std::memcpy(&u, x + 8 * word, sizeof(u));
    std::memcpy(&v, y + 8 * word, sizeof(v));
    return u != v;
  };
  int first = 0;
  while (first < kWords && !differs(first)) ++first;
  if (first == kWords) return Stretch{0, -1};
  int last = kWords - 1;
  while (!differs(last)) --last;
  return Stretch{kCellsPerWord * first, kCellsPerWord * last + kCellsPerWord - 1};
}

}  // namespace

void ScreenWriter::takePage(const Page& next) {
  constexpr std::size_t kRowLooks = kColumns * sizeof(Look);
  auto rowOf = [](auto& cells, int row) { return &cells[indexOf(row, 1)]; };
  if (!lastPageKnown_) {
    for (std::size_t i = 0; i < next.size(); ++i) lookOf(next[i], looks_[current_][i]);
    for (int row = 1; row <= kRows; ++row) rowHashes_[current_][row] = screen::hashRow(rowOf(looks_[current_], row));
    page_ = next;
    lastPageKnown_ = true;
    return;
  }
  const Page& before = page_;
  if (std::memcmp(before.data(), next.data(), sizeof(Page)) == 0) return;
  const Looks& beforeLooks = looks_[current_];
  const RowHashes& beforeHashes = rowHashes_[current_];
  const int fresh = 1 - current_;
  Looks& looks = looks_[fresh];
  RowHashes& hashes = rowHashes_[fresh];
  // A changed row is mostly a row of the last page moved (a scroll): its looks are
  // copied from there. A row new to the page is mostly the row in its place, or the one
  // the row above came from, with a few cells changed (the scroll bar's cell that stays
  // while the rows move past it, the digits of a read-out): then only those are converted.
  // Any other row is converted whole.
  int lastShift = 0;
  for (int row = 1; row <= kRows; ++row) {
    const Cell* cells = rowOf(next, row);
    Look* rowLooks = rowOf(looks, row);
    if (const int source = rowHolding(before, cells, row, lastShift); source != 0) {
      std::memcpy(rowLooks, rowOf(beforeLooks, source), kRowLooks);
      hashes[row] = beforeHashes[source];
      lastShift = source - row;
      continue;
    }
    convertRow(before, beforeLooks, cells, row, lastShift, rowLooks);
    hashes[row] = screen::hashRow(rowLooks);
  }
  // Over the cells just compared, so that the copy finds them at hand.
  page_ = next;
  current_ = fresh;
}

void ScreenWriter::convertRow(const Page& before, const Looks& beforeLooks, const Cell* cells, int row, int lastShift,
                              Look* looks) const {
  constexpr int kFewCells = 12;
  for (const int like : {row, row + lastShift}) {
    if (like < 1 || like > kRows || (like != row && lastShift == 0)) continue;
    const Stretch changed = differingCells(&before[indexOf(like, 1)], cells);
    if (changed.last - changed.first + 1 > kFewCells) continue;
    std::memcpy(looks, &beforeLooks[indexOf(like, 1)], kColumns * sizeof(Look));
    for (int c = changed.first; c <= changed.last; ++c) lookOf(cells[c], looks[c]);
    return;
  }
  for (int c = 0; c < kColumns; ++c) lookOf(cells[c], looks[c]);
}

std::string ScreenWriter::update(const Page& page) {
  // Without a whole window the rows are taken in the terminal's order; the rows below
  // the window stay blank and are never drawn.
  const Page& next = window_.whole() ? page : windowed(page);
  const int shownSlot = current_;
  takePage(next);
  const Looks& wanted = looks_[current_];

  // While valid, the terminal shows the looks of the page before this one.
  const Looks& shownCells = looks_[shownSlot];

  if (!valid_) {
    Emission full(traits_, shown_, shownCells);
    lastScroll_ = screen::Band{};
    full.clearAll();
    full.diff(wanted);
    shown_ = full.state();
    valid_ = true;
    return full.takeBytes();
  }

  if (&wanted == &shownCells || std::memcmp(wanted.data(), shownCells.data(), sizeof(Looks)) == 0) return "";

  const screen::Update update{traits_, shown_, shownCells, rowHashes_[shownSlot], wanted, rowHashes_[current_]};
  if (std::optional<Emission> again = scrollAgain(update, lastScroll_)) {
    shown_ = again->state();
    return again->takeBytes();
  }
  screen::Searched best = searched(update, estimates_);
  lastScroll_ = best.scrolled;
  shown_ = best.emission.state();
  return best.emission.takeBytes();
}

const Page& ScreenWriter::windowed(const Page& page) {
  for (int row = 1; row <= window_.rows(); ++row) {
    std::memcpy(&windowed_[indexOf(row, 1)], &page[indexOf(window_.pageRow(row), 1)], kColumns * sizeof(Cell));
  }
  return windowed_;
}

void ScreenWriter::invalidate() { valid_ = false; }

void ScreenWriter::setRowWindow(const RowWindow& window) {
  if (window == window_) return;
  window_ = window;
  windowed_.fill(Cell{});
  shown_.screenRows = window.rows();
  valid_ = false;
}

void ScreenWriter::setTerminalSize(int rows, int columns) {
  if (rows == shown_.terminalRows && columns == shown_.terminalColumns) return;
  shown_.terminalRows = rows;
  shown_.terminalColumns = columns;
  valid_ = false;
}

std::string ScreenWriter::lineOutput(const std::vector<TranscriptPiece>& pieces) {
  // The start colours, 7 on 0, print in the terminal's own colours as any command-line
  // program's text does; other colours are set and reset around the text.
  std::string out = wholeScreenRegion();
  bool plain = true;
  int foreground = -1;
  int background = -1;
  bool blink = false;
  auto toPlain = [&] {
    if (plain) return;
    out += terminal_bytes::kResetAttributes;
    plain = true;
    blink = false;
  };
  for (const TranscriptPiece& piece : pieces) {
    switch (piece.kind) {
      case TranscriptPiece::text: {
        const Cell& cell = piece.cell;
        if (cell.foreground == 7 && cell.background == 0 && !cell.blink) {
          toPlain();
        } else {
          std::string changes;
          auto add = [&changes](int parameter) {
            changes += (changes.empty() ? "" : ";") + std::to_string(parameter);
          };
          if (plain || foreground != cell.foreground) add(ansiForeground(cell.foreground));
          if (blink != cell.blink) add(cell.blink ? 5 : 25);
          if (plain || background != cell.background) add(ansiBackground(cell.background));
          if (!changes.empty()) out += std::string(terminal_bytes::kControlSequence) + changes + "m";
          plain = false;
          foreground = cell.foreground;
          background = cell.background;
          blink = cell.blink;
        }
        if (traits_.utf8) {
          out += glyphUtf8(cell.code);
        } else {
          out += glyphAscii(cell.code);
        }
        break;
      }
      case TranscriptPiece::lineEnd:
        toPlain();  // so that a scrolled-in line takes the terminal's own background
        out += "\r\n";
        break;
      case TranscriptPiece::beep:
        out += '\a';
        break;
    }
  }
  toPlain();
  // The terminal has moved on under the record: the next update starts afresh.
  valid_ = false;
  shown_.cursorKnown = false;
  shown_.foreground = -1;
  shown_.background = -1;
  shown_.blink = 0;
  return out;
}

std::string ScreenWriter::resetAttributes() {
  std::string out = wholeScreenRegion();
  shown_.foreground = -1;
  shown_.background = -1;
  shown_.blink = 0;
  return out + std::string(terminal_bytes::kResetAttributes);
}

std::string ScreenWriter::wholeScreenRegion() {
  if (shown_.regionTop == 0) return "";
  shown_.regionTop = 0;
  shown_.regionBottom = 0;
  // Setting the region moves the cursor home: it goes back where it stood.
  std::string out(terminal_bytes::wholeScrollRegion(traits_));
  if (shown_.cursorKnown) {
    screen::ByteSink(out).cursorPosition(shown_.row, shown_.column);
    shown_.pendingWrap = false;
  }
  return out;
}

}  // namespace lumarex

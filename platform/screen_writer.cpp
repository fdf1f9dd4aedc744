// The ANSI screen writer: the bytes that take the terminal from what it shows to the
// console's visible page. It diffs cell by cell against its record of the terminal,
// picks the shortest cursor moves and SGR changes, moves bands of rows with the
// terminal's own scrolling when that is cheaper, and prints the line-mode transcript.
// It does no I/O; the terminal backend writes what it returns.
//
// Rules it keeps so that the record stays true on any xterm-like terminal:
// - no line feed is ever sent, and after column 80 is written no glyph follows without
//   a cursor move, so the screen never scrolls by itself, not even for the cell at row
//   25, column 80; the cursor then stands in column 81 of a terminal wider than 80
//   columns, and in column 80 with its wrap pending on one exactly 80 wide;
// - rows that the terminal scrolls in, and the cells after a clear, are not trusted to
//   hold any colour: they are drawn afresh;
// - after setting the scroll region the cursor is not trusted either;
// - relative up and down moves are only made where a scroll region cannot stop them;
// - a scroll region may stay set between updates; line output and resetAttributes
//   give the whole screen back first (the terminal backend does so on every ending too).
#include "platform/screen_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/glyphs.h"

namespace lumarex {

namespace {

constexpr int kCells = kRows * kColumns;

std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
}

// DOS colour bits are blue, green, red from bit 0; ANSI's are red, green, blue.
int swapRedBlue(int colour) {
  return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2);
}

// The writer appends its sequences to the frame's bytes in place: an update builds
// dozens of them, and no temporary string is made for any.
void appendNumber(std::string& out, int n) {
  std::array<char, 12> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  out.append(digits.data(), end);
}

// A control sequence with one count, left out when it is the default of 1.
void appendCounted(std::string& out, int count, char final) {
  out += "\x1b[";
  if (count != 1) appendNumber(out, count);
  out += final;
}

// ESC [ n final.
void appendSequence(std::string& out, int n, char final) {
  out += "\x1b[";
  appendNumber(out, n);
  out += final;
}

void appendCursorPosition(std::string& out, int row, int column) {
  if (row == 1 && column == 1) {
    out += "\x1b[H";
    return;
  }
  out += "\x1b[";
  appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
}

}  // namespace

int ansiForeground(int dosColour) {
  const int colour = dosColour & 15;
  return (colour >= 8 ? 90 : 30) + swapRedBlue(colour & 7);
}

int ansiBackground(int dosColour) { return 40 + swapRedBlue(dosColour & 7); }

// One way of bringing the terminal up to date: the bytes so far and the terminal's
// state after them. The writer tries several (plain diff, scrolled bands) and keeps the
// shortest.
class ScreenEmission {
 public:
  using Look = ScreenWriter::Look;
  using Looks = std::array<Look, kCells>;

  // A stretch of changed cells on one row, columns first to last.
  struct Run {
    int row;
    int first;
    int last;
  };
  static constexpr std::size_t kOrderedRuns = 32;  // more are drawn row by row
  static constexpr std::size_t kTriedStarts = 12;  // up to this many, each is tried first
  static constexpr std::size_t kReservedBytes = 512;
  static constexpr std::size_t kReservedTailBytes = 4 * kColumns;  // a row of glyphs and a few SGRs

  // `cells` is what the terminal shows when the emission starts.
  ScreenEmission(const TerminalTraits& traits, const ScreenWriter::Shown& shown, const Looks& cells)
      : traits_(&traits), state_(shown), cells_(&cells) {
    // Enough for a scroll and a few rows, grown once at most beyond.
    out_.reserve(kReservedBytes);
    for (int row = 1; row <= kRows; ++row) rows_[static_cast<std::size_t>(row)] = static_cast<std::int8_t>(row);
  }

  const std::string& bytes() const { return out_; }
  std::string takeBytes() { return std::move(out_); }
  const ScreenWriter::Shown& state() const { return state_; }

  // Clears the whole terminal in its own default colours, so that whatever lies outside
  // the 80x25 screen is left plain; no cell of the screen is trusted afterwards.
  void clearAll() {
    out_ += "\x1b[0m\x1b[r\x1b[H\x1b[2J";
    state_.regionTop = 0;
    state_.regionBottom = 0;
    state_.foreground = -1;
    state_.background = -1;
    state_.blink = 0;
    state_.row = 1;
    state_.column = 1;
    state_.pendingWrap = false;
    state_.cursorKnown = true;
    rows_.fill(0);
  }

  // Moves rows top..bottom by `shift` rows (up when positive) with the terminal's
  // scrolling; the rows that come in are drawn afresh by the diff. The scroll region is
  // left set afterwards, so that the next scroll of the same band (a held arrow key)
  // costs only the cursor move and the index.
  void scroll(int top, int bottom, int shift) {
    if (state_.regionTop != top || state_.regionBottom != bottom) {
      out_ += "\x1b[";
      appendNumber(out_, top);
      out_ += ';';
      appendNumber(out_, bottom);
      out_ += 'r';
      state_.regionTop = top;
      state_.regionBottom = bottom;
      state_.cursorKnown = false;
    }
    const int count = std::abs(shift);
    // A terminal fills the rows it scrolls in with the background in force, across its
    // whole width: beyond column 80, where nothing is drawn again, that must be its own.
    if (state_.terminalColumns > kColumns && state_.background != -1) {
      out_ += "\x1b[0m";
      state_.foreground = -1;
      state_.background = -1;
      state_.blink = 0;
    }
    if (shift > 0) {
      moveTo(bottom, 1);
      for (int i = 0; i < count; ++i) out_ += "\x1b" "D";  // index at the bottom margin
      for (int row = top; row <= bottom; ++row) copyRow(row, row + count <= bottom ? row + count : 0);
    } else {
      moveTo(top, 1);
      for (int i = 0; i < count; ++i) out_ += "\x1b" "M";  // reverse index at the top margin
      for (int row = bottom; row >= top; --row) copyRow(row, row - count >= top ? row - count : 0);
    }
  }

  // Draws every cell of `next` that the terminal does not already show. The changed
  // runs of cells are drawn in the order that costs least from one to the next (cursor
  // move and colour change), which keeps cells of one colour together. With few runs
  // every run is tried as the first one; a screen with very many is drawn row by row.
  void diff(const Looks& next) {
    const std::vector<Run> runs = changedRuns(next);
    if (runs.size() > kOrderedRuns) {
      for (const Run& run : runs) draw(next, run);
      return;
    }
    std::array<RunTail, kOrderedRuns> tails{};
    if (runs.size() <= 1 || runs.size() > kTriedStarts) {
      drawInOrder(next, runs, 0, tails);
      return;
    }
    // Every order writes the same cells; only the bytes, the cursor and the colours in
    // force differ, so each trial starts from the same pen and is only measured; the
    // shortest is then drawn.
    const Pen start = pen();
    std::size_t bestFirst = 0;
    std::size_t bestLength = 0;
    measuring_ = true;
    for (std::size_t first = 0; first < runs.size(); ++first) {
      setPen(start);
      measured_ = 0;
      drawInOrder(next, runs, first, tails);
      if (first == 0 || measured_ < bestLength) {
        bestFirst = first;
        bestLength = measured_;
      }
    }
    measuring_ = false;
    setPen(start);
    drawInOrder(next, runs, bestFirst, tails);
  }

 private:
  // The cursor and the colours in force.
  struct Pen {
    int foreground, background, blink, row, column;
    bool pendingWrap, cursorKnown;
  };
  Pen pen() const {
    return Pen{state_.foreground, state_.background, state_.blink, state_.row,
               state_.column, state_.pendingWrap, state_.cursorKnown};
  }
  void setPen(const Pen& p) {
    state_.foreground = p.foreground;
    state_.background = p.background;
    state_.blink = p.blink;
    state_.row = p.row;
    state_.column = p.column;
    state_.pendingWrap = p.pendingWrap;
    state_.cursorKnown = p.cursorKnown;
  }

  // A run's cells after its first, drawn once per diff for the colours in force as they
  // begin: the cursor stands on each of them already, so nothing else matters, and every
  // order that is tried draws every run, as the chosen order does once more.
  struct RunTail {
    bool known = false;
    int foreground = 0, background = 0, blink = 0;  // the colours as the cells begin
    std::string bytes;
    int endForeground = 0, endBackground = 0, endBlink = 0;
  };

  // The run `start` first, then each time the run that is cheapest to reach.
  void drawInOrder(const Looks& next, const std::vector<Run>& runs, std::size_t start,
                   std::array<RunTail, kOrderedRuns>& tails) {
    if (runs.empty()) return;
    std::array<bool, kOrderedRuns> drawn{};
    drawn[start] = true;
    draw(next, runs[start], &tails[start]);
    for (std::size_t left = runs.size() - 1; left > 0; --left) {
      std::size_t best = runs.size();
      std::size_t bestCost = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        if (drawn[i]) continue;
        const Look& first = next[indexOf(runs[i].row, runs[i].first)];
        const std::size_t cost = moveLength(runs[i].row, runs[i].first) + attributeLength(first);
        if (best == runs.size() || cost < bestCost) {
          best = i;
          bestCost = cost;
        }
      }
      drawn[best] = true;
      draw(next, runs[best], &tails[best]);
    }
  }

  void copyRow(int row, int from) {
    rows_[static_cast<std::size_t>(row)] = from == 0 ? 0 : rows_[static_cast<std::size_t>(from)];
  }

  std::string_view glyphBytes(const Look& look) const {
    if (traits_->utf8) return glyphUtf8(look.glyph);
    return std::string_view(reinterpret_cast<const char*>(&look.glyph), 1);
  }

  // A relative move up or down is clamped at a scroll region's margins; it is only made
  // where no margin lies between the two rows.
  bool verticalMoveSafe(int from, int to) const {
    if (state_.regionTop == 0) return true;
    auto inside = [this](int row) { return row >= state_.regionTop && row <= state_.regionBottom; };
    return inside(from) && inside(to);
  }

  // A way of moving the cursor: an up/down part and a sideways part.
  enum class Vertical : std::uint8_t { none, relative, absolute };
  enum class Sideways : std::uint8_t { none, relative, backspace, carriageReturn, absolute, returnThenRight };
  struct Move {
    Vertical vertical = Vertical::absolute;
    Sideways sideways = Sideways::absolute;
    bool position = true;  // a full cursor position instead of the two parts
    std::size_t length = 0;
  };

  static std::size_t digits(int n) { return n >= 10 ? 2 : 1; }
  static std::size_t countedLength(int n) { return n == 1 ? 3 : 3 + digits(n); }
  static std::size_t positionLength(int row, int column) {
    if (row == 1 && column == 1) return 3;
    return column == 1 ? 3 + digits(row) : 4 + digits(row) + digits(column);
  }

  // The shortest move to row, column, worked out on lengths alone.
  Move planMove(int row, int column) const {
    Move best;
    best.length = positionLength(row, column);
    if (!state_.cursorKnown) return best;
    if (!state_.pendingWrap && state_.row == row && state_.column == column) {
      return Move{Vertical::none, Sideways::none, false, 0};
    }
    auto consider = [&](Vertical vertical, std::size_t verticalLength) {
      // An up or down move ends a pending wrap; the column stays where it was.
      const bool pending = vertical == Vertical::none && state_.pendingWrap;
      const int from = state_.column;
      auto offer = [&](Sideways sideways, std::size_t sidewaysLength) {
        if (verticalLength + sidewaysLength < best.length) {
          best = Move{vertical, sideways, false, verticalLength + sidewaysLength};
        }
      };
      if (!pending && column == from) offer(Sideways::none, 0);
      if (!pending && column != from) offer(Sideways::relative, countedLength(std::abs(column - from)));
      // On a terminal wider than the screen the cursor stands in column 81 after a cell of
      // the last column, and the next cell is mostly in the last column again (the scroll
      // bar, a row up or down): one backspace steps back into it.
      if (from == kColumns + 1 && column == kColumns) offer(Sideways::backspace, 1);
      if (column == 1) {
        offer(Sideways::carriageReturn, 1);
      } else {
        offer(Sideways::absolute, 3 + digits(column));
        offer(Sideways::returnThenRight, 1 + countedLength(column - 1));
      }
    };
    if (row == state_.row) {
      consider(Vertical::none, 0);
    } else {
      if (verticalMoveSafe(state_.row, row)) consider(Vertical::relative, countedLength(std::abs(row - state_.row)));
      consider(Vertical::absolute, 3 + digits(row));
    }
    return best;
  }

  std::size_t moveLength(int row, int column) const { return planMove(row, column).length; }

  void moveTo(int row, int column) {
    if (measuring_) {
      measured_ += moveLength(row, column);
      state_.row = row;
      state_.column = column;
      state_.pendingWrap = false;
      state_.cursorKnown = true;
      return;
    }
    const Move move = planMove(row, column);
    if (move.position) {
      appendCursorPosition(out_, row, column);
    } else {
      switch (move.vertical) {
        case Vertical::none: break;
        case Vertical::relative:
          if (row < state_.row) {
            appendCounted(out_, state_.row - row, 'A');
          } else {
            appendCounted(out_, row - state_.row, 'B');
          }
          break;
        case Vertical::absolute: appendSequence(out_, row, 'd'); break;
      }
      const int from = state_.column;
      switch (move.sideways) {
        case Sideways::none: break;
        case Sideways::relative:
          if (column > from) {
            appendCounted(out_, column - from, 'C');
          } else {
            appendCounted(out_, from - column, 'D');
          }
          break;
        case Sideways::backspace: out_ += '\b'; break;
        case Sideways::carriageReturn: out_ += '\r'; break;
        case Sideways::absolute: appendSequence(out_, column, 'G'); break;
        case Sideways::returnThenRight:
          out_ += '\r';
          appendCounted(out_, column - 1, 'C');
          break;
      }
    }
    state_.row = row;
    state_.column = column;
    state_.pendingWrap = false;
    state_.cursorKnown = true;
  }

  static bool isBlank(const Look& look) { return look.foreground < 0; }

  // Whether the cell would look right if written with the SGR state now in force.
  bool fitsAttributes(const Look& look) const {
    if (look.background != state_.background) return false;
    return isBlank(look) || (look.foreground == state_.foreground && int{look.blink} == state_.blink);
  }

  // Cells that are already right but lie between the cursor and the next change on the
  // same row are written again when that is shorter than moving over them.
  void rewriteGapIfCheaper(const Looks& next, int row, int column) {
    if (!state_.cursorKnown || state_.pendingWrap || state_.row != row || state_.column >= column) {
      return;
    }
    std::size_t cost = 0;
    for (int c = state_.column; c < column; ++c) {
      const Look& look = next[indexOf(row, c)];
      if (!fitsAttributes(look)) return;
      cost += glyphBytes(look).size();
    }
    if (cost > moveLength(row, column)) return;
    for (int c = state_.column; c < column; ++c) put(c, next[indexOf(row, c)]);
  }

  // The shortest SGR that gives the look its colours: only the changes, or a reset
  // followed by everything the look needs. A blank needs its background alone.
  struct AttributeChange {
    // The parameters between ESC [ and m, at most "0;97;47;5"; none when the colours
    // in force already fit.
    std::array<char, 16> parameters{};
    std::size_t length = 0;
    bool reset = false;
    void add(int parameter) {
      if (length != 0) parameters[length++] = ';';
      length = static_cast<std::size_t>(
          std::to_chars(parameters.data() + length, parameters.data() + parameters.size(), parameter).ptr -
          parameters.data());
    }
  };
  AttributeChange attributeBytes(const Look& look) const {
    if (fitsAttributes(look)) return {};
    const bool blank = isBlank(look);
    AttributeChange changes;
    if (!blank && state_.foreground != look.foreground) changes.add(ansiForeground(look.foreground));
    if (!blank && state_.blink != int{look.blink}) changes.add(look.blink ? 5 : 25);
    if (state_.background != look.background) changes.add(ansiBackground(look.background));
    if (changes.length == 0) return {};

    AttributeChange reset;
    reset.reset = true;
    reset.add(0);
    if (!blank) reset.add(ansiForeground(look.foreground));
    reset.add(ansiBackground(look.background));
    if (!blank && look.blink) reset.add(5);
    return reset.length < changes.length ? reset : changes;
  }

  // The length of what attributeBytes gives (with ESC [ and m), and whether it resets,
  // worked out without building it.
  struct AttributePlan {
    std::size_t length = 0;
    bool reset = false;
  };
  AttributePlan attributePlan(const Look& look) const {
    if (fitsAttributes(look)) return {};
    const bool blank = isBlank(look);
    std::size_t changes = 0;
    std::size_t count = 0;
    auto add = [&](std::size_t length) {
      changes += length;
      ++count;
    };
    if (!blank && state_.foreground != look.foreground) add(2);
    if (!blank && state_.blink != int{look.blink}) add(look.blink ? 1 : 2);
    if (state_.background != look.background) add(2);
    if (count == 0) return {};
    changes += count - 1;  // the semicolons
    const std::size_t reset = 1 + (blank ? 0 : 3) + 3 + (!blank && look.blink ? 2 : 0);
    return reset < changes ? AttributePlan{3 + reset, true} : AttributePlan{3 + changes, false};
  }
  std::size_t attributeLength(const Look& look) const { return attributePlan(look).length; }

  void setAttributes(const Look& look) {
    bool reset = false;
    if (measuring_) {
      const AttributePlan plan = attributePlan(look);
      if (plan.length == 0) return;
      measured_ += plan.length;
      reset = plan.reset;
    } else {
      const AttributeChange change = attributeBytes(look);
      if (change.length == 0) return;
      out_ += "\x1b[";
      out_.append(change.parameters.data(), change.length);
      out_ += 'm';
      reset = change.reset;
    }
    const bool blank = isBlank(look);
    if (reset) {
      state_.foreground = blank ? -1 : look.foreground;
      state_.blink = !blank && look.blink ? 1 : 0;
    } else if (!blank) {
      state_.foreground = look.foreground;
      state_.blink = look.blink ? 1 : 0;
    }
    state_.background = look.background;
  }

  std::vector<Run> changedRuns(const Looks& next) const {
    std::vector<Run> runs;
    runs.reserve(kOrderedRuns);  // mostly enough, taken at once
    for (int row = 1; row <= kRows; ++row) {
      const Look* wanted = &next[indexOf(row, 1)];
      const int shownRow = rows_[static_cast<std::size_t>(row)];
      if (shownRow == 0) {  // nothing of the row is known: all of it is drawn
        runs.push_back(Run{row, 1, kColumns});
        continue;
      }
      const Look* shown = &(*cells_)[indexOf(shownRow, 1)];
      if (std::memcmp(shown, wanted, kColumns * sizeof(Look)) == 0) continue;
      for (int column = 1; column <= kColumns; ++column) {
        if (shown[column - 1] == wanted[column - 1]) continue;
        if (!runs.empty() && runs.back().row == row && runs.back().last == column - 1) {
          runs.back().last = column;
        } else {
          runs.push_back(Run{row, column, column});
        }
      }
    }
    return runs;
  }

  void draw(const Looks& next, const Run& run, RunTail* tail = nullptr) {
    rewriteGapIfCheaper(next, run.row, run.first);
    drawCell(next, run.row, run.first);
    if (tail == nullptr) {
      for (int column = run.first + 1; column <= run.last; ++column) drawCell(next, run.row, column);
      return;
    }
    if (run.last == run.first) return;
    if (tail->known && tail->foreground == state_.foreground && tail->background == state_.background &&
        tail->blink == state_.blink) {
      state_.foreground = tail->endForeground;
      state_.background = tail->endBackground;
      state_.blink = tail->endBlink;
      leaveCell(run.last);
    } else {
      tail->known = true;
      tail->foreground = state_.foreground;
      tail->background = state_.background;
      tail->blink = state_.blink;
      tail->bytes.clear();
      tail->bytes.reserve(kReservedTailBytes);
      const bool measuring = measuring_;
      measuring_ = false;
      std::swap(out_, tail->bytes);
      for (int column = run.first + 1; column <= run.last; ++column) drawCell(next, run.row, column);
      std::swap(out_, tail->bytes);
      measuring_ = measuring;
      tail->endForeground = state_.foreground;
      tail->endBackground = state_.background;
      tail->endBlink = state_.blink;
    }
    if (measuring_) {
      measured_ += tail->bytes.size();
    } else {
      out_ += tail->bytes;
    }
  }

  void drawCell(const Looks& next, int row, int column) {
    const Look& wanted = next[indexOf(row, column)];
    // Along a run the cursor stands on the next cell already, and neighbours mostly
    // share their colours: the move and the SGR are only worked out where needed.
    const bool inPlace = state_.cursorKnown && !state_.pendingWrap && state_.row == row && state_.column == column;
    if (!inPlace) moveTo(row, column);
    if (!fitsAttributes(wanted)) setAttributes(wanted);
    put(column, wanted);
  }

  void put(int column, const Look& look) {
    if (look.glyph >= 32 && look.glyph < 127) {
      // Printable ASCII is its own glyph.
      if (measuring_) {
        ++measured_;
      } else {
        out_ += static_cast<char>(look.glyph);
      }
    } else if (measuring_) {
      measured_ += glyphBytes(look).size();
    } else {
      out_ += glyphBytes(look);
    }
    leaveCell(column);
  }

  // Where the cursor goes once a glyph is written in `column`: on to the next column,
  // which after column 80 is there only on a terminal wider than 80 columns.
  void leaveCell(int column) {
    if (column == kColumns && state_.terminalColumns == kColumns) {
      state_.column = kColumns;
      state_.pendingWrap = true;
    } else {
      state_.column = column + 1;
    }
  }

  const TerminalTraits* traits_;
  ScreenWriter::Shown state_;
  // The terminal's rows as the emission leaves them: each holds the row of `cells_` given
  // (the emission's scrolling moves them), or 0 where nothing of it is known. The cells
  // that the diff draws are not recorded: afterwards every cell is the page's.
  const Looks* cells_;
  std::array<std::int8_t, kRows + 1> rows_{};
  std::string out_;
  // While the orders of the runs are tried, bytes are counted instead of written.
  bool measuring_ = false;
  std::size_t measured_ = 0;
};

namespace {

using Look = ScreenEmission::Look;
using Looks = ScreenEmission::Looks;

// A look's colours as one number: looks alike in colour have the same one (a blank is
// its background alone, since its foreground is always -1 and its blink off).
std::uint32_t attributesOf(const Look& look) {
  return static_cast<std::uint8_t>(look.foreground) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(look.background)) << 8 |
         static_cast<std::uint32_t>(look.blink) << 16;
}

// A quick guess at the bytes that bring one row up to date from `source` (nullptr: a
// row scrolled in, of which nothing is known). Used only to pick the bands worth trying.
// Each stretch of changed cells costs a cursor move, unless it lies close behind the
// last one (the cells between are rewritten); each glyph its bytes; each change of
// colours an SGR.
int rowEstimate(const Look* next, const Look* source, bool utf8) {
  constexpr int kMove = 6;
  constexpr int kColourChange = 5;
  constexpr int kLongestRewrite = 4;
  constexpr std::uint32_t kNoColours = ~std::uint32_t{0};
  const int wideGlyph = utf8 ? 3 : 1;
  int cost = 0;
  std::uint32_t colours = kNoColours;
  auto drawn = [&](const Look& look) {
    cost += look.glyph >= 128 ? wideGlyph : 1;
    const std::uint32_t now = attributesOf(look);
    if (now != colours) cost += kColourChange;
    colours = now;
  };
  if (source == nullptr) {
    cost = kMove;
    for (int c = 0; c < kColumns; ++c) drawn(next[c]);
    return cost;
  }
  if (std::memcmp(next, source, kColumns * sizeof(Look)) == 0) return 0;
  int gap = -1;  // unchanged cells since the last changed one; -1 before the first
  for (int c = 0; c < kColumns; ++c) {
    if (source[c] == next[c]) {
      if (gap >= 0) ++gap;
      continue;
    }
    cost += (gap < 0 || gap > kLongestRewrite) ? kMove : gap;
    gap = 0;
    drawn(next[c]);
  }
  return cost;
}

struct ScrollCandidate {
  int estimate;
  int top;
  int bottom;
  int shift;  // rows moved up when positive, down when negative
};

using RowHash = ScreenWriter::RowHash;
using RowHashes = ScreenWriter::RowHashes;

// A hash of the bytes of half a row of looks, taken eight bytes at a time.
std::uint64_t hashHalfRow(const Look* first) {
  constexpr std::size_t kBytes = kColumns / 2 * sizeof(Look);
  static_assert(kBytes % 8 == 0, "half a row is whole words");
  const auto* bytes = reinterpret_cast<const unsigned char*>(first);
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < kBytes; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof(word));
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  return h;
}

RowHash hashRow(const Look* row) { return RowHash{hashHalfRow(row), hashHalfRow(row + kColumns / 2)}; }

bool sameRow(const RowHashes& a, int rowA, const RowHashes& b, int rowB) { return a[rowA] == b[rowB]; }

// The shifts worth estimating: those under which some row that must change finds half
// of itself among the shown rows, most such rows first.
std::vector<int> likelyShifts(const RowHashes& before, const RowHashes& after) {
  std::array<int, 2 * kRows> evidence{};
  for (int r = 1; r <= kRows; ++r) {
    if (sameRow(before, r, after, r)) continue;
    for (int s = 1; s <= kRows; ++s) {
      if (s == r) continue;
      if (after[r].left == before[s].left || after[r].right == before[s].right) ++evidence[s - r + kRows];
    }
  }
  std::vector<int> shifts;
  for (int shift = -(kRows - 1); shift <= kRows - 1; ++shift) {
    if (shift != 0 && evidence[shift + kRows] > 0) shifts.push_back(shift);
  }
  std::stable_sort(shifts.begin(), shifts.end(), [&evidence](int a, int b) {
    return evidence[a + kRows] > evidence[b + kRows];
  });
  // Shifts with far less evidence than the best one are rows that merely look alike
  // (empty rows match under any shift).
  while (!shifts.empty() && (shifts.size() > 3 ||
                             2 * evidence[shifts.back() + kRows] < evidence[shifts.front() + kRows])) {
    shifts.pop_back();
  }
  return shifts;
}

struct Region {
  int top;
  int bottom;
};

// One screen as the scroll search sees it: its looks and its rows' hashes.
struct SearchedScreen {
  const Looks& looks;
  const RowHashes& hashes;
  const Look* row(int r) const { return &looks[indexOf(r, 1)]; }
};

// rowEstimate of a row of `next` drawn over a shown row (0: a row scrolled in), taken
// from the remembered estimates where the same two rows were estimated before.
class Estimator {
 public:
  Estimator(const SearchedScreen& shown, const SearchedScreen& next, bool utf8,
            ScreenWriter::RememberedEstimates& remembered)
      : shown_(shown), next_(next), utf8_(utf8), remembered_(remembered) {}

  int operator()(int row, int shownRow) {
    const RowHash& wanted = next_.hashes[row];
    if (shownRow != 0 && wanted == shown_.hashes[shownRow] &&
        std::memcmp(next_.row(row), shown_.row(shownRow), kColumns * sizeof(Look)) == 0) {
      return 0;
    }
    // The key mixes all four half-row hashes; a row scrolled in has a source of its own.
    const RowHash source = shownRow != 0 ? shown_.hashes[shownRow] : RowHash{0x6a09e667f3bcc909ull, 0};
    std::uint64_t key = wanted.left;
    for (const std::uint64_t part : {wanted.right, source.left, source.right}) {
      key = (key ^ part) * 0x9fb21c651e98df25ull;
      key ^= key >> 29;
    }
    ScreenWriter::RememberedEstimate& slot = remembered_[key % remembered_.size()];
    if (slot.estimate < 0 || slot.key != key) {
      slot.key = key;
      slot.estimate = rowEstimate(next_.row(row), shownRow != 0 ? shown_.row(shownRow) : nullptr, utf8_);
    }
    return slot.estimate;
  }

 private:
  const SearchedScreen& shown_;
  const SearchedScreen& next_;
  bool utf8_;
  ScreenWriter::RememberedEstimates& remembered_;
};

// The bands and shifts that the estimate says beat the plain diff, best first.
std::vector<ScrollCandidate> scrollCandidates(const SearchedScreen& shown, Region region,
                                              const SearchedScreen& next, Estimator& estimate,
                                              int& plainEstimate) {
  // Setting the region costs its bytes and a cursor position; a band in the region
  // already set costs the move to its margin.
  auto overhead = [region](int top, int bottom) {
    return (region.top == top && region.bottom == bottom) ? 6 : 14;
  };
  std::vector<ScrollCandidate> found;
  plainEstimate = INT_MAX;
  const std::vector<int> shifts = likelyShifts(shown.hashes, next.hashes);
  if (shifts.empty()) return found;
  std::array<int, kRows + 1> inPlace{};
  plainEstimate = 0;
  for (int r = 1; r <= kRows; ++r) {
    inPlace[r] = estimate(r, r);
    plainEstimate += inPlace[r];
  }
  if (plainEstimate < 24) return found;  // a scroll costs about that much by itself
  std::array<int, kRows + 1> fresh{};
  for (int r = 1; r <= kRows; ++r) fresh[r] = estimate(r, 0);
  for (int shift : shifts) {
    const int count = std::abs(shift);
    // Sums from row 1 of what each row gains when it is kept (shifted) or comes in fresh.
    std::array<int, kRows + 1> kept{};
    std::array<int, kRows + 1> incoming{};
    for (int r = 1; r <= kRows; ++r) {
      const int source = r + shift;
      const int keptDelta = (source >= 1 && source <= kRows) ? estimate(r, source) - inPlace[r] : 0;
      kept[r] = kept[r - 1] + keptDelta;
      incoming[r] = incoming[r - 1] + fresh[r] - inPlace[r];
    }
    auto sum = [](const std::array<int, kRows + 1>& sums, int first, int last) {
      return first > last ? 0 : sums[last] - sums[first - 1];
    };
    ScrollCandidate best{INT_MAX, 0, 0, shift};
    for (int top = 1; top <= kRows; ++top) {
      for (int bottom = top + count; bottom <= kRows; ++bottom) {
        int total = plainEstimate + overhead(top, bottom) + 2 * count;
        if (shift > 0) {
          total += sum(kept, top, bottom - count) + sum(incoming, bottom - count + 1, bottom);
        } else {
          total += sum(incoming, top, top + count - 1) + sum(kept, top + count, bottom);
        }
        if (total < best.estimate) best = ScrollCandidate{total, top, bottom, shift};
      }
    }
    if (best.estimate < plainEstimate) found.push_back(best);
  }
  std::sort(found.begin(), found.end(),
            [](const ScrollCandidate& a, const ScrollCandidate& b) { return a.estimate < b.estimate; });
  if (found.size() > 3) found.resize(3);
  return found;
}

}  // namespace

ScreenWriter::ScreenWriter(TerminalTraits traits)
    : traits_(traits), blocksAsBlanks_(traits.blocksAsBlanks || !traits.utf8) {
  for (std::size_t i = 0; i < glyphs_.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(i);
    const bool blank = traits_.utf8 ? (code == 0 || code == 32 || code == 255) : glyphAscii(code) == ' ';
    glyphs_[i] = blank ? 0 : traits_.utf8 ? code : static_cast<std::uint8_t>(glyphAscii(code));
  }
}

namespace {

bool sameCells(const Cell* a, const Cell* b) { return std::memcmp(a, b, kColumns * sizeof(Cell)) == 0; }

// Cells are compared as bytes (they have no padding), each in one go.
bool sameCell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

int equalCells(const Cell* a, const Cell* b) {
  int equal = 0;
  for (int c = 0; c < kColumns; ++c) equal += sameCell(a[c], b[c]) ? 1 : 0;
  return equal;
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

// For a row new to the page, the row of the last page most like it: the one in its
// place, or the one the row above came from (a scroll moves rows past a scroll bar that
// stays), which mostly leaves a cell or two to convert.
int likeliestRow(const Page& before, const Cell* cells, int row, int lastShift) {
  const int moved = row + lastShift;
  if (lastShift != 0 && moved >= 1 && moved <= kRows &&
      equalCells(cellsOf(before, moved), cells) > equalCells(cellsOf(before, row), cells)) {
    return moved;
  }
  return row;
}

}  // namespace

void ScreenWriter::takePage(const Page& next) {
  static_assert(sizeof(Cell) == 4, "a cell is four bytes without padding");
  constexpr std::size_t kRowLooks = kColumns * sizeof(Look);
  auto rowOf = [](auto& cells, int row) { return &cells[indexOf(row, 1)]; };
  if (!lastPageKnown_) {
    for (std::size_t i = 0; i < next.size(); ++i) lookOf(next[i], looks_[current_][i]);
    for (int row = 1; row <= kRows; ++row) rowHashes_[current_][row] = hashRow(rowOf(looks_[current_], row));
    pages_[current_] = next;
    lastPageKnown_ = true;
    return;
  }
  const Page& before = pages_[current_];
  if (std::memcmp(before.data(), next.data(), sizeof(Page)) == 0) return;
  const Looks& beforeLooks = looks_[current_];
  const RowHashes& beforeHashes = rowHashes_[current_];
  const int fresh = 1 - current_;
  Looks& looks = looks_[fresh];
  RowHashes& hashes = rowHashes_[fresh];
  // A changed row is mostly a row of the last page moved (a scroll): its looks are
  // copied from there. A row new to the page is converted where it differs from the
  // likeliest row of the last page.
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
    const int like = likeliestRow(before, cells, row, lastShift);
    std::memcpy(rowLooks, rowOf(beforeLooks, like), kRowLooks);
    const Cell* likeCells = rowOf(before, like);
    for (int c = 0; c < kColumns; ++c) {
      if (!sameCell(likeCells[c], cells[c])) lookOf(cells[c], rowLooks[c]);
    }
    hashes[row] = hashRow(rowLooks);
  }
  pages_[fresh] = next;
  current_ = fresh;
}

std::string ScreenWriter::update(const Page& next) {
  const int shownSlot = current_;
  takePage(next);
  const Looks& wanted = looks_[current_];

  // While valid, the terminal shows the looks of the page before this one.
  const Looks& shownCells = looks_[shownSlot];

  if (!valid_) {
    ScreenEmission full(traits_, shown_, shownCells);
    lastScroll_ = Scroll{};
    full.clearAll();
    full.diff(wanted);
    shown_ = full.state();
    valid_ = true;
    return full.takeBytes();
  }

  if (&wanted == &shownCells || std::memcmp(wanted.data(), shownCells.data(), sizeof(Looks)) == 0) return "";

  if (std::optional<ScreenEmission> again = scrollAgain(shownCells, rowHashes_[shownSlot], wanted)) {
    shown_ = again->state();
    return again->takeBytes();
  }

  ScreenEmission best = searched(shownCells, rowHashes_[shownSlot], wanted);
  shown_ = best.state();
  return best.takeBytes();
}

ScreenEmission ScreenWriter::searched(const Looks& shownCells, const RowHashes& shownHashes, const Looks& wanted) {
  // The bands that scrolling could move are tried first; the plain diff is only worked
  // out when none of them is far shorter than the plain diff is estimated to be.
  std::optional<ScreenEmission> best;
  std::optional<Scroll> bestScroll;
  int plainEstimate = INT_MAX;
  if (traits_.scrollRegions) {
    const SearchedScreen shown{shownCells, shownHashes};
    const SearchedScreen nextScreen{wanted, rowHashes_[current_]};
    Estimator estimate(shown, nextScreen, traits_.utf8, estimates_);
    for (const ScrollCandidate& candidate :
         scrollCandidates(shown, Region{shown_.regionTop, shown_.regionBottom}, nextScreen, estimate,
                          plainEstimate)) {
      ScreenEmission scrolled(traits_, shown_, shownCells);
      scrolled.scroll(candidate.top, candidate.bottom, candidate.shift);
      scrolled.diff(wanted);
      if (!best || scrolled.bytes().size() < best->bytes().size()) {
        best = std::move(scrolled);
        bestScroll = Scroll{candidate.top, candidate.bottom, candidate.shift};
      }
    }
  }
  if (!best || 2 * best->bytes().size() > static_cast<std::size_t>(plainEstimate)) {
    ScreenEmission plain(traits_, shown_, shownCells);
    plain.diff(wanted);
    if (!best || plain.bytes().size() <= best->bytes().size()) {
      best = std::move(plain);
      bestScroll.reset();
    }
  }
  lastScroll_ = bestScroll.value_or(Scroll{});
  return std::move(*best);
}

std::optional<ScreenEmission> ScreenWriter::scrollAgain(const Looks& shownCells, const RowHashes& shownHashes,
                                                        const Looks& wanted) const {
  const Scroll& last = lastScroll_;
  if (!traits_.scrollRegions || last.shift == 0 || shown_.regionTop != last.top ||
      shown_.regionBottom != last.bottom) {
    return std::nullopt;
  }
  // Every row that the scroll keeps must be where it takes the row, but for a cell or
  // two (a scroll bar that stays while the rows move past it).
  constexpr int kStrayCells = 2;
  const RowHashes& wantedHashes = rowHashes_[current_];
  for (int row = last.top; row <= last.bottom; ++row) {
    const int source = row + last.shift;
    if (source < last.top || source > last.bottom || wantedHashes[row] == shownHashes[source]) continue;
    const Look* now = &wanted[indexOf(row, 1)];
    const Look* before = &shownCells[indexOf(source, 1)];
    int stray = 0;
    for (int c = 0; c < kColumns && stray <= kStrayCells; ++c) stray += now[c] == before[c] ? 0 : 1;
    if (stray > kStrayCells) return std::nullopt;
  }
  ScreenEmission scrolled(traits_, shown_, shownCells);
  scrolled.scroll(last.top, last.bottom, last.shift);
  scrolled.diff(wanted);
  // Every cell that differs where it stands costs the plain diff a byte at least: a
  // scroll that costs no more than that many bytes cannot be beaten by it.
  const std::size_t length = scrolled.bytes().size();
  std::size_t differing = 0;
  for (int row = 1; row <= kRows && differing < length; ++row) {
    const Look* now = &wanted[indexOf(row, 1)];
    const Look* before = &shownCells[indexOf(row, 1)];
    if (std::memcmp(now, before, kColumns * sizeof(Look)) == 0) continue;
    for (int c = 0; c < kColumns; ++c) differing += now[c] == before[c] ? 0 : 1;
  }
  if (differing < length) return std::nullopt;
  return scrolled;
}

void ScreenWriter::invalidate() { valid_ = false; }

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
    out += "\x1b[0m";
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
          if (!changes.empty()) out += "\x1b[" + changes + "m";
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
  return out + "\x1b[0m";
}

std::string ScreenWriter::wholeScreenRegion() {
  if (shown_.regionTop == 0) return "";
  shown_.regionTop = 0;
  shown_.regionBottom = 0;
  // Setting the region moves the cursor home: it goes back where it stood.
  std::string out = "\x1b[r";
  if (shown_.cursorKnown) {
    appendCursorPosition(out, shown_.row, shown_.column);
    shown_.pendingWrap = false;
  }
  return out;
}

}  // namespace lumarex

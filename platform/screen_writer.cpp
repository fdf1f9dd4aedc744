// The ANSI screen writer: the bytes that take the terminal from what it shows to the
// console's visible page. It diffs cell by cell against its record of the terminal,
// picks the shortest cursor moves and SGR changes, moves bands of rows with the
// terminal's own scrolling when that is cheaper, and prints the line-mode transcript.
// It does no I/O; the terminal backend writes what it returns.
//
// Rules it keeps so that the record stays true on any xterm-like terminal:
// - no line feed is ever sent, and after column 80 is written (the terminal's wrap is
//   then pending) no glyph follows without a cursor move, so the screen never scrolls
//   by itself, not even for the cell at row 25, column 80;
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
constexpr int kFullBlock = 219;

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

  ScreenEmission(const TerminalTraits& traits, const ScreenWriter::Shown& shown)
      : traits_(&traits), state_(shown) {}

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
    state_.cells.fill(Look{});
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
    if (runs.size() <= 1 || runs.size() > kTriedStarts) {
      drawInOrder(next, runs, 0);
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
      drawInOrder(next, runs, first);
      if (first == 0 || measured_ < bestLength) {
        bestFirst = first;
        bestLength = measured_;
      }
    }
    measuring_ = false;
    setPen(start);
    drawInOrder(next, runs, bestFirst);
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

  // The run `start` first, then each time the run that is cheapest to reach.
  void drawInOrder(const Looks& next, const std::vector<Run>& runs, std::size_t start) {
    if (runs.empty()) return;
    std::vector<bool> drawn(runs.size(), false);
    drawn[start] = true;
    draw(next, runs[start]);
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
      draw(next, runs[best]);
    }
  }

  void copyRow(int row, int from) {
    Look* target = &state_.cells[indexOf(row, 1)];
    if (from == 0) {
      std::fill(target, target + kColumns, Look{});
    } else {
      std::memcpy(target, &state_.cells[indexOf(from, 1)], kColumns * sizeof(Look));
    }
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
  enum class Sideways : std::uint8_t { none, relative, carriageReturn, absolute, returnThenRight };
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
    const Move move = planMove(row, column);
    if (measuring_) {
      measured_ += move.length;  // the plan's length is the length of its bytes
    } else if (move.position) {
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
    for (int c = state_.column; c < column; ++c) put(row, c, next[indexOf(row, c)]);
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

  // The length of what attributeBytes gives, worked out without building it.
  std::size_t attributeLength(const Look& look) const {
    if (fitsAttributes(look)) return 0;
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
    if (count == 0) return 0;
    changes += count - 1;  // the semicolons
    std::size_t reset = 1 + (blank ? 0 : 3) + 3 + (!blank && look.blink ? 2 : 0);
    return 3 + std::min(changes, reset);
  }

  void setAttributes(const Look& look) {
    const AttributeChange change = attributeBytes(look);
    if (change.length == 0) return;
    if (measuring_) {
      measured_ += change.length + 3;
    } else {
      out_ += "\x1b[";
      out_.append(change.parameters.data(), change.length);
      out_ += 'm';
    }
    const bool blank = isBlank(look);
    if (change.reset) {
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
    for (int row = 1; row <= kRows; ++row) {
      const std::size_t start = indexOf(row, 1);
      if (std::memcmp(&state_.cells[start], &next[start], kColumns * sizeof(Look)) == 0) continue;
      for (int column = 1; column <= kColumns; ++column) {
        if (state_.cells[indexOf(row, column)] == next[indexOf(row, column)]) continue;
        if (!runs.empty() && runs.back().row == row && runs.back().last == column - 1) {
          runs.back().last = column;
        } else {
          runs.push_back(Run{row, column, column});
        }
      }
    }
    return runs;
  }

  void draw(const Looks& next, const Run& run) {
    rewriteGapIfCheaper(next, run.row, run.first);
    for (int column = run.first; column <= run.last; ++column) {
      const Look& wanted = next[indexOf(run.row, column)];
      // Along a run the cursor stands on the next cell already, and neighbours mostly
      // share their colours: the move and the SGR are only worked out where needed.
      const bool inPlace = state_.cursorKnown && !state_.pendingWrap && state_.row == run.row &&
                           state_.column == column;
      if (!inPlace) moveTo(run.row, column);
      if (!fitsAttributes(wanted)) setAttributes(wanted);
      put(run.row, column, wanted);
    }
  }

  void put(int row, int column, const Look& look) {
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
    // Any order of the runs leaves the same cells: a measured trial may write them.
    state_.cells[indexOf(row, column)] = look;
    if (column == kColumns) {
      state_.pendingWrap = true;
    } else {
      state_.column = column + 1;
    }
  }

  const TerminalTraits* traits_;
  ScreenWriter::Shown state_;
  std::string out_;
  // While the orders of the runs are tried, bytes are counted instead of written.
  bool measuring_ = false;
  std::size_t measured_ = 0;
};

namespace {

using Look = ScreenEmission::Look;
using Looks = ScreenEmission::Looks;

bool sameAttributes(const Look& a, const Look& b) {
  if (a.background != b.background) return false;
  if (a.foreground < 0 || b.foreground < 0) return a.foreground < 0 && b.foreground < 0;
  return a.foreground == b.foreground && a.blink == b.blink;
}

// A quick guess at the bytes that bring one row up to date from `source` (nullptr: a
// row scrolled in, of which nothing is known). Used only to pick the bands worth trying.
int rowEstimate(const Look* next, const Look* source, bool utf8) {
  if (source != nullptr && std::memcmp(next, source, kColumns * sizeof(Look)) == 0) return 0;
  int cost = 0;
  int gap = 0;
  bool inRun = false;
  const Look* previous = nullptr;
  for (int c = 0; c < kColumns; ++c) {
    if (source != nullptr && source[c] == next[c]) {
      if (inRun) ++gap;
      continue;
    }
    cost += (!inRun || gap > 4) ? 6 : gap;
    inRun = true;
    gap = 0;
    cost += (utf8 && next[c].glyph >= 128) ? 3 : 1;
    if (previous == nullptr || !sameAttributes(*previous, next[c])) cost += 5;
    previous = &next[c];
  }
  return cost;
}

struct ScrollCandidate {
  int estimate;
  int top;
  int bottom;
  int shift;  // rows moved up when positive, down when negative
};

// The bands and shifts that the estimate says beat the plain diff, best first.
// A hash of each half of every row, so that rows that moved can be found quickly.
struct RowHashes {
  std::array<std::uint64_t, kRows + 1> left{};
  std::array<std::uint64_t, kRows + 1> right{};
};

// A hash of the bytes of half a row of looks, taken eight bytes at a time: the search
// hashes every row of two screens per update.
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

RowHashes hashRows(const Looks& looks) {
  RowHashes hashes;
  for (int r = 1; r <= kRows; ++r) {
    const Look* row = &looks[indexOf(r, 1)];
    hashes.left[r] = hashHalfRow(row);
    hashes.right[r] = hashHalfRow(row + kColumns / 2);
  }
  return hashes;
}

bool sameRow(const RowHashes& a, int rowA, const RowHashes& b, int rowB) {
  return a.left[rowA] == b.left[rowB] && a.right[rowA] == b.right[rowB];
}

// The shifts worth estimating: those under which some row that must change finds half
// of itself among the shown rows, most such rows first.
std::vector<int> likelyShifts(const RowHashes& before, const RowHashes& after) {
  std::array<int, 2 * kRows> evidence{};
  for (int r = 1; r <= kRows; ++r) {
    if (sameRow(before, r, after, r)) continue;
    for (int s = 1; s <= kRows; ++s) {
      if (s == r) continue;
      if (after.left[r] == before.left[s] || after.right[r] == before.right[s]) ++evidence[s - r + kRows];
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

using RowEstimates = std::array<int, kRows + 1>;

// `shownFresh` holds what is known of each shown row's estimate as a row scrolled in
// (-1: not known); `fresh` gets the same for the rows of `next` wherever the search works
// them out, and -1 elsewhere.
std::vector<ScrollCandidate> scrollCandidates(const Looks& shown, Region region, const Looks& next,
                                              bool utf8, const RowEstimates& shownFresh,
                                              RowEstimates& fresh, int& plainEstimate) {
  // Setting the region costs its bytes and a cursor position; a band in the region
  // already set costs the move to its margin.
  auto overhead = [region](int top, int bottom) {
    return (region.top == top && region.bottom == bottom) ? 6 : 14;
  };
  auto rowOf = [](const Looks& looks, int row) { return &looks[indexOf(row, 1)]; };
  std::vector<ScrollCandidate> found;
  plainEstimate = INT_MAX;
  fresh.fill(-1);
  const RowHashes before = hashRows(shown);
  const RowHashes after = hashRows(next);
  const std::vector<int> shifts = likelyShifts(before, after);
  if (shifts.empty()) return found;
  std::array<int, kRows + 1> inPlace{};
  plainEstimate = 0;
  for (int r = 1; r <= kRows; ++r) {
    inPlace[r] = rowEstimate(rowOf(next, r), rowOf(shown, r), utf8);
    plainEstimate += inPlace[r];
  }
  if (plainEstimate < 24) return found;  // a scroll costs about that much by itself
  for (int r = 1; r <= kRows; ++r) {
    // A row the terminal shows already, moved or not, was estimated when it was drawn.
    for (int s = 1; s <= kRows && fresh[r] < 0; ++s) {
      if (shownFresh[s] >= 0 && sameRow(after, r, before, s) &&
          std::memcmp(rowOf(next, r), rowOf(shown, s), kColumns * sizeof(Look)) == 0) {
        fresh[r] = shownFresh[s];
      }
    }
    if (fresh[r] < 0) fresh[r] = rowEstimate(rowOf(next, r), nullptr, utf8);
  }
  for (int shift : shifts) {
    const int count = std::abs(shift);
    // Sums from row 1 of what each row gains when it is kept (shifted) or comes in fresh.
    std::array<int, kRows + 1> kept{};
    std::array<int, kRows + 1> incoming{};
    for (int r = 1; r <= kRows; ++r) {
      const int source = r + shift;
      const int keptDelta = (source >= 1 && source <= kRows)
                                ? rowEstimate(rowOf(next, r), rowOf(shown, source), utf8) - inPlace[r]
                                : 0;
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

ScreenWriter::ScreenWriter(TerminalTraits traits) : traits_(traits) { shownFresh_.fill(-1); }

void ScreenWriter::lookOf(const Cell& cell, Look& look) const {
  look.known = true;
  look.blink = false;
  look.glyph = 32;
  look.foreground = -1;
  const bool blockAsBlank = traits_.blocksAsBlanks || !traits_.utf8;
  if (traits_.utf8 ? (cell.code == 0 || cell.code == 32 || cell.code == 255)
                   : glyphAscii(cell.code) == ' ') {
    look.background = static_cast<std::int8_t>(cell.background & 7);
  } else if (blockAsBlank && cell.code == kFullBlock && !cell.blink && cell.foreground < 8) {
    look.background = static_cast<std::int8_t>(cell.foreground);
  } else {
    look.glyph = traits_.utf8 ? cell.code : static_cast<std::uint8_t>(glyphAscii(cell.code));
    look.foreground = static_cast<std::int8_t>(cell.foreground & 15);
    look.background = static_cast<std::int8_t>(cell.background & 7);
    look.blink = cell.blink;
  }
}

void ScreenWriter::takePage(const Page& next) {
  static_assert(sizeof(Cell) == 4, "a cell is four bytes without padding");
  constexpr std::size_t kRowCells = kColumns * sizeof(Cell);
  constexpr std::size_t kRowLooks = kColumns * sizeof(Look);
  auto rowOf = [](auto& cells, int row) { return &cells[indexOf(row, 1)]; };
  if (!lastPageKnown_) {
    for (std::size_t i = 0; i < next.size(); ++i) lookOf(next[i], looks_[current_][i]);
    pages_[current_] = next;
    lastPageKnown_ = true;
    return;
  }
  const Page& before = pages_[current_];
  if (std::memcmp(before.data(), next.data(), sizeof(Page)) == 0) return;
  const Looks& beforeLooks = looks_[current_];
  const int fresh = 1 - current_;
  Looks& looks = looks_[fresh];
  // A changed row is mostly a row of the last page moved (a scroll): its looks are
  // copied from there, neighbours first; only rows new to the page are converted.
  for (int row = 1; row <= kRows; ++row) {
    const Cell* cells = rowOf(next, row);
    int source = 0;
    for (int distance = 0; distance < kRows && source == 0; ++distance) {
      for (const int candidate : {row + distance, row - distance}) {
        if (candidate >= 1 && candidate <= kRows && std::memcmp(rowOf(before, candidate), cells, kRowCells) == 0) {
          source = candidate;
          break;
        }
      }
    }
    if (source != 0) {
      std::memcpy(rowOf(looks, row), rowOf(beforeLooks, source), kRowLooks);
    } else {
      Look* rowLooks = rowOf(looks, row);
      for (int c = 0; c < kColumns; ++c) lookOf(cells[c], rowLooks[c]);
    }
  }
  pages_[fresh] = next;
  current_ = fresh;
}

std::string ScreenWriter::update(const Page& next) {
  takePage(next);
  const Looks& wanted = looks_[current_];

  if (!valid_) {
    ScreenEmission full(traits_, shown_);
    full.clearAll();
    full.diff(wanted);
    shown_ = full.state();
    shownFresh_.fill(-1);
    valid_ = true;
    return full.bytes();
  }

  if (std::memcmp(wanted.data(), shown_.cells.data(), sizeof(Looks)) == 0) return "";

  // The bands that scrolling could move are tried first; the plain diff is only worked
  // out when none of them is far shorter than the plain diff is estimated to be.
  // Two emissions at most are held: the best so far, and the one being tried in the
  // other slot (an emission holds a whole record of the screen, too big to copy about).
  std::array<std::optional<ScreenEmission>, 2> emissions;
  int best = -1;
  auto tried = [&]() -> ScreenEmission& {
    std::optional<ScreenEmission>& slot = emissions[best == 0 ? 1 : 0];
    slot.emplace(traits_, shown_);
    return *slot;
  };
  auto length = [&](int slot) { return emissions[static_cast<std::size_t>(slot)]->bytes().size(); };
  int plainEstimate = INT_MAX;
  RowEstimates fresh;
  fresh.fill(-1);
  if (traits_.scrollRegions) {
    for (const ScrollCandidate& candidate :
         scrollCandidates(shown_.cells, Region{shown_.regionTop, shown_.regionBottom}, wanted,
                          traits_.utf8, shownFresh_, fresh, plainEstimate)) {
      ScreenEmission& scrolled = tried();
      scrolled.scroll(candidate.top, candidate.bottom, candidate.shift);
      scrolled.diff(wanted);
      const int slot = best == 0 ? 1 : 0;
      if (best < 0 || length(slot) < length(best)) best = slot;
    }
  }
  if (best < 0 || 2 * length(best) > static_cast<std::size_t>(plainEstimate)) {
    ScreenEmission& plain = tried();
    plain.diff(wanted);
    const int slot = best == 0 ? 1 : 0;
    if (best < 0 || length(slot) <= length(best)) best = slot;
  }
  ScreenEmission& chosen = *emissions[static_cast<std::size_t>(best)];
  shown_ = chosen.state();
  // Every cell of `wanted` is on the terminal now: its rows' estimates go with them.
  shownFresh_ = fresh;
  return chosen.takeBytes();
}

void ScreenWriter::invalidate() { valid_ = false; }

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

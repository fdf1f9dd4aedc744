// The emission's sequences: cursor moves planned on their lengths, SGR colour changes,
// rows moved with the terminal's scrolling, and the changed runs of cells drawn in the
// order that costs least, all through one byte sink.
//
// Rules it keeps so that the writer's record stays true on any xterm-like terminal:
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
#include "platform/screen/screen_emission.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/screen/terminal_bytes.h"
#include "platform/screen/glyphs.h"
#include "platform/screen/screen_writer.h"

namespace lumarex {

namespace {

// DOS colour bits are blue, green, red from bit 0; ANSI's are red, green, blue.
int swapRedBlue(int colour) { return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

// The writer's numbers are rows, columns, counts and SGR parameters: mostly below 100.
std::size_t digitsOf(int n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  std::size_t digits = 3;
  for (n /= 1000; n > 0; n /= 10) ++digits;
  return digits;
}

// Rows, columns, the counts between them and the SGR parameters are all below 100.
static_assert(kColumns + 1 < 100 && kRows < 100, "a place on the screen has one or two digits");
std::size_t shortDigits(int n) { return n >= 10 ? 2 : 1; }

}  // namespace

int ansiForeground(int dosColour) {
  const int colour = dosColour & 15;
  return (colour >= 8 ? 90 : 30) + swapRedBlue(colour & 7);
}

int ansiBackground(int dosColour) { return 40 + swapRedBlue(dosColour & 7); }

namespace screen {

// The sequences are appended to the frame's bytes in place: an update builds dozens of
// them, and no temporary string is made for any.
void ByteSink::number(int n) {
  if (bytes_ == nullptr) {
    counted_ += digitsOf(n);
    return;
  }
  std::array<char, 12> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
  bytes_->append(digits.data(), end);
}

void ByteSink::sequence(int n, char final) {
  put(terminal_bytes::kControlSequence);
  number(n);
  put(final);
}

void ByteSink::counted(int count, char final) {
  put(terminal_bytes::kControlSequence);
  if (count != 1) number(count);
  put(final);
}

void ByteSink::cursorPosition(int row, int column) {
  if (row == 1 && column == 1) {
    put(terminal_bytes::kCursorHome);
    return;
  }
  put(terminal_bytes::kControlSequence);
  number(row);
  if (column != 1) {
    put(';');
    number(column);
  }
  put('H');
}

Emission::Emission(const TerminalTraits& traits, const Shown& shown, const Looks& cells)
    : traits_(&traits), state_(shown), cells_(&cells) {
  // Enough for a scroll and a few rows, grown once at most beyond.
  out_.reserve(kReservedBytes);
  for (int row = 1; row <= kRows; ++row) rows_[static_cast<std::size_t>(row)] = static_cast<std::int8_t>(row);
}

void Emission::clearAll() {
  out_ += terminal_bytes::clearScreen(*traits_);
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

void Emission::scroll(const Band& band) {
  ByteSink sink(out_);
  if (state_.regionTop != band.top || state_.regionBottom != band.bottom) {
    sink.put(terminal_bytes::kControlSequence);
    sink.number(band.top);
    sink.put(';');
    sink.number(band.bottom);
    sink.put('r');
    state_.regionTop = band.top;
    state_.regionBottom = band.bottom;
    state_.cursorKnown = false;
  }
  const int count = std::abs(band.shift);
  // A terminal fills the rows it scrolls in with the background in force, across its
  // whole width: beyond column 80, where nothing is drawn again, that must be its own.
  if (state_.terminalColumns > kColumns && state_.background != -1) {
    sink.put(terminal_bytes::kResetAttributes);
    state_.foreground = -1;
    state_.background = -1;
    state_.blink = 0;
  }
  if (band.shift > 0) {
    moveTo(sink, band.bottom, 1);
    for (int i = 0; i < count; ++i) sink.put(terminal_bytes::kIndex);  // index at the bottom margin
    for (int row = band.top; row <= band.bottom; ++row) {
      copyRow(row, row + count <= band.bottom ? row + count : 0);
    }
  } else {
    moveTo(sink, band.top, 1);
    for (int i = 0; i < count; ++i) sink.put(terminal_bytes::kReverseIndex);  // reverse index at the top margin
    for (int row = band.bottom; row >= band.top; --row) {
      copyRow(row, row - count >= band.top ? row - count : 0);
    }
  }
}

void Emission::diff(const Looks& next) {
  ByteSink out(out_);
  const std::vector<Run> runs = changedRuns(next);
  if (runs.size() > kOrderedRuns) {
    for (const Run& run : runs) draw(out, next, run);
    return;
  }
  RunTails tails{};
  if (runs.size() <= 1 || runs.size() > kTriedStarts) {
    drawInOrder(out, next, runs, 0, tails, nullptr);
    return;
  }
  // Every order writes the same cells; only the bytes, the cursor and the colours in
  // force differ, so each trial starts from the same pen and is only counted; the
  // shortest is then drawn.
  const Pen start = pen();
  Trials trials;
  std::size_t bestFirst = 0;
  std::size_t bestLength = 0;
  for (std::size_t first = 0; first < runs.size(); ++first) {
    setPen(start);
    ByteSink trial;
    drawInOrder(trial, next, runs, first, tails, &trials);
    if (first == 0 || trial.count() < bestLength) {
      bestFirst = first;
      bestLength = trial.count();
    }
  }
  setPen(start);
  drawInOrder(out, next, runs, bestFirst, tails, &trials);
}

Emission::Pen Emission::pen() const {
  return Pen{state_.foreground, state_.background, state_.blink, state_.row,
             state_.column, state_.pendingWrap, state_.cursorKnown};
}

void Emission::setPen(const Pen& p) {
  state_.foreground = p.foreground;
  state_.background = p.background;
  state_.blink = p.blink;
  state_.row = p.row;
  state_.column = p.column;
  state_.pendingWrap = p.pendingWrap;
  state_.cursorKnown = p.cursorKnown;
}

// The number of a pen among the trials' pens, taken on when new; -1 when there is no
// room for it (then nothing is remembered from it).
int Emission::Trials::numberOf(const Pen& pen) {
  for (std::size_t i = 0; i < penCount; ++i) {
    if (pens[i] == pen) return static_cast<int>(i);
  }
  if (penCount == pens.size()) return -1;
  pens[penCount] = pen;
  return static_cast<int>(penCount++);
}

// The bytes that reach a run's first cell from the pen: the cursor move and the colours.
std::size_t Emission::reachLength(const Looks& next, const Run& run) const {
  const Look& first = next[indexOf(run.row, run.first)];
  const std::size_t colours = fitsAttributes(first) ? 0 : colourChange(first).length;
  return moveLength(run.row, run.first) + colours;
}

// Of the runs not drawn yet, the one that is cheapest to reach from the pen (number
// `penNumber` among the trials' pens, if any), the earliest among equals.
std::size_t Emission::cheapestRun(const Looks& next, const std::vector<Run>& runs,
                                  const std::array<bool, kOrderedRuns>& drawn, Trials* trials, int penNumber) const {
  std::size_t best = runs.size();
  std::size_t bestCost = 0;
  Step* steps = trials != nullptr && penNumber >= 0 ? trials->steps[static_cast<std::size_t>(penNumber)].data() : nullptr;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (drawn[i]) continue;
    std::size_t cost = 0;
    if (steps != nullptr && steps[i].reach >= 0) {
      cost = static_cast<std::size_t>(steps[i].reach);
    } else {
      cost = reachLength(next, runs[i]);
      if (steps != nullptr) steps[i].reach = static_cast<std::int16_t>(cost);
    }
    if (best == runs.size() || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

// The run `start` first, then each time the run that is cheapest to reach.
void Emission::drawInOrder(ByteSink& sink, const Looks& next, const std::vector<Run>& runs, std::size_t start,
                           RunTails& tails, Trials* trials) {
  if (runs.empty()) return;
  std::array<bool, kOrderedRuns> drawn{};
  int penNumber = trials != nullptr ? trials->numberOf(pen()) : -1;
  for (std::size_t run = start, left = runs.size(); left > 0; --left) {
    drawn[run] = true;
    penNumber = drawRun(sink, next, runs, run, tails, trials, penNumber);
    if (left > 1) run = cheapestRun(next, runs, drawn, trials, penNumber);
  }
}

// Draws one run from the pen (number `penNumber` among the trials' pens, if any) and
// gives the number of the pen it leaves. Counted, the trials of one diff come to the same
// run from the same pen again and again (a run mostly leaves the pen alike, whatever came
// before it), so what each such drawing comes to is worked out once.
int Emission::drawRun(ByteSink& sink, const Looks& next, const std::vector<Run>& runs, std::size_t run,
                      RunTails& tails, Trials* trials, int penNumber) {
  Step* step = trials != nullptr && sink.counting() && penNumber >= 0
                   ? &trials->steps[static_cast<std::size_t>(penNumber)][run]
                   : nullptr;
  if (step != nullptr && step->bytes >= 0) {
    setPen(trials->pens[static_cast<std::size_t>(step->after)]);
    sink.skip(static_cast<std::size_t>(step->bytes));
    return step->after;
  }
  const std::size_t before = sink.length();
  draw(sink, next, runs[run], &tails[run]);
  const int after = trials != nullptr ? trials->numberOf(pen()) : -1;
  if (step != nullptr && after >= 0) {
    step->bytes = static_cast<std::int16_t>(sink.length() - before);
    step->after = static_cast<std::int8_t>(after);
  }
  return after;
}

void Emission::copyRow(int row, int from) {
  rows_[static_cast<std::size_t>(row)] = from == 0 ? 0 : rows_[static_cast<std::size_t>(from)];
}

std::string_view Emission::glyphBytes(const Look& look) const {
  if (traits_->utf8) return glyphUtf8(look.glyph);
  return std::string_view(reinterpret_cast<const char*>(&look.glyph), 1);
}

// A relative move up or down is clamped at a scroll region's margins; it is only made
// where no margin lies between the two rows.
bool Emission::verticalMoveSafe(int from, int to) const {
  if (state_.regionTop == 0) return true;
  auto inside = [this](int row) { return row >= state_.regionTop && row <= state_.regionBottom; };
  return inside(from) && inside(to);
}

namespace {

std::size_t countedLength(int n) { return n == 1 ? 3 : 3 + shortDigits(n); }

std::size_t positionLength(int row, int column) {
  if (row == 1 && column == 1) return 3;
  return column == 1 ? 3 + shortDigits(row) : 4 + shortDigits(row) + shortDigits(column);
}

}  // namespace

// The shortest sideways part of a move from the cursor's column to `column`, the
// first of the shortest in the order they are tried. With a wrap pending (and no up or
// down part to end it), the cursor's column cannot be relied on.
Emission::SidewaysPart Emission::sidewaysTo(int column, bool pending) const {
  const int from = state_.column;
  SidewaysPart best{Sideways::none, 0};
  bool found = false;
  auto offer = [&](Sideways sideways, std::size_t length) {
    if (!found || length < best.length) best = SidewaysPart{sideways, length};
    found = true;
  };
  if (!pending && column == from) return best;
  if (!pending) offer(Sideways::relative, countedLength(std::abs(column - from)));
  // On a terminal wider than the screen the cursor stands in column 81 after a cell of
  // the last column, and the next cell is mostly in the last column again (the scroll
  // bar, a row up or down): one backspace steps back into it.
  if (from == kColumns + 1 && column == kColumns) offer(Sideways::backspace, 1);
  if (column == 1) {
    offer(Sideways::carriageReturn, 1);
  } else {
    offer(Sideways::absolute, 3 + shortDigits(column));
    offer(Sideways::returnThenRight, 1 + countedLength(column - 1));
  }
  return best;
}

// The shortest move to row, column, worked out on lengths alone: a full cursor position,
// or an up/down part (none, relative, absolute) and a sideways part, the first of the
// shortest in that order.
Emission::Move Emission::planMove(int row, int column) const {
  Move best;
  best.length = positionLength(row, column);
  if (!state_.cursorKnown) return best;
  if (!state_.pendingWrap && state_.row == row && state_.column == column) {
    return Move{Vertical::none, Sideways::none, false, 0};
  }
  auto offer = [&best](Vertical vertical, std::size_t verticalLength, SidewaysPart sideways) {
    if (verticalLength + sideways.length < best.length) {
      best = Move{vertical, sideways.kind, false, verticalLength + sideways.length};
    }
  };
  if (row == state_.row) {
    // An up or down move ends a pending wrap; without one it stays.
    offer(Vertical::none, 0, sidewaysTo(column, state_.pendingWrap));
    return best;
  }
  const SidewaysPart sideways = sidewaysTo(column, false);
  if (verticalMoveSafe(state_.row, row)) offer(Vertical::relative, countedLength(std::abs(row - state_.row)), sideways);
  offer(Vertical::absolute, 3 + shortDigits(row), sideways);
  return best;
}

void Emission::moveTo(ByteSink& sink, int row, int column) {
  const Move move = planMove(row, column);
  if (sink.counting()) {
    sink.skip(move.length);
  } else if (move.position) {
    sink.cursorPosition(row, column);
  } else {
    switch (move.vertical) {
      case Vertical::none: break;
      case Vertical::relative:
        if (row < state_.row) {
          sink.counted(state_.row - row, 'A');
        } else {
          sink.counted(row - state_.row, 'B');
        }
        break;
      case Vertical::absolute: sink.sequence(row, 'd'); break;
    }
    const int from = state_.column;
    switch (move.sideways) {
      case Sideways::none: break;
      case Sideways::relative:
        if (column > from) {
          sink.counted(column - from, 'C');
        } else {
          sink.counted(from - column, 'D');
        }
        break;
      case Sideways::backspace: sink.put('\b'); break;
      case Sideways::carriageReturn: sink.put('\r'); break;
      case Sideways::absolute: sink.sequence(column, 'G'); break;
      case Sideways::returnThenRight:
        sink.put('\r');
        sink.counted(column - 1, 'C');
        break;
    }
  }
  state_.row = row;
  state_.column = column;
  state_.pendingWrap = false;
  state_.cursorKnown = true;
}

namespace {

bool isBlank(const Look& look) { return look.isBlank(); }

}  // namespace

// Whether the cell would look right if written with the SGR state now in force.
bool Emission::fitsAttributes(const Look& look) const {
  if (look.background() != state_.background) return false;
  return isBlank(look) || (look.foreground() == state_.foreground && int{look.blink()} == state_.blink);
}

// Cells that are already right but lie between the cursor and the next change on the
// same row are written again when that is shorter than moving over them.
void Emission::rewriteGapIfCheaper(ByteSink& sink, const Looks& next, int row, int column) {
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
  for (int c = state_.column; c < column; ++c) put(sink, c, next[indexOf(row, c)]);
}

// The parameters of a change in their order, each given to `parameter`; with a reset,
// the blink only where the look blinks.
template <typename Parameter>
void Emission::forEachParameter(const ColourChange& change, const Look& look, Parameter parameter) {
  if (change.reset) parameter(0);
  if (change.foreground) parameter(ansiForeground(look.foreground()));
  if (change.blink && !change.reset) parameter(look.blink() ? 5 : 25);
  if (change.background) parameter(ansiBackground(look.background()));
  if (change.blink && change.reset) parameter(5);
}

Emission::ColourChange Emission::colourChange(const Look& look) const {
  if (fitsAttributes(look)) return {};
  const bool blank = isBlank(look);
  ColourChange changes;
  changes.foreground = !blank && state_.foreground != look.foreground();
  changes.blink = !blank && state_.blink != int{look.blink()};
  changes.background = state_.background != look.background();
  ColourChange reset{true, !blank, !blank && look.blink(), true};
  // Each parameter with the semicolon before it; the first has none.
  auto length = [&look](const ColourChange& change) {
    std::size_t total = 0;
    forEachParameter(change, look, [&total](int parameter) { total += 1 + shortDigits(parameter); });
    return total;
  };
  const std::size_t changesLength = length(changes);
  if (changesLength == 0) return {};
  // A reset holds the 0 and the background at least, five characters: fewer changes
  // are never beaten by it.
  constexpr std::size_t kShortestReset = 5;
  if (changesLength <= kShortestReset) {
    changes.length = static_cast<std::uint8_t>(changesLength + 2);
    return changes;
  }
  const std::size_t resetLength = length(reset);
  ColourChange& shorter = resetLength < changesLength ? reset : changes;
  // ESC [ and m, and no semicolon before the first parameter.
  shorter.length = static_cast<std::uint8_t>((resetLength < changesLength ? resetLength : changesLength) + 2);
  return shorter;
}

void Emission::putColourChange(ByteSink& sink, const ColourChange& change, const Look& look) {
  sink.put(terminal_bytes::kControlSequence);
  bool first = true;
  forEachParameter(change, look, [&](int parameter) {
    if (!first) sink.put(';');
    first = false;
    sink.number(parameter);
  });
  sink.put('m');
}

void Emission::setAttributes(ByteSink& sink, const Look& look) {
  const ColourChange change = colourChange(look);
  if (change.length == 0) return;
  if (sink.counting()) {
    sink.skip(change.length);
  } else {
    putColourChange(sink, change, look);
  }
  const bool blank = isBlank(look);
  if (change.reset) {
    state_.foreground = blank ? -1 : look.foreground();
    state_.blink = !blank && look.blink() ? 1 : 0;
  } else if (!blank) {
    state_.foreground = look.foreground();
    state_.blink = look.blink() ? 1 : 0;
  }
  state_.background = look.background();
}

std::vector<Emission::Run> Emission::changedRuns(const Looks& next) const {
  std::vector<Run> runs;
  runs.reserve(kOrderedRuns);  // mostly enough, taken at once
  for (int row = 1; row <= state_.screenRows; ++row) {
    const Look* wanted = &next[indexOf(row, 1)];
    const int shownRow = rows_[static_cast<std::size_t>(row)];
    if (shownRow == 0) {  // nothing of the row is known: all of it is drawn
      runs.push_back(Run{row, 1, kColumns});
      continue;
    }
    const Look* shown = &(*cells_)[indexOf(shownRow, 1)];
    if (std::memcmp(shown, wanted, kColumns * sizeof(Look)) == 0) continue;
    // Mostly a cell or two of the row changed: the row is gone through two looks at a
    // time, and only where a pair differs cell by cell.
    for (int pair = 0; pair < kColumns / 2; ++pair) {
      if (std::memcmp(shown + 2 * pair, wanted + 2 * pair, 2 * sizeof(Look)) == 0) continue;
      for (int column = 2 * pair + 1; column <= 2 * pair + 2; ++column) {
        if (shown[column - 1] == wanted[column - 1]) continue;
        if (!runs.empty() && runs.back().row == row && runs.back().last == column - 1) {
          runs.back().last = column;
        } else {
          runs.push_back(Run{row, column, column});
        }
      }
    }
  }
  return runs;
}

void Emission::draw(ByteSink& sink, const Looks& next, const Run& run, RunTail* tail) {
  rewriteGapIfCheaper(sink, next, run.row, run.first);
  drawCell(sink, next, run.row, run.first);
  if (tail == nullptr) {
    for (int column = run.first + 1; column <= run.last; ++column) drawCell(sink, next, run.row, column);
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
    ByteSink tailSink(tail->bytes);
    drawAlong(tailSink, next, run.row, run.first + 1, run.last);
    tail->endForeground = state_.foreground;
    tail->endBackground = state_.background;
    tail->endBlink = state_.blink;
  }
  sink.put(tail->bytes);
}

// Cells first..last of a row, with the cursor on the first: each cell leaves it on the
// next, so only colours and glyphs go out.
void Emission::drawAlong(ByteSink& sink, const Looks& next, int row, int first, int last) {
  const Look* cells = &next[indexOf(row, 1)];
  for (int column = first; column <= last; ++column) {
    const Look& look = cells[column - 1];
    if (!fitsAttributes(look)) setAttributes(sink, look);
    putGlyph(sink, look);
  }
  leaveCell(last);
}

void Emission::drawCell(ByteSink& sink, const Looks& next, int row, int column) {
  const Look& wanted = next[indexOf(row, column)];
  // Along a run the cursor stands on the next cell already, and neighbours mostly share
  // their colours: the move and the SGR are only worked out where needed.
  const bool inPlace = state_.cursorKnown && !state_.pendingWrap && state_.row == row && state_.column == column;
  if (!inPlace) moveTo(sink, row, column);
  if (!fitsAttributes(wanted)) setAttributes(sink, wanted);
  put(sink, column, wanted);
}

void Emission::put(ByteSink& sink, int column, const Look& look) {
  putGlyph(sink, look);
  leaveCell(column);
}

void Emission::putGlyph(ByteSink& sink, const Look& look) const {
  if (look.glyph >= 32 && look.glyph < 127) {
    sink.put(static_cast<char>(look.glyph));  // printable ASCII is its own glyph
  } else {
    sink.put(glyphBytes(look));
  }
}

// Where the cursor goes once a glyph is written in `column`: on to the next column,
// which after column 80 is there only on a terminal wider than 80 columns.
void Emission::leaveCell(int column) {
  if (column == kColumns && state_.terminalColumns == kColumns) {
    state_.column = kColumns;
    state_.pendingWrap = true;
  } else {
    state_.column = column + 1;
  }
}

}  // namespace screen

}  // namespace lumarex

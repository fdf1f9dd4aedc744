// One way of bringing the terminal up to date, as the screen writer builds it: the bytes
// so far and where the terminal stands after them. The writer tries several (the plain
// diff, bands of rows scrolled first) and keeps the shortest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/screen_state.h"
#include "platform/screen/terminal_traits.h"

namespace lumarex::screen {

// Where an emission's bytes go: appended to a text, or only counted while the orders of
// drawing are tried. Every sequence is built the same way into either, so a count is
// always the length of what would be written.
class ByteSink {
 public:
  ByteSink() = default;  // counts
  explicit ByteSink(std::string& bytes) : bytes_(&bytes) {}

  void put(char c) {
    if (bytes_ != nullptr) {
      bytes_->push_back(c);
    } else {
      ++counted_;
    }
  }
  void put(std::string_view text) {
    if (bytes_ != nullptr) {
      bytes_->append(text);
    } else {
      counted_ += text.size();
    }
  }
  void number(int n);
  // ESC [ n final.
  void sequence(int n, char final);
  // ESC [ count final, the count left out when it is the default of 1.
  void counted(int count, char final);
  // The cursor position in its shortest form.
  void cursorPosition(int row, int column);

  std::size_t count() const { return counted_; }
  // The bytes so far, appended or counted.
  std::size_t length() const { return bytes_ != nullptr ? bytes_->size() : counted_; }
  // Whether the bytes are only counted; then a sequence whose length is known already
  // may be counted by its length alone.
  bool counting() const { return bytes_ == nullptr; }
  void skip(std::size_t length) { counted_ += length; }

 private:
  std::string* bytes_ = nullptr;
  std::size_t counted_ = 0;
};

class Emission {
 public:
  // `cells` is what the terminal shows when the emission starts, `shown` where it stands.
  Emission(const TerminalTraits& traits, const Shown& shown, const Looks& cells);

  const std::string& bytes() const { return out_; }
  std::string takeBytes() { return std::move(out_); }
  const Shown& state() const { return state_; }

  // Clears the whole terminal in its own default colours, so that whatever lies outside
  // the 80x25 screen is left plain; no cell of the screen is trusted afterwards.
  void clearAll();

  // Moves the band's rows with the terminal's scrolling; the rows that come in are drawn
  // afresh by the diff. The scroll region is left set afterwards, so that the next
  // scroll of the same band (a held arrow key) costs only the cursor move and the index.
  void scroll(const Band& band);

  // Draws every cell of `next` that the terminal does not already show. The changed
  // runs of cells are drawn in the order that costs least from one to the next (cursor
  // move and colour change), which keeps cells of one colour together. With few runs
  // every run is tried as the first one; a screen with very many is drawn row by row.
  void diff(const Looks& next);

 private:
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

  // The cursor and the colours in force.
  struct Pen {
    int foreground, background, blink, row, column;
    bool pendingWrap, cursorKnown;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // A run's cells after its first, drawn once per diff for the colours in force as they
  // begin: the cursor stands on each of them already, so nothing else matters, and every
  // order that is tried draws every run, as the chosen order does once more.
  struct RunTail {
    bool known = false;
    int foreground = 0, background = 0, blink = 0;  // the colours as the cells begin
    std::string bytes;
    int endForeground = 0, endBackground = 0, endBlink = 0;
  };
  using RunTails = std::array<RunTail, kOrderedRuns>;

  // A way of moving the cursor: an up/down part and a sideways part.
  enum class Vertical : std::uint8_t { none, relative, absolute };
  enum class Sideways : std::uint8_t { none, relative, backspace, carriageReturn, absolute, returnThenRight };
  struct Move {
    Vertical vertical = Vertical::absolute;
    Sideways sideways = Sideways::absolute;
    bool position = true;  // a full cursor position instead of the two parts
    std::size_t length = 0;
  };

  // The SGR that gives a look its colours: only the changes, or a reset followed by
  // everything the look needs, whichever is shorter. A blank needs its background alone.
  // Which parameters it holds; their values are the look's.
  struct ColourChange {
    bool reset = false;
    bool foreground = false;
    bool blink = false;
    bool background = false;
    std::uint8_t length = 0;  // of the whole sequence, ESC [ to m; 0 when none is needed
  };

  Pen pen() const;
  void setPen(const Pen& p);
  // What drawing a run from a given pen comes to, kept for the trials of one diff: the
  // bytes to reach its first cell, the bytes of the whole drawing and the pen it leaves
  // (by its number among the trials' pens); -1 where not worked out yet.
  struct Step {
    std::int16_t reach = -1;
    std::int16_t bytes = -1;
    std::int8_t after = -1;
  };
  static_assert(kColumns * 64 < 32767, "a run's bytes, a few dozen a cell at most, fit a short");
  // The pens the trials meet (mostly the start and the pen each run leaves), and each
  // run's step from each of them.
  static constexpr std::size_t kTrialPens = 16;
  struct Trials {
    std::array<Pen, kTrialPens> pens{};
    std::size_t penCount = 0;
    std::array<std::array<Step, kTriedStarts>, kTrialPens> steps{};
    int numberOf(const Pen& pen);
  };
  std::size_t reachLength(const Looks& next, const Run& run) const;
  std::size_t cheapestRun(const Looks& next, const std::vector<Run>& runs,
                          const std::array<bool, kOrderedRuns>& drawn, Trials* trials, int penNumber) const;
  void drawInOrder(ByteSink& sink, const Looks& next, const std::vector<Run>& runs, std::size_t start,
                   RunTails& tails, Trials* trials);
  int drawRun(ByteSink& sink, const Looks& next, const std::vector<Run>& runs, std::size_t run, RunTails& tails,
              Trials* trials, int penNumber);
  void copyRow(int row, int from);
  std::string_view glyphBytes(const Look& look) const;
  bool verticalMoveSafe(int from, int to) const;
  struct SidewaysPart {
    Sideways kind;
    std::size_t length;
  };
  SidewaysPart sidewaysTo(int column, bool pending) const;
  Move planMove(int row, int column) const;
  std::size_t moveLength(int row, int column) const { return planMove(row, column).length; }
  void moveTo(ByteSink& sink, int row, int column);
  bool fitsAttributes(const Look& look) const;
  void rewriteGapIfCheaper(ByteSink& sink, const Looks& next, int row, int column);
  ColourChange colourChange(const Look& look) const;
  template <typename Parameter>
  static void forEachParameter(const ColourChange& change, const Look& look, Parameter parameter);
  static void putColourChange(ByteSink& sink, const ColourChange& change, const Look& look);
  void setAttributes(ByteSink& sink, const Look& look);
  std::vector<Run> changedRuns(const Looks& next) const;
  void draw(ByteSink& sink, const Looks& next, const Run& run, RunTail* tail = nullptr);
  void drawAlong(ByteSink& sink, const Looks& next, int row, int first, int last);
  void drawCell(ByteSink& sink, const Looks& next, int row, int column);
  void put(ByteSink& sink, int column, const Look& look);
  void putGlyph(ByteSink& sink, const Look& look) const;
  void leaveCell(int column);

  const TerminalTraits* traits_;
  Shown state_;
  // The terminal's rows as the emission leaves them: each holds the row of `cells_` given
  // (the emission's scrolling moves them), or 0 where nothing of it is known. The cells
  // that the diff draws are not recorded: afterwards every cell is the page's.
  const Looks* cells_;
  std::array<std::int8_t, kRows + 1> rows_{};
  std::string out_;
};

}  // namespace lumarex::screen

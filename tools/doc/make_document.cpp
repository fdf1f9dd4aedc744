// Text to document as a terminal shows it: the SGR colour state, a line that a carriage
// return, backspace or cursor move goes back over and overwrites, tabs to 8-column stops,
// overstruck bold; each grapheme cluster one code page 437 glyph; rows then handed to the
// document writer. The text is read byte by byte through a small state machine, so that
// it may come in pieces and an escape sequence costs nothing for its length.
#include "tools/doc/make_document.h"

#include <algorithm>
#include <cstdint>
#include <deque>

#include "base/console_words.h"
#include "tools/doc/palette.h"

namespace lumarex {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kBackspace = 0x08;
constexpr std::size_t kTabWidth = 8;
constexpr std::uint8_t kUnmapped = '?';
constexpr std::uint8_t kUnderscore = '_';
// The most bytes the text may take without a line written, controls and escapes
// included (one line, or a screen of lines that the cursor goes up and down on for
// ever): all that a whole document's texts may hold in the viewer.
constexpr std::size_t kLongestLineBytes = 64u * 1024u * 1024u;
constexpr int kNoColour = -1;
// Reflow: a line shorter than this ends its paragraph (its writer broke it there).
constexpr std::size_t kShortestFilledLine = 40;

// The nearest of the sixteen colours to an RGB colour, by distance in RGB.
int nearestConsoleColour(int red, int green, int blue) {
  int best = 0;
  long bestDistance = -1;
  for (std::size_t colour = 0; colour < kVgaPalette.size(); ++colour) {
    const auto part = [&](int shift) { return static_cast<int>((kVgaPalette[colour] >> shift) & 0xff); };
    const long dr = red - part(16), dg = green - part(8), db = blue - part(0);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) best = static_cast<int>(colour), bestDistance = distance;
  }
  return best;
}

// The RGB colour of entry 16-255 of the 256-colour table: a 6x6x6 cube, then 24 greys.
void extendedColourRgb(int index, int& red, int& green, int& blue) {
  if (index >= 232) {
    red = green = blue = 8 + 10 * (index - 232);
    return;
  }
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  red = kLevels[cube / 36];
  green = kLevels[cube / 6 % 6];
  blue = kLevels[cube % 6];
}

// The colours that text gets from the SGR sequences seen so far. A sequence's numbers
// are taken one at a time as they come (parameter(), then end()), into a copy that
// becomes the colour only if the sequence turns out to be an SGR sequence.
class SgrColour {
 public:
  explicit SgrColour(int plainColour) : plain_(plainColour) {}

  int colour() const {
    int base = console_ < 0 ? plain_ % 16 : console_;
    if (bold_ && base < 8) base += 8;
    const bool blink = blink_ || (console_ < 0 && plain_ >= 16);
    return base + (blink ? 16 : 0);
  }

  // The colour a blank is painted in (its background, or its foreground when reversed),
  // kNoColour for none or black.
  int paint() const {
    const int painted = reverse_ ? colour() % 16 : background_;
    return painted <= 0 ? kNoColour : painted;
  }

  std::size_t approximated() const { return approximated_; }
  void clearApproximated() { approximated_ = 0; }

  // One number of the parameters; `sub` when a ':' stands before it.
  void parameter(int value, bool sub) {
    if (sub) {
      if (state_ == State::extendedCode) state_ = State::colonForm;
      if (state_ == State::colonForm && restSize_ < kRestMost) rest_[restSize_++] = value;
      return;
    }
    if (state_ == State::colonForm) endExtended();
    if (state_ == State::extendedCode) {
      // "38;5;N" or "38;2;R;G;B": the first number says how many follow.
      state_ = State::semicolonForm;
      needed_ = value == 2 ? 4 : 2;
    }
    if (state_ == State::semicolonForm) {
      rest_[restSize_++] = value;
      if (restSize_ == needed_) endExtended();
      return;
    }
    if (value == 38 || value == 48 || value == 58) {
      state_ = State::extendedCode;
      extendedCode_ = value;
      restSize_ = 0;
      return;
    }
    applyCode(value);
  }

  void end() {
    if (state_ == State::colonForm || state_ == State::semicolonForm) endExtended();
    state_ = State::none;
  }

 private:
  enum class State { none, extendedCode, colonForm, semicolonForm };
  static constexpr std::size_t kRestMost = 6;

  void endExtended() {
    std::size_t size = restSize_;
    int rest[kRestMost];
    std::copy(rest_, rest_ + size, rest);
    // "38:2::R:G:B" carries a colour space id first.
    if (state_ == State::colonForm && size == 5 && rest[0] == 2) {
      std::copy(rest + 2, rest + 5, rest + 1);
      size = 4;
    }
    state_ = State::none;
    restSize_ = 0;
    if (extendedCode_ == 58) return;
    applyExtended(rest, size, extendedCode_ == 48);
  }

  // A colour of the 256-colour table or a direct RGB colour: the first sixteen entries
  // are the ANSI colours themselves, the rest the nearest of them.
  void applyExtended(const int* rest, std::size_t size, bool background) {
    int red = 0, green = 0, blue = 0;
    int console = 0;
    bool exact = true;
    if (size >= 2 && rest[0] == 5 && rest[1] >= 0 && rest[1] <= 15) {
      console = consoleColourForAnsi(rest[1]);
    } else {
      if (size >= 2 && rest[0] == 5 && rest[1] <= 255) {
        extendedColourRgb(rest[1], red, green, blue);
      } else if (size >= 4 && rest[0] == 2) {
        red = std::min(rest[1], 255), green = std::min(rest[2], 255), blue = std::min(rest[3], 255);
      } else {
        return;
      }
      console = nearestConsoleColour(red, green, blue);
      const std::uint32_t rgb = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
      exact = kVgaPalette[static_cast<std::size_t>(console)] == rgb;
    }
    if (background) {
      background_ = console;
    } else {
      console_ = console;
      if (!exact) ++approximated_;
    }
  }

  void applyCode(int code) {
    if (code == 0) {
      console_ = kNoColour;
      background_ = kNoColour;
      bold_ = blink_ = reverse_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code == 5 || code == 6) {
      blink_ = true;
    } else if (code == 25) {
      blink_ = false;
    } else if (code == 7) {
      reverse_ = true;
    } else if (code == 27) {
      reverse_ = false;
    } else if (code >= 30 && code <= 37) {
      console_ = consoleColourForAnsi(code - 30);
    } else if (code == 39) {
      console_ = kNoColour;
    } else if (code >= 90 && code <= 97) {
      console_ = consoleColourForAnsi(code - 90 + 8);
    } else if (code >= 40 && code <= 47) {
      background_ = consoleColourForAnsi(code - 40);
    } else if (code >= 100 && code <= 107) {
      background_ = consoleColourForAnsi(code - 100 + 8);
    } else if (code == 49) {
      background_ = kNoColour;
    }
    // Every other attribute (underline, italics, ...) has no place in a document.
  }

  int plain_;
  int console_ = kNoColour;     // the console colour 0-15, kNoColour for the terminal's default
  int background_ = kNoColour;  // likewise for the background
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  std::size_t approximated_ = 0;
  State state_ = State::none;
  int extendedCode_ = 0;
  int rest_[kRestMost] = {};
  std::size_t restSize_ = 0;
  std::size_t needed_ = 0;
};

// A cell of the line being read: what is drawn there, in which colour, and the colour a
// blank there is painted in.
struct LineCell {
  std::uint8_t code = kSpace;
  std::uint8_t colour = 7;
  std::int8_t paint = kNoColour;
};

// A line still on the screen, which the cursor may come back to.
struct HeldLine {
  std::vector<LineCell> cells;
  bool cut = false;     // something visible was drawn past the pane's width (--cut)
  bool opened = false;  // something was drawn on it
  bool ended = false;   // a line end has passed over it
};

// The lines of a terminal's screen: how far up the cursor can go back.
constexpr std::size_t kScreenLines = 24;

// How many bytes a UTF-8 character that begins with lead takes, 0 for no lead byte.
std::size_t utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

int bright(int colour) { return colour % 16 < 8 ? colour + 8 : colour; }

bool isParagraphBreak(const std::vector<LineCell>& line) {
  return std::none_of(line.begin(), line.end(), [](const LineCell& cell) { return isVisible(cell.code); });
}

}  // namespace

int consoleColourForAnsi(int ansiIndex) {
  const int bits = ansiIndex & 7;
  return (ansiIndex & 8) | ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2);
}

// The terminal that the text is written to: one line at a time, with its cursor.
class TextDocumentMaker::Terminal {
 public:
  explicit Terminal(const MakeOptions& options)
      : options_(options), writer_(options.plainColour, options.cut), colour_(options.plainColour),
        tentative_(options.plainColour), clusters_(glyphs_) {}

  void feed(std::string_view bytes) {
    for (std::size_t p = 0; p < bytes.size(); ++p) {
      const auto byte = static_cast<unsigned char>(bytes[p]);
      if (textBytes_ < 4) ++textBytes_;
      if (++lineBytes_ > kLongestLineBytes) throw TextLineTooLong();
      if (!utf8_.empty()) {
        takeUtf8Byte(byte);
        continue;
      }
      if (mode_ != Mode::text) {
        if (takeEscapeByte(byte)) continue;
      }
      takeTextByte(byte);
    }
  }

  MadeDocument finish() {
    while (!utf8_.empty()) invalidFirstUtf8Byte();
    flushCluster();
    finishLines();
    if (options_.reflow) endParagraph();
    MadeDocument made;
    made.bytes = writer_.finish();
    made.lineCount = writer_.lines();
    made.unmappedCharacters = glyphs_.unmapped;
    made.invalidBytes = glyphs_.invalid;
    made.lookAlikes = glyphs_.lookAlikes;
    made.droppedControls = droppedControls_;
    made.approximatedColours = approximated_;
    made.wrappedLines = writer_.wrappedRows();
    made.cutLines = writer_.cutRows() + cutLines_;
    made.recolouredLines = writer_.recolouredLines();
    made.backgroundLines = backgroundLines_;
    made.emptyText = writer_.wasEmpty();
    return made;
  }

 private:
  enum class Mode { text, escape, escapeIntermediate, csi, csiIntermediate, string, stringEscape };

  // ---- Text bytes.

  void takeTextByte(unsigned char byte) {
    if (pendingReturn_) {
      pendingReturn_ = false;
      if (byte == '\n') return endLine();
      cursor_ = 0;  // a carriage return of its own: back to the line's start
    }
    if (byte >= 0x80) {
      utf8_ += static_cast<char>(byte);
      if (utf8Length(byte) == 0) invalidFirstUtf8Byte();
      return;
    }
    if (byte >= 0x20 && byte != 0x7f) return takeCharacter(byte);
    flushCluster();
    if (byte != kBackspace) backspaced_ = false;
    switch (byte) {
      case '\n': return endLine();
      case '\r': pendingReturn_ = true; return;
      case kEscape: mode_ = Mode::escape; return;
      case '\t':
        lineOpen_ = true;
        cursor_ = std::min((cursor_ / kTabWidth + 1) * kTabWidth, kWidestRow);
        return;
      case kBackspace:
        // Overstrike, as formatted manual pages print bold and underline: the next
        // character goes over the one before.
        if (cursor_ > 0) --cursor_, backspaced_ = true;
        return;
      default: ++droppedControls_; return;
    }
  }

  void takeUtf8Byte(unsigned char byte) {
    if ((byte & 0xC0u) != 0x80u) {
      // The character broke off: its bytes so far are not UTF-8, this byte starts anew.
      while (!utf8_.empty()) invalidFirstUtf8Byte();
      return takeTextByte(byte);
    }
    utf8_ += static_cast<char>(byte);
    if (utf8_.size() < utf8Length(static_cast<unsigned char>(utf8_[0]))) return;
    char32_t character = 0;
    if (decodeUtf8(utf8_, 0, character) == utf8_.size()) {
      utf8_.clear();
      return takeCharacter(character);
    }
    while (!utf8_.empty()) invalidFirstUtf8Byte();
  }

  // The first byte held is no UTF-8: a "?", and the bytes after it read again.
  void invalidFirstUtf8Byte() {
    const std::string rest = utf8_.substr(1);
    utf8_.clear();
    flushCluster();
    ++glyphs_.invalid;
    put(kUnmapped, colour_.colour(), colour_.paint());
    for (const char c : rest) takeTextByte(static_cast<unsigned char>(c));
  }

  void takeCharacter(char32_t character) {
    // A byte order mark at the very start is no text.
    if (character == 0xFEFF && textBytes_ == 3) return;
    lineOpen_ = true;
    if (clusters_.breaksBefore(character)) flushCluster();
    if (!clusters_.holding()) {
      clusterColour_ = colour_.colour();
      clusterPaint_ = colour_.paint();
    }
    clusters_.add(character);
  }

  void flushCluster() {
    if (!clusters_.holding()) return;
    for (const char code : clusters_.take()) put(static_cast<std::uint8_t>(code), clusterColour_, clusterPaint_);
  }

  // ---- Escape sequences, a byte at a time. Returns false when the byte ends the
  // sequence without belonging to it, to be read again as text.

  bool takeEscapeByte(unsigned char byte) {
    switch (mode_) {
      case Mode::escape:
        if (byte == '[') return startCsi(), true;
        if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') return mode_ = Mode::string, true;
        mode_ = Mode::escapeIntermediate;
        [[fallthrough]];
      case Mode::escapeIntermediate:
        if (byte >= 0x20 && byte <= 0x2F) return true;
        mode_ = Mode::text;
        return byte >= 0x30 && byte <= 0x7E;
      case Mode::csi:
        if (byte >= 0x30 && byte <= 0x3F) return csiParameterByte(byte), true;
        mode_ = Mode::csiIntermediate;
        [[fallthrough]];
      case Mode::csiIntermediate:
        if (byte >= 0x20 && byte <= 0x2F) return intermediates_ = true, true;
        mode_ = Mode::text;
        if (byte < 0x40 || byte > 0x7E) return false;  // a stray byte ends it without effect
        endCsi(byte);
        return true;
      case Mode::string:
        // Strings (hyperlinks, titles): up to BEL or ESC \, never past the line.
        if (byte == '\a') return mode_ = Mode::text, true;
        if (byte == kEscape) return mode_ = Mode::stringEscape, true;
        if (byte == '\n' || byte == '\r') return mode_ = Mode::text, false;
        return true;
      case Mode::stringEscape:
        if (byte == '\\') return mode_ = Mode::text, true;
        mode_ = Mode::string;
        return takeEscapeByte(byte);
      case Mode::text: return false;
    }
    return false;
  }

  void startCsi() {
    mode_ = Mode::csi;
    tentative_ = colour_;
    tentative_.clearApproximated();
    parameterStarted_ = false;
    privateSequence_ = false;
    intermediates_ = false;
    number_ = 0;
    sub_ = false;
    firstNumber_ = -1;
  }

  void csiParameterByte(unsigned char byte) {
    if (!parameterStarted_ && byte >= 0x3C) privateSequence_ = true;
    parameterStarted_ = true;
    if (byte >= '0' && byte <= '9') {
      if (number_ < 100000) number_ = number_ * 10 + (byte - '0');
    } else if (byte == ';' || byte == ':') {
      endNumber();
      sub_ = byte == ':';
    }
  }

  void endNumber() {
    tentative_.parameter(number_, sub_);
    if (firstNumber_ < 0) firstNumber_ = number_;
    number_ = 0;
  }

  void endCsi(unsigned char final) {
    endNumber();
    tentative_.end();
    if (privateSequence_ || intermediates_) return;
    const std::size_t count = firstNumber_ > 0 ? static_cast<std::size_t>(firstNumber_) : 1;
    switch (final) {
      case 'm':
        approximated_ += tentative_.approximated();
        colour_ = tentative_;
        colour_.clearApproximated();
        return;
      case 'A': flushCluster(); return moveUp(count);
      case 'B': flushCluster(); return moveDown(count);
      case 'F': flushCluster(); cursor_ = 0; return moveUp(count);
      case 'E': flushCluster(); cursor_ = 0; return moveDown(count);
      case 'C': flushCluster(); cursor_ = std::min(cursor_ + count, kWidestRow); return;
      case 'D': flushCluster(); cursor_ -= std::min(cursor_, count); return;
      case 'G': flushCluster(); cursor_ = std::min(count - 1, kWidestRow); return;
      case 'K': flushCluster(); return eraseInLine(firstNumber_ < 0 ? 0 : firstNumber_);
      default: return;
    }
  }

  // Erase in line: from the cursor to the end (0), from the start to the cursor (1), or
  // all of it (2).
  void eraseInLine(int part) {
    if (part == 0) {
      if (cursor_ < line_.size()) line_.resize(cursor_);
    } else if (part == 1 || part == 2) {
      const std::size_t end = part == 2 ? line_.size() : std::min(cursor_ + 1, line_.size());
      std::fill(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(end), LineCell{});
    }
  }

  // ---- The line.

  // Draws code at the cursor and moves it on. Past the pane's width a cut line keeps
  // nothing; a wrapped one keeps all, up to what surely makes more lines than a
  // document holds.
  void put(std::uint8_t code, int colour, int paint) {
    lineOpen_ = true;
    const bool overstrike = backspaced_;
    backspaced_ = false;
    if (options_.cut && cursor_ >= static_cast<std::size_t>(kPaneColumns)) {
      if (isVisible(code)) lineCut_ = true;
      cursor_ = std::min(cursor_ + 1, kWidestRow);
      return;
    }
    if (cursor_ >= kWidestRow) {
      if (isVisible(code)) throw TooManyLines(kMostDocumentLines + 1);
      return;
    }
    if (cursor_ >= line_.size()) line_.resize(cursor_ + 1);
    LineCell& cell = line_[cursor_++];
    if (overstrike && isVisible(cell.code)) {
      // A character struck over itself is bold; an underscore under a character (or
      // over it) leaves the character.
      if (cell.code == code) return void(cell.colour = static_cast<std::uint8_t>(bright(cell.colour)));
      if (code == kUnderscore) return;
    }
    cell = LineCell{code, static_cast<std::uint8_t>(colour), static_cast<std::int8_t>(paint)};
  }

  // A line end: the line is done, and the cursor goes to the start of the next, a line
  // already there when the cursor had gone up, or a new one.
  void endLine() {
    flushCluster();
    HeldLine done = takeCurrent();
    done.ended = true;
    above_.push_back(std::move(done));
    if (!below_.empty()) {
      makeCurrent(std::move(below_.front()));
      below_.pop_front();
    }
    cursor_ = 0;
    backspaced_ = false;
    // Lines that scrolled off a terminal's screen can no longer be reached: written.
    while (above_.size() > kScreenLines) {
      writeLine(std::move(above_.front()));
      above_.pop_front();
    }
  }

  // Cursor up and down (ESC [ n A, B, and with the cursor to the line's start, F and E)
  // move among the lines still on the screen, as multi-line progress displays do; the
  // cursor keeps its column.
  void moveUp(std::size_t count) {
    for (std::size_t k = 0; k < count && !above_.empty(); ++k) {
      below_.push_front(takeCurrent());
      makeCurrent(std::move(above_.back()));
      above_.pop_back();
    }
  }
  void moveDown(std::size_t count) {
    for (std::size_t k = 0; k < count && !below_.empty(); ++k) {
      above_.push_back(takeCurrent());
      makeCurrent(std::move(below_.front()));
      below_.pop_front();
    }
  }

  // The end of the text: every line on the screen written, but for the new line after
  // the last line end that nothing was written on.
  void finishLines() {
    above_.push_back(takeCurrent());
    while (!below_.empty()) {
      above_.push_back(std::move(below_.front()));
      below_.pop_front();
    }
    while (!above_.empty() && !above_.back().ended && !above_.back().opened) above_.pop_back();
    for (HeldLine& line : above_) writeLine(std::move(line));
    above_.clear();
  }

  HeldLine takeCurrent() {
    HeldLine line{std::move(line_), lineCut_, lineOpen_, currentEnded_};
    line_.clear();
    lineCut_ = lineOpen_ = currentEnded_ = false;
    return line;
  }
  void makeCurrent(HeldLine&& line) {
    line_ = std::move(line.cells);
    lineCut_ = line.cut;
    lineOpen_ = line.opened;
    currentEnded_ = line.ended;
  }

  void writeLine(HeldLine&& line) {
    lineBytes_ = 0;
    const std::vector<LineCell>& cells = line.cells;
    if (line.cut) ++cutLines_;
    TextRow row;
    row.reserve(cells.size());
    // A line drawn only with background colours (a bar, a blank in reverse) would be
    // empty: its painted blanks become blocks in their colour.
    const bool painted = isParagraphBreak(cells) &&
                         std::any_of(cells.begin(), cells.end(), [](const LineCell& cell) { return cell.paint >= 0; });
    if (painted) ++backgroundLines_;
    for (const LineCell& cell : cells) {
      if (painted && cell.paint >= 0) {
        row.push_back(StyledCode{kGlyphFullBlock, static_cast<std::uint8_t>(cell.paint)});
      } else {
        row.push_back(StyledCode{cell.code, cell.colour});
      }
    }
    if (options_.reflow) {
      addToParagraph(std::move(row), painted || isParagraphBreak(cells));
    } else {
      writer_.addRow(std::move(row));
    }
  }

  // ---- Reflow: the lines of a paragraph joined with single spaces. A paragraph ends
  // at a blank line and where the indentation changes; a line that begins a list item
  // ("- ", "* ", "1. ") begins a new one, which its more deeply indented lines continue.

  static std::size_t indentOf(const TextRow& row) {
    std::size_t indent = 0;
    while (indent < row.size() && row[indent].code == kSpace) ++indent;
    return indent;
  }

  // The width of a list item's marker and the space after it, 0 for none.
  static std::size_t markerWidth(const TextRow& row, std::size_t at) {
    auto codeAt = [&](std::size_t k) { return k < row.size() ? row[k].code : std::uint8_t{0}; };
    const std::uint8_t first = codeAt(at);
    if ((first == '-' || first == '*' || first == '+' || first == 0xF9 || first == 0xFE) && codeAt(at + 1) == kSpace)
      return 2;
    std::size_t k = at;
    while (k < at + 9 && codeAt(k) >= '0' && codeAt(k) <= '9') ++k;
    if (k > at && (codeAt(k) == '.' || codeAt(k) == ')') && codeAt(k + 1) == kSpace) return k - at + 2;
    return 0;
  }

  // A line of prose, which a paragraph may be filled from: no box drawing, blocks or
  // shades, and no columns lined up with runs of spaces (two after a sentence's end
  // are prose too). Everything else (a table, a drawing, a listing) stays as it is.
  static bool isProse(const TextRow& row) {
    std::size_t at = indentOf(row);
    for (; at < row.size(); ++at) {
      const std::uint8_t code = row[at].code;
      if (code >= 176 && code <= 223) return false;
      if (code == kSpace && at + 1 < row.size() && row[at + 1].code == kSpace) {
        const std::uint8_t before = at > 0 ? row[at - 1].code : kSpace;
        if (before != '.' && before != '!' && before != '?' && before != ':') return false;
        if (at + 2 < row.size() && row[at + 2].code == kSpace) return false;
      }
    }
    return true;
  }

  void addToParagraph(TextRow row, bool breakLine) {
    if (breakLine || !isProse(row)) {
      endParagraph();
      writer_.addRow(std::move(row));
      return;
    }
    const std::size_t indent = indentOf(row);
    const std::size_t marker = markerWidth(row, indent);
    // A line goes on the paragraph when it stands where the paragraph's text does and
    // the line before was long: a short one ended where its writer ended it.
    const bool continues = !paragraph_.empty() && marker == 0 && indent == paragraphHang_ &&
                           lastLineWidth_ >= kShortestFilledLine;
    lastLineWidth_ = row.size();
    if (!continues) {
      endParagraph();
      paragraph_ = std::move(row);
      paragraphHang_ = indent + marker;
      return;
    }
    while (!paragraph_.empty() && paragraph_.back().code == kSpace) paragraph_.pop_back();
    paragraph_.push_back(StyledCode{kSpace, paragraph_.empty() ? std::uint8_t{7} : paragraph_.back().colour});
    if (paragraph_.size() + row.size() - indent > kWidestRow) throw TooManyLines(kMostDocumentLines + 1);
    paragraph_.insert(paragraph_.end(), row.begin() + static_cast<std::ptrdiff_t>(indent), row.end());
  }

  void endParagraph() {
    if (paragraph_.empty()) return;
    writer_.addRow(std::move(paragraph_), static_cast<int>(paragraphHang_));
    paragraph_.clear();
  }

  const MakeOptions options_;  // a copy: a maker may outlive the options it was given
  DocumentWriter writer_;
  GlyphCounts glyphs_;
  SgrColour colour_;
  SgrColour tentative_;
  ClusterMapper clusters_;
  int clusterColour_ = 7;
  int clusterPaint_ = kNoColour;
  std::string utf8_;  // the bytes of a UTF-8 character so far
  Mode mode_ = Mode::text;
  bool parameterStarted_ = false;
  bool privateSequence_ = false;
  bool intermediates_ = false;
  int number_ = 0;
  bool sub_ = false;
  int firstNumber_ = -1;

  std::vector<LineCell> line_;  // the line the cursor is on
  std::deque<HeldLine> above_;   // the lines above it still on the screen, not yet written
  std::deque<HeldLine> below_;   // the lines below it, when the cursor has gone up
  bool currentEnded_ = false;    // a line end has passed over the cursor's line
  std::size_t cursor_ = 0;
  std::size_t lineBytes_ = 0;  // bytes read since a line was last written
  std::size_t textBytes_ = 0;  // bytes read, counted up to 4
  bool lineOpen_ = false;  // the line holds something (escapes alone do not count)
  bool lineCut_ = false;
  bool pendingReturn_ = false;
  bool backspaced_ = false;
  TextRow paragraph_;
  std::size_t paragraphHang_ = 0;
  std::size_t lastLineWidth_ = 0;

  std::size_t droppedControls_ = 0;
  std::size_t approximated_ = 0;
  int cutLines_ = 0;
  int backgroundLines_ = 0;
};

TextDocumentMaker::TextDocumentMaker(const MakeOptions& options) : terminal_(std::make_unique<Terminal>(options)) {}
TextDocumentMaker::~TextDocumentMaker() = default;
void TextDocumentMaker::feed(std::string_view bytes) { terminal_->feed(bytes); }
MadeDocument TextDocumentMaker::finish() { return terminal_->finish(); }

MadeDocument makeDocument(std::string_view text, const MakeOptions& options) {
  TextDocumentMaker maker(options);
  maker.feed(text);
  return maker.finish();
}

}  // namespace lumarex

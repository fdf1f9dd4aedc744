// Rows of drawn cells into a document: each row wrapped or cut to the pane's width, each
// document line given one colour and written with its colour byte, and the count line
// before them all. Both readings of a text (as a terminal shows it, as Markdown) hand
// their rows to this one writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumarex {

// The pane's width: a document line's text longer than this is wrapped or cut.
inline constexpr int kPaneColumns = 78;
// The largest line count a document's count line can announce.
inline constexpr int kMostDocumentLines = 32767;
// The colour byte of colour 0; a line's colour byte is this plus its colour.
inline constexpr int kColourByteBase = 200;
// The widest row a text can make before it surely makes more lines than a document
// holds: every document line holds at most the pane's width of it.
inline constexpr std::size_t kWidestRow = static_cast<std::size_t>(kMostDocumentLines) * kPaneColumns;

// One cell of a row: its code page 437 code and the colour it is drawn in (0-31).
struct StyledCode {
  std::uint8_t code;
  std::uint8_t colour;
};
using TextRow = std::vector<StyledCode>;

inline constexpr std::uint8_t kSpace = 32;
inline constexpr std::uint8_t kBlankGlyph = 255;
inline bool isVisible(std::uint8_t code) { return code != kSpace && code != kBlankGlyph; }

// The text makes more document lines than a count line can announce.
struct TooManyLines : std::runtime_error {
  explicit TooManyLines(int lines);
  int lines;
};

// One line of the text runs on for more bytes than a whole document holds, without a
// line end (NULs, an escape sequence that never ends, a line overwritten for ever).
struct TextLineTooLong : std::runtime_error {
  TextLineTooLong();
};

class DocumentWriter {
 public:
  DocumentWriter(int plainColour, bool cut) : plainColour_(plainColour), cut_(cut) {}

  // One row: trailing blanks dropped, then wrapped (or cut) to the pane's width.
  // Continuation lines are indented by `hangingIndent` columns, or, when it is negative,
  // by the row's own indentation (unless that takes half the pane).
  void addRow(TextRow row, int hangingIndent = -1);

  // The document: the count line, then every line. An empty text makes one empty line.
  std::string finish();

  int lines() const { return lines_; }
  int wrappedRows() const { return wrappedRows_; }
  int cutRows() const { return cutRows_; }
  bool wasEmpty() const { return wasEmpty_; }
  // Lines whose colour would have been black, the pane's own colour, and were given
  // a colour that shows.
  int recolouredLines() const { return recolouredLines_; }

 private:
  void addLine(TextRow::const_iterator begin, TextRow::const_iterator end, std::size_t indent);
  int lineColour(TextRow::const_iterator begin, TextRow::const_iterator end);

  int plainColour_;
  bool cut_;
  std::string body_;
  int lines_ = 0;
  int wrappedRows_ = 0;
  int cutRows_ = 0;
  int recolouredLines_ = 0;
  bool wasEmpty_ = false;
};

}  // namespace lumarex

// The document writer: wrapping at the last space that fits (or cutting), the one colour
// of each document line, and the document format's count line, colour bytes and CR LF
// line ends.
#include "tools/doc/document_writer.h"

namespace lumarex {

namespace {

void trimRight(TextRow& row) {
  while (!row.empty() && row.back().code == kSpace) row.pop_back();
}

bool black(int colour) { return colour % 16 == 0; }

}  // namespace

TooManyLines::TooManyLines(int lineCount)
    : std::runtime_error("the text makes at least " + std::to_string(lineCount) +
                         " document lines; a document holds at most " + std::to_string(kMostDocumentLines)),
      lines(lineCount) {}

TextLineTooLong::TextLineTooLong()
    : std::runtime_error("a line of the text runs on for more than " + std::to_string(kWidestRow) +
                         " columns or 64 MiB without ending, more than a whole document holds") {}

void DocumentWriter::addRow(TextRow row, int hangingIndent) {
  trimRight(row);
  const auto width = static_cast<std::size_t>(kPaneColumns);
  if (row.size() <= width) return addLine(row.begin(), row.end(), 0);
  if (cut_) {
    ++cutRows_;
    row.resize(width);
    trimRight(row);
    return addLine(row.begin(), row.end(), 0);
  }
  ++wrappedRows_;
  std::size_t indent = 0;
  if (hangingIndent >= 0) {
    indent = static_cast<std::size_t>(hangingIndent);
  } else {
    while (indent < row.size() && row[indent].code == kSpace) ++indent;
  }
  if (indent > width / 2) indent = 0;
  // Each piece is the indentation (none for the first) and row[start...]; the work for
  // a piece is bounded by the pane's width, so a row takes time in its length.
  std::size_t start = 0;
  std::size_t prefix = 0;
  auto codeAt = [&](std::size_t k) { return k < prefix ? kSpace : row[start + k - prefix].code; };
  while (prefix + (row.size() - start) > width) {
    std::size_t firstVisible = 0;
    while (firstVisible <= width && codeAt(firstVisible) == kSpace) ++firstVisible;
    // Break at the last space that fits, as long as some text stands before it; a word
    // longer than the pane is broken where the pane ends.
    std::size_t breakAt = 0;
    for (std::size_t k = width; k > firstVisible; --k) {
      if (codeAt(k) == kSpace) {
        breakAt = k;
        break;
      }
    }
    const std::size_t end = start + (breakAt ? breakAt : width) - prefix;
    std::size_t pieceEnd = end;
    while (pieceEnd > start && row[pieceEnd - 1].code == kSpace) --pieceEnd;
    addLine(row.begin() + static_cast<std::ptrdiff_t>(start), row.begin() + static_cast<std::ptrdiff_t>(pieceEnd),
            pieceEnd > start ? prefix : 0);
    start = end;
    if (breakAt) {
      while (start < row.size() && row[start].code == kSpace) ++start;
    }
    prefix = start < row.size() ? indent : 0;
  }
  addLine(row.begin() + static_cast<std::ptrdiff_t>(start), row.end(), prefix);
}

std::string DocumentWriter::finish() {
  if (lines_ == 0) {
    wasEmpty_ = true;
    addLine({}, {}, 0);
  }
  // The count line goes in front of the lines in place, mostly within the room the
  // lines' growth left: the document is not copied whole once more.
  body_.insert(0, "{" + std::to_string(lines_) + "}\r\n");
  return std::move(body_);
}

// The colour of the first visible character, or, when that one is uncoloured, of the
// first that a colour sets (as in a listing that colours only the names). Black is the
// pane's own colour: a line that would be black takes the next colour in it that shows,
// else the plain colour, else grey, so that its words can be read.
int DocumentWriter::lineColour(TextRow::const_iterator begin, TextRow::const_iterator end) {
  int colour = -1;
  for (auto styled = begin; styled != end; ++styled) {
    if (!isVisible(styled->code)) continue;
    if (colour < 0) colour = styled->colour;
    if (styled->colour != plainColour_) {
      colour = styled->colour;
      break;
    }
  }
  if (colour < 0) {
    // Blank glyphs only: nothing to read, but not black either, which check warns of.
    colour = begin->colour;
    return !black(colour) ? colour : black(plainColour_) ? 7 : plainColour_;
  }
  if (!black(colour)) return colour;
  ++recolouredLines_;
  for (auto styled = begin; styled != end; ++styled) {
    if (isVisible(styled->code) && !black(styled->colour)) return styled->colour;
  }
  return black(plainColour_) ? 7 : plainColour_;
}

// The colour byte, then the indentation and the text; spaces after the colour byte
// survive the loader's trim, so indentation stays. Stops as soon as the text makes more
// lines than a document holds.
void DocumentWriter::addLine(TextRow::const_iterator begin, TextRow::const_iterator end, std::size_t indent) {
  if (++lines_ > kMostDocumentLines) throw TooManyLines(lines_);
  if (begin != end) {
    body_ += static_cast<char>(kColourByteBase + lineColour(begin, end));
    body_.append(indent, static_cast<char>(kSpace));
    for (auto styled = begin; styled != end; ++styled) body_ += static_cast<char>(styled->code);
  }
  body_ += "\r\n";
}

}  // namespace lumarex

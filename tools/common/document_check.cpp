// The document check: the loader's line splitting and count rules replayed over the file's
// bytes, each step that would stop the viewer reported as an error and each thing that
// shows differently from what a writer would expect as a warning, with its line number.
#include "tools/common/document_check.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "document/count_line.h"
#include "document/line_splitter.h"
#include "document/line_tables.h"
#include "base/errors.h"
#include "viewer/pane.h"

namespace lumarex {

namespace {

// Reads a document as the loader would and collects findings about it. Bytes come from a source
// through LineReader, which passes them singly to the loader's splitter and hands back numbered
// lines with their NUL counts. checkDocument takes the first line as the count line, then runs the
// announced lines through Checker, which appends errors and warnings to the report. It gives up
// early where the viewer could not go on either. splitDocumentFile uses the same reader but judges
// nothing.
constexpr char kLineFeed = 10;
constexpr char kEndOfFile = 26;
// A document line's first byte after leading spaces is its colour plus 200, so byte 207 means
// colour 7.
constexpr int kFirstColourByte = 200;
constexpr int kLastColourByte = 231;

// How the viewer ends on an error of the loader or the console.
std::string viewerStops(int code) {
  return "the viewer stops with error " + std::to_string(code) + ", \"" + std::string(errorText(code)) + "\"";
}

// A short, printable picture of a line's bytes for a message.
std::string quoted(std::string_view text) {
  // The limit counts bytes taken, not characters written: an escaped byte such as 10 becomes the
  // four characters \x0a. Quotes and backslashes are escaped too, so the picture cannot be
  // misread.
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    // Without the unsigned cast, bytes from 128 up could be negative and index kHex out of bounds.
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 32 && code < 127 && code != '"' && code != '\\') {
      out += static_cast<char>(code);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    }
  }
  if (text.size() > kShown) out += "...";
  return out + "\"";
}

// Strips the space character alone; tabs and NULs stay. The result points into the argument's
// bytes, so it must not outlive them.
std::string_view trimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The name of a code that the console acts on instead of drawing its glyph.
std::string_view controlName(unsigned char code) {
  switch (code) {
    case 7: return "beep";
    case 9: return "tab";
    case 10: return "line feed";
    case 11: return "home";
    case 12: return "clear screen";
    case 13: return "carriage return";
    case 28: return "cursor right";
    case 29: return "cursor left";
    case 30: return "cursor up";
    case 31: return "cursor down";
    // An empty name means that the glyph is drawn; checkDocumentLine relies on this to tell
    // controls from text.
    default: return {};
  }
}

// Writes straight into the caller's report, which must outlive it; findings keep the order of the
// calls.
class Checker {
 public:
  explicit Checker(CheckReport& report) : report_(report) {}

  // viewerError 0 means that no numbered error belongs to the finding, as for an empty file.
  // whenDrawn marks an error that strikes when the line is drawn, not while the file loads.
  void error(int line, std::string message, int viewerError = 0, bool whenDrawn = false) {
    report_.findings.push_back(Finding{line, Finding::error, std::move(message), viewerError, whenDrawn});
  }
  void warning(int line, std::string message) {
    report_.findings.push_back(Finding{line, Finding::warning, std::move(message)});
  }

  // What every line read by the loader carries along: NULs, lone line feeds.
  void noteBytes(const FileLine& line) {
    if (line.nulBytes > 0) {
      warning(line.number, plural(static_cast<std::size_t>(line.nulBytes), "NUL byte is", "NUL bytes are") +
                               " dropped from this line");
    }
    if (line.loneLineFeeds > 0) {
      warning(line.number, plural(static_cast<std::size_t>(line.loneLineFeeds),
                                  "line feed without a carriage return before it stays",
                                  "line feeds without a carriage return before them stay") +
                               " inside this line (lines end in CR LF)");
    }
  }

  // One document line: its colour byte, what the pane shows of its text.
  void checkDocumentLine(const FileLine& line) {
    noteBytes(line);
    const std::string_view trimmed = trimSpaces(line.text);
    // A line of nothing but spaces has no colour byte, and that is no error.
    if (trimmed.empty()) return;
    // Through unsigned char, because bytes of 200 and up would be negative where char is signed.
    const int colourByte = static_cast<unsigned char>(trimmed.front());
    const int colour = colourByte - kFirstColourByte;
    const std::string_view text = trimmed.substr(1);
    // A plain letter A, byte 65, gives colour -135 and lands here.
    if (colourByte < kFirstColourByte || colourByte > kLastColourByte) {
      std::string message = "colour byte " + std::to_string(colourByte) + " gives colour " + std::to_string(colour) +
                            "; only bytes 200-231 (colours 0-31) can be drawn: " + viewerStops(kIllegalFunctionCall) +
                            ", when it draws this line";
      if (colourByte < kFirstColourByte) message += " (the line seems to have no colour byte)";
      error(line.number, message, kIllegalFunctionCall, true);
      return;
    }
    // The modulo catches blinking black (colour 16, byte 216) as well as colour 0. Text of spaces
    // alone is let through, as nothing is lost.
    if (colour % 16 == 0 && trimSpaces(text).size() > 0) {
      warning(line.number, "colour 0 is black, the pane's own colour: the text cannot be seen");
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto code = static_cast<unsigned char>(text[i]);
      if (!controlName(code).empty()) {
        // The column counts bytes after the colour byte, from 1; earlier tabs make the place on
        // screen differ.
        warning(line.number, "code " + std::to_string(code) + " (" + std::string(controlName(code)) + ") at column " +
                                 std::to_string(i + 1) + " acts as a control when drawn, not as its glyph");
        // One warning a line is enough, so the first control ends the search.
        break;
      }
    }
    // Measured by the pane's own cutting function, so the figures follow the drawing. Controls
    // shorten the text too: "ab", a line feed and "cd" shows 2 of 5.
    const std::size_t shown = paneText(text).size();
    if (shown < text.size()) {
      warning(line.number, "the text is " + std::to_string(text.size()) + " characters long; the pane shows " +
                               std::to_string(shown) + " of them (it is " + std::to_string(kPaneLastColumn - kPaneFirstColumn + 1) +
                               " columns wide)");
    }
  }

 private:
  CheckReport& report_;
};

}  // namespace

// Errors that wait until a line is drawn count here as well; warnings do not.
bool CheckReport::viewerFails() const { return count(Finding::error) > 0; }

int CheckReport::count(Finding::Severity severity) const {
  int total = 0;
  for (const Finding& finding : findings) total += finding.severity == severity ? 1 : 0;
  return total;
}

namespace {

// The file's lines one at a time, by the loader's own splitter. It is fed one byte at a
// time, so that each line's raw bytes (and so its NULs) are known: a line is what the
// splitter took since the last one.
class LineReader {
 public:
  // The splitter's callback holds this object's address, so the reader must stay where it was
  // built. The source is kept by reference and must outlive the reader.
  explicit LineReader(const CheckSource& source)
      : source_(source), buffer_(std::make_unique<char[]>(kBlock)),
        splitter_([this](char* out, std::size_t count) { return give(out, count); }, 1) {}

  // The next line; false at the end, and at a line the splitter refuses (unreadable()).
  bool next(FileLine& line) {
    std::string_view text;
    try {
      if (!splitter_.next(text)) return false;
    } catch (const ProgramError& error) {
      // The refused line is recorded, not thrown further, and readingLine_ has not advanced yet,
      // so it still names that line.
      unreadableLine_ = readingLine_;
      unreadableError_ = error.code;
      return false;
    }
    // Advanced after the splitter has returned, so that give() sees the number of the line being
    // read when it meets the end mark.
    line.number = readingLine_++;
    line.text = std::string(text);
    line.loneLineFeeds = 0;
    // The splitter ends lines at CR LF, so a line feed still inside the text had no carriage
    // return before it.
    for (char c : line.text) line.loneLineFeeds += c == kLineFeed ? 1 : 0;
    // Correct because the splitter gets single bytes: a larger read would already have counted
    // NULs of the following lines.
    line.nulBytes = nuls_;
    nuls_ = 0;
    return true;
  }

  // NULs taken since the last line: behind the last line end, they belong to no line.
  int nulsLeft() const { return nuls_; }
  int unreadableLine() const { return unreadableLine_; }
  int unreadableError() const { return unreadableError_; }
  bool hasEndMark() const { return endMarkLine_ != 0; }
  int endMarkLine() const { return endMarkLine_; }
  // Everything after the end mark, read to the end of the input (or as far as the
  // check reads at all).
  std::size_t bytesAfterEndMark() {
    // Call this after the last next(), since it uses up the source. If the mark is byte 10 of 25
    // in the block, position_ is 10 and end_ is 25, which gives 15; later blocks are added whole.
    if (!hasEndMark()) return 0;
    std::size_t after = end_ - position_;
    while (refill()) after += end_ - position_;
    return after;
  }
  bool cutShort() const { return cutShort_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  bool refill() {
    position_ = end_ = 0;
    if (taken_ >= kMostCheckedBytes) {
      // At the limit one more byte is asked for, which tells an input that ends exactly there from
      // one that goes on. Once set, the flag stays and the source is not asked again.
      cutShort_ = cutShort_ || source_(buffer_.get(), 1) > 0;
      return false;
    }
    // The smaller of the two keeps taken_ from passing the limit, so the subtraction cannot wrap
    // round.
    end_ = source_(buffer_.get(), std::min(kBlock, kMostCheckedBytes - taken_));
    taken_ += end_;
    return end_ > 0;
  }

  std::size_t give(char* out, std::size_t count) {
    // A return of 0 tells the splitter that the input is over; after the end mark it stays 0,
    // whatever follows in the file.
    if (count == 0 || endMarkLine_ != 0) return 0;
    if (position_ == end_ && !refill()) return 0;
    const char byte = buffer_[position_++];
    if (byte == 0) ++nuls_;
    // The mark itself is still passed on, and position_ then stands just behind it, where
    // bytesAfterEndMark starts counting.
    if (byte == kEndOfFile) endMarkLine_ = readingLine_;
    out[0] = byte;
    return 1;
  }

  const CheckSource& source_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::size_t taken_ = 0;
  bool cutShort_ = false;
  LineSplitter splitter_;
  int readingLine_ = 1;
  int nuls_ = 0;
  // 0 while no mark has been seen; give() and hasEndMark() both test for that.
  int endMarkLine_ = 0;
  int unreadableLine_ = 0;
  int unreadableError_ = 0;
};

// Five bytes asked for in threes come as 3, 2 and then 0. The offset lives in the function object,
// but the bytes are only viewed and must stay alive while it is used.
CheckSource sourceOver(std::string_view bytes) {
  return [bytes, at = std::size_t{0}](char* buffer, std::size_t count) mutable {
    const std::size_t given = std::min(count, bytes.size() - at);
    std::copy_n(bytes.data() + at, given, buffer);
    at += given;
    return given;
  };
}

}  // namespace

DocumentFile splitDocumentFile(std::string_view bytes) {
  DocumentFile file;
  // A named variable, because the reader keeps a reference to it.
  const CheckSource source = sourceOver(bytes);
  LineReader reader(source);
  FileLine line;
  while (reader.next(line)) file.lines.push_back(line);
  file.unreadableLine = reader.unreadableLine();
  file.unreadableError = reader.unreadableError();
  // NULs behind the last line end go to the last line, unless a line was refused: then they may be
  // part of that one.
  if (!file.lines.empty() && file.unreadableLine == 0) file.lines.back().nulBytes += reader.nulsLeft();
  file.hasEndMark = reader.hasEndMark();
  file.endMarkLine = reader.endMarkLine();
  // Comes last because it reads the source to its end.
  file.bytesAfterEndMark = reader.bytesAfterEndMark();
  return file;
}

CountReading readCountLine(std::string_view countLine) {
  try {
    const int lines = lineCountOf(countLine);
    // A count below 1 raises nothing in lineCountOf, so its error is given here, with the number
    // kept for the message: "{0}" gives 0 lines and an error. Where lineCountOf throws, the number
    // is 0.
    return CountReading{lines, lines < 1 ? static_cast<int>(kSubscriptOutOfRange) : 0};
  } catch (const ProgramError& error) {
    return CountReading{0, error.code};
  }
}

CheckReport checkDocument(std::string_view bytes) {
  return checkDocument(sourceOver(bytes));
}

CheckReport checkDocument(const CheckSource& source) {
  CheckReport report;
  Checker check(report);
  LineReader reader(source);
  FileLine countLine;
  // With no first line, the order of the cases matters: a refused line and the reading limit must
  // be ruled out before the file can be called empty or ended.
  if (!reader.next(countLine)) {
    if (reader.unreadableLine() == 1) {
      check.error(1, "the count line is longer than " + std::to_string(kMaxTextLength) + " characters: " +
                         viewerStops(reader.unreadableError()), reader.unreadableError());
    } else if (reader.cutShort()) {
      check.error(1, "the input goes on past " + std::to_string(kMostCheckedBytes >> 20) +
                         " MiB without ending its count line (only NUL bytes so far); the check reads no "
                         "further, and the viewer would read on until the input ends");
    } else if (!reader.hasEndMark() && reader.nulsLeft() == 0) {
      check.error(0, "the file is empty: the viewer says \"File on command line doesn't exist.\"");
    } else {
      check.error(1, std::string("the file ends before its count line (") +
                         (reader.hasEndMark() ? "it begins with the end-of-file byte 26" : "it holds only NUL bytes") +
                         "): " + viewerStops(kInputPastEndOfFile),
                  kInputPastEndOfFile);
    }
    return report;
  }

  // A line's findings wait until the next line is read: NULs behind the last line end
  // are noted with the last line.
  FileLine line;
  bool more = reader.next(line);
  // If a refused line follows, the leftover NULs may be its own and are not charged to the count
  // line.
  if (!more) countLine.nulBytes += reader.unreadableLine() == 0 ? reader.nulsLeft() : 0;
  check.noteBytes(countLine);
  const CountReading count = readCountLine(countLine.text);
  if (count.errorCode != 0) {
    std::string reason = "the count line " + quoted(countLine.text);
    if (count.errorCode == kIllegalFunctionCall) {
      reason += " is shorter than 2 characters";
    } else if (count.errorCode == kOverflow) {
      reason += " gives a count beyond 32767";
    } else {
      reason += " gives " + std::to_string(count.lines) + " lines (its form is \"{\", the number of lines, \"}\")";
    }
    check.error(1, reason + ": " + viewerStops(count.errorCode), count.errorCode);
    // Without a usable count there is no telling which lines the viewer would read.
    return report;
  }
  report.documentLines = count.lines;
  const std::string canonical = "{" + std::to_string(count.lines) + "}";
  // Another spelling that still gives a valid count does not stop the viewer, so it earns a
  // warning.
  if (countLine.text != canonical) {
    check.warning(1, "the count line " + quoted(countLine.text) + " reads as " + std::to_string(count.lines) +
                         " lines; written plainly it is \"" + canonical + "\"");
  }

  const std::size_t announced = static_cast<std::size_t>(count.lines);
  std::size_t present = 0;
  std::size_t storeUsed = 0;
  while (more && present < announced) {
    // The moved-from line is reused at once; next() sets all its fields whenever it returns true.
    FileLine current = std::move(line);
    more = reader.next(line);
    if (!more && reader.unreadableLine() == 0) current.nulBytes += reader.nulsLeft();
    ++present;
    check.checkDocumentLine(current);
    // One is taken off for the colour byte, which is not stored: a colour byte and "abc" add 3, a
    // blank line adds 0.
    storeUsed += trimSpaces(current.text).size() > 0 ? trimSpaces(current.text).size() - 1 : 0;
    // Tested after each line, so the finding names the first one that does not fit; filling the
    // store exactly is allowed.
    if (storeUsed > kTextStoreCapacity) {
      check.error(current.number, "the lines so far hold more text than the viewer keeps (" +
                                      std::to_string(kTextStoreCapacity) + " bytes): " + viewerStops(kOutOfStringSpace),
                  kOutOfStringSpace);
      return report;
    }
  }
  // The lines after the announced ones, counted only.
  std::size_t after = 0;
  while (more) {
    ++after;
    more = reader.next(line);
  }
  const auto firstMissing = static_cast<int>(present) + 2;
  // A refused line is an error only among the announced ones; behind them the viewer never gets
  // there, and it falls to the warning below.
  if (present < announced && reader.unreadableLine() != 0) {
    check.error(reader.unreadableLine(), "the line is longer than " + std::to_string(kMaxTextLength) + " characters: " +
                                             viewerStops(reader.unreadableError()),
                reader.unreadableError());
  } else if (present < announced && reader.cutShort()) {
    check.error(firstMissing, "the input goes on past " + std::to_string(kMostCheckedBytes >> 20) +
                                  " MiB before its announced lines end; the check reads no further, and the viewer "
                                  "would read on until it stops with error " + std::to_string(kOutOfStringSpace) +
                                  " or the input ends");
  } else if (present < announced) {
    std::string message = "the count line announces " + std::to_string(announced) + " lines, but the file ends after " +
                          plural(present, "document line", "document lines");
    if (reader.hasEndMark()) message += " (at the end-of-file byte 26)";
    check.error(firstMissing, message + ": " + viewerStops(kInputPastEndOfFile), kInputPastEndOfFile);
  } else if (after > 0 || reader.unreadableLine() != 0 || reader.cutShort()) {
    // In both cases reading stopped early, so the number is a lower bound. The refused line counts
    // as one more, and so does an input cut at the limit before any extra line was complete.
    const bool atLeast = reader.unreadableLine() != 0 || reader.cutShort();
    check.warning(static_cast<int>(announced) + 2,
                  "the file holds " + std::string(atLeast ? "at least " : "") +
                      plural(after + (reader.unreadableLine() != 0 ? 1 : 0) + (after == 0 && reader.cutShort() ? 1 : 0),
                             "more line", "more lines") +
                      " after the " + std::to_string(announced) + " announced; the viewer never reads them");
  }
  // Must follow the tests of cutShort() above: reading on to the end can reach the limit and set
  // that flag, which would then say nothing about the lines.
  const std::size_t afterEndMark = reader.bytesAfterEndMark();
  if (reader.hasEndMark() && afterEndMark > 0 && reader.unreadableLine() == 0) {
    check.warning(reader.endMarkLine(), "the end-of-file byte 26 ends the file here: the " +
                                            plural(afterEndMark, "byte", "bytes") + " after it are never read");
  }
  return report;
}

}  // namespace lumarex

// Checking a document the way the viewer reads it: the file split into lines by the
// loader's rules, the count line converted by the loader's number rules, and every
// problem the viewer would meet reported with its line number. Nothing here prints or
// reads files; the command line (main.cpp) does that.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

// One line of a document file as the loader reads it.
struct FileLine {
  int number = 0;              // 1-based; line 1 is the count line
  std::string text;            // the line's characters, NUL bytes dropped, no line end
  int loneLineFeeds = 0;       // line feeds that stayed in the line
  int nulBytes = 0;            // NUL bytes dropped from it
};

struct DocumentFile {
  std::vector<FileLine> lines;
  bool hasEndMark = false;       // a byte 26 ends the file early
  int endMarkLine = 0;           // the line it stands in
  std::size_t bytesAfterEndMark = 0;
  int unreadableLine = 0;        // a line the splitter refuses (too long), 0 for none
  int unreadableError = 0;       // the error it raises for it
};

// Splits the bytes into lines with the loader's own splitter (document/line_splitter.h),
// keeping for each line what the splitter drops or keeps that a writer would not expect.
// The splitting stops at a line the splitter refuses.
DocumentFile splitDocumentFile(std::string_view bytes);

// Where the check reads a document from: fills the buffer with up to count bytes and
// gives how many, 0 at the end.
using CheckSource = std::function<std::size_t(char* buffer, std::size_t count)>;

// The most bytes the check reads: as much as all the texts the viewer holds. A longer
// input (an endless stream) is checked as far as that.
inline constexpr std::size_t kMostCheckedBytes = std::size_t{64} << 20;

struct Finding {
  enum Severity { warning, error };
  int line;  // the file's line number, 0 for the file as a whole
  Severity severity;
  std::string message;
  int viewerError = 0;     // for an error: the error code the viewer stops with, if any
  bool whenDrawn = false;  // the viewer stops only when it draws the line, not on loading
};

struct CheckReport {
  std::vector<Finding> findings;
  int documentLines = 0;  // the count the count line announces, 0 when it does not read
  bool viewerFails() const;
  int count(Finding::Severity severity) const;
};

CheckReport checkDocument(std::string_view bytes);

// The same check over a stream: the document is read once, a line at a time, and never
// held whole.
CheckReport checkDocument(const CheckSource& source);

// The line count of a count line as the loader reads it, or the error code the loader
// raises for it (5, 6 or 9).
struct CountReading {
  int lines = 0;
  int errorCode = 0;
};
CountReading readCountLine(std::string_view countLine);

}  // namespace lumarex

// The document loader: opens viewPath, reads the count line and that many document lines
// through the line splitter, and fills the line tables. The line rules live in
// line_splitter.cpp, the number rules of the count line in count_line.cpp.
//
// Every step reports line 47. The file is read once, front to back, in large reads, and
// nothing after the last announced line is read. The document file is closed once the
// lines are in (and when loading fails): nothing reads it again.
//
// For scale: a document of 32,767 lines of 70 characters (2.3 MB) loads in about 2.5 ms
// on a current PC, and the viewer's peak memory grows by about the document's size.
#include "document/loader.h"

#include <string>

#include "document/count_line.h"
#include "document/line_splitter.h"
#include "document/line_tables.h"
#include "platform/files.h"
#include "startup/errors.h"
#include "startup/state.h"

namespace lumarex {

namespace {

constexpr int kLoaderLine = 47;

// The document file, open while the loader reads it.
class DocumentFile {
 public:
  explicit DocumentFile(const std::string& path) : number_(freeFile()) {
    openFile(number_, path, Access::readOnly);
  }
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;
  ~DocumentFile() {
    if (!open_) return;
    try {
      closeFile(number_);
    } catch (const ProgramError&) {
      // Already on the way out with the loader's own error, which is the one to report.
    }
  }

  int number() const { return number_; }
  void close() {
    open_ = false;
    closeFile(number_);
  }

 private:
  int number_;
  bool open_ = true;
};

// Document line i: trimmed of spaces at both ends, then its colour byte split off.
void storeLine(LineTables& tables, int i, std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    tables.set(i, 0, {});
    return;
  }
  const std::size_t last = line.find_last_not_of(' ');
  const std::string_view kept = line.substr(first, last - first + 1);
  const auto colour = static_cast<std::int16_t>(static_cast<unsigned char>(kept[0]) - 200);
  const std::string_view text = kept.substr(1);
  if (static_cast<std::int64_t>(text.size()) > textStoreFree()) raiseError(kOutOfStringSpace);
  tables.set(i, colour, text);
}

}  // namespace

void loadLines(LineSplitter& lines) {
  atLine(kLoaderLine);
  std::string_view line;
  if (!lines.next(line)) raiseError(kInputPastEndOfFile);
  const int count = lineCountOf(line);
  // The tables take the bounds 1..count; no table can be made with a count below 1.
  if (count < 1) raiseError(kSubscriptOutOfRange);
  LineTables& tables = shared().lines;
  tables.recreate(count);
  for (int i = 1; i <= count; ++i) {
    atLine(kLoaderLine);
    if (!lines.next(line)) raiseError(kInputPastEndOfFile);
    storeLine(tables, i, line);
  }
}

void loadDocument() {
  atLine(kLoaderLine);
  DocumentFile file(shared().viewPath);
  LineSplitter lines([&file](char* buffer, std::size_t count) { return readSome(file.number(), buffer, count); });
  loadLines(lines);
  file.close();
}

}  // namespace lumarex

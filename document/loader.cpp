// The document loader: opens viewPath, reads the count line and that many document lines
// through the line splitter, and fills the line tables.
//
// Every step reports line 47. The file is read once, front to back, and nothing after
// the last announced line is needed. A regular file is mapped into memory and its
// texts stay where they are (the tables hold the mapping); from the first NUL on, and
// for FIFOs and devices, the file is read in large reads and the texts copied into the
// store. Runs of lines that lie plainly in the mapping go into the tables a batch at a
// time, straight from the splitter's search; every other line takes the full rules.
// The document file is closed once the lines are in (and when loading fails): nothing
// reads it again.
//
// For scale: a document of 32,767 lines of 70 characters (2.3 MB) loads in about 0.7 ms
// on a shared virtual machine, and the viewer's peak memory grows by about the
// document's size.
#include "document/loader.h"

#include <algorithm>
#include <string>

#include "base/console_words.h"
#include "document/count_line.h"
#include "document/line_splitter.h"
#include "document/line_tables.h"
#include "document/mapped_document.h"
#include "platform/system/files.h"
#include "base/errors.h"

namespace lumarex {

namespace {

constexpr int kLoaderLine = kRunLine;

// The document file, open while the loader reads it.
class DocumentFile {
 public:
  explicit DocumentFile(const std::string& path) : number_(freeFile()) {
    openFile(number_, path, Access::readOnly);
  }
  // A file staging has opened already.
  explicit DocumentFile(int number) : number_(number) {}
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

// A document line's colour and text: the line trimmed of spaces at both ends, then its
// colour byte split off. An all-blank line is colour 0 with no text.
struct LineParts {
  std::int16_t colour = 0;
  std::string_view text;
};

inline LineParts partsOf(std::string_view line) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  while (begin < end && *begin == ' ') ++begin;
  if (begin == end) return {};
  while (end[-1] == ' ') --end;
  return {static_cast<std::int16_t>(static_cast<unsigned char>(*begin) - 200),
          std::string_view(begin + 1, static_cast<std::size_t>(end - begin - 1))};
}

// `storeFree` is the text store's free bytes, kept up to date here rather than counted
// again for every line.
void takeFromStore(std::size_t bytes, std::int64_t& storeFree) {
  if (static_cast<std::int64_t>(bytes) > storeFree) raiseError(kOutOfStringSpace);
  storeFree -= static_cast<std::int64_t>(bytes);
}

// Document line i; its text stays in place when the line lies in the held bytes.
void storeLine(LineTables& tables, int i, std::string_view line, bool inPlace, std::int64_t& storeFree) {
  const LineParts parts = partsOf(line);
  takeFromStore(parts.text.size(), storeFree);
  if (inPlace) {
    tables.setInPlace(i, parts.colour, parts.text);
  } else {
    tables.set(i, parts.colour, parts.text);
  }
}

// Lines that lie in the held bytes, from line first on, up to kBatch of them at a time
// (so that a break is noticed soon); gives how many. The splitter reads the held bytes
// themselves, so its spans are places in them.
constexpr int kBatch = 2048;

int storeHeldBatch(LineSplitter& lines, const HeldBytes& held, LineTables& tables, int first, int most,
                   std::int64_t& storeFree) {
  LineSplitter::Span spans[kBatch];
  const std::size_t taken = lines.spansInPlace(spans, static_cast<std::size_t>(std::min(kBatch, most)));
  if (taken == 0) return 0;
  const char* bytes = held.data();
  std::size_t stored = 0;
  {
    LineTables::HeldRun run(tables, first, static_cast<int>(taken));
    for (std::size_t k = 0; k < taken; ++k) {
      const LineParts parts = partsOf(std::string_view(bytes + spans[k].start, spans[k].end - spans[k].start));
      run.add(parts.colour, parts.text.data(), parts.text.size());
    }
    stored = run.bytes();
  }
  takeFromStore(stored, storeFree);
  return static_cast<int>(taken);
}

// The lines into the tables; texts handed out in place point into `held`.
void loadLinesHeld(LineSplitter& lines, const std::shared_ptr<MappedDocument>& held, LineTables& tables,
                   std::size_t otherTexts) {
  checkpoint(kLoaderLine);
  std::string_view line;
  if (!lines.next(line)) raiseError(kInputPastEndOfFile);
  const int count = lineCountOf(line);
  // The tables take the bounds 1..count; no table can be made with a count below 1.
  if (count < 1) raiseError(kSubscriptOutOfRange);
  tables.recreate(count);
  tables.hold(held);
  std::int64_t storeFree = textStoreFree(tables, otherTexts);
  // Lines are taken a batch at a time where they lie plainly in the held bytes, and one
  // at a time through the full rules everywhere else.
  for (int i = 1; i <= count;) {
    checkpoint(kLoaderLine);
    if (held != nullptr) {
      if (const int taken = storeHeldBatch(lines, *held, tables, i, count - i + 1, storeFree); taken > 0) {
        i += taken;
        continue;
      }
    }
    if (!lines.next(line)) raiseError(kInputPastEndOfFile);
    storeLine(tables, i++, line, held != nullptr && lines.lineInPlace(), storeFree);
  }
}

}  // namespace

void loadLines(LineSplitter& lines, LineTables& tables, std::size_t otherTexts) {
  loadLinesHeld(lines, nullptr, tables, otherTexts);
}

void loadDocument(const std::string& viewPath, LineTables& tables, std::size_t otherTexts, int handedOn) {
  checkpoint(kLoaderLine);
  DocumentFile file = handedOn != 0 ? DocumentFile(handedOn) : DocumentFile(viewPath);
  const int number = file.number();
  // A document still coming through a pipe is waited for to its end.
  auto readOn = [number, handedOn](char* buffer, std::size_t count) {
    if (handedOn == 0) return readSome(number, buffer, count);
    return readWaiting(number, buffer, count, checkBreak);
  };
  // The mapping holds the file from its start: standard input handed on standing further
  // on is read from where it stands instead.
  std::shared_ptr<MappedDocument> mapped =
      filePosition(number) == 1 ? MappedDocument::map(fileDescriptor(number)) : nullptr;
  if (mapped == nullptr) {
    LineSplitter lines(readOn);
    loadLinesHeld(lines, nullptr, tables, otherTexts);
  } else {
    // The rest of the file, from the first NUL on, is read from that offset on.
    LineSplitter lines(std::string_view(mapped->data(), mapped->size()), [number, readOn](std::size_t offset) {
      seekTo(number, static_cast<std::int64_t>(offset) + 1);
      return LineSplitter::Source(readOn);
    });
    loadLinesHeld(lines, mapped, tables, otherTexts);
    mapped->keepFirst(lines.bytesInPlaceUsed());
  }
  file.close();
}

}  // namespace lumarex

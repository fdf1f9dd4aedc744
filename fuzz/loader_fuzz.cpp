// Fuzz target: the document loader (line splitter, count conversion, line tables). The
// input is a whole document file: it is written to a memory file, viewPath names it, and
// loadDocument reads it as a run would. The same bytes are then loaded again through a
// splitter fed in small pieces (the piece size taken from the input), which must give
// the same tables or the same error: where the reads happen to end never matters.
// Loader errors (ProgramError) are expected outcomes; a crash, a sanitizer report, a hang
// or unbounded memory is a finding. Not here: the viewer's drawing of the lines.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "document/line_splitter.h"
#include "document/line_tables.h"
#include "document/loader.h"
#include "base/errors.h"

namespace {

using namespace lumarex;

using fuzzing::finding;

using fuzzing::MemoryFile;

// What one load gave: the error, or every entry of the tables.
struct Outcome {
  std::optional<int> error;
  std::vector<std::pair<std::int16_t, std::string>> lines;
  bool operator==(const Outcome&) const = default;
};

// The documented loader errors, all reported on line 47.
void checkError(const ProgramError& error) {
  switch (error.code) {
    case kIllegalFunctionCall:
    case kOverflow:
    case kSubscriptOutOfRange:
    case kOutOfStringSpace:
    case kInputPastEndOfFile:
      break;
    default:
      finding("an error the loader does not raise");
  }
  if (error.line != 47) finding("loader error not on line 47");
}

// The tables every load fills, kept from one input to the next as a run keeps them.
LineTables& loaded() {
  static LineTables tables;
  return tables;
}

Outcome tablesNow() {
  Outcome outcome;
  const LineTables& tables = loaded();
  const int n = tables.upperBound();
  if (n < 1 || n > 32767) finding("line count outside 1..32767 after a load");
  std::size_t bytes = 0;
  for (int i = 1; i <= n; ++i) {
    const std::string_view text = tables.text(i);
    if (text.size() > kMaxTextLength) finding("a text longer than the longest kept");
    const std::int16_t colour = tables.colour(i);
    if (colour < -200 || colour > 55) finding("a colour no byte gives");
    if (!text.empty() && (text.front() == '\0' || text.back() == ' ')) finding("a NUL or trailing space kept");
    bytes += text.size();
    outcome.lines.emplace_back(colour, std::string(text));
  }
  if (bytes != tables.textBytes()) finding("text bytes miscounted");
  return outcome;
}

template <typename Load>
Outcome loadWith(Load&& load) {
  loaded() = LineTables{};
  try {
    load();
    return tablesNow();
  } catch (const ProgramError& error) {
    checkError(error);
    Outcome outcome;
    outcome.error = error.code;
    return outcome;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file("loader-fuzz");
  file.fill(data, size);
  // The memory file's path is the view path, whose bytes the text store holds too.
  const std::size_t otherTexts = file.path.size();
  const Outcome whole = loadWith([&] { loadDocument(file.path, loaded(), otherTexts); });

  // The same bytes in small pieces: 1 to 16 bytes a read.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size / 2] % 16;
  const Outcome pieces = loadWith([&] {
    std::size_t at = 0;
    LineSplitter lines(
        [&](char* buffer, std::size_t count) {
          const std::size_t n = std::min({count, piece, size - at});
          if (n > 0) std::memcpy(buffer, data + at, n);
          at += n;
          return n;
        },
        piece);
    loadLines(lines, loaded(), otherTexts);
  });
  if (!(whole == pieces)) finding("the load depends on where the reads end");
  loaded() = LineTables{};
  return 0;
}

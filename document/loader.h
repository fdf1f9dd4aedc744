// The document loader: the count line and that many document lines, read from viewPath
// into the line tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
namespace lumarex {
class LineSplitter;
class LineTables;

// Re-creates `tables` with the count that the document at viewPath announces and fills
// them with its lines. The texts share the text store with the run's other texts, which
// hold `otherTexts` bytes of it (the document's name and viewPath). After an error the
// tables hold what was loaded up to it, or stay as they were when the count fails.
// `handedOn`, when not 0, is the document already opened by staging (a stream, read to
// its end however slowly it comes, or the staged copy itself), read in place of
// viewPath and closed here.
void loadDocument(const std::string& viewPath, LineTables& tables, std::size_t otherTexts, int handedOn = 0);

// The loader's work on lines that come from elsewhere (an in-memory document, for the
// tools, tests and fuzzing): the count line and that many document lines, taken from
// lines into `tables`, with the loader's errors. loadDocument is this over the file
// that viewPath names.
void loadLines(LineSplitter& lines, LineTables& tables, std::size_t otherTexts);
}  // namespace lumarex

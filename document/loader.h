// The document loader: the count line and that many document lines, read from viewPath
// into the line tables.
#pragma once
#include <cstdint>
#include <string_view>
namespace lumarex {
class LineSplitter;

void loadDocument();

// The loader's work on lines that come from elsewhere (an in-memory document, for the
// tools, tests and fuzzing): the count line and that many document lines, taken from
// lines into shared().lines, with the loader's errors. loadDocument is this over the
// file that viewPath names.
void loadLines(LineSplitter& lines);

// The count line's number rules: the value of the text, before rounding.
long double countValue(std::string_view text);
}  // namespace lumarex

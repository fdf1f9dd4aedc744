// Documents in the viewer's text format, byte for byte as the viewer reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace lumarex::testing {

// One document line: its colour number (the colour byte is 200 plus it) and its text.
struct DocumentLine {
  int colour = 7;
  std::string text;
};

// A document as the viewer reads it: the count line "{N}" and N lines, each the colour
// byte and the text, every line ended by CR LF.
std::string documentText(const std::vector<DocumentLine>& lines);

// n lines "Line 1" ... "Line n" in one colour: each screen shows which lines it holds.
std::vector<DocumentLine> numberedLines(int n, int colour = 7);

// Writes a document into the folder and gives its path.
std::string writeDocument(const TempDir& dir, std::string_view name,
                          const std::vector<DocumentLine>& lines);

}  // namespace lumarex::testing

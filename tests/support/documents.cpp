// Documents in the viewer's text format.
#include "tests/support/documents.h"

namespace lumarex::testing {

std::string documentText(const std::vector<DocumentLine>& lines) {
  // The count comes from the list itself, so an empty list gives just "{0}" and its line end.
  std::string text = "{" + std::to_string(lines.size()) + "}\r\n";
  for (const DocumentLine& line : lines) {
    // Goes through unsigned char because 200 and up does not fit a signed char; colour 7 becomes
    // byte 207, and 55 is the highest that fits.
    text += static_cast<char>(static_cast<unsigned char>(200 + line.colour));
    text += line.text;
    text += "\r\n";
  }
  return text;
}

std::vector<DocumentLine> numberedLines(int n, int colour) {
  std::vector<DocumentLine> lines;
  for (int i = 1; i <= n; ++i) lines.push_back({colour, "Line " + std::to_string(i)});
  return lines;
}

std::string writeDocument(const TempDir& dir, std::string_view name,
                          const std::vector<DocumentLine>& lines) {
  return dir.write(name, documentText(lines));
}

}  // namespace lumarex::testing

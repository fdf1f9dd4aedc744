// Turning text into a document: UTF-8 text, optionally coloured with the ANSI SGR
// sequences that ls, grep and git print, becomes the count line and one colour byte and
// code page 437 text per document line. Reading and writing files is the command line's
// job (main.cpp); this holds only the conversion.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumarex {

// The pane's width: a document line's text longer than this is wrapped or cut.
inline constexpr int kPaneColumns = 78;
// The largest line count a document's count line can announce.
inline constexpr int kMostDocumentLines = 32767;
// The colour byte of colour 0; a line's colour byte is this plus its colour.
inline constexpr int kColourByteBase = 200;

struct MakeOptions {
  int plainColour = 7;  // colour of text that no SGR sequence colours, 0-31
  bool cut = false;     // cut lines longer than the pane instead of wrapping them
};

struct MadeDocument {
  std::string bytes;                // the document file's whole contents
  int lineCount = 0;                // the number the count line announces
  std::size_t unmappedCharacters = 0;  // characters without a drawable glyph, written "?"
  std::size_t invalidBytes = 0;        // bytes that are not UTF-8, written "?"
  std::size_t droppedControls = 0;     // control characters left out
  std::size_t approximatedColours = 0;  // 256-colour and RGB colours shown as the nearest of 16
  std::size_t lookAlikes = 0;          // characters without a glyph written as a look-alike
  int wrappedLines = 0;             // text lines wrapped onto further document lines
  int cutLines = 0;                 // text lines cut at the pane's width (--cut)
  bool emptyText = false;           // the text had no line; the document holds one empty line
};

// The text makes more document lines than a count line can announce.
struct TooManyLines : std::runtime_error {
  explicit TooManyLines(int lines);
  int lines;
};

MadeDocument makeDocument(std::string_view text, const MakeOptions& options = {});

// The console colour (0-15) of an ANSI colour index (0-7 normal, 8-15 bright): the two
// orders of the colour bits differ, so blue and red swap.
int consoleColourForAnsi(int ansiIndex);

}  // namespace lumarex

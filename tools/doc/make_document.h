// Turning text into a document. Text is read as a terminal shows it: UTF-8, coloured with
// the ANSI SGR sequences that ls, grep and git print, with carriage returns that go back
// over the line, cursor moves along it, tabs and overstrikes; or as Markdown
// (markdown_document.h). Either way it becomes the count line and one colour byte and
// code page 437 text per document line. Reading and writing files is the command line's
// job (main.cpp); this holds only the conversion, fed as the text comes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tools/doc/document_writer.h"
#include "tools/doc/glyph_mapping.h"

namespace lumarex {

struct MakeOptions {
  int plainColour = 7;  // colour of text that no SGR sequence colours, 0-31
  bool cut = false;     // cut lines longer than the pane instead of wrapping them
  bool reflow = false;  // join the lines of each paragraph and wrap them anew
};

struct MadeDocument {
  std::string bytes;                   // the document file's whole contents
  int lineCount = 0;                   // the number the count line announces
  std::size_t unmappedCharacters = 0;  // characters without a drawable glyph, written "?"
  std::size_t invalidBytes = 0;        // bytes that are not UTF-8, written "?"
  std::size_t droppedControls = 0;     // control characters left out
  std::size_t approximatedColours = 0;  // 256-colour and RGB colours shown as the nearest of 16
  std::size_t lookAlikes = 0;          // characters without a glyph written as a look-alike
  int wrappedLines = 0;                // text lines wrapped onto further document lines
  int cutLines = 0;                    // text lines cut at the pane's width (--cut)
  int recolouredLines = 0;             // lines that would be black, written in a colour that shows
  int backgroundLines = 0;             // lines drawn only with background colours, written as blocks
  std::size_t leftOutHtml = 0;         // Markdown: pieces of raw HTML left out
  bool emptyText = false;              // the text had no line; the document holds one empty line
};

// Text as a terminal shows it, given in pieces of any size (a UTF-8 character or an
// escape sequence may be split between two). Memory stays within the document made
// and the one line being read: a line that runs on past what a whole document holds
// is refused (TextLineTooLong), as is a text of too many lines (TooManyLines), as soon
// as it surely is one.
class TextDocumentMaker {
 public:
  explicit TextDocumentMaker(const MakeOptions& options);
  ~TextDocumentMaker();
  TextDocumentMaker(const TextDocumentMaker&) = delete;
  TextDocumentMaker& operator=(const TextDocumentMaker&) = delete;

  void feed(std::string_view bytes);
  MadeDocument finish();

 private:
  class Terminal;
  std::unique_ptr<Terminal> terminal_;
};

// The whole text at once.
MadeDocument makeDocument(std::string_view text, const MakeOptions& options = {});

// The console colour (0-15) of an ANSI colour index (0-7 normal, 8-15 bright): the two
// orders of the colour bits differ, so blue and red swap.
int consoleColourForAnsi(int ansiIndex);

}  // namespace lumarex

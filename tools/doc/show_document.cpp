// The document as coloured terminal text, as an HTML page, and the viewer's first screen
// as an SVG picture. Loading goes through the viewer's loader, drawing through its frame
// and view on the page model; only the turning into text and markup is done here.
#include "tools/doc/show_document.h"

#include <array>
#include <string>

#include "base/console_words.h"
#include "document/loader.h"
#include "platform/terminal/console.h"
#include "platform/system/files.h"
#include "platform/screen/glyphs.h"
#include "tools/doc/palette.h"
#include "platform/screen/screen_writer.h"
#include "platform/screen/terminal_bytes.h"
#include "viewer/frame.h"
#include "viewer/pane.h"

namespace lumarex {

namespace {

constexpr std::string_view kMonospaceFonts =
    "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace";

bool showable(int colour) { return colour >= 0 && colour <= 31; }

// The glyph of code in UTF-8, with the characters that markup gives a meaning escaped.
void appendMarkupGlyph(std::string& out, std::uint8_t code) {
  switch (code) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += glyphUtf8(code);
  }
}

// Text that is already UTF-8 (a file name), with the markup characters escaped.
void appendMarkupText(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code == '&' || code == '<' || code == '>' || code == '"') {
      appendMarkupGlyph(out, code);
    } else {
      out += c;
    }
  }
}

std::string number(double value) {
  std::string text = std::to_string(value);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The background of a cell as the picture paints it: a full block hides the background
// behind its foreground, so it is painted as a cell of that colour and no font gap shows.
int paintedBackground(const Cell& cell) { return cell.code == kGlyphFullBlock ? cell.foreground : cell.background; }

// The document loadAsViewer loaded last, as the viewer holds it: its path (the command
// tail, which is the document's name and the view path alike) and its lines.
struct Loaded {
  std::string path;
  LineTables lines;
};

Loaded& loaded() {
  static Loaded document;
  return document;
}

}  // namespace

std::string paletteColour(int colour) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t rgb = kVgaPalette[static_cast<std::size_t>(colour & 15)];
  std::string out = "#";
  for (int shift = 20; shift >= 0; shift -= 4) out += kHex[(rgb >> shift) & 15];
  return out;
}

const LineTables& loadAsViewer(const std::string& path) {
  Loaded& document = loaded();
  const bool standardInput = path == kStandardInputPath;
  document.path = standardInput ? std::string(kStandardInputLabel) : path;
  document.lines = LineTables{};
  try {
    // As the viewer reads a document named on its command line: a stream (a pipe, a
    // FIFO, standard input) from the descriptor opened here, waited for to its end; a
    // file by its name, mapped.
    const int number = freeFile();
    if (standardInput) {
      openStandardInput(number);
    } else {
      openFile(number, path, Access::readOnly);
    }
    if (standardInput || isStream(number)) {
      loadDocument(document.path, document.lines, 2 * document.path.size(), number);
    } else {
      closeFile(number);
      loadDocument(path, document.lines, 2 * document.path.size());
    }
  } catch (...) {
    closeAllFiles();
    throw;
  }
  // The loader may keep the document open; nothing reads it again.
  closeAllFiles();
  return document.lines;
}

std::string paneCodes(std::string_view text) {
  // Drawn on a row of blanks in the active page, where nothing else is drawn before the
  // first screen is; the row's cells from column 2 to 79 are what the pane shows.
  constexpr int kRow = 3;
  const int foreground = console().foreground();
  const int background = console().background();
  setColour(7, 0);
  locate(kRow, kPaneFirstColumn);
  writeText(std::string(kPaneLastColumn - kPaneFirstColumn + 1, ' '));
  locate(kRow, kPaneFirstColumn);
  writeText(paneText(text));
  setColour(foreground, background);
  const Page& page = console().page(console().activePage());
  std::string codes;
  for (int column = kPaneFirstColumn; column <= kPaneLastColumn; ++column) {
    codes += static_cast<char>(cellAt(page, kRow, column).code);
  }
  codes.erase(codes.find_last_not_of(' ') + 1);
  return codes;
}

std::string documentAsAnsi(const LineTables& lines, int plainColour) {
  std::string out;
  for (int i = 1; i <= lines.upperBound(); ++i) {
    const int colour = lines.colour(i);
    const std::string_view text = lines.text(i);
    const bool coloured = !text.empty() && colour != plainColour && showable(colour);
    if (coloured) {
      out += terminal_bytes::kControlSequence;
      if (colour >= 16) out += "5;";
      out += std::to_string(ansiForeground(colour % 16));
      out += 'm';
    }
    for (char c : paneCodes(text)) out += glyphUtf8(static_cast<std::uint8_t>(c));
    if (coloured) out += terminal_bytes::kResetAttributes;
    out += '\n';
  }
  return out;
}

std::string documentAsHtml(const LineTables& lines, std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendMarkupText(out, title);
  out += "</title>\n<style>\nbody { background: #000000; margin: 0; padding: 1em; }\n";
  out += "pre { font-family: ";
  out += kMonospaceFonts;
  out += "; font-size: 16px; line-height: 1.2; margin: 0; color: #aaaaaa; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    out += ".c" + std::to_string(colour) + " { color: " + paletteColour(colour) + "; }\n";
  }
  out += ".blink { animation: blink 1s step-end infinite; }\n";
  out += "@keyframes blink { 50% { opacity: 0; } }\n</style>\n</head>\n<body>\n<pre>";
  for (int i = 1; i <= lines.upperBound(); ++i) {
    const int colour = lines.colour(i);
    const std::string_view text = lines.text(i);
    const bool coloured = !text.empty() && showable(colour);
    if (coloured) {
      out += "<span class=\"c" + std::to_string(colour % 16);
      if (colour >= 16) out += " blink";
      out += "\">";
    }
    for (char c : paneCodes(text)) appendMarkupGlyph(out, static_cast<std::uint8_t>(c));
    if (coloured) out += "</span>";
    out += '\n';
  }
  out += "</pre>\n</body>\n</html>\n";
  return out;
}

const Page& drawFirstScreen() {
  const Loaded& document = loaded();
  // No mouse: the first screen as a run without one draws it.
  drawFrame(FrameText{document.path, textStoreFree(document.lines, 2 * document.path.size())}, false);
  drawView(document.lines, 1, false);
  return console().page(console().visiblePage());
}

std::string pageAsSvg(const Page& page) {
  const int width = kColumns * kCellWidth;
  const int height = kRows * kCellHeight;
  // The font size whose monospace advance is one cell wide, and the baseline that puts
  // the box-drawing glyphs from the cell's top to its bottom.
  const double fontSize = kCellWidth / 0.602;
  const double baseline = fontSize * 0.928;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
                    " " + std::to_string(height) + "\" xml:space=\"preserve\">\n";
  out += "<style>text { font-family: ";
  out += kMonospaceFonts;
  out += "; font-size: " + number(fontSize) + "px; white-space: pre; }\n";
  for (int colour = 0; colour < 16; ++colour) {
    out += ".f" + std::to_string(colour) + " { fill: " + paletteColour(colour) + "; }\n";
  }
  out += ".blink { animation: blink 1s step-end infinite; }\n";
  out += "@keyframes blink { 50% { opacity: 0; } }</style>\n";

  // Backgrounds: one rectangle per run of cells painted alike on a row.
  out += "<g shape-rendering=\"crispEdges\">\n";
  for (int row = 1; row <= kRows; ++row) {
    int column = 1;
    while (column <= kColumns) {
      const int colour = paintedBackground(cellAt(page, row, column));
      int end = column;
      while (end < kColumns && paintedBackground(cellAt(page, row, end + 1)) == colour) ++end;
      out += "<rect x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" +
             std::to_string((row - 1) * kCellHeight) + "\" width=\"" +
             std::to_string((end - column + 1) * kCellWidth) + "\" height=\"" + std::to_string(kCellHeight) +
             "\" class=\"f" + std::to_string(colour) + "\"/>\n";
      column = end + 1;
    }
  }
  out += "</g>\n";

  // Glyphs: each row one text of 80 characters placed cell by cell, a tspan per run of
  // one foreground.
  std::string positions;
  for (int column = 1; column <= kColumns; ++column) {
    if (column > 1) positions += ' ';
    positions += std::to_string((column - 1) * kCellWidth);
  }
  for (int row = 1; row <= kRows; ++row) {
    out += "<text x=\"" + positions + "\" y=\"" + number((row - 1) * kCellHeight + baseline) + "\">";
    int column = 1;
    while (column <= kColumns) {
      const Cell& first = cellAt(page, row, column);
      out += "<tspan class=\"f" + std::to_string(first.foreground);
      if (first.blink) out += " blink";
      out += "\">";
      while (column <= kColumns && cellAt(page, row, column).foreground == first.foreground &&
             cellAt(page, row, column).blink == first.blink) {
        appendMarkupGlyph(out, cellAt(page, row, column).code);
        ++column;
      }
      out += "</tspan>";
    }
    out += "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace lumarex

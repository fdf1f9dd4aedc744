// Text to document: the SGR colour state as the text sets it, UTF-8 to code page 437,
// tabs to 8-column stops, the pane's width by wrapping or cutting, and the count line
// and colour bytes of the document format. No file is read or written here.
#include "tools/doc/make_document.h"

#include <cstdint>
#include <vector>

#include "platform/glyphs.h"

namespace lumarex {

namespace {

constexpr char kEscape = 0x1b;
constexpr char kBackspace = 0x08;
constexpr int kTabWidth = 8;
constexpr std::uint8_t kUnmapped = '?';
constexpr std::uint8_t kSpace = 32;
constexpr std::uint8_t kBlankGlyph = 255;

// Codes whose glyph the viewer never draws: the console acts on them as controls (beep,
// tab, line ends, home, clear, cursor moves), the loader drops NUL and ends the file at
// byte 26, and a carriage return ends the document line.
bool drawable(int code) {
  switch (code) {
    case 0: case 7: case 9: case 10: case 11: case 12: case 13:
    case 26: case 28: case 29: case 30: case 31:
      return false;
    default:
      return code >= 0 && code <= 255;
  }
}

// The colour that text gets from the SGR sequences seen so far.
class SgrColour {
 public:
  explicit SgrColour(int plainColour) : plain_(plainColour) {}

  int colour() const {
    int base = ansi_ < 0 ? plain_ % 16 : consoleColourForAnsi(ansi_);
    if (bold_ && base < 8) base += 8;
    const bool blink = blink_ || (ansi_ < 0 && plain_ >= 16);
    return base + (blink ? 16 : 0);
  }

  // The parameters of one SGR sequence (the text between "ESC [" and "m").
  void apply(std::string_view parameters) {
    std::vector<std::vector<int>> groups;  // each parameter with its ':' sub-parameters
    std::size_t start = 0;
    while (true) {
      const std::size_t end = parameters.find(';', start);
      groups.push_back(numbers(parameters.substr(start, end == std::string_view::npos ? end : end - start)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const std::vector<int>& group = groups[i];
      const int code = group.front();
      if (code == 38 || code == 48 || code == 58) {
        // Extended colours: "38;5;N" and "38;2;R;G;B", or the same joined with ':'.
        std::vector<int> rest(group.begin() + 1, group.end());
        if (group.size() == 1) {
          std::size_t needed = 1;
          if (i + 1 < groups.size()) needed = groups[i + 1].front() == 2 ? 4 : 2;
          for (std::size_t k = 1; k <= needed && i + 1 < groups.size(); ++k) rest.push_back(groups[++i].front());
        }
        if (code == 38 && rest.size() >= 2 && rest[0] == 5 && rest[1] >= 0 && rest[1] <= 15) ansi_ = rest[1];
        continue;
      }
      applyCode(code);
    }
  }

 private:
  // The numbers of one parameter, ':' separating sub-parameters; an empty one is 0.
  static std::vector<int> numbers(std::string_view parameter) {
    std::vector<int> result{0};
    for (char c : parameter) {
      if (c == ':') {
        result.push_back(0);
      } else if (c >= '0' && c <= '9') {
        int& value = result.back();
        if (value < 100000) value = value * 10 + (c - '0');
      }
    }
    return result;
  }

  void applyCode(int code) {
    if (code == 0) {
      ansi_ = -1;
      bold_ = false;
      blink_ = false;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 22) {
      bold_ = false;
    } else if (code == 5 || code == 6) {
      blink_ = true;
    } else if (code == 25) {
      blink_ = false;
    } else if (code >= 30 && code <= 37) {
      ansi_ = code - 30;
    } else if (code == 39) {
      ansi_ = -1;
    } else if (code >= 90 && code <= 97) {
      ansi_ = code - 90 + 8;
    }
    // Every other attribute (backgrounds, underline, italics, reverse, ...) has no
    // place in a document and is left out.
  }

  int plain_;
  int ansi_ = -1;  // the ANSI colour index 0-15, -1 for the terminal's default
  bool bold_ = false;
  bool blink_ = false;
};

struct StyledCode {
  std::uint8_t code;
  int colour;
};
using TextRow = std::vector<StyledCode>;

// Decodes one UTF-8 character at text[at]; returns its length, 0 when the bytes there
// are no well-formed UTF-8 (overlong forms and surrogates included).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) return character = lead, 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1Fu, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0Fu, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07u, least = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  character = value;
  return length;
}

// Skips the escape sequence that starts at text[at] (ESC); SGR sequences change the
// colour, all others are left out. Returns the index of the first byte after it.
std::size_t takeEscape(std::string_view text, std::size_t at, SgrColour& colour) {
  std::size_t p = at + 1;
  if (p >= text.size()) return p;
  const char kind = text[p];
  if (kind == '[') {
    // CSI: parameter bytes, intermediate bytes, one final byte. A line end or other
    // stray byte inside ends it without effect and is read again as text.
    const std::size_t parametersStart = ++p;
    while (p < text.size() && text[p] >= 0x30 && text[p] <= 0x3F) ++p;
    const std::size_t parametersEnd = p;
    while (p < text.size() && text[p] >= 0x20 && text[p] <= 0x2F) ++p;
    if (p >= text.size() || text[p] < 0x40 || text[p] > 0x7E) return p;
    const std::string_view parameters = text.substr(parametersStart, parametersEnd - parametersStart);
    const bool privateSequence = !parameters.empty() && parameters.front() >= 0x3C;
    if (text[p] == 'm' && parametersEnd == p && !privateSequence) colour.apply(parameters);
    return p + 1;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    // Strings (hyperlinks, titles): up to BEL or ESC \, never past the line.
    for (++p; p < text.size(); ++p) {
      if (text[p] == '\a') return p + 1;
      if (text[p] == kEscape && p + 1 < text.size() && text[p + 1] == '\\') return p + 2;
      if (text[p] == '\n' || text[p] == '\r') return p;
    }
    return p;
  }
  // Any other escape: intermediate bytes, then one final byte.
  while (p < text.size() && text[p] >= 0x20 && text[p] <= 0x2F) ++p;
  if (p < text.size() && text[p] >= 0x30 && text[p] <= 0x7E) ++p;
  return p;
}

bool isVisible(std::uint8_t code) { return code != kSpace && code != kBlankGlyph; }

void trimRight(TextRow& row) {
  while (!row.empty() && row.back().code == kSpace) row.pop_back();
}

// Collects document lines and writes them in the document format.
class DocumentWriter {
 public:
  explicit DocumentWriter(const MakeOptions& options, MadeDocument& made) : options_(options), made_(made) {}

  // One line of the text, as styled codes: wrapped or cut to the pane's width.
  void addTextLine(TextRow row) {
    trimRight(row);
    const auto width = static_cast<std::size_t>(kPaneColumns);
    if (row.size() <= width) return addDocumentLine(row);
    if (options_.cut) {
      ++made_.cutLines;
      row.resize(width);
      trimRight(row);
      return addDocumentLine(row);
    }
    ++made_.wrappedLines;
    // Continuation lines keep the line's indentation, unless it takes half the pane.
    std::size_t indent = 0;
    while (indent < row.size() && row[indent].code == kSpace) ++indent;
    if (indent > width / 2) indent = 0;
    while (row.size() > width) {
      std::size_t firstVisible = 0;
      while (firstVisible < row.size() && row[firstVisible].code == kSpace) ++firstVisible;
      // Break at the last space that fits, as long as some text stands before it;
      // a word longer than the pane is broken where the pane ends.
      std::size_t breakAt = 0;
      for (std::size_t k = width; k > firstVisible; --k) {
        if (row[k].code == kSpace) {
          breakAt = k;
          break;
        }
      }
      TextRow piece(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(breakAt ? breakAt : width));
      std::size_t restStart = breakAt ? breakAt : width;
      if (breakAt) {
        while (restStart < row.size() && row[restStart].code == kSpace) ++restStart;
      }
      trimRight(piece);
      addDocumentLine(piece);
      row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(restStart));
      if (!row.empty()) row.insert(row.begin(), indent, StyledCode{kSpace, row.front().colour});
    }
    addDocumentLine(row);
  }

  std::string finish() {
    if (lines_ == 0) {
      made_.emptyText = true;
      addDocumentLine({});
    }
    if (lines_ > kMostDocumentLines) throw TooManyLines(lines_);
    made_.lineCount = lines_;
    return "{" + std::to_string(lines_) + "}\r\n" + body_;
  }

 private:
  // The colour byte, then the text. The colour is that of the first visible character;
  // spaces after the colour byte survive the loader's trim, so indentation stays.
  void addDocumentLine(const TextRow& row) {
    ++lines_;
    if (!row.empty()) {
      int colour = row.front().colour;
      for (const StyledCode& styled : row) {
        if (isVisible(styled.code)) {
          colour = styled.colour;
          break;
        }
      }
      body_ += static_cast<char>(kColourByteBase + colour);
      for (const StyledCode& styled : row) body_ += static_cast<char>(styled.code);
    }
    body_ += "\r\n";
  }

  const MakeOptions& options_;
  MadeDocument& made_;
  std::string body_;
  int lines_ = 0;
};

}  // namespace

TooManyLines::TooManyLines(int lineCount)
    : std::runtime_error("the text makes " + std::to_string(lineCount) +
                         " document lines; a document holds at most " + std::to_string(kMostDocumentLines)),
      lines(lineCount) {}

int consoleColourForAnsi(int ansiIndex) {
  const int bits = ansiIndex & 7;
  return (ansiIndex & 8) | ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2);
}

MadeDocument makeDocument(std::string_view text, const MakeOptions& options) {
  MadeDocument made;
  DocumentWriter writer(options, made);
  SgrColour colour(options.plainColour);
  TextRow row;
  bool rowOpen = false;  // the current text line holds something (escapes do not count)
  auto endRow = [&] {
    writer.addTextLine(std::move(row));
    row.clear();
    rowOpen = false;
  };
  auto put = [&](std::uint8_t code) {
    row.push_back(StyledCode{code, colour.colour()});
    rowOpen = true;
  };

  std::size_t p = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") p = 3;  // a byte order mark is no text
  while (p < text.size()) {
    const char byte = text[p];
    if (byte == '\n') {
      endRow();
      ++p;
    } else if (byte == '\r') {
      endRow();
      p += (p + 1 < text.size() && text[p + 1] == '\n') ? 2 : 1;
    } else if (byte == kEscape) {
      p = takeEscape(text, p, colour);
    } else if (byte == '\t') {
      do put(kSpace); while (row.size() % kTabWidth != 0);
      ++p;
    } else if (byte == kBackspace) {
      // Overstrike, as formatted manual pages print bold and underline: the next
      // character takes the place of the one before.
      if (!row.empty()) row.pop_back();
      ++p;
    } else if ((byte >= 0 && byte < 0x20) || byte == 0x7f) {
      ++made.droppedControls;
      ++p;
    } else {
      char32_t character = 0;
      const std::size_t length = decodeUtf8(text, p, character);
      if (length == 0) {
        ++made.invalidBytes;
        put(kUnmapped);
        ++p;
        continue;
      }
      p += length;
      const int code = codeForUnicode(character);
      if (!drawable(code)) {
        ++made.unmappedCharacters;
        put(kUnmapped);
      } else {
        put(static_cast<std::uint8_t>(code));
      }
    }
  }
  if (rowOpen) endRow();
  made.bytes = writer.finish();
  return made;
}

}  // namespace lumarex

// Text to document: the SGR colour state as the text sets it, UTF-8 to code page 437,
// tabs to 8-column stops, the pane's width by wrapping or cutting, and the count line
// and colour bytes of the document format. No file is read or written here.
#include "tools/doc/make_document.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/screen/glyphs.h"
#include "tools/doc/palette.h"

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

// The nearest of the sixteen colours to an RGB colour, by distance in RGB.
int nearestConsoleColour(int red, int green, int blue) {
  int best = 0;
  long bestDistance = -1;
  for (std::size_t colour = 0; colour < kVgaPalette.size(); ++colour) {
    const auto part = [&](int shift) { return static_cast<int>((kVgaPalette[colour] >> shift) & 0xff); };
    const long dr = red - part(16), dg = green - part(8), db = blue - part(0);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) best = static_cast<int>(colour), bestDistance = distance;
  }
  return best;
}

// The RGB colour of entry 16-255 of the 256-colour table: a 6x6x6 cube, then 24 greys.
void extendedColourRgb(int index, int& red, int& green, int& blue) {
  if (index >= 232) {
    red = green = blue = 8 + 10 * (index - 232);
    return;
  }
  static constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  red = kLevels[cube / 36];
  green = kLevels[cube / 6 % 6];
  blue = kLevels[cube % 6];
}

// The colour that text gets from the SGR sequences seen so far.
class SgrColour {
 public:
  SgrColour(int plainColour, std::size_t& approximated) : plain_(plainColour), approximated_(approximated) {}

  int colour() const {
    int base = console_ < 0 ? plain_ % 16 : console_;
    if (bold_ && base < 8) base += 8;
    const bool blink = blink_ || (console_ < 0 && plain_ >= 16);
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
        // Extended colours: "38;5;N" and "38;2;R;G;B", or the same joined with ':'
        // ("38:2::R:G:B" may carry a colour space id first).
        std::vector<int> rest(group.begin() + 1, group.end());
        if (group.size() == 1) {
          std::size_t needed = 1;
          if (i + 1 < groups.size()) needed = groups[i + 1].front() == 2 ? 4 : 2;
          for (std::size_t k = 1; k <= needed && i + 1 < groups.size(); ++k) rest.push_back(groups[++i].front());
        } else if (rest.size() == 5 && rest[0] == 2) {
          rest.erase(rest.begin() + 1);
        }
        if (code == 38) applyExtended(rest);
        continue;
      }
      applyCode(code);
    }
  }

 private:
  // A foreground colour of the 256-colour table or a direct RGB colour: the first
  // sixteen entries are the ANSI colours themselves, the rest the nearest of them.
  void applyExtended(const std::vector<int>& rest) {
    int red = 0, green = 0, blue = 0;
    if (rest.size() >= 2 && rest[0] == 5 && rest[1] >= 0 && rest[1] <= 15) {
      console_ = consoleColourForAnsi(rest[1]);
      return;
    }
    if (rest.size() >= 2 && rest[0] == 5 && rest[1] <= 255) {
      extendedColourRgb(rest[1], red, green, blue);
    } else if (rest.size() >= 4 && rest[0] == 2) {
      red = std::min(rest[1], 255), green = std::min(rest[2], 255), blue = std::min(rest[3], 255);
    } else {
      return;
    }
    console_ = nearestConsoleColour(red, green, blue);
    const std::uint32_t rgb = static_cast<std::uint32_t>(red << 16 | green << 8 | blue);
    if (kVgaPalette[static_cast<std::size_t>(console_)] != rgb) ++approximated_;
  }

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
      console_ = -1;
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
      console_ = consoleColourForAnsi(code - 30);
    } else if (code == 39) {
      console_ = -1;
    } else if (code >= 90 && code <= 97) {
      console_ = consoleColourForAnsi(code - 90 + 8);
    }
    // Every other attribute (backgrounds, underline, italics, reverse, ...) has no
    // place in a document and is left out.
  }

  int plain_;
  std::size_t& approximated_;
  int console_ = -1;  // the console colour 0-15, -1 for the terminal's default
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

// Look-alikes for characters the code page has no drawable glyph for: typographic
// quotes, dashes, spaces and symbols as their ASCII forms, rounded and heavy box drawing
// as the code page's own lines. Each replacement is read through the code page again.
struct LookAlike {
  char32_t character;
  std::u32string_view replacement;
};
constexpr LookAlike kLookAlikes[] = {
    {U'\u2018', U"'"},   {U'\u2019', U"'"},   {U'\u201A', U"'"},   {U'\u201B', U"'"},   {U'\u2032', U"'"},
    {U'\u201C', U"\""}, {U'\u201D', U"\""}, {U'\u201E', U"\""}, {U'\u201F', U"\""}, {U'\u2033', U"\""},
    {U'\u2039', U"<"},   {U'\u203A', U">"},   {U'\u2010', U"-"},   {U'\u2011', U"-"},   {U'\u2012', U"-"},
    {U'\u2013', U"-"},   {U'\u2212', U"-"},   {U'\u2043', U"-"},   {U'\u00AD', U"-"},   {U'\u2014', U"--"},
    {U'\u2015', U"--"},  {U'\u2026', U"..."}, {U'\u2022', U"\u2219"}, {U'\u2023', U">"},  {U'\u25CF', U"\u2219"},
    {U'\u00D7', U"x"},   {U'\u2044', U"/"},   {U'\u2122', U"TM"},  {U'\u00A9', U"(c)"}, {U'\u00AE', U"(R)"},
    {U'\u2192', U"->"},  {U'\u21D2', U"=>"},  {U'\u2713', U"v"},   {U'\u2714', U"v"},   {U'\u2717', U"x"},
    {U'\u2718', U"x"},   {U'\u2605', U"*"},   {U'\u2606', U"*"},   {U'\u2002', U" "},   {U'\u2003', U" "},
    {U'\u2007', U" "},   {U'\u2008', U" "},   {U'\u2009', U" "},   {U'\u200A', U" "},   {U'\u202F', U" "},
    {U'\u200B', U""},    {U'\u200C', U""},    {U'\u200D', U""},    {U'\u2060', U""},    {U'\uFEFF', U""},
    {U'\u256D', U"\u250C"}, {U'\u256E', U"\u2510"}, {U'\u256F', U"\u2518"}, {U'\u2570', U"\u2514"},
    {U'\u2501', U"\u2500"}, {U'\u2503', U"\u2502"}, {U'\u250F', U"\u250C"}, {U'\u2513', U"\u2510"},
    {U'\u2517', U"\u2514"}, {U'\u251B', U"\u2518"}, {U'\u2523', U"\u251C"}, {U'\u252B', U"\u2524"},
    {U'\u2533', U"\u252C"}, {U'\u253B', U"\u2534"}, {U'\u254B', U"\u253C"},
};

const LookAlike* lookAlikeFor(char32_t character) {
  for (const LookAlike& entry : kLookAlikes) {
    if (entry.character == character) return &entry;
  }
  return nullptr;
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
    if (row.size() <= width) return addDocumentLine(row.begin(), row.end(), 0);
    if (options_.cut) {
      ++made_.cutLines;
      row.resize(width);
      trimRight(row);
      return addDocumentLine(row.begin(), row.end(), 0);
    }
    ++made_.wrappedLines;
    // Continuation lines keep the line's indentation, unless it takes half the pane.
    std::size_t indent = 0;
    while (indent < row.size() && row[indent].code == kSpace) ++indent;
    if (indent > width / 2) indent = 0;
    // Each piece is the indentation (none for the first) and row[start...]; the work for
    // a piece is bounded by the pane's width, so a line takes time in its length.
    std::size_t start = 0;
    std::size_t prefix = 0;
    auto codeAt = [&](std::size_t k) { return k < prefix ? kSpace : row[start + k - prefix].code; };
    while (prefix + (row.size() - start) > width) {
      std::size_t firstVisible = 0;
      while (firstVisible <= width && codeAt(firstVisible) == kSpace) ++firstVisible;
      // Break at the last space that fits, as long as some text stands before it;
      // a word longer than the pane is broken where the pane ends.
      std::size_t breakAt = 0;
      for (std::size_t k = width; k > firstVisible; --k) {
        if (codeAt(k) == kSpace) {
          breakAt = k;
          break;
        }
      }
      const std::size_t end = start + (breakAt ? breakAt : width) - prefix;
      std::size_t pieceEnd = end;
      while (pieceEnd > start && row[pieceEnd - 1].code == kSpace) --pieceEnd;
      addDocumentLine(row.begin() + static_cast<std::ptrdiff_t>(start), row.begin() + static_cast<std::ptrdiff_t>(pieceEnd),
                      pieceEnd > start ? prefix : 0);
      start = end;
      if (breakAt) {
        while (start < row.size() && row[start].code == kSpace) ++start;
      }
      prefix = start < row.size() ? indent : 0;
    }
    addDocumentLine(row.begin() + static_cast<std::ptrdiff_t>(start), row.end(), prefix);
  }

  std::string finish() {
    if (lines_ == 0) {
      made_.emptyText = true;
      addDocumentLine({}, {}, 0);
    }
    made_.lineCount = lines_;
    return "{" + std::to_string(lines_) + "}\r\n" + body_;
  }

 private:
  // The colour byte, then the indentation and the text. The colour is that of the
  // first visible character, or, when that one is uncoloured, of the first that an SGR
  // colour sets (as in a listing that colours only the names); spaces after the colour
  // byte survive the loader's trim, so indentation stays. Stops as soon as the text
  // makes more lines than a document holds.
  void addDocumentLine(TextRow::const_iterator begin, TextRow::const_iterator end, std::size_t indent) {
    if (++lines_ > kMostDocumentLines) throw TooManyLines(lines_);
    if (begin != end) {
      const int plain = options_.plainColour;
      int colour = begin->colour;
      bool visibleSeen = false;
      for (auto styled = begin; styled != end; ++styled) {
        if (!isVisible(styled->code)) continue;
        if (!visibleSeen) colour = styled->colour;
        visibleSeen = true;
        if (styled->colour != plain) {
          colour = styled->colour;
          break;
        }
      }
      body_ += static_cast<char>(kColourByteBase + colour);
      body_.append(indent, static_cast<char>(kSpace));
      for (auto styled = begin; styled != end; ++styled) body_ += static_cast<char>(styled->code);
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
    : std::runtime_error("the text makes at least " + std::to_string(lineCount) +
                         " document lines; a document holds at most " + std::to_string(kMostDocumentLines)),
      lines(lineCount) {}

int consoleColourForAnsi(int ansiIndex) {
  const int bits = ansiIndex & 7;
  return (ansiIndex & 8) | ((bits & 1) << 2) | (bits & 2) | ((bits & 4) >> 2);
}

MadeDocument makeDocument(std::string_view text, const MakeOptions& options) {
  MadeDocument made;
  DocumentWriter writer(options, made);
  SgrColour colour(options.plainColour, made.approximatedColours);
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
      if (drawable(code)) {
        put(static_cast<std::uint8_t>(code));
      } else if (const LookAlike* lookAlike = lookAlikeFor(character)) {
        ++made.lookAlikes;
        for (const char32_t replacement : lookAlike->replacement) {
          put(static_cast<std::uint8_t>(codeForUnicode(replacement)));
        }
      } else {
        ++made.unmappedCharacters;
        put(kUnmapped);
      }
    }
  }
  if (rowOpen) endRow();
  made.bytes = writer.finish();
  return made;
}

}  // namespace lumarex

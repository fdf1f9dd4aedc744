// The Markdown layout: cmark-gfm parses the text into its tree; the tree is walked block
// by block, each block's lines given the prefixes of the blocks around it (a quote's
// bar, a list item's marker and then its hanging indent) and filled to the width those
// leave; the rows go to the document writer like any text's.
#include "tools/doc/markdown_document.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

namespace lumarex {

namespace {

constexpr std::uint8_t kQuoteBar = 179;     // │
constexpr std::uint8_t kDoubleRule = 205;   // ═
constexpr std::uint8_t kRule = 196;         // ─
constexpr std::uint8_t kCheckMark = 251;    // √
constexpr std::uint8_t kBullets[] = {254, 249, '-'};  // ■ ∙ -
constexpr std::size_t kTabWidth = 8;
// A line break inside a paragraph, held in the paragraph's codes until it is filled.
constexpr std::uint8_t kHardBreak = 10;

// A run of codes, all in one colour when laid out.
using Codes = std::string;

// Nodes that an extension adds, such as tables and strikethrough, have no constant a switch could
// take as a case, so they are told apart by this name. A null name becomes an empty view, which
// matches none of the names compared.
std::string_view typeOf(cmark_node* node) {
  const char* type = cmark_node_get_type_string(node);
  return type == nullptr ? std::string_view() : std::string_view(type);
}

// The view points into the node's own memory, so it holds good while the tree lives; finish()
// frees the tree after the layout is done.
std::string_view literalOf(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal == nullptr ? std::string_view() : std::string_view(literal);
}

// One code is one byte and one column, so the size is the width. This holds for converted codes,
// not for UTF-8, where a character may take several bytes.
std::size_t width(const Codes& codes) { return codes.size(); }

// Fills codes into lines of at most `room` columns, breaking at spaces (and at hard
// breaks); a word longer than the room is broken where the room ends.
std::vector<Codes> fill(const Codes& codes, std::size_t room) {
  // A room of 0 would take nothing off a long word, and the word loop would never end.
  room = std::max<std::size_t>(room, 1);
  std::vector<Codes> lines;
  Codes line;
  std::size_t at = 0;
  auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    line.clear();
  };
  while (at < codes.size()) {
    if (static_cast<std::uint8_t>(codes[at]) == kHardBreak) {
      endLine();
      ++at;
      continue;
    }
    // Runs of spaces shrink to one and leading ones vanish. The space may take the line one column
    // past the room, which does no harm: the next word then does not fit, and endLine strips it.
    if (codes[at] == ' ') {
      if (!line.empty() && line.back() != ' ') line += ' ';
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < codes.size() && codes[end] != ' ' && static_cast<std::uint8_t>(codes[end]) != kHardBreak) ++end;
    std::string_view word(codes.data() + at, end - at);
    // With room 5, "ab cdefghi" gives "ab", "cdefg" and "hi": the long word first ends the line
    // begun, then fills a whole line, and its remainder goes through the same test again.
    while (!word.empty()) {
      const std::size_t used = line.size();
      if (used + word.size() <= room) {
        line += word;
        word = {};
      } else if (used > 0) {
        endLine();
      } else {
        line += word.substr(0, room);
        word.remove_prefix(room);
        endLine();
      }
    }
    at = end;
  }
  // Empty input still gives one empty line, so callers can count on at least one; a hard break at
  // the very end adds no further line.
  if (!line.empty() || lines.empty()) endLine();
  return lines;
}

// A block around the lines being laid out: what stands before its first line and
// before each further one.
struct Frame {
  // The two are equally wide for each frame made here, so text stays in its column when the marker
  // gives way to the indent, and prefixWidth() may measure rest alone.
  Codes first;
  Codes rest;
  bool firstUsed = false;
};

class Layout {
 public:
  Layout(const MakeOptions& options, MadeDocument& made)
      : options_(options), made_(made), writer_(options.plainColour, options.cut), plain_(options.plainColour) {}

  // The order matters: the walk collects the addresses that linkList() prints, and the list itself
  // adds rows and converted characters. So the writer is finished, and the counts are read, after
  // both.
  void document(cmark_node* root) {
    blocks(root);
    linkList();
    made_.bytes = writer_.finish();
    made_.lineCount = writer_.lines();
    made_.unmappedCharacters = glyphs_.unmapped;
    made_.invalidBytes = glyphs_.invalid;
    made_.lookAlikes = glyphs_.lookAlikes;
    made_.wrappedLines = writer_.wrappedRows();
    made_.cutLines = writer_.cutRows();
    made_.recolouredLines = writer_.recolouredLines();
    made_.leftOutHtml = html_;
    made_.emptyText = writer_.wasEmpty();
  }

 private:
  // ---- Lines out.

  std::size_t prefixWidth() const {
    std::size_t total = 0;
    for (const Frame& frame : frames_) total += frame.rest.size();
    return total;
  }
  std::size_t room() const {
    const std::size_t used = prefixWidth();
    // Deep nesting never squeezes the text below 20 columns. Past that point prefix and text
    // together are wider than the pane, and the writer has to deal with the long row.
    return used + 20 < static_cast<std::size_t>(kPaneColumns) ? kPaneColumns - used : 20;
  }

  void line(const Codes& codes, int colour) {
    TextRow row;
    // All open frames put their prefix on the line, outermost first. Frames not used yet give
    // their first prefix together, so a list that opens an item has both markers on one line.
    for (Frame& frame : frames_) {
      const Codes& prefix = frame.firstUsed ? frame.rest : frame.first;
      frame.firstUsed = true;
      for (const char code : prefix) row.push_back(StyledCode{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(colour)});
    }
    // The column where the text starts, taken after the prefixes and before the text is added.
    const auto hang = static_cast<int>(row.size());
    for (const char code : codes) row.push_back(StyledCode{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(colour)});
    writer_.addRow(std::move(row), hang);
    lastBlank_ = false;
    anyLine_ = true;
  }

  // A blank line between two blocks (inside a quote it keeps the bar), none at the
  // start, none twice, and none between the blocks of a tight list.
  void separate() {
    // Callers ask for a separation without knowing what came before. A block that opens a frame
    // asks before pushing it, so the blank line lacks the new bar or indent; the first block
    // inside then asks again and gets nothing, since the last row is blank.
    if (!anyLine_ || lastBlank_ || tight_ > 0) return;
    TextRow row;
    // The rest prefix is used and firstUsed is left alone, so a marker that still waits is not
    // spent on a blank line.
    for (const Frame& frame : frames_) {
      for (const char code : frame.rest) row.push_back(StyledCode{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(plain_)});
    }
    writer_.addRow(std::move(row));
    lastBlank_ = true;
  }

  void filled(const Codes& codes, int colour) {
    for (const Codes& text : fill(codes, room())) line(text, colour);
  }

  // ---- Inline content into codes.

  Codes inlines(cmark_node* parent) {
    Codes out;
    for (cmark_node* node = cmark_node_first_child(parent); node != nullptr; node = cmark_node_next(node)) {
      inlineNode(node, out);
    }
    return out;
  }

  void text(std::string_view utf8, Codes& out) { out += codesOfText(utf8, glyphs_); }

  void inlineNode(cmark_node* node, Codes& out) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT: return text(literalOf(node), out);
      case CMARK_NODE_CODE: return text(literalOf(node), out);
      // The line ends of the source count as spaces, so a paragraph is filled anew to the room
      // whatever its line lengths were.
      case CMARK_NODE_SOFTBREAK: out += ' '; return;
      case CMARK_NODE_LINEBREAK: out += static_cast<char>(kHardBreak); return;
      case CMARK_NODE_HTML_INLINE: ++html_; return;
      case CMARK_NODE_LINK: return link(node, out);
      case CMARK_NODE_IMAGE: out += inlines(node); return;  // its alt text
      default: break;
    }
    if (typeOf(node) == "strikethrough") {
      out += "~~" + inlines(node) + "~~";
      return;
    }
    out += inlines(node);  // emphasis, strong emphasis: their text
  }

  // A link is its text, and a number whose address the list at the end gives; an
  // address written as the link's own text is not listed again.
  void link(cmark_node* node, Codes& out) {
    const Codes label = inlines(node);
    const char* address = cmark_node_get_url(node);
    const std::string url = address == nullptr ? std::string() : std::string(address);
    out += label;
    if (url.empty() || url.front() == '#') return;
    // This conversion serves the comparison alone; its counts are thrown away so that characters
    // of the address are not reported from here.
    GlyphCounts ignored;
    const Codes shown = codesOfText(url, ignored);
    // Label and address are compared as codes, both converted the same way. A label that lacks
    // nothing but one of these schemes also counts as the address itself.
    for (const char* scheme : {"", "mailto:", "http://", "https://"}) {
      if (scheme + label == shown) return;
    }
    // The number is the place the address will have in links_, counted from 1. Addresses A, B, A
    // get 1, 2, 1: the repeat finds its entry and adds nothing to the list.
    auto [entry, added] = linkNumbers_.try_emplace(url, links_.size() + 1);
    if (added) links_.push_back(url);
    out += "[" + std::to_string(entry->second) + "]";
  }

  void linkList() {
    if (links_.empty()) return;
    separate();
    heading("Links", 2);
    for (std::size_t i = 0; i < links_.size(); ++i) {
      const Codes number = "[" + std::to_string(i + 1) + "] ";
      frames_.push_back(Frame{number, Codes(number.size(), ' ')});
      Codes address;
      text(links_[i], address);
      // An address is broken where the width ends, not at its punctuation.
      const std::size_t room = this->room();
      // The test for at == 0 makes sure of one line, and so of the number, even when the address
      // gives no codes. With 50 codes and a room of 20 the pieces start at 0, 20 and 40.
      for (std::size_t at = 0; at < address.size() || at == 0; at += room) line(address.substr(at, room), plain_);
      frames_.pop_back();
    }
  }

  // ---- Blocks.

  void blocks(cmark_node* parent) {
    for (cmark_node* node = cmark_node_first_child(parent); node != nullptr; node = cmark_node_next(node)) block(node);
  }

  void block(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        separate();
        return filled(inlines(node), plain_);
      case CMARK_NODE_HEADING:
        separate();
        return heading(inlines(node), cmark_node_get_heading_level(node));
      case CMARK_NODE_CODE_BLOCK:
        separate();
        return codeBlock(literalOf(node));
      case CMARK_NODE_BLOCK_QUOTE: {
        separate();
        const Codes bar{static_cast<char>(kQuoteBar), ' '};
        frames_.push_back(Frame{bar, bar});
        // A quote inside a tight list has blank lines between its own paragraphs again; the saved
        // depth comes back for the rest of the item.
        const int tight = tight_;
        tight_ = 0;
        blocks(node);
        tight_ = tight;
        frames_.pop_back();
        return;
      }
      case CMARK_NODE_LIST:
        separate();
        return list(node);
      case CMARK_NODE_THEMATIC_BREAK:
        separate();
        return line(Codes(room(), static_cast<char>(kRule)), plain_);
      // Raw HTML is counted and leaves no row, not even a blank one, so the blocks around it are
      // separated as if they were neighbours.
      case CMARK_NODE_HTML_BLOCK: ++html_; return;
      default: break;
    }
    if (typeOf(node) == "table") {
      separate();
      return table(node);
    }
    // Other containers have no layout of their own; their children are laid out in their place, so
    // the text inside is kept.
    blocks(node);
  }

  void heading(const Codes& codes, int level) {
    const int colour = kHeadingColours[std::clamp(level, 1, 6) - 1];
    const std::vector<Codes> lines = fill(codes, room());
    std::size_t widest = 0;
    for (const Codes& text : lines) {
      line(text, colour);
      widest = std::max(widest, width(text));
    }
    // The rule comes after the last line of a wrapped heading and is as wide as the widest one; an
    // empty heading still gets one column of it.
    if (level == 1) line(Codes(std::max<std::size_t>(widest, 1), static_cast<char>(kDoubleRule)), colour);
  }

  // Code as it stands, tabs to 8-column stops; lines wider than the room are wrapped or
  // cut by the writer, as --cut says.
  void codeBlock(std::string_view code) {
    // The last newline ends the last line and does not start another; left in, it would add an
    // empty row to the block.
    if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
    std::size_t start = 0;
    // The test is <= so that an empty block, or an empty last line, still gives a row; the step
    // past the end then stops the loop.
    while (start <= code.size()) {
      std::size_t end = code.find('\n', start);
      if (end == std::string_view::npos) end = code.size();
      Codes codes;
      std::string_view rest = code.substr(start, end - start);
      while (!rest.empty()) {
        const std::size_t tab = rest.find('\t');
        text(rest.substr(0, tab), codes);
        if (tab == std::string_view::npos) break;
        // Stops count from the start of the code, not of the row with its prefixes. After "ab" a
        // tab adds 6 spaces, and at column 8 it adds a full 8.
        codes.append(kTabWidth - codes.size() % kTabWidth, ' ');
        rest.remove_prefix(tab + 1);
      }
      line(codes, kCodeColour);
      start = end + 1;
    }
  }

  void list(cmark_node* node) {
    const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
    const bool tight = cmark_node_get_list_tight(node) != 0;
    int number = cmark_node_get_list_start(node);
    int count = 0;
    for (cmark_node* item = cmark_node_first_child(node); item != nullptr; item = cmark_node_next(item)) ++count;
    const char delimiter = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? ')' : '.';
    // Room for the last number, its delimiter and a space, so that the texts of all items line up.
    // A list of 3 items from 9 ends at 11, giving width 4: "9." gets two spaces, "10." one.
    const std::size_t numberWidth = std::to_string(number + std::max(count - 1, 0)).size() + 2;
    const std::uint8_t bullet = kBullets[static_cast<std::size_t>(bulletDepth_) % std::size(kBullets)];
    // Only bullet lists count towards the depth, so a numbered list in between does not change the
    // sign; the signs start over after the third.
    if (!ordered) ++bulletDepth_;
    bool firstItem = true;
    for (cmark_node* item = cmark_node_first_child(node); item != nullptr; item = cmark_node_next(item)) {
      Codes marker;
      if (ordered) {
        marker = std::to_string(number++) + delimiter;
        marker.append(numberWidth - marker.size(), ' ');
      } else {
        marker = {static_cast<char>(bullet), ' '};
      }
      if (typeOf(item) == "tasklist") {
        const bool done = cmark_gfm_extensions_get_tasklist_item_checked(item);
        // The box takes the place of a bullet, but a numbered item keeps its number before it.
        if (!ordered) marker.clear();
        marker += done ? Codes{'[', static_cast<char>(kCheckMark), ']', ' '} : Codes("[ ] ");
      }
      if (!firstItem && !tight) separate();
      firstItem = false;
      frames_.push_back(Frame{marker, Codes(marker.size(), ' ')});
      // A count and not a flag, since tight lists nest. While it is above 0, a loose list inside a
      // tight one gets no blank lines either.
      if (tight) ++tight_;
      blocks(item);
      // The unused frame shows that the item wrote no line, which also happens when it holds
      // nothing but raw HTML.
      if (frames_.back().firstUsed == false) line({}, plain_);  // an empty item still shows its marker
      if (tight) --tight_;
      frames_.pop_back();
    }
    if (!ordered) --bulletDepth_;
  }

  // ---- Tables.

  struct Cell {
    Codes codes;
    std::vector<Codes> lines;
  };
  struct Row {
    std::vector<Cell> cells;
    bool header = false;
  };

  void table(cmark_node* node) {
    const std::size_t columns = std::max<std::size_t>(cmark_gfm_extensions_get_table_columns(node), 1);
    const std::uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
    std::vector<Row> rows;
    for (cmark_node* row = cmark_node_first_child(node); row != nullptr; row = cmark_node_next(row)) {
      Row cells;
      cells.header = typeOf(row) == "table_header" || cmark_gfm_extensions_get_table_row_is_header(row);
      for (cmark_node* cell = cmark_node_first_child(row); cell != nullptr; cell = cmark_node_next(cell)) {
        Codes codes = inlines(cell);
        std::replace(codes.begin(), codes.end(), static_cast<char>(kHardBreak), ' ');
        cells.cells.push_back(Cell{codes, {}});
      }
      // Short rows get empty cells, so the loops below may index each row by column without
      // checking.
      cells.cells.resize(columns);
      rows.push_back(std::move(cells));
    }
    // Each column as wide as its widest cell; while the table is wider than the room,
    // the widest column gives up a column (its cells are then filled onto more lines).
    std::vector<std::size_t> widths(columns, 1);
    for (const Row& row : rows) {
      for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], width(row.cells[c].codes));
    }
    // Each column has a space on both sides and a bar after it, and one more bar opens the row: 7
    // for two columns.
    const std::size_t borders = 3 * columns + 1;
    const std::size_t room = this->room();
    std::size_t total = borders;
    for (const std::size_t w : widths) total += w;
    // Widths 30 and 10 with borders of 7 make 47; in a room of 40 the first column shrinks to 23
    // and the second stays whole. When all columns are down to 1 the loop gives up and the table
    // stays wider than the room.
    while (total > room) {
      auto widest = std::max_element(widths.begin(), widths.end());
      if (*widest <= 1) break;
      --*widest;
      --total;
    }
    auto rule = [&](std::uint8_t left, std::uint8_t middle, std::uint8_t right) {
      Codes codes(1, static_cast<char>(left));
      for (std::size_t c = 0; c < columns; ++c) {
        // The 2 stands for the spaces around a cell's text; it must agree with the row built
        // below, or the corners miss the bars.
        codes.append(widths[c] + 2, static_cast<char>(kRule));
        codes += static_cast<char>(c + 1 < columns ? middle : right);
      }
      line(codes, plain_);
    };
    rule(218, 194, 191);  // ┌ ┬ ┐
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Row& row = rows[r];
      std::size_t height = 1;
      for (std::size_t c = 0; c < columns; ++c) {
        row.cells[c].lines = fill(row.cells[c].codes, widths[c]);
        height = std::max(height, row.cells[c].lines.size());
      }
      for (std::size_t k = 0; k < height; ++k) {
        Codes codes(1, static_cast<char>(kQuoteBar));
        for (std::size_t c = 0; c < columns; ++c) {
          // Cells with fewer lines than the tallest one are padded with empty text, so the bars
          // run through the whole height.
          const Codes text = k < row.cells[c].lines.size() ? row.cells[c].lines[k] : Codes();
          const std::size_t gap = widths[c] - std::min(widths[c], text.size());
          const std::uint8_t alignment = alignments == nullptr ? 0 : alignments[c];
          // Centred text with an odd gap sits one column to the left: a gap of 5 is 2 before and 3
          // after.
          const std::size_t before = alignment == 'r' ? gap : alignment == 'c' ? gap / 2 : 0;
          codes += ' ' + Codes(before, ' ') + text + Codes(gap - before, ' ') + ' ' + static_cast<char>(kQuoteBar);
        }
        line(codes, row.header ? kTableHeaderColour : plain_);
      }
      // Without a row below the header, the bottom border follows directly and no dividing rule is
      // drawn.
      if (row.header && r + 1 < rows.size()) rule(195, 197, 180);  // ├ ┼ ┤
    }
    rule(192, 193, 217);  // └ ┴ ┘
  }

  const MakeOptions& options_;
  MadeDocument& made_;
  DocumentWriter writer_;
  GlyphCounts glyphs_;
  int plain_;
  std::vector<Frame> frames_;
  int tight_ = 0;
  int bulletDepth_ = 0;
  bool lastBlank_ = false;
  bool anyLine_ = false;
  std::size_t html_ = 0;
  // Kept in step with linkNumbers_: the address numbered n stands at n - 1, which is how
  // linkList() numbers them.
  std::vector<std::string> links_;
  std::map<std::string, std::size_t> linkNumbers_;
};

}  // namespace

MarkdownTooLong::MarkdownTooLong()
    : std::runtime_error("the Markdown text is longer than " + std::to_string(kLongestMarkdown / (1024 * 1024)) +
                         " MiB, far more than a document holds") {}

// Owns the C parser, so it is freed even when the constructor throws after creating it.
struct MarkdownDocumentMaker::Parser {
  cmark_parser* parser = nullptr;
  ~Parser() {
    if (parser != nullptr) cmark_parser_free(parser);
  }
};

MarkdownDocumentMaker::MarkdownDocumentMaker(const MakeOptions& options)
    : options_(options), parser_(std::make_unique<Parser>()) {
  // Has to come before the lookups below: an extension that is not registered is not found and
  // would be passed over silently, its syntax left as plain text.
  cmark_gfm_core_extensions_ensure_registered();
  // Bytes that are no UTF-8 become U+FFFD, then "?".
  parser_->parser = cmark_parser_new(CMARK_OPT_VALIDATE_UTF8);
  if (parser_->parser == nullptr) throw std::bad_alloc();
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser_->parser, extension);
    }
  }
}

// Defined here because Parser is a complete type only from this file on, and the unique_ptr needs
// that to delete it.
MarkdownDocumentMaker::~MarkdownDocumentMaker() = default;

void MarkdownDocumentMaker::feed(std::string_view bytes) {
  // The total over all calls is checked before the parser gets the piece, so the parser never
  // holds more than the limit.
  fed_ += bytes.size();
  if (fed_ > kLongestMarkdown) throw MarkdownTooLong();
  cmark_parser_feed(parser_->parser, bytes.data(), bytes.size());
}

MadeDocument MarkdownDocumentMaker::finish() {
  // The tree now belongs to this function and must be freed on both ways out, as the layout may
  // throw. The document made keeps nothing that points into it.
  cmark_node* root = cmark_parser_finish(parser_->parser);
  if (root == nullptr) throw std::bad_alloc();
  MadeDocument made;
  try {
    Layout(options_, made).document(root);
  } catch (...) {
    cmark_node_free(root);
    throw;
  }
  cmark_node_free(root);
  return made;
}

MadeDocument makeDocumentFromMarkdown(std::string_view text, const MakeOptions& options) {
  MarkdownDocumentMaker maker(options);
  maker.feed(text);
  return maker.finish();
}

}  // namespace lumarex

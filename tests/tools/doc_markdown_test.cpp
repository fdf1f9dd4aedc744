// lumarex-doc make from Markdown: each block's layout, given as the document lines it
// must give (colour, then the line's glyphs), and what the conversion counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/glyphs.h"
#include "tools/common/document_check.h"
#include "tools/doc/markdown_document.h"

namespace lumarex {
namespace {

// The document's lines as "colour|glyphs", an empty line as "".
std::vector<std::string> linesOf(const std::string& document) {
  // The first line, the one in braces that doc_show_test.cpp writes by hand as "{2}", is stepped
  // over and never shows up in the result, so the cases below say nothing about it.
  std::vector<std::string> lines;
  std::size_t at = document.find("\r\n") + 2;
  while (at < document.size()) {
    // Each line, the last included, must end in CR LF, because end + 2 is taken as the start of
    // the next one.
    const std::size_t end = document.find("\r\n", at);
    const std::string line = document.substr(at, end - at);
    // An empty line has no colour byte. Without this branch line[0] would read the string's
    // terminating zero and the line would show as "-200|".
    if (line.empty()) {
      lines.push_back("");
    } else {
      // The first byte is the colour plus 200, so byte 207 shows as "7|". The cast comes before
      // the subtraction because a plain char may be signed, and 207 would then read as -49.
      std::string shown = std::to_string(static_cast<unsigned char>(line[0]) - 200) + "|";
      // The bytes after the colour are glyph codes, turned into UTF-8 so that the expected lines
      // can be written as ordinary literals.
      for (std::size_t k = 1; k < line.size(); ++k) shown += glyphUtf8(static_cast<std::uint8_t>(line[k]));
      lines.push_back(shown);
    }
    at = end + 2;
  }
  return lines;
}

// Makes one string of the lines, so that a failed comparison prints as text, line by line. The
// newline after each line keeps one empty line ("\n") apart from no lines at all ("").
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// One row of the layout table: the Markdown given to the maker and the lines that linesOf must
// read back from the result.
struct LayoutCase {
  const char* what;
  // A std::string and not a literal, as some cases build their text from runs of a letter.
  std::string markdown;
  std::vector<std::string> lines;
};

TEST(MakeMarkdown, EachBlockIsLaidOutForThePane) {
  // The breaks in this text are not where the pane's are. The first output line takes "wrap" from
  // the second source line and is then 77 columns long; " it" would make it 80, past the pane's
  // 78.
  const std::string prose = "A long paragraph of prose, written with hard line breaks the way editors\n"
                            "wrap it at seventy-two columns or so, which the pane must\nfill again.";
  // Some widths behind the expected lines: in the hanging list item the marker's 2 columns, 40
  // letters, a space and 40 more come to 83, so the second word moves down. In the fenced code
  // "make  &&" ends exactly on a stop at 8, so the tab goes on to 16 and leaves eight blanks. In
  // the wide table the borders and the key column leave the text 68 columns: two words of 30 with
  // their space take 61, and the third would need 92.
  const std::vector<LayoutCase> cases = {
      {"headings in their colours, a rule under the first level",
       "# One\n\n## Two\n\n### Three\n\n#### Four\n",
       {"14|One", "14|═══", "", "11|Two", "", "10|Three", "", "13|Four"}},
      {"a setext heading", "Title\n=====\n", {"14|Title", "14|═════"}},
      {"a paragraph filled to the pane's width", prose,
       {"7|A long paragraph of prose, written with hard line breaks the way editors wrap",
        "7|it at seventy-two columns or so, which the pane must fill again."}},
      {"inline marks are left out, their text stays",
       "Some **bold**, *emphasis*, `code` and \\*escaped\\* &amp; &copy; text.",
       {"7|Some bold, emphasis, code and *escaped* & (c) text."}},
      {"strikethrough keeps its marks", "It ~~was~~ is.", {"7|It ~~was~~ is."}},
      {"a hard line break", "one  \ntwo\\\nthree", {"7|one", "7|two", "7|three"}},
      {"links numbered, listed at the end; an autolink is its address",
       "See [the manual](https://example.org/man) and <https://example.org> and [it](https://example.org/man) again.",
       {"7|See the manual[1] and https://example.org and it[1] again.", "", "11|Links",
        "7|[1] https://example.org/man"}},
      {"a reference link and a bare web address", "A [ref][r] and www.example.com.\n\n[r]: /docs/ref.md\n",
       {"7|A ref[1] and www.example.com.", "", "11|Links", "7|[1] /docs/ref.md"}},
      {"images are their alt text", "![The logo](logo.png) here", {"7|The logo here"}},
      {"a tight bullet list, nested", "- one\n- two\n  - inner\n    - deeper\n- three\n",
       {"7|■ one", "7|■ two", "7|  ∙ inner", "7|    - deeper", "7|■ three"}},
      {"a loose list keeps blank lines", "- one\n\n- two\n", {"7|■ one", "", "7|■ two"}},
      {"an ordered list from its start, markers aligned", "9. nine\n10. ten\n",
       {"7|9.  nine", "7|10. ten"}},
      {"a list item's long text hangs under its text",
       "- " + std::string(40, 'a') + " " + std::string(40, 'b') + "\n",
       {"7|■ " + std::string(40, 'a'), "7|  " + std::string(40, 'b')}},
      {"task lists", "- [x] done\n- [ ] to do\n", {"7|[√] done", "7|[ ] to do"}},
      {"a block quote with a bar, nested", "> quoted\n> text\n>\n> > inner\n",
       {"7|│ quoted text", "7|│", "7|│ │ inner"}},
      {"a fenced code block as it stands, tabs to stops", "```sh\nmake  &&\tgo\n  indented\n```\n",
       {"3|make  &&        go", "3|  indented"}},
      {"an indented code block", "    code here\n", {"3|code here"}},
      {"a thematic break across the pane", "a\n\n---\n\nb", {"7|a", "", "7|" + [] {
         // The box glyph is several bytes in UTF-8, so the fill constructor, which repeats a
         // single char, cannot build this line of 78.
         std::string rule;
         for (int i = 0; i < 78; ++i) rule += "─";
         return rule;
       }(), "", "7|b"}},
      {"raw HTML is left out", "<div>\nblock\n</div>\n\nText with <br> a tag.", {"7|Text with a tag."}},
      {"a table in box glyphs, aligned as its header says",
       "| Name | Size | Note |\n|:--|--:|:-:|\n| a | 1 | x |\n| bbbb | 22 | centre |\n",
       {"7|┌──────┬──────┬────────┐", "15|│ Name │ Size │  Note  │", "7|├──────┼──────┼────────┤",
        "7|│ a    │    1 │   x    │", "7|│ bbbb │   22 │ centre │", "7|└──────┴──────┴────────┘"}},
      {"a table wider than the pane: its widest column gives way",
       "| key | text |\n|---|---|\n| k | " + std::string(30, 'w') + " " + std::string(30, 'x') + " " +
           std::string(30, 'y') + " |\n",
       {"7|┌─────┬──────────────────────────────────────────────────────────────────────┐",
        "15|│ key │ text                                                                 │",
        "7|├─────┼──────────────────────────────────────────────────────────────────────┤",
        "7|│ k   │ " + std::string(30, 'w') + " " + std::string(30, 'x') + "        │",
        "7|│     │ " + std::string(30, 'y') + "                                       │",
        "7|└─────┴──────────────────────────────────────────────────────────────────────┘"}},
      {"a code block inside a loose ordered list hangs under the item's text",
       "1. Install:\n\n   ```sh\n   make install\n   ```\n\n2. Then\n   - a\n   - b\n",
       {"7|1. Install:", "", "3|   make install", "", "7|2. Then", "", "7|   ■ a", "7|   ■ b"}},
      {"a list and code inside a quote keep the bar", "> - one\n> - two\n>\n> ```\n> code\n> ```\n",
       {"7|│ ■ one", "7|│ ■ two", "7|│", "3|│ code"}},
      {"a nested task item", "- [ ] a\n  - [x] b\n", {"7|[ ] a", "7|    [√] b"}},
      {"a badge: an image inside a link", "[![Build](https://ci/badge.svg)](https://ci/run)\n",
       {"7|Build[1]", "", "11|Links", "7|[1] https://ci/run"}},
      {"a heading with code and a link", "## Use `make` and [the docs](d.md)\n",
       {"11|Use make and the docs[1]", "", "11|Links", "7|[1] d.md"}},
      {"decomposed accents and look-alikes", "Cafe\u0301 costs \u20AC5 \u2260 free", {"7|Café costs EUR5 != free"}},
      {"an empty text", "", {""}},
  };
  for (const LayoutCase& c : cases) {
    // Puts the case's description into the failure message, since all cases fail at the same line
    // of code.
    SCOPED_TRACE(c.what);
    const MadeDocument made = makeDocumentFromMarkdown(c.markdown);
    EXPECT_EQ(joined(linesOf(made.bytes)), joined(c.lines)) << "Markdown:\n" << c.markdown;
  }
}

TEST(MakeMarkdown, CountsWhatItLeavesOutAndMakesNoLineCheckWarnsOf) {
  const MadeDocument made = makeDocumentFromMarkdown(
      "<!-- note -->\n\n# Title\n\nText <b>bold</b> \U0001F44D\U0001F3FD.\n\n"
      "```\n" + std::string(100, 'c') + "\n```\n\n| a |\n|---|\n| b |\n");
  // The three are the comment, the opening b tag and the closing one.
  EXPECT_EQ(made.leftOutHtml, 3u);
  EXPECT_EQ(made.unmappedCharacters, 1u) << "the emoji with its skin tone is one character";
  // Only the code line of 100 letters is wider than the pane's 78 columns. With the default
  // options it is carried on and counted here, not cut.
  EXPECT_EQ(made.wrappedLines, 1);
  const CheckReport report = checkDocument(made.bytes);
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(report.findings.empty()) << report.findings.front().message;

  MakeOptions cut;
  // The same 100 letters with cutting on: 78 stay, 22 are dropped, no second line appears, and the
  // line is counted in cutLines.
  cut.cut = true;
  const MadeDocument cutMade = makeDocumentFromMarkdown("```\n" + std::string(100, 'c') + "\n```\n", cut);
  EXPECT_EQ(joined(linesOf(cutMade.bytes)), "3|" + std::string(78, 'c') + "\n");
  EXPECT_EQ(cutMade.cutLines, 1);

  MakeOptions plain;
  // Takes the place of colour 7 for ordinary text, so the line's first byte becomes 210.
  plain.plainColour = 10;
  EXPECT_EQ(joined(linesOf(makeDocumentFromMarkdown("text", plain).bytes)), "10|text\n");
}

TEST(MakeMarkdown, InPiecesAsItComesAndBounded) {
  const std::string markdown = "# Head\n\nPara *one*\nand two.\n\n- a\n- b\n\n| x | y |\n|---|---|\n| 1 | 2 |\n";
  const std::string whole = makeDocumentFromMarkdown(markdown).bytes;
  MarkdownDocumentMaker maker({});
  // One byte a call splits every mark, blank line and table row across calls. The view points at
  // the loop's own variable, so the maker has to copy whatever it needs after feed returns.
  for (const char c : markdown) maker.feed(std::string_view(&c, 1));
  EXPECT_EQ(maker.finish().bytes, whole);

  MarkdownDocumentMaker endless({});
  // The comment is never closed, so no later piece completes it. Each piece is a little over 1
  // MiB, and the maker must give up somewhere within the 20 of them.
  const std::string comment = "<!--" + std::string(1 << 20, 'x');
  EXPECT_THROW(
      {
        for (int i = 0; i < 20; ++i) endless.feed(comment);
      },
      MarkdownTooLong);

  std::string many;
  // Each item of a tight list gives one document line, so the loop alone reaches the limit and the
  // item added below goes one past it.
  for (int i = 0; i < kMostDocumentLines; ++i) many += "- item\n";
  EXPECT_THROW(makeDocumentFromMarkdown(many + "- one more\n"), TooManyLines);
}

}  // namespace
}  // namespace lumarex

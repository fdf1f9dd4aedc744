// Markdown into a document: CommonMark with the forms GitHub adds (tables,
// strikethrough, autolinks, task lists), laid out for the pane as a reader of the text
// would want it: headings in bright colours, paragraphs filled to the width, lists with
// hanging indents, block quotes with a bar, code in a colour of its own, tables drawn
// with box glyphs, links numbered and listed at the end.
#pragma once

#include <memory>
#include <string_view>

#include "tools/doc/make_document.h"

namespace lumarex {

// The most bytes of Markdown read: far more than any text whose document the viewer can
// hold, so that an endless input is refused (TextLineTooLong's kin, MarkdownTooLong)
// before it fills memory.
inline constexpr std::size_t kLongestMarkdown = 16u * 1024u * 1024u;

struct MarkdownTooLong : std::runtime_error {
  MarkdownTooLong();
};

// Markdown given in pieces as it comes; the document is laid out once all is read.
class MarkdownDocumentMaker {
 public:
  explicit MarkdownDocumentMaker(const MakeOptions& options);
  ~MarkdownDocumentMaker();
  MarkdownDocumentMaker(const MarkdownDocumentMaker&) = delete;
  MarkdownDocumentMaker& operator=(const MarkdownDocumentMaker&) = delete;

  void feed(std::string_view bytes);
  MadeDocument finish();

 private:
  struct Parser;
  MakeOptions options_;
  std::unique_ptr<Parser> parser_;
  std::size_t fed_ = 0;
};

MadeDocument makeDocumentFromMarkdown(std::string_view text, const MakeOptions& options = {});

// The colours the layout gives each part, for the manual page and the tests.
inline constexpr int kHeadingColours[] = {14, 11, 10, 13, 15, 15};  // levels 1-6
inline constexpr int kCodeColour = 3;
inline constexpr int kTableHeaderColour = 15;

}  // namespace lumarex

// The command tail as documentName takes it. The phases that read the executable
// (chooseSource, startUp's embedded branch) run against real packed viewers end to end
// (tests/e2e/source_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/line_tables.h"
#include "base/errors.h"
#include "startup/source.h"

namespace lumarex {
namespace {

TEST(DocumentNameFromTail, SpacesTrimmedCaseAndEverythingElseKept) {
  struct Case {
    std::string tail;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"  readme.doc  ", "readme.doc"},
      {"README.DOC", "README.DOC"},
      {"", ""},
      {"     ", ""},
      {"a b", "a b"},
      {" two  inner  spaces ", "two  inner  spaces"},
      {"\tname.txt", "\tname.txt"},
      {"name.txt\t", "name.txt\t"},
      {" \t ", "\t"},
      {"Mixed/Case Path/File.Txt", "Mixed/Case Path/File.Txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      // The system ends a command tail at its first carriage return or NUL.
      {"doc.txt\rrest", "doc.txt"},
      {" doc.txt \r", "doc.txt"},
      {std::string("doc\0.txt", 8), "doc"},
      {"\rdoc.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    EXPECT_EQ(documentNameFromTail(c.tail), c.name);
  }
}

TEST(DocumentNameFromTail, AFirstDoubleDashWordEndsTheOptions) {
  struct Case {
    std::string tail;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"-- --help", "--help"},
      {"  --   -h  ", "-h"},
      {"-- --", "--"},
      {"--", ""},
      {"-- ", ""},
      {"-- -", "-"},
      {"-", "-"},
      {"--help", "--help"},
      {"--x", "--x"},
      {"a -- b", "a -- b"},
      {"--\tdoc", "--\tdoc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    EXPECT_EQ(documentNameFromTail(c.tail), c.name);
  }
}

TEST(DocumentNameFromTail, LongestTextAndBeyond) {
  const std::string longest(kMaxTextLength, 'x');
  EXPECT_EQ(documentNameFromTail("  " + longest + "  "), longest) << "spaces do not count";
  try {
    documentNameFromTail(longest + "y");
    FAIL() << "a name over the longest text was taken";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code, kOutOfStringSpace);
  }
}

}  // namespace
}  // namespace lumarex

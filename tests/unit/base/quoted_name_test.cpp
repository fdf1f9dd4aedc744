// quotedName: names as messages write them, quoted as a shell would need them.
#include "base/quoted_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace lumarex {
namespace {

TEST(QuotedName, EachKindOfNameAsTheShellWouldNeedIt) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"NOTES.DOC", "NOTES.DOC"},
      {"/tmp/a-b_c/x+y=z%1,2@h:3", "/tmp/a-b_c/x+y=z%1,2@h:3"},
      {"", "''"},
      {"my notes.doc", "'my notes.doc'"},
      {"--bogus", "--bogus"},
      {"a*b?[c]$d;e|f&g<h>i(j)k`l\\m\"n!o#p~q{r}", "'a*b?[c]$d;e|f&g<h>i(j)k`l\\m\"n!o#p~q{r}'"},
      {"it's", "'it'\\''s'"},
      {"'", "\\'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\nb", "$'\\n''b'"},
      {"a\n", "'a'$'\\n'"},
      {"\x1b[2Jx", "$'\\033''[2Jx'"},
      {"tab\there\r", "'tab'$'\\t''here'$'\\r'"},
      {std::string("nul\0x", 5), "'nul'$'\\000''x'"},
      {"del\x7f", "'del'$'\\177'"},
      {"\a\b\v\f", "$'\\a\\b\\v\\f'"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                           // printable UTF-8 needs no quotes
      {"\xe2\x94\x80 box", "'\xe2\x94\x80 box'"},
      {"c1\xc2\x9b" "2J", "'c1'$'\\302\\233''2J'"},              // CSI as a C1 control
      {"bad\xff", "'bad'$'\\377'"},                              // no UTF-8 at all
      {"cut\xe2\x94", "'cut'$'\\342\\224'"},                     // a sequence cut short
      {"long\xc0\xaf", "'long'$'\\300\\257'"},                   // an overlong form
      {"surrogate\xed\xa0\x80", "'surrogate'$'\\355\\240\\200'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quotedName(c.name), c.shown) << "the name " << ::testing::PrintToString(c.name);
  }
}

// What the shell reads back from the quoted form is the name itself, byte for byte (a
// NUL excepted, which no shell word holds).
TEST(QuotedName, TheShellReadsTheNameBack) {
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::vector<std::string> names = {"it's", "a\nb", "a\nb'c d", every, "\xc2\x9b" "1m", "\x1b]0;x\a", "'", "''"};
  for (const std::string& name : names) {
    // bash reads the line from a script: the $'...' form is bash's (and ls's), not sh's.
    char script[] = "/tmp/lumarex-quoted-XXXXXX";
    const int fd = mkstemp(script);
    ASSERT_GE(fd, 0);
    const std::string line = "printf %s " + quotedName(name) + "\n";
    ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    close(fd);
    FILE* shell = popen(("bash " + std::string(script)).c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read;
    char block[512];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, shell)) > 0;) read.append(block, got);
    EXPECT_EQ(pclose(shell), 0);
    unlink(script);
    EXPECT_EQ(read, name) << "quoted as " << quotedName(name);
  }
}

}  // namespace
}  // namespace lumarex

// End to end: lumarex-pack --arch web. The page it makes carries the very container a
// viewer would (listed and extracted back byte for byte), a page given as --viewer is
// packed as a page, the document check holds as for a viewer, and a page is no viewer for
// another architecture. That the page shows its document is tested in tests/web/.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

PlainRun pack(std::vector<std::string> arguments) {
  Launch launch;
  launch.program = buildDirectory() + "/lumarex-pack";
  launch.arguments = std::move(arguments);
  return runWithoutTerminal(launch);
}

const std::string& webPage() {
  static const std::string page = buildDirectory() + "/viewers/web/lumarex.html";
  return page;
}

bool pageBuilt() {
  struct stat info{};
  return stat(webPage().c_str(), &info) == 0;
}

// A listing's row: name, position (from the container's first byte) and size.
std::string row(const char* name, long long position, long long size) {
  char text[64];
  std::snprintf(text, sizeof text, "%-12s %11lld %11lld\n", name, position, size);
  return text;
}

#define SKIP_WITHOUT_PAGE() \
  if (!pageBuilt()) GTEST_SKIP() << "the build made no web page"

TEST(LumarexPackWeb, ThePageCarriesTheDocumentAndItsFilesAsAViewerWould) {
  SKIP_WITHOUT_PAGE();
  TempDir dir;
  const std::string document = dir.write("Guide.doc", documentText(numberedLines(5)));
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::string extra = dir.write("ALL.BIN", binary);
  const PlainRun packing = pack({"--arch", "web", dir.file("page.html"), document, extra});
  ASSERT_EQ(packing.status, ExitStatus::exitCode(0)) << packing.standardError;
  const std::string page = readFile(dir.file("page.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>Guide.doc - Lumarex</title>"), std::string::npos);
  // One file: nothing in it points to another.
  for (const char* reference : {"src=", "href=", "@import", "url("}) {
    EXPECT_EQ(page.find(reference), std::string::npos) << reference;
  }

  const PlainRun listing = pack({"--list", dir.file("page.html")});
  ASSERT_EQ(listing.status, ExitStatus::exitCode(0)) << listing.standardError;
  const long long size = static_cast<long long>(readFile(document).size());
  EXPECT_EQ(listing.standardOutput, "Architecture: web\nNAME            POSITION        SIZE\n" +
                                        row("Guide.doc", 1, size) + row("ALL.BIN", size + 1, 256) +
                                        row("FILE_ID.DIZ", size + 257, 11));
  ASSERT_EQ(pack({"--extract", dir.file("page.html"), "ALL.BIN", "-o", dir.file("back")}).status, ExitStatus::exitCode(0));
  EXPECT_EQ(readFile(dir.file("back")), binary);
  const PlainRun name = pack({"--extract", dir.file("page.html"), "FILE_ID.DIZ", "-o", "-"});
  EXPECT_EQ(name.standardOutput, "Guide.doc\r\n");

  // The html alias, and a page packed again: the new container alone.
  const std::string second = dir.write("SECOND.DOC", documentText(numberedLines(3)));
  ASSERT_EQ(pack({"--viewer", dir.file("page.html"), dir.file("again.html"), second}).status, ExitStatus::exitCode(0));
  const PlainRun again = pack({"--list", dir.file("again.html")});
  EXPECT_NE(again.standardOutput.find("SECOND.DOC"), std::string::npos) << again.standardOutput;
  EXPECT_EQ(again.standardOutput.find("Guide.doc"), std::string::npos) << again.standardOutput;
  ASSERT_EQ(pack({"--arch", "html", dir.file("alias.html"), second}).status, ExitStatus::exitCode(0));
  EXPECT_EQ(readFile(dir.file("alias.html")), readFile(dir.file("again.html")));
}

TEST(LumarexPackWeb, ThePagesOwnRefusals) {
  SKIP_WITHOUT_PAGE();
  TempDir dir;
  const std::string broken = dir.write("BAD.DOC", "{3}\r\n\xc8one\r\n");
  const PlainRun refused = pack({"--arch", "web", dir.file("bad.html"), broken});
  EXPECT_EQ(refused.status, ExitStatus::exitCode(1));
  EXPECT_NE(refused.standardError.find("Input past end of file"), std::string::npos) << refused.standardError;
  struct stat info{};
  EXPECT_NE(stat(dir.file("bad.html").c_str(), &info), 0) << "no output left behind";

  const PlainRun empty = pack({"--list", webPage()});
  EXPECT_EQ(empty.status, ExitStatus::exitCode(1));
  EXPECT_NE(empty.standardError.find("carries no container (a web page)"), std::string::npos) << empty.standardError;

  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  const PlainRun notAViewer = pack({"--arch", "x86_64", "--viewer", webPage(), dir.file("out"), document});
  EXPECT_EQ(notAViewer.status, ExitStatus::exitCode(1));
  EXPECT_NE(notAViewer.standardError.find("not a viewer for x86_64"), std::string::npos) << notAViewer.standardError;

  const std::string damaged = dir.write("damaged.html", "<!DOCTYPE html>\n<script type=\"application/octet-stream\" "
                                                        "id=\"lumarex-container\">Q*==</script>");
  const PlainRun listing = pack({"--list", damaged});
  EXPECT_EQ(listing.status, ExitStatus::exitCode(1));
  EXPECT_NE(listing.standardError.find("container is damaged"), std::string::npos) << listing.standardError;
}

}  // namespace
}  // namespace lumarex::e2e

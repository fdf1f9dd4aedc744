// The container in a web page: every byte value and every length's padding through the
// page and back, a page packed again keeping one container, and the pages that carry
// none or a damaged one.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "container/page_carrier.h"

namespace lumarex {
namespace {

// Puts container bytes into a small HTML page and takes them out again, checking that the
// surrounding page stays as it was. pageWithContainer fills the element between the opening and
// closing marks, containerOfPage reads it back, and pageTitled changes only the title. The
// template starts with an empty element, and its script splits the closing tag into two strings,
// as an HTML parser would otherwise end the script there.
const std::string kTemplate = std::string(kPageBeginning) + "\n<html><body>\n" +
                              std::string(kPageContainerOpening) + std::string(kPageContainerClosing) +
                              "\n<script>var x = '</scr' + 'ipt>';</script>\n</body></html>\n";

std::string everyByte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes + "\r\n\0<>&\"'" + std::string(3, '\0');
}

TEST(PageCarrier, EveryByteAndEveryPaddingComesBackAsItWent) {
  const std::string bytes = everyByte();
  // Base64 works in groups of three bytes, so lengths 0 to 8 taken one by one meet each kind of
  // padding several times. The later step of 37 leaves remainder 1 when divided by 3, so the
  // padding keeps changing: 8, 45 and 82 leave 2, 0 and 1.
  for (std::size_t length = 0; length <= bytes.size(); length += length < 8 ? 1 : 37) {
    const std::string container = bytes.substr(0, length);
    const std::string page = pageWithContainer(kTemplate, container);
    const std::optional<std::string> back = containerOfPage(page);
    ASSERT_TRUE(back.has_value()) << "length " << length;
    EXPECT_EQ(*back, container) << "length " << length;
    // The page around the element is left as it was.
    EXPECT_TRUE(page.ends_with(kTemplate.substr(kTemplate.find(kPageContainerClosing)))) << "length " << length;
  }
}

TEST(PageCarrier, APagePackedAgainCarriesTheNewContainerAlone) {
  const std::string first = pageWithContainer(kTemplate, "first container");
  const std::string second = pageWithContainer(first, "second");
  EXPECT_EQ(containerOfPage(second), std::optional<std::string>("second"));
  // Equal size with a freshly packed template shows that the longer first container was replaced
  // and not added to.
  EXPECT_EQ(second.size(), pageWithContainer(kTemplate, "second").size());
}

TEST(PageCarrier, TheTitleNamesTheDocument) {
  const std::string page = std::string(kPageBeginning) + "<head><title>Lumarex</title></head><title>x</title>";
  // Only the first title element changes; the second one in the page stays "x".
  EXPECT_EQ(pageTitled(page, "NOTES.DOC"),
            std::string(kPageBeginning) + "<head><title>NOTES.DOC - Lumarex</title></head><title>x</title>");
  EXPECT_EQ(pageTitled(page, "A<B>&C"),
            std::string(kPageBeginning) + "<head><title>A&lt;B&gt;&amp;C - Lumarex</title></head><title>x</title>");
  // Titled again, the old name is gone.
  EXPECT_EQ(pageTitled(pageTitled(page, "OLD.DOC"), "NEW.DOC"), pageTitled(page, "NEW.DOC"));
  // The template has no title element, and such a page comes back unchanged.
  EXPECT_EQ(pageTitled(kTemplate, "NOTES.DOC"), kTemplate);
}

TEST(PageCarrier, AnUnpackedPageCarriesAnEmptyContainer) {
  EXPECT_TRUE(isWebPage(kTemplate));
  // An empty element gives an empty string, which differs from the nullopt of a page that carries
  // no container.
  EXPECT_EQ(containerOfPage(kTemplate), std::optional<std::string>(""));
}

TEST(PageCarrier, OtherFilesAndDamagedPagesCarryNone) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::string opening(kPageContainerOpening);
  const std::string beginning(kPageBeginning);
  // The second case holds a complete element but lacks the page beginning, so the element alone is
  // not enough to be recognised.
  const Case cases[] = {
      {"an executable", "\x7f" "ELF\x02\x01\x01"},
      {"a page of another kind", "<html><body>" + opening + "QUJD</script>"},
      {"a page without the element", beginning + "<html></html>"},
      {"an element never closed", beginning + opening + "QUJD"},
      {"a character outside base64", beginning + opening + "QU*D</script>"},
      {"text after the padding", beginning + opening + "QQ==QQ==</script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(containerOfPage(c.text), std::nullopt) << c.what;
  // Reading a page without the element quietly gives nullopt, but writing to one throws, as there
  // is no place for the container.
  EXPECT_THROW(pageWithContainer(beginning + "<html></html>", "x"), std::logic_error);
}

}  // namespace
}  // namespace lumarex

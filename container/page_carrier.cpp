// The container in a web page, as base64 text (RFC 4648, with padding) in its element.
#include "container/page_carrier.h"

#include <array>
#include <stdexcept>

namespace lumarex {

namespace {

// Puts a container into a web page as text and takes it out again. Both directions find the place
// through containerText, the span between the opening and closing marks; packing replaces that
// span with base64 and reading decodes it. Pages are handled as whole texts and changed copies are
// returned, so the caller's page stays as it was.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Where the element's text lies in the page: its first byte and its length.
struct Span {
  std::size_t first = 0;
  std::size_t length = 0;
};

std::optional<Span> containerText(std::string_view page) {
  const std::size_t opening = page.find(kPageContainerOpening);
  if (opening == std::string_view::npos) return std::nullopt;
  const std::size_t first = opening + kPageContainerOpening.size();
  // Searched from behind the opening, so a closing mark earlier in the page is not taken.
  const std::size_t closing = page.find(kPageContainerClosing, first);
  if (closing == std::string_view::npos) return std::nullopt;
  return Span{first, closing - first};
}

std::string base64(std::string_view bytes) {
  std::string text;
  // Each started group of 3 bytes gives 4 characters: 4 bytes give 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // count bytes fill count + 1 digits and the rest is padding: "A" is 0x41, the group
      // 0x410000, the digits 16 and 16, the text "QQ==".
      text += j <= count ? kAlphabet[group >> (18 - 6 * j) & 63] : '=';
    }
  }
  return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    // White space is skipped, so the text may be broken into lines.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int digit = value[static_cast<unsigned char>(c)];
    // Refuses characters outside the alphabet, and digits that follow padding.
    if (digit < 0 || padding > 0) return std::nullopt;
    group = (group << 6 | static_cast<std::uint32_t>(digit)) & 0xFFFFFF;
    bits += 6;
    // A byte is complete once 8 bits are waiting: "QQ==" brings 12 bits, which give 0x41, and the
    // 4 left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>(group >> bits & 0xFF);
    }
  }
  if (padding > 2) return std::nullopt;
  return bytes;
}

}  // namespace

bool isWebPage(std::string_view text) { return text.starts_with(kPageBeginning); }

std::string pageWithContainer(std::string_view page, std::string_view container) {
  const std::optional<Span> span = containerText(page);
  if (!span) throw std::logic_error("the page has no container element");
  // Everything outside the span is copied unchanged; a container already there is dropped.
  std::string packed(page.substr(0, span->first));
  packed += base64(container);
  packed += page.substr(span->first + span->length);
  return packed;
}

std::string pageTitled(std::string_view page, std::string_view documentName) {
  constexpr std::string_view kOpening = "<title>";
  constexpr std::string_view kClosing = "</title>";
  const std::size_t opening = page.find(kOpening);
  const std::size_t closing = opening == std::string_view::npos ? opening : page.find(kClosing, opening);
  // A page without a complete title element is returned as it is.
  if (closing == std::string_view::npos) return std::string(page);
  std::string title;
  // Escaped, so that a name such as "A&B" shows as written and cannot end the title element.
  for (const char c : documentName) {
    switch (c) {
      case '&': title += "&amp;"; break;
      case '<': title += "&lt;"; break;
      case '>': title += "&gt;"; break;
      default: title += c;
    }
  }
  title += " - Lumarex";
  std::string titled(page.substr(0, opening + kOpening.size()));
  titled += title;
  titled += page.substr(closing);
  return titled;
}

// Gives nothing for a text that is no page, for a page without the element and for text that does
// not decode; an empty element gives an empty container.
std::optional<std::string> containerOfPage(std::string_view page) {
  if (!isWebPage(page)) return std::nullopt;
  const std::optional<Span> span = containerText(page);
  if (!span) return std::nullopt;
  return fromBase64(page.substr(span->first, span->length));
}

}  // namespace lumarex

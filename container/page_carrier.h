// The container in a web page: the same bytes a viewer's executable carries behind its
// image, as base64 text in one element of the page, which the page's script reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumarex {

// The element that holds the container, as the page made by the build writes it, and
// the text that ends it (base64 never holds a '<').
inline constexpr std::string_view kPageContainerOpening =
    "<script type=\"application/octet-stream\" id=\"lumarex-container\">";
inline constexpr std::string_view kPageContainerClosing = "</script>";
// How every such page begins.
inline constexpr std::string_view kPageBeginning = "<!DOCTYPE html>";

// Whether text (a whole page, or its first few dozen bytes) begins as a page for
// lumarex-pack does.
bool isWebPage(std::string_view text);

// The page with the container's bytes in its element, in place of what it held.
std::string pageWithContainer(std::string_view page, std::string_view container);

// The page with its title naming the document it carries ("NOTES.DOC - Lumarex"), so
// that a browser's tab and bookmark say which document it is; a page without a title
// element is left as it is.
std::string pageTitled(std::string_view page, std::string_view documentName);

// The bytes of the container the page carries (empty for a page not packed yet); nothing
// when the page has no container element or its text is no base64.
std::optional<std::string> containerOfPage(std::string_view page);

}  // namespace lumarex

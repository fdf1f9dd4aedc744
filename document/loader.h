// The document loader: the count line and that many document lines, read from viewPath
// into the line tables.
#pragma once
#include <cstdint>
#include <string_view>
namespace lumarex {
void loadDocument();
// The count line's number rules: the value of the text, before rounding.
long double countValue(std::string_view text);
}  // namespace lumarex

// The count line: the document's first line, which announces how many document lines
// follow. Its text is cut by position and converted by the number rules (countValue).
#pragma once

#include <string_view>

#include "base/extended.h"

namespace lumarex {

// The number that a count line announces: its first and last character dropped unseen,
// the rest converted (countValue) and rounded to the nearest integer (ties to even).
// Errors: fewer than 2 characters 5; a rounded value outside -32768..32767 6. A value
// below 1 is returned as it is: it fails only where the tables are created with it
// (error 9).
int lineCountOf(std::string_view countLine);

// The count line's number rules: the value of the text, before rounding, at extended
// precision (the decimal digits correctly rounded to a 64-bit significand; beyond its
// range infinity, below it zero).
Extended countValue(std::string_view text);

}  // namespace lumarex

// Bytes made readable for failure messages.
#include "tests/support/visible_bytes.h"

#include <cstdio>

namespace lumarex::testing {

// Reads the text as unsigned bytes, so bytes from 0x80 up fall outside the control range and pass
// through unchanged; a backslash in the input is not escaped itself.
std::string visibleBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace lumarex::testing

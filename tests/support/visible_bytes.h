// Bytes made readable for failure messages.
#pragma once

#include <string>
#include <string_view>

namespace lumarex::testing {

// Controls as \e, \r, \n or \xNN; everything else as it is.
std::string visibleBytes(std::string_view bytes);

}  // namespace lumarex::testing

// TERM set for one test (unset for a null type) and put back when it ends, with the
// terminal's traits read afresh at both ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/screen/terminal_traits.h"

namespace lumarex::testing {

class WithTerminalType {
 public:
  explicit WithTerminalType(const char* type) {
    if (const char* old = std::getenv("TERM")) saved_ = old;
    if (type) setenv("TERM", type, 1); else unsetenv("TERM");
    forgetTerminalTraits();
  }
  WithTerminalType(const WithTerminalType&) = delete;
  WithTerminalType& operator=(const WithTerminalType&) = delete;
  ~WithTerminalType() {
    if (saved_) setenv("TERM", saved_->c_str(), 1); else unsetenv("TERM");
    forgetTerminalTraits();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace lumarex::testing

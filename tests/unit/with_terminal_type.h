// For the mouse tests: TERM set for one test (unset for a null type) and put back when
// it ends, with a fresh emulated mouse driver at both ends. Not here: the tests.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/mouse_driver_state.h"

namespace lumarex::testing {

class WithTerminalType {
 public:
  explicit WithTerminalType(const char* type) {
    if (const char* old = std::getenv("TERM")) saved_ = old;
    if (type) setenv("TERM", type, 1); else unsetenv("TERM");
    resetMouseDriver();
  }
  WithTerminalType(const WithTerminalType&) = delete;
  WithTerminalType& operator=(const WithTerminalType&) = delete;
  ~WithTerminalType() {
    if (saved_) setenv("TERM", saved_->c_str(), 1); else unsetenv("TERM");
    resetMouseDriver();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace lumarex::testing

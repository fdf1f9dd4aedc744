// The one instance of the shared state.
#include "startup/state.h"

namespace lumarex {

SharedState& shared() {
  static SharedState state;
  return state;
}

std::int64_t textStoreFree() {
  const SharedState& s = shared();
  auto live = s.lines.textBytes() + s.documentName.size() + s.viewPath.size();
  return static_cast<std::int64_t>(kTextStoreCapacity) - static_cast<std::int64_t>(live);
}

}  // namespace lumarex

// The full path of the viewer's own executable, asked of the system on every call so
// that the viewer always opens the very file it was started from. How the system is
// asked is the platform's business (platform/process.h).
#include "startup/own_path.h"

#include "platform/process.h"
#include "base/errors.h"

namespace lumarex {

std::string ownExecutablePath() {
  // Its own step: an error here reports this number, not the caller's.
  checkpoint(47);
  return runningExecutablePath();
}

}  // namespace lumarex

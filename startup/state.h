// The state the phases share for the whole run. Each phase reads and writes it through
// shared(); nothing else is global but the console (platform/console.h) and the error
// routes (errors.h).
#pragma once

#include <cstdint>
#include <string>

#include "document/line_tables.h"

namespace lumarex {

inline constexpr std::int16_t kSourceCommandLine = 101;
inline constexpr std::int16_t kSourceEmbedded = 40;

struct SharedState {
  std::int16_t sourceMode = 0;   // 101 command line, 40 embedded
  std::string documentName;      // command tail, or the name in FILE_ID.DIZ
  std::string viewPath;          // the file the loader reads and the frame names
  LineTables lines;              // lineColour and lineText
  std::int16_t mousePresent = 0; // -1 when the mouse driver answered at start-up
};

SharedState& shared();

// Bytes still free in the text store: its capacity less what the live texts hold.
std::int64_t textStoreFree();

}  // namespace lumarex

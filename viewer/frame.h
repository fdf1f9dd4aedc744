// The static frame on page 1, and the one way a finished page reaches the visible page.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumarex {

// What the frame shows of the run: the file viewed, named in the top border, and the
// text store's free bytes, in the status bar.
struct FrameText {
  std::string_view viewPath;
  std::int64_t freeBytes = 0;
};

// mousePresent: the mouse driver answered at start-up, so the pointer is hidden while a
// page is copied onto the visible one (presentPage).
void drawFrame(const FrameText& text, bool mousePresent);
void presentPage(int from, int to, bool mousePresent);

}  // namespace lumarex

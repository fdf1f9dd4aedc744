// The static frame on page 1, and the one way a finished page reaches the visible page.
#pragma once
namespace lumarex {
void drawFrame();
void presentPage(int from, int to);
}  // namespace lumarex

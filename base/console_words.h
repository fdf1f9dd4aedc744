// The console's words, in base/ because every layer above speaks them (the input parser,
// the screen writer, the loader and the lookup, the viewer, the start-up and the tools)
// and base/ alone lies below them all: scan and key codes, the named code page 437
// glyphs the program draws, the display pages, the system timer, and the step line.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace lumarex {

// --- keys ------------------------------------------------------------------------

// The scan codes of the extended keys: a key text of two bytes, NUL and the scan code.
enum ScanCode : int {
  kScanNul = 3,  // Ctrl+2 (the NUL character)
  kScanShiftTab = 15,
  kScanF1 = 59,  // F1-F10 are 59-68
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

// The key code of an extended key: its scan code times 256 (the 16-bit little-endian
// value of its key text).
constexpr std::int16_t extendedKeyCode(ScanCode scan) { return static_cast<std::int16_t>(scan * 256); }

// The key codes the viewer acts on.
inline constexpr std::int16_t kKeyDown = extendedKeyCode(kScanDown);
inline constexpr std::int16_t kKeyUp = extendedKeyCode(kScanUp);
inline constexpr std::int16_t kKeyPageUp = extendedKeyCode(kScanPageUp);
inline constexpr std::int16_t kKeyPageDown = extendedKeyCode(kScanPageDown);
// Esc, an ordinary key: its key text is the one byte 27.
inline constexpr char kEscapeKey = 27;
inline constexpr std::string_view kEscapeKeyText{&kEscapeKey, 1};

// --- glyphs: the code page 437 codes the program draws ----------------------------

inline constexpr std::uint8_t kGlyphFullBlock = 219;  // the bars; sent as a blank where it can be
inline constexpr std::uint8_t kGlyphTrack = 176;      // the scroll bar's track
inline constexpr std::uint8_t kGlyphUpArrow = 24;
inline constexpr std::uint8_t kGlyphDownArrow = 25;
inline constexpr std::uint8_t kGlyphHorizontal = 196;
inline constexpr std::uint8_t kGlyphVertical = 179;
inline constexpr std::uint8_t kGlyphTopLeft = 218;
inline constexpr std::uint8_t kGlyphTopRight = 191;
inline constexpr std::uint8_t kGlyphBottomLeft = 192;
inline constexpr std::uint8_t kGlyphBottomRight = 217;
// The scroll thumb.
inline constexpr std::uint8_t kGlyphThumb = kGlyphFullBlock;

// A glyph's code as the byte of a text written to the console.
constexpr char glyphByte(std::uint8_t code) { return static_cast<char>(code); }

// --- display pages ----------------------------------------------------------------

inline constexpr int kVisiblePage = 0;  // the page on view
inline constexpr int kFramePage = 1;    // the static frame, composed once
inline constexpr int kWorkPage = 2;     // each drawing of the view, over a copy of the frame

// --- the system timer -------------------------------------------------------------

// The timer the start-up pause counts in: 18.2 ticks a second.
inline constexpr double kTicksPerSecond = 18.2;

// A number of timer ticks as whole milliseconds, to the nearest.
inline long ticksToMilliseconds(int ticks) { return std::lround(ticks * 1000.0 / kTicksPerSecond); }

// --- step lines -------------------------------------------------------------------

// The line an error report names for every step from the start-up checks on: the
// start-up, the own executable's path, the lookup, the loader, the frame, the viewer
// loop and the credits. The staging's own numbered steps (20-46) lead up to it.
inline constexpr int kRunLine = 47;

}  // namespace lumarex

// The two phases that open every run: where the document comes from, and the start-up
// report (keyboard repeat, mouse detection, the document's name).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
namespace lumarex {

// sourceMode: where the document comes from.
inline constexpr std::int16_t kSourceCommandLine = 101;  // its path is the command tail
inline constexpr std::int16_t kSourceEmbedded = 40;      // it travels in the executable

// kSourceEmbedded when the viewer's own executable carries a non-empty name entry, else
// kSourceCommandLine.
std::int16_t chooseSource();

// What the start-up report found out.
struct StartUp {
  std::int16_t mousePresent = 0;   // -1 when the mouse driver answered, else 0
  std::string documentName;        // the command tail, or the name in the name entry
  bool fromStandardInput = false;  // the document is read from standard input
};
StartUp startUp(std::int16_t sourceMode);

// The command tail as documentName takes it: spaces trimmed at both ends, case kept, and
// a first word "--" dropped.
std::string documentNameFromTail(const std::string& tail);

// The name that stands for standard input, and the word that ends the options.
inline constexpr std::string_view kStandardInputName = "-";
inline constexpr std::string_view kEndOfOptions = "--";
}  // namespace lumarex

// The two phases that open every run: where the document comes from, and the start-up
// report (keyboard repeat, mouse detection, the document's name).
#pragma once
#include <cstdint>
#include <string>
namespace lumarex {
std::int16_t chooseSource();
void startUp();
// The command tail as documentName takes it: spaces trimmed at both ends, case kept.
std::string documentNameFromTail(const std::string& tail);
}  // namespace lumarex

// The viewer's answers to --help and --version: a command tail of exactly that one word
// asks for them instead of a document.
#pragma once
#include <optional>
#include <string>
namespace lumarex {
// The text to write to standard output for the tail, or nothing when it names a document.
std::optional<std::string> usageAnswer(const std::string& tail);
}  // namespace lumarex

// quotedName: the shell's quoting, as the core utilities write names in their messages.
#include "base/quoted_name.h"

#include <cstdio>

namespace lumarex {

namespace {

bool plainByte(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
  return std::string_view("%+,-./:=@_").find(static_cast<char>(byte)) != std::string_view::npos;
}

// The length of the printable UTF-8 character at the start of text, or 0 when its first
// byte is a control, a C1 control or no part of a well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF are not).
std::size_t printableCharacter(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return first >= 0x20 && first != 0x7f ? 1 : 0;
  std::size_t length = 0;
  char32_t value = 0;
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2, value = first & 0x1fu;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3, value = first & 0x0fu;
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4, value = first & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3fu);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  if (value >= 0x80 && value <= 0x9f) return 0;  // the C1 controls
  return length;
}

// One unprintable byte inside $'...'.
std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
  }
  char octal[8];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
  return octal;
}

}  // namespace

std::string quotedName(std::string_view name) {
  bool plain = !name.empty();
  for (std::size_t at = 0; plain && at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length = byte < 0x80 ? (plainByte(byte) ? 1 : 0) : printableCharacter(name.substr(at));
    if (length == 0) plain = false;
    at += length;
  }
  if (plain) return std::string(name);

  // Quoted runs and escaped runs by turns; an empty quoted run is left out, except for
  // the empty name.
  std::string shown;
  std::string quoted;
  std::string escapes;
  const auto endQuoted = [&] {
    if (!quoted.empty()) shown += "'" + quoted + "'";
    quoted.clear();
  };
  const auto endEscapes = [&] {
    if (!escapes.empty()) shown += "$'" + escapes + "'";
    escapes.clear();
  };
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = printableCharacter(name.substr(at));
    if (length == 0) {
      endQuoted();
      escapes += escaped(static_cast<unsigned char>(name[at]));
      ++at;
      continue;
    }
    endEscapes();
    if (name[at] == '\'') {
      // A quote closes the quoted run, stands escaped, and the run goes on after it.
      endQuoted();
      shown += "\\'";
    } else {
      quoted.append(name.substr(at, length));
    }
    at += length;
  }
  endQuoted();
  endEscapes();
  return shown.empty() ? "''" : shown;
}

}  // namespace lumarex

// Byte sources for the document tests: documents held in memory, endless generated
// streams, and a readable form of bytes for failure messages. No assertions here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "document/line_splitter.h"

namespace lumarex::testing {

// A source that gives the bytes of a document held in memory, then its end.
inline LineSplitter::Source fromBytes(std::string bytes) {
  auto held = std::make_shared<std::string>(std::move(bytes));
  auto at = std::make_shared<std::size_t>(0);
  return [held, at](char* out, std::size_t count) {
    std::size_t n = std::min(count, held->size() - *at);
    std::memcpy(out, held->data() + *at, n);
    *at += n;
    return n;
  };
}

// A source that gives total bytes (endless when total is 0) that are all the one byte.
inline LineSplitter::Source repeated(char byte, std::size_t total = 0) {
  auto given = std::make_shared<std::size_t>(0);
  return [byte, total, given](char* out, std::size_t count) {
    std::size_t n = total == 0 ? count : std::min(count, total - *given);
    std::memset(out, byte, n);
    *given += n;
    return n;
  };
}

// A source that gives the pattern over and over, total bytes in all.
inline LineSplitter::Source cycled(std::string pattern, std::size_t total) {
  auto given = std::make_shared<std::size_t>(0);
  return [pattern = std::move(pattern), total, given](char* out, std::size_t count) {
    const std::size_t n = std::min(count, total - *given);
    for (std::size_t done = 0; done < n;) {
      const std::size_t from = (*given + done) % pattern.size();
      const std::size_t piece = std::min(n - done, pattern.size() - from);
      std::memcpy(out + done, pattern.data() + from, piece);
      done += piece;
    }
    *given += n;
    return n;
  };
}

// Bytes with the line-rule bytes spelled out, for messages.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\r': out += "<CR>"; break;
      case '\n': out += "<LF>"; break;
      case '\0': out += "<NUL>"; break;
      case 26: out += "<26>"; break;
      default:
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) {
          out += "<" + std::to_string(static_cast<unsigned char>(c)) + ">";
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace lumarex::testing

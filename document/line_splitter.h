// The document's line rules over a stream of bytes: where a line ends, which bytes
// belong to it, and where the file ends. It reads whole buffers from its source and
// hands out one line at a time; what the lines mean (count line, colour byte) is the
// loader's business (loader.cpp).
//
// The rules:
// - A carriage return (13) ends a line, and a line feed (10) directly after it is
//   consumed with it.
// - Any other line feed is an ordinary character of the line. A carriage return whose
//   line so far ends in such a line feed is ordinary too: it does not end the line.
// - NUL bytes (0) are dropped before anything else looks at the bytes, as if they were
//   not in the file: LF NUL CR is LF CR, and CR NUL LF is a line end.
// - Byte 26 ends the file; nothing from it on is read.
// - The end of the file ends the last line; a final line end is optional, and after
//   one there is no further line.
// - A line of more than kMaxTextLength characters is error 14, raised as soon as the
//   line passes that length, so an endless line is never held. A line for which more
//   than kTextStoreCapacity bytes have been read, dropped NULs included, is error 14
//   as well, so that an endless stream of NULs (a device) cannot keep the reader going
//   forever.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumarex {

// Bytes asked of the source at a time: few reads for a whole document, little memory.
inline constexpr std::size_t kReadChunkSize = 128u * 1024u;

class LineSplitter {
 public:
  // Fills the buffer with up to count bytes of the file and gives how many; 0 at the
  // end. Errors are raised by the source itself.
  using Source = std::function<std::size_t(char* buffer, std::size_t count)>;

  explicit LineSplitter(Source source, std::size_t chunkSize = kReadChunkSize);

  // The next line, valid until the next call; false when the file has ended before
  // another line began.
  bool next(std::string_view& line);

  // Bytes taken from the source so far (for the tests of how far a file is read).
  std::size_t bytesTaken() const { return bytesTaken_; }

 private:
  void refill();
  void checkLength(std::size_t length) const;
  void carry(std::size_t from, std::size_t to);

  Source source_;
  std::size_t chunkSize_;
  std::unique_ptr<char[]> chunk_;
  std::size_t position_ = 0;  // next unread byte of the chunk
  std::size_t end_ = 0;       // end of the chunk's usable bytes
  bool ended_ = false;        // no more bytes will come: end of file or byte 26
  bool skipLineFeed_ = false; // the last line ended at a carriage return
  std::string carried_;       // the part of a line that began in an earlier chunk
  std::size_t bytesTaken_ = 0;
  std::size_t lineBegan_ = 0; // bytesTaken_ when the current line began
};

}  // namespace lumarex

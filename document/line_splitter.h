// The document's line rules over a stream of bytes: where a line ends, which bytes
// belong to it, and where the file ends. It reads whole buffers from its source and
// hands out one line at a time, knowing nothing of what the lines mean (count line,
// colour byte). The bytes may also be the whole document already in memory (the mapped
// file): its lines are then handed out in place, and only from the first NUL on, which
// needs the bytes changed, does it read a source like any other.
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
//   line passes that length, so an endless line is never held. Dropped NULs count for
//   nothing: however many a line holds, it is only its other bytes. An endless stream
//   of them (a device) is read until it ends or Ctrl+Break stops it, which is looked
//   for at every buffer the source gives (checkBreak).
//
// The long work is cut into short pieces for those looks: a buffer from the source, or
// a call of the fast road (spansInPlace), which looks at about kSpanBytes at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

// Bytes asked of the source at a time: few reads for a whole document, little memory.
inline constexpr std::size_t kReadChunkSize = 128u * 1024u;

// The bytes one call of the fast road gives lines from, about: a few hundred
// microseconds of work between its caller's checkpoints.
inline constexpr std::size_t kSpanBytes = 256u * 1024u;

class LineSplitter {
 public:
  // Fills the buffer with up to count bytes of the file and gives how many; 0 at the
  // end. Errors are raised by the source itself.
  using Source = std::function<std::size_t(char* buffer, std::size_t count)>;

  // The source of the bytes from a given offset of the document on.
  using SourceFrom = std::function<Source(std::size_t offset)>;

  explicit LineSplitter(Source source, std::size_t chunkSize = kReadChunkSize);

  // Over bytes already in memory, the first bytes.size() of the document: lines are
  // taken from them in place as far as they hold no NUL, then from rest(offset) for
  // the bytes from that offset on. The bytes must stay as they are while lines are taken
  // and for as long as a line handed out in place is used.
  LineSplitter(std::string_view bytes, SourceFrom rest, std::size_t chunkSize = kReadChunkSize);

  // The next line, valid until the next call; false when the file has ended before
  // another line began.
  bool next(std::string_view& line);

  // A line that lies in the bytes in memory: bytes [start, end) of them.
  struct Span {
    std::uint32_t start;
    std::uint32_t end;
  };

  // The loader's fast road over bytes in memory: up to `max` further lines, each lying
  // whole in those bytes and ending in a carriage return of its own, as spans of the
  // bytes. Gives how many; 0 when the next line needs next() (a NUL, byte 26, a line
  // feed before the return, a line over the longest text, the end of the bytes, or no
  // bytes in memory at all). Mixed freely with next(), it gives the same lines, which
  // stay valid as lines handed out in place do.
  std::size_t spansInPlace(Span* spans, std::size_t max);

  // Bytes taken from the source so far (for the tests of how far a file is read).
  std::size_t bytesTaken() const { return bytesTaken_; }

  // The last line that next gave lies in the bytes given at construction, where it stays
  // valid after the next call.
  bool lineInPlace() const { return lineInPlace_; }

  // How many of the bytes given at construction have been looked at: the rest is not
  // needed for the lines taken so far.
  std::size_t bytesInPlaceUsed() const { return inPlaceUsed_; }

 private:
  void refill();
  bool extendInPlace();
  std::size_t findReturn(std::size_t from, std::size_t to);
  void checkLength(std::size_t length) const;
  void carry(std::size_t from, std::size_t to);
  void cleanTo(std::size_t want);

  Source source_;
  std::size_t chunkSize_;
  std::unique_ptr<char[]> chunk_;
  const char* data_;          // the bytes positions count in: the chunk, or the bytes in place
  std::string_view inPlace_;  // the bytes in memory, while lines are still taken from them
  SourceFrom rest_;
  std::size_t inPlaceUsed_ = 0;
  bool lineInPlace_ = false;
  // The places of the carriage returns in the block of the bytes in memory checked last,
  // and the first of them not yet passed.
  std::vector<std::uint32_t> returns_;
  std::size_t returnsNext_ = 0;
  // For the fast road: the bytes in memory before clean_ hold no NUL and no byte 26; once
  // cleanStopped_, clean_ is at such a byte or at the end of the bytes.
  std::size_t clean_ = 0;
  bool cleanStopped_ = false;
  std::size_t position_ = 0;  // next unread byte of the chunk
  std::size_t end_ = 0;       // end of the chunk's usable bytes
  bool ended_ = false;        // no more bytes will come: end of file or byte 26
  bool skipLineFeed_ = false; // the last line ended at a carriage return
  std::string carried_;       // the part of a line that began in an earlier chunk
  std::size_t bytesTaken_ = 0;
};

}  // namespace lumarex

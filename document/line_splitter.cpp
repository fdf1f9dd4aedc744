// The line rules over whole buffers: memchr finds the carriage returns, byte 26 and the
// NULs, and a line that lies inside one buffer is handed out in place, uncopied. Only a
// line that crosses a buffer's end is gathered into the carry buffer.
#include "document/line_splitter.h"

#include <cstring>
#include <utility>

#include "document/line_tables.h"
#include "startup/errors.h"

namespace lumarex {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = 26;

// Removes the NUL bytes from bytes[0, length) in place and gives the new length. Runs
// of NULs are stepped over and the runs of other bytes between them moved down whole.
std::size_t dropNuls(char* bytes, std::size_t length) {
  char* nul = static_cast<char*>(std::memchr(bytes, '\0', length));
  if (nul == nullptr) return length;
  char* out = nul;
  const char* in = nul;
  const char* end = bytes + length;
  while (in < end) {
    while (in < end && *in == '\0') ++in;
    const char* next = static_cast<const char*>(std::memchr(in, '\0', static_cast<std::size_t>(end - in)));
    const char* stop = next != nullptr ? next : end;
    const auto run = static_cast<std::size_t>(stop - in);
    std::memmove(out, in, run);
    out += run;
    in = stop;
  }
  return static_cast<std::size_t>(out - bytes);
}

}  // namespace

LineSplitter::LineSplitter(Source source, std::size_t chunkSize)
    : source_(std::move(source)), chunkSize_(chunkSize == 0 ? 1 : chunkSize),
      chunk_(new char[chunkSize_]) {}

// Takes the next buffer from the source, cut at byte 26 and cleared of NULs. Empty
// when the source has ended, or when everything it gave was NULs.
void LineSplitter::refill() {
  position_ = 0;
  end_ = 0;
  std::size_t got = source_(chunk_.get(), chunkSize_);
  if (got == 0) {
    ended_ = true;
    return;
  }
  bytesTaken_ += got;
  if (bytesTaken_ - lineBegan_ > kTextStoreCapacity) raiseError(kOutOfStringSpace);
  if (const void* stop = std::memchr(chunk_.get(), kEndOfFile, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(stop) - chunk_.get());
    ended_ = true;
  }
  end_ = dropNuls(chunk_.get(), got);
}

void LineSplitter::checkLength(std::size_t length) const {
  if (length > kMaxTextLength) raiseError(kOutOfStringSpace);
}

// Moves chunk bytes [from, to) of the current line into the carry buffer.
void LineSplitter::carry(std::size_t from, std::size_t to) {
  checkLength(carried_.size() + (to - from));
  if (carried_.capacity() < kMaxTextLength) carried_.reserve(kMaxTextLength);
  carried_.append(chunk_.get() + from, to - from);
}

bool LineSplitter::next(std::string_view& line) {
  carried_.clear();
  lineBegan_ = bytesTaken_;
  bool begun = false;        // some byte of this line has been seen
  std::size_t start = position_;  // where the line's part in this chunk begins
  std::size_t scan = position_;   // where the search for its end goes on
  for (;;) {
    if (scan == end_) {
      if (scan > start) {
        carry(start, scan);
        begun = true;
      }
      if (ended_) {
        position_ = end_;
        if (!begun) return false;
        line = carried_;
        return true;
      }
      refill();
      start = scan = position_;
      continue;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (chunk_[scan] == kLineFeed) start = ++scan;
      continue;
    }
    const char* base = chunk_.get();
    const void* found = std::memchr(base + scan, kCarriageReturn, end_ - scan);
    if (found == nullptr) {
      checkLength(carried_.size() + (end_ - start));
      scan = end_;
      continue;
    }
    const auto returnAt = static_cast<std::size_t>(static_cast<const char*>(found) - base);
    checkLength(carried_.size() + (returnAt - start));
    const bool afterLineFeed = returnAt > start ? base[returnAt - 1] == kLineFeed
                                                : !carried_.empty() && carried_.back() == kLineFeed;
    if (afterLineFeed) {
      // An ordinary carriage return: part of the line, which goes on.
      scan = returnAt + 1;
      checkLength(carried_.size() + (scan - start));
      continue;
    }
    position_ = returnAt + 1;
    skipLineFeed_ = true;
    if (carried_.empty()) {
      line = std::string_view(base + start, returnAt - start);
    } else {
      carry(start, returnAt);
      line = carried_;
    }
    return true;
  }
}

}  // namespace lumarex

// The line rules over whole buffers: memchr finds the carriage returns, byte 26 and the
// NULs, and a line that lies inside one buffer is handed out in place, uncopied. Only a
// line that crosses a buffer's end is gathered into the carry buffer. Over bytes in
// memory the buffer is the bytes themselves, checked a block at a time for byte 26 and
// NUL just ahead of the search, so nothing is copied until a NUL is met; there the
// loader's fast road (spansInPlace) finds the carriage returns 64 bytes at a time.
#include "document/line_splitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "document/line_tables.h"
#include "base/errors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumarex {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = 26;

// The first byte from `in` on that is no NUL, or `end`. Long runs of NULs (a sparse
// file's holes) are stepped over 64 bytes at a time.
const char* pastNuls(const char* in, const char* end) {
  while (end - in >= 64) {
    std::uint64_t words[8];
    std::memcpy(words, in, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t word : words) any |= word;
    if (any != 0) break;
    in += 64;
  }
  while (in < end && *in == '\0') ++in;
  return in;
}

// Removes the NUL bytes from bytes[0, length) in place and gives the new length. Runs
// of NULs are stepped over and the runs of other bytes between them moved down whole.
std::size_t dropNuls(char* bytes, std::size_t length) {
  char* nul = static_cast<char*>(std::memchr(bytes, '\0', length));
  if (nul == nullptr) return length;
  char* out = nul;
  const char* in = nul;
  const char* end = bytes + length;
  while (in < end) {
    in = pastNuls(in, end);
    const char* next = static_cast<const char*>(std::memchr(in, '\0', static_cast<std::size_t>(end - in)));
    const char* stop = next != nullptr ? next : end;
    const auto run = static_cast<std::size_t>(stop - in);
    std::memmove(out, in, run);
    out += run;
    in = stop;
  }
  return static_cast<std::size_t>(out - bytes);
}

// Bytes in memory are checked this many at a time, just ahead of the line search.
constexpr std::size_t kInPlaceBlock = 16u * 1024u;

// The first byte 26 or NUL in bytes[from, to), or to. Both are rare: glibc's search
// finds them fastest, and leaves the bytes in the cache for the search of the returns.
std::size_t firstStop(const char* bytes, std::size_t from, std::size_t to) {
  if (const void* mark = std::memchr(bytes + from, kEndOfFile, to - from))
    to = static_cast<std::size_t>(static_cast<const char*>(mark) - bytes);
  if (const void* nul = std::memchr(bytes + from, '\0', to - from))
    to = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
  return to;
}

// The carriage returns among bytes[at, at + 64) as bits, bit 0 for bytes[at]; only the
// bytes before size are looked at.
std::uint64_t returnsIn(const char* bytes, std::size_t at, std::size_t size) {
  std::uint64_t returns = 0;
#if defined(__SSE2__)
  if (at + 64 <= size) {
    const __m128i returnByte = _mm_set1_epi8(kCarriageReturn);
    const auto* piece = reinterpret_cast<const __m128i*>(bytes + at);
    const auto mask = [&](int part) {
      const int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(piece + part), returnByte));
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bits));
    };
    return mask(0) | mask(1) << 16 | mask(2) << 32 | mask(3) << 48;
  }
#endif
  const std::size_t end = std::min(at + 64, size);
  for (std::size_t i = at; i < end; ++i)
    if (bytes[i] == kCarriageReturn) returns |= std::uint64_t{1} << (i - at);
  return returns;
}

}  // namespace

LineSplitter::LineSplitter(Source source, std::size_t chunkSize)
    : source_(std::move(source)), chunkSize_(chunkSize == 0 ? 1 : chunkSize),
      chunk_(new char[chunkSize_]), data_(chunk_.get()) {}

LineSplitter::LineSplitter(std::string_view bytes, SourceFrom rest, std::size_t chunkSize)
    : chunkSize_(chunkSize == 0 ? 1 : chunkSize), chunk_(new char[chunkSize_]), data_(bytes.data()),
      inPlace_(bytes), rest_(std::move(rest)) {
  // An empty view has no bytes to point into; its document is read from the source.
  if (inPlace_.empty()) {
    data_ = chunk_.get();
    source_ = rest_(0);
  }
}

// Over bytes in memory: takes the next block after end_ into the line search, up to
// byte 26 or the first NUL, noting its carriage returns on the way. True when end_
// moved on. At a NUL, or at the end of the bytes in memory, it goes over to the source
// for the rest and gives false, so that the caller carries the line begun so far and
// refills from the source.
bool LineSplitter::extendInPlace() {
  if (inPlace_.empty() || ended_) return false;
  const char* base = inPlace_.data();
  const std::size_t block = std::min(chunkSize_, kInPlaceBlock);
  const std::size_t blockEnd = end_ + std::min(inPlace_.size() - end_, block);
  // Every return before end_ has been passed by the search that came to end_.
  returns_.clear();
  returns_.reserve(block);
  returnsNext_ = 0;
  const std::size_t stop = firstStop(base, end_, blockEnd);
  const bool special = stop < blockEnd;  // stop is at a NUL or byte 26
  // returnsIn looks at no byte from stop on.
  for (std::size_t at = end_; at < stop; at += 64) {
    for (std::uint64_t returns = returnsIn(base, at, stop); returns != 0; returns &= returns - 1)
      returns_.push_back(static_cast<std::uint32_t>(at + static_cast<std::size_t>(__builtin_ctzll(returns))));
  }
  const bool endOfFile = special && base[stop] == kEndOfFile;
  if (stop > end_) {
    bytesTaken_ += stop - end_;
    end_ = stop;
    inPlaceUsed_ = stop;
    ended_ = endOfFile;
    return true;
  }
  if (endOfFile) {
    ended_ = true;
    inPlaceUsed_ = stop;
    return false;
  }
  // A NUL, or the end of the bytes in memory: the rest comes from the source. The
  // bytes before it still lie in memory for the carry.
  source_ = rest_(end_);
  inPlace_ = {};
  return false;
}

// Takes the next buffer from the source, cut at byte 26 and cleared of NULs. Empty
// when the source has ended, or when everything it gave was NULs.
void LineSplitter::refill() {
  data_ = chunk_.get();
  position_ = 0;
  end_ = 0;
  std::size_t got = source_(chunk_.get(), chunkSize_);
  if (got == 0) {
    ended_ = true;
    return;
  }
  bytesTaken_ += got;
  // A stream of NULs can go on for ever, each buffer of it dropped whole.
  checkBreak();
  if (const void* stop = std::memchr(chunk_.get(), kEndOfFile, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(stop) - chunk_.get());
    ended_ = true;
  }
  end_ = dropNuls(chunk_.get(), got);
}

// The first carriage return in data_[from, to), or `to` when there is none. Over the
// bytes in memory every carriage return of the block checked last is noted already.
std::size_t LineSplitter::findReturn(std::size_t from, std::size_t to) {
  if (!inPlace_.empty()) {
    while (returnsNext_ < returns_.size() && returns_[returnsNext_] < from) ++returnsNext_;
    if (returnsNext_ < returns_.size() && returns_[returnsNext_] < to) return returns_[returnsNext_];
    return to;
  }
  const void* found = std::memchr(data_ + from, kCarriageReturn, to - from);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : to;
}

void LineSplitter::checkLength(std::size_t length) const {
  if (length > kMaxTextLength) raiseError(kOutOfStringSpace);
}

// Moves chunk bytes [from, to) of the current line into the carry buffer.
void LineSplitter::carry(std::size_t from, std::size_t to) {
  checkLength(carried_.size() + (to - from));
  if (carried_.capacity() < kMaxTextLength) carried_.reserve(kMaxTextLength);
  carried_.append(data_ + from, to - from);
}

// Moves clean_ on to at least `want` (or the end of the bytes in memory), a block at a
// time, unless a NUL or byte 26 stops it first: clean_ then stays at that byte.
void LineSplitter::cleanTo(std::size_t want) {
  const char* base = inPlace_.data();
  const std::size_t size = inPlace_.size();
  while (clean_ < want && !cleanStopped_) {
    const std::size_t blockEnd = std::min(size, clean_ + kInPlaceBlock);
    const std::size_t stop = firstStop(base, clean_, blockEnd);
    cleanStopped_ = stop < blockEnd || stop == size;
    clean_ = stop;
  }
}

std::size_t LineSplitter::spansInPlace(Span* spans, std::size_t max) {
  // Byte 26 seen ahead: the last lines go through next(), which knows where it lies.
  if (inPlace_.empty() || ended_ || max == 0) return 0;
  const char* base = inPlace_.data();
  const std::size_t size = inPlace_.size();
  std::size_t lineEnd = position_;  // one past the carriage return of the last line taken
  std::size_t start = lineEnd;      // where the next line begins
  if (skipLineFeed_ && start < size && base[start] == kLineFeed) ++start;
  // The bytes before start have passed the line rules: none of them stops a line.
  if (clean_ < start && !cleanStopped_) clean_ = start;
  const std::size_t enough = start + kSpanBytes;  // past it, no further line is begun
  std::size_t count = 0;
  for (std::size_t at = start; at <= start + kMaxTextLength; at += 64) {
    if (at + 64 > clean_) {
      cleanTo(at + 64);
      if (at >= clean_) break;
    }
    std::uint64_t returns = returnsIn(base, at, size);
    if (clean_ - at < 64) returns &= (std::uint64_t{1} << (clean_ - at)) - 1;
    if (start > at) returns &= ~std::uint64_t{0} << (start - at);
    for (; returns != 0; returns &= returns - 1) {
      const std::size_t returnAt = at + static_cast<std::size_t>(__builtin_ctzll(returns));
      // Too long, or an ordinary carriage return after a lone line feed: next()'s.
      if (returnAt - start > kMaxTextLength || (returnAt > start && base[returnAt - 1] == kLineFeed)) {
        max = count;
        break;
      }
      spans[count] = Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(returnAt)};
      lineEnd = start = returnAt + 1;
      if (start < size && base[start] == kLineFeed) ++start;
      if (++count == max || lineEnd >= enough) {
        max = count;
        break;
      }
    }
    if (count == max) break;
  }
  if (count == 0) return 0;
  position_ = lineEnd;
  skipLineFeed_ = true;
  lineInPlace_ = true;
  if (lineEnd > end_) {
    bytesTaken_ += lineEnd - end_;
    end_ = lineEnd;
    inPlaceUsed_ = lineEnd;
  }
  return count;
}

bool LineSplitter::next(std::string_view& line) {
  // The common case over bytes in memory: the whole line lies in the bytes checked so
  // far and ends in a carriage return of its own.
  if (!inPlace_.empty() && position_ < end_) {
    std::size_t start = position_;
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (data_[start] == kLineFeed) ++start;
      position_ = start;
    }
    const std::size_t returnAt = findReturn(start, end_);
    if (returnAt < end_ && returnAt - start <= kMaxTextLength &&
        (returnAt == start || data_[returnAt - 1] != kLineFeed)) {
      position_ = returnAt + 1;
      skipLineFeed_ = true;
      line = std::string_view(data_ + start, returnAt - start);
      lineInPlace_ = true;
      return true;
    }
  }
  carried_.clear();
  bool begun = false;        // some byte of this line has been seen
  std::size_t start = position_;  // where the line's part in this chunk begins
  std::size_t scan = position_;   // where the search for its end goes on
  for (;;) {
    if (scan == end_) {
      if (extendInPlace()) continue;
      if (!inPlace_.empty()) {
        // The bytes in memory have ended (byte 26, or the document's end) at the end
        // of this line.
        position_ = end_;
        if (scan == start) return false;
        line = std::string_view(data_ + start, scan - start);
        lineInPlace_ = true;
        return true;
      }
      if (scan > start) {
        carry(start, scan);
        begun = true;
      }
      if (ended_) {
        position_ = end_;
        if (!begun) return false;
        line = carried_;
        lineInPlace_ = false;
        return true;
      }
      refill();
      start = scan = position_;
      continue;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (data_[scan] == kLineFeed) start = ++scan;
      continue;
    }
    const char* base = data_;
    const std::size_t returnAt = findReturn(scan, end_);
    if (returnAt == end_) {
      checkLength(carried_.size() + (end_ - start));
      scan = end_;
      continue;
    }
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
      lineInPlace_ = !inPlace_.empty();
    } else {
      carry(start, returnAt);
      line = carried_;
      lineInPlace_ = false;
    }
    return true;
  }
}

}  // namespace lumarex

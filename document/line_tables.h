// The two line tables, lineColour and lineText, indexed 1..n, and the text store that
// holds every line's text. They only keep what they are given.
//
// The store is a chain of fixed blocks: a text is copied once into the current block
// and never moves again, so the store takes no more memory than the texts plus the
// unused tail of the last block, and filling it never copies what is already there.
// Texts may also stay where the loader found them, in the document's own bytes (held
// bytes): the tables then keep those bytes for as long as any text may point into them,
// and nothing is copied at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

namespace lumarex {

// The text store's capacity in bytes: room for any realistic document (32,767 lines of
// a full pane each take about 2.5 MiB), yet a hostile file cannot make the viewer take
// more than this for texts. Running out is error 14.
inline constexpr std::size_t kTextStoreCapacity = 64u * 1024u * 1024u;

// The longest text the program keeps: longer is error 14.
inline constexpr std::size_t kMaxTextLength = 32767;

// The document's bytes as the loader read them, which texts may point into in place.
// They never change while held; detach() may move them into the program's own memory
// at the same address (so that a later change of the document file cannot reach them).
class HeldBytes {
 public:
  virtual ~HeldBytes() = default;
  virtual const char* data() const = 0;
  virtual std::size_t size() const = 0;
  virtual void detach() {}
};

// Held bytes the texts can point into: at most this many, so an offset fits an entry.
inline constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 30;

class LineTables {
 public:
  // The run sequence's placeholder tables: the single entry 0 (colour 0, empty text).
  LineTables() { recreate(0); }

  // Discards everything and creates entries 0..upperBound, colour 0 and empty text each.
  // A table cannot end below entry 0: error 9.
  void recreate(int upperBound);

  // Keeps bytes that texts set with setInPlace point into (at most kMaxHeldBytes).
  void hold(std::shared_ptr<HeldBytes> bytes);

  // Lets the held bytes leave the document file (see HeldBytes::detach).
  void detachHeldBytes();

  // n, the document's line count, read as the tables' upper bound.
  int upperBound() const { return static_cast<int>(entries_.size()) - 1; }

  // Entry i's colour and text; an index outside 0..n is error 9.
  std::int16_t colour(int i) const { return entry(i).colour; }
  std::string_view text(int i) const {
    const Entry& e = entry(i);
    if (e.length == 0) return {};
    if ((e.offset & kHeldFlag) != 0) return std::string_view(heldData_ + (e.offset & ~kHeldFlag), e.length);
    const std::string& block = blocks_[e.offset / kBlockSize];
    return std::string_view(block.data() + e.offset % kBlockSize, e.length);
  }

  // Sets entry i, copying the text into the store. The caller checks the store's free
  // bytes as the program counts them (textStoreFree below); a text over kMaxTextLength, or
  // one that would take the store past its capacity, is error 14 all the same. A text
  // that replaces another leaves the old one's bytes unused in the store.
  void set(int i, std::int16_t colourNumber, std::string_view text);

  // Sets entry i to a text that lies inside the held bytes, without copying it. The
  // limits are those of set: the text counts against the store all the same.
  void setInPlace(int i, std::int16_t colourNumber, std::string_view text);

  // Bytes the live line texts hold in the store.
  std::size_t textBytes() const { return textBytes_; }

 private:
  // A block holds many texts; a text never spans two blocks, so at most a text's
  // length is left unused at the end of each one.
  static constexpr std::size_t kBlockSize = 1024u * 1024u;
  // An entry's offset with this bit set is a place in the held bytes.
  static constexpr std::uint32_t kHeldFlag = 0x80000000u;

  struct Entry {
    std::uint32_t offset = 0;  // block number * kBlockSize + place in the block, or
                               // kHeldFlag | place in the held bytes
    std::uint16_t length = 0;
    std::int16_t colour = 0;
  };

  // An entry's offset for a text of `length` bytes at `text` inside the held bytes.
  static std::uint32_t heldOffset(const char* held, const char* text, std::size_t length) {
    return length == 0 ? 0 : (static_cast<std::uint32_t>(text - held) | kHeldFlag);
  }

  const Entry& entry(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) raiseError(kSubscriptOutOfRange);
    return entries_[static_cast<std::size_t>(i)];
  }
  Entry& entry(int i) { return const_cast<Entry&>(static_cast<const LineTables&>(*this).entry(i)); }

  // Entry i with its colour and the length of its new text, the text checked against
  // the store's limits (error 14); the caller places the text and sets the offset.
  Entry& replaced(int i, std::int16_t colourNumber, std::string_view text);

  std::uint32_t append(std::string_view text);

  std::vector<Entry> entries_;
  std::vector<std::string> blocks_;
  std::shared_ptr<HeldBytes> held_;
  const char* heldData_ = nullptr;
  std::size_t textBytes_ = 0;  // what the entries' texts hold now
  std::size_t storeUsed_ = 0;  // what has been written into the blocks

 public:
  // Entries set one after another to texts inside the held bytes, each as setInPlace
  // would set it: the loader's road through a document's own bytes, without the
  // per-entry bookkeeping of setInPlace. What the run has set is counted in the store
  // when it ends, also when it ends by an error.
  class HeldRun {
   public:
    // Entries first .. first + most - 1, which must exist (error 9).
    HeldRun(LineTables& tables, int first, int most);
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun();

    // Entries the run can still set.
    std::size_t room() const { return static_cast<std::size_t>(end_ - next_); }
    // Text bytes the run has set so far.
    std::size_t bytes() const { return bytes_; }

    // Sets the next entry to the text of `length` bytes at `text`; the limits are those
    // of setInPlace.
    void add(std::int16_t colourNumber, const char* text, std::size_t length) {
      if (next_ == end_) raiseError(kSubscriptOutOfRange);
      if (length > kMaxTextLength || length > room_) raiseError(kOutOfStringSpace);
      room_ -= length;
      bytes_ += length;
      replaced_ += next_->length;
      *next_++ = Entry{heldOffset(held_, text, length), static_cast<std::uint16_t>(length), colourNumber};
    }

   private:
    LineTables& tables_;
    const char* held_;  // the held bytes' first
    Entry* next_ = nullptr;
    Entry* end_ = nullptr;
    std::size_t room_ = 0;      // store bytes left for the run's texts
    std::size_t bytes_ = 0;     // the run's texts
    std::size_t replaced_ = 0;  // the texts its entries held before
  };
};

// Bytes still free in the text store, which holds the tables' texts and the run's other
// texts (`otherTexts` bytes: the document's name and the view path): its capacity less
// what the live texts hold. The frame shows it; the loader checks every line against it.
std::int64_t textStoreFree(const LineTables& tables, std::size_t otherTexts);

}  // namespace lumarex

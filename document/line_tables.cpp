// The line tables' bookkeeping: creating them, holding the document's bytes, placing
// texts in the store, and the free bytes of the store.
#include "document/line_tables.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace lumarex {

namespace {

// Has the whole pages of a fresh table's memory made at once, which on a large table
// is much quicker than a fault for each page as the loader first writes to it.
void populate(void* memory, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)bytes;
#endif
}

}  // namespace

void LineTables::recreate(int upperBound) {
  if (upperBound < 0) raiseError(kSubscriptOutOfRange);
  entries_.clear();
  entries_.shrink_to_fit();
  entries_.reserve(static_cast<std::size_t>(upperBound) + 1);
  populate(entries_.data(), entries_.capacity() * sizeof(Entry));
  entries_.resize(static_cast<std::size_t>(upperBound) + 1);
  blocks_.clear();
  blocks_.shrink_to_fit();
  held_.reset();
  heldData_ = nullptr;
  textBytes_ = 0;
  storeUsed_ = 0;
}

void LineTables::hold(std::shared_ptr<HeldBytes> bytes) {
  held_ = std::move(bytes);
  heldData_ = held_ != nullptr ? held_->data() : nullptr;
}

void LineTables::detachHeldBytes() {
  if (held_ != nullptr) held_->detach();
}

void LineTables::set(int i, std::int16_t colourNumber, std::string_view text) {
  Entry& e = replaced(i, colourNumber, text);
  e.offset = text.empty() ? 0 : append(text);
}

void LineTables::setInPlace(int i, std::int16_t colourNumber, std::string_view text) {
  Entry& e = replaced(i, colourNumber, text);
  e.offset = heldOffset(heldData_, text.data(), text.size());
  storeUsed_ += text.size();
}

LineTables::Entry& LineTables::replaced(int i, std::int16_t colourNumber, std::string_view text) {
  Entry& e = entry(i);
  if (text.size() > kMaxTextLength || text.size() > kTextStoreCapacity - storeUsed_)
    raiseError(kOutOfStringSpace);
  textBytes_ -= e.length;
  textBytes_ += text.size();
  e.colour = colourNumber;
  e.length = static_cast<std::uint16_t>(text.size());
  return e;
}

std::uint32_t LineTables::append(std::string_view text) {
  if (blocks_.empty() || blocks_.back().size() + text.size() > kBlockSize) {
    blocks_.emplace_back();
    // Reserved, not filled: the block takes memory only as texts are written into it.
    blocks_.back().reserve(kBlockSize);
  }
  std::string& block = blocks_.back();
  const std::size_t offset = (blocks_.size() - 1) * kBlockSize + block.size();
  block.append(text);
  storeUsed_ += text.size();
  return static_cast<std::uint32_t>(offset);
}

LineTables::HeldRun::HeldRun(LineTables& tables, int first, int most) : tables_(tables), held_(tables.heldData_) {
  const auto size = tables.entries_.size();
  if (first < 0 || most < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(most) > size)
    raiseError(kSubscriptOutOfRange);
  next_ = tables.entries_.data() + first;
  end_ = next_ + most;
  room_ = kTextStoreCapacity - tables.storeUsed_;
}

LineTables::HeldRun::~HeldRun() {
  tables_.textBytes_ = tables_.textBytes_ - replaced_ + bytes_;
  tables_.storeUsed_ += bytes_;
}

std::int64_t textStoreFree(const LineTables& tables, std::size_t otherTexts) {
  const std::size_t live = tables.textBytes() + otherTexts;
  return static_cast<std::int64_t>(kTextStoreCapacity) - static_cast<std::int64_t>(live);
}

}  // namespace lumarex

// The document file mapped into memory for the loader: its bytes read in place, without
// a copy, and then held by the line tables for the texts that point into them. Only
// regular files are mapped.
#pragma once

#include <cstddef>
#include <memory>

#include "document/line_tables.h"

namespace lumarex {

class MappedDocument final : public HeldBytes {
 public:
  // The first `length` bytes (at most kMaxHeldBytes) of the open file, mapped read-only;
  // null when the file cannot be mapped (not a regular file, empty, or refused).
  static std::shared_ptr<MappedDocument> map(int descriptor);

  MappedDocument(const MappedDocument&) = delete;
  MappedDocument& operator=(const MappedDocument&) = delete;
  ~MappedDocument() override;

  const char* data() const override { return data_; }
  std::size_t size() const override { return size_; }

  // Lets go of everything after the first `length` bytes, which nothing needs.
  void keepFirst(std::size_t length);

  // Copies the bytes into the program's own memory at the same address, a piece at a
  // time, so that the texts no longer depend on the file: a file shortened or rewritten
  // later cannot change them or fault their reading. A piece that cannot be moved stays
  // mapped from the file, which reads the same.
  void detach() override;

 private:
  MappedDocument(char* data, std::size_t size) : data_(data), size_(size) {}

  char* data_;
  std::size_t size_;
  std::size_t mapped_;  // size_ rounded up to whole pages
  bool detached_ = false;
};

}  // namespace lumarex

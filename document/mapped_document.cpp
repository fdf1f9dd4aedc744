// The mapped document file: read-only mapping of a regular file, the unneeded tail let
// go, and the move of the used bytes into the program's own memory once the first view
// is up (detach), piece by piece so that the memory in use never holds them twice.
#include "document/mapped_document.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace lumarex {

namespace {

// Pieces of this size are moved at a time: the file's pages and the copy are both held
// for one piece at most.
constexpr std::size_t kDetachPiece = 256u * 1024u;

std::size_t pageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096u;
}

std::size_t wholePages(std::size_t length) {
  const std::size_t page = pageSize();
  return (length + page - 1) / page * page;
}

}  // namespace

std::shared_ptr<MappedDocument> MappedDocument::map(int descriptor) {
  struct stat info{};
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
  const std::size_t size = std::min(static_cast<std::size_t>(info.st_size), kMaxHeldBytes);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (bytes == MAP_FAILED) return nullptr;
  // Read front to back, once. The pages come in as the loader first reads them: the
  // kernel maps the neighbours of each with it, which proved quicker than having the
  // whole mapping made in advance.
  madvise(bytes, size, MADV_SEQUENTIAL);
  std::shared_ptr<MappedDocument> document(new MappedDocument(static_cast<char*>(bytes), size));
  document->mapped_ = wholePages(size);
  return document;
}

MappedDocument::~MappedDocument() { munmap(data_, mapped_); }

void MappedDocument::keepFirst(std::size_t length) {
  if (length >= size_) return;
  const std::size_t kept = wholePages(length);
  if (kept < mapped_) munmap(data_ + kept, mapped_ - kept);
  mapped_ = kept;
  size_ = length;
}

void MappedDocument::detach() {
  if (detached_) return;
  detached_ = true;
  for (std::size_t at = 0; at < mapped_; at += kDetachPiece) {
    const std::size_t length = std::min(kDetachPiece, mapped_ - at);
    void* copy = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return;
    // The last page reads as zeros past the file's end, as the mapping itself does.
    std::memcpy(copy, data_ + at, length);
    mprotect(copy, length, PROT_READ);
    if (mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, data_ + at) == MAP_FAILED) {
      munmap(copy, length);
      return;
    }
  }
}

}  // namespace lumarex

// The two line tables, lineColour and lineText, indexed 1..n, and the text store that
// holds every line's text. Filling them is the loader's job (loader.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

// The text store's capacity in bytes: room for any realistic document (32,767 lines of
// a full pane each take about 2.5 MiB), yet a hostile file cannot make the viewer take
// more than this for texts. Running out is error 14.
inline constexpr std::size_t kTextStoreCapacity = 64u * 1024u * 1024u;

// The longest text the program keeps: longer is error 14.
inline constexpr std::size_t kMaxTextLength = 32767;

class LineTables {
 public:
  // The run sequence's placeholder tables: the single entry 0 (colour 0, empty text).
  LineTables() { recreate(0); }

  // Discards everything and creates entries 0..upperBound, colour 0 and empty text each.
  void recreate(int upperBound) {
    colour_.assign(static_cast<std::size_t>(upperBound) + 1, 0);
    start_.assign(static_cast<std::size_t>(upperBound) + 1, 0);
    length_.assign(static_cast<std::size_t>(upperBound) + 1, 0);
    store_.clear();
  }

  // n, the document's line count, read as the tables' upper bound.
  int upperBound() const { return static_cast<int>(colour_.size()) - 1; }

  std::int16_t colour(int i) const { return colour_.at(static_cast<std::size_t>(i)); }
  std::string_view text(int i) const {
    auto k = static_cast<std::size_t>(i);
    return std::string_view(store_).substr(start_.at(k), length_.at(k));
  }

  // Sets entry i; the text is appended to the store (the caller checks the capacity).
  void set(int i, std::int16_t colourNumber, std::string_view text) {
    auto k = static_cast<std::size_t>(i);
    colour_.at(k) = colourNumber;
    start_.at(k) = static_cast<std::uint32_t>(store_.size());
    length_.at(k) = static_cast<std::uint32_t>(text.size());
    store_.append(text);
  }

  // Bytes the live line texts hold in the store.
  std::size_t textBytes() const { return store_.size(); }

  // Direct access for the loader, which fills the store in place.
  std::string& store() { return store_; }
  void place(int i, std::int16_t colourNumber, std::uint32_t start, std::uint32_t length) {
    auto k = static_cast<std::size_t>(i);
    colour_.at(k) = colourNumber;
    start_.at(k) = start;
    length_.at(k) = length;
  }

 private:
  std::vector<std::int16_t> colour_;
  std::vector<std::uint32_t> start_;
  std::vector<std::uint32_t> length_;
  std::string store_;
};

}  // namespace lumarex

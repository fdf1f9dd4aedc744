// The scroll search: the shifts that the rows' hashes suggest, a quick estimate of each
// band's bytes, and the few bands worth trying built as emissions against the plain diff.
#include "platform/screen/scroll_search.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace lumarex::screen {

namespace {

// A hash of the bytes of half a row of looks, taken eight bytes at a time.
std::uint64_t hashHalfRow(const Look* first) {
  constexpr std::size_t kBytes = kColumns / 2 * sizeof(Look);
  static_assert(kBytes % 8 == 0, "half a row is whole words");
  const auto* bytes = reinterpret_cast<const unsigned char*>(first);
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  for (std::size_t i = 0; i < kBytes; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof(word));
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  return h;
}

// A look's colours as one number: looks alike in colour have the same one (a blank is
// its background alone, apart from every other look's colours).
std::uint32_t attributesOf(const Look& look) { return look.isBlank() ? 0x100u | look.colours : look.colours; }

// A quick guess at the bytes that bring one row up to date from `source` (nullptr: a
// row scrolled in, of which nothing is known). Used only to pick the bands worth trying.
// Each stretch of changed cells costs a cursor move, unless it lies close behind the
// last one (the cells between are rewritten); each glyph its bytes; each change of
// colours an SGR.
int rowEstimate(const Look* next, const Look* source, bool utf8) {
  constexpr int kMove = 6;
  constexpr int kColourChange = 5;
  constexpr int kLongestRewrite = 4;
  constexpr std::uint32_t kNoColours = ~std::uint32_t{0};
  const int wideGlyph = utf8 ? 3 : 1;
  int cost = 0;
  std::uint32_t colours = kNoColours;
  auto drawn = [&](const Look& look) {
    cost += look.glyph >= 128 ? wideGlyph : 1;
    const std::uint32_t now = attributesOf(look);
    if (now != colours) cost += kColourChange;
    colours = now;
  };
  if (source == nullptr) {
    cost = kMove;
    for (int c = 0; c < kColumns; ++c) drawn(next[c]);
    return cost;
  }
  if (std::memcmp(next, source, kColumns * sizeof(Look)) == 0) return 0;
  int gap = -1;  // unchanged cells since the last changed one; -1 before the first
  for (int c = 0; c < kColumns; ++c) {
    if (source[c] == next[c]) {
      if (gap >= 0) ++gap;
      continue;
    }
    cost += (gap < 0 || gap > kLongestRewrite) ? kMove : gap;
    gap = 0;
    drawn(next[c]);
  }
  return cost;
}

struct ScrollCandidate {
  int estimate;
  int top;
  int bottom;
  int shift;  // rows moved up when positive, down when negative
};

bool sameRow(const RowHashes& a, int rowA, const RowHashes& b, int rowB) { return a[rowA] == b[rowB]; }

// The shifts worth estimating: those under which some row that must change finds half
// of itself among the shown rows, most such rows first.
std::vector<int> likelyShifts(const RowHashes& before, const RowHashes& after, int rows) {
  std::array<int, 2 * kRows> evidence{};
  for (int r = 1; r <= rows; ++r) {
    if (sameRow(before, r, after, r)) continue;
    for (int s = 1; s <= rows; ++s) {
      if (s == r) continue;
      if (after[r].left == before[s].left || after[r].right == before[s].right) ++evidence[s - r + kRows];
    }
  }
  std::vector<int> shifts;
  for (int shift = -(kRows - 1); shift <= kRows - 1; ++shift) {
    if (shift != 0 && evidence[shift + kRows] > 0) shifts.push_back(shift);
  }
  std::stable_sort(shifts.begin(), shifts.end(), [&evidence](int a, int b) {
    return evidence[a + kRows] > evidence[b + kRows];
  });
  // Shifts with far less evidence than the best one are rows that merely look alike
  // (empty rows match under any shift).
  while (!shifts.empty() && (shifts.size() > 3 ||
                             2 * evidence[shifts.back() + kRows] < evidence[shifts.front() + kRows])) {
    shifts.pop_back();
  }
  return shifts;
}

struct Region {
  int top;
  int bottom;
};

// One screen as the scroll search sees it: its looks and its rows' hashes.
struct SearchedScreen {
  const Looks& looks;
  const RowHashes& hashes;
  const Look* row(int r) const { return &looks[indexOf(r, 1)]; }
};

// rowEstimate of a row of `next` drawn over a shown row (0: a row scrolled in), taken
// from the remembered estimates where the same two rows were estimated before.
class Estimator {
 public:
  Estimator(const SearchedScreen& shown, const SearchedScreen& next, bool utf8,
            RememberedEstimates& remembered)
      : shown_(shown), next_(next), utf8_(utf8), remembered_(remembered) {}

  int operator()(int row, int shownRow) {
    const RowHash& wanted = next_.hashes[row];
    if (shownRow != 0 && wanted == shown_.hashes[shownRow] &&
        std::memcmp(next_.row(row), shown_.row(shownRow), kColumns * sizeof(Look)) == 0) {
      return 0;
    }
    // The key mixes all four half-row hashes; a row scrolled in has a source of its own.
    const RowHash source = shownRow != 0 ? shown_.hashes[shownRow] : RowHash{0x6a09e667f3bcc909ull, 0};
    std::uint64_t key = wanted.left;
    for (const std::uint64_t part : {wanted.right, source.left, source.right}) {
      key = (key ^ part) * 0x9fb21c651e98df25ull;
      key ^= key >> 29;
    }
    RememberedEstimate& slot = remembered_[key % remembered_.size()];
    if (slot.estimate < 0 || slot.key != key) {
      slot.key = key;
      slot.estimate = rowEstimate(next_.row(row), shownRow != 0 ? shown_.row(shownRow) : nullptr, utf8_);
    }
    return slot.estimate;
  }

 private:
  const SearchedScreen& shown_;
  const SearchedScreen& next_;
  bool utf8_;
  RememberedEstimates& remembered_;
};

// The bands and shifts that the estimate says beat the plain diff, best first.
std::vector<ScrollCandidate> scrollCandidates(const SearchedScreen& shown, Region region, int rows,
                                              const SearchedScreen& next, Estimator& estimate,
                                              int& plainEstimate) {
  // Setting the region costs its bytes and a cursor position; a band in the region
  // already set costs the move to its margin.
  auto overhead = [region](int top, int bottom) {
    return (region.top == top && region.bottom == bottom) ? 6 : 14;
  };
  std::vector<ScrollCandidate> found;
  plainEstimate = INT_MAX;
  const std::vector<int> shifts = likelyShifts(shown.hashes, next.hashes, rows);
  if (shifts.empty()) return found;
  std::array<int, kRows + 1> inPlace{};
  plainEstimate = 0;
  for (int r = 1; r <= rows; ++r) {
    inPlace[r] = estimate(r, r);
    plainEstimate += inPlace[r];
  }
  if (plainEstimate < 24) return found;  // a scroll costs about that much by itself
  std::array<int, kRows + 1> fresh{};
  for (int r = 1; r <= rows; ++r) fresh[r] = estimate(r, 0);
  for (int shift : shifts) {
    const int count = std::abs(shift);
    // Sums from row 1 of what each row gains when it is kept (shifted) or comes in fresh.
    std::array<int, kRows + 1> kept{};
    std::array<int, kRows + 1> incoming{};
    for (int r = 1; r <= rows; ++r) {
      const int source = r + shift;
      const int keptDelta = (source >= 1 && source <= rows) ? estimate(r, source) - inPlace[r] : 0;
      kept[r] = kept[r - 1] + keptDelta;
      incoming[r] = incoming[r - 1] + fresh[r] - inPlace[r];
    }
    auto sum = [](const std::array<int, kRows + 1>& sums, int first, int last) {
      return first > last ? 0 : sums[last] - sums[first - 1];
    };
    ScrollCandidate best{INT_MAX, 0, 0, shift};
    for (int top = 1; top <= rows; ++top) {
      for (int bottom = top + count; bottom <= rows; ++bottom) {
        int total = plainEstimate + overhead(top, bottom) + 2 * count;
        if (shift > 0) {
          total += sum(kept, top, bottom - count) + sum(incoming, bottom - count + 1, bottom);
        } else {
          total += sum(incoming, top, top + count - 1) + sum(kept, top + count, bottom);
        }
        if (total < best.estimate) best = ScrollCandidate{total, top, bottom, shift};
      }
    }
    if (best.estimate < plainEstimate) found.push_back(best);
  }
  std::sort(found.begin(), found.end(),
            [](const ScrollCandidate& a, const ScrollCandidate& b) { return a.estimate < b.estimate; });
  if (found.size() > 3) found.resize(3);
  return found;
}

}  // namespace

RowHash hashRow(const Look* row) { return RowHash{hashHalfRow(row), hashHalfRow(row + kColumns / 2)}; }

Searched searched(const Update& update, RememberedEstimates& estimates) {
  // The bands that scrolling could move are tried first; the plain diff is only worked
  // out when none of them is far shorter than the plain diff is estimated to be.
  std::optional<Emission> best;
  Band bestBand;
  int plainEstimate = INT_MAX;
  if (update.traits.scrollRegions) {
    const SearchedScreen shown{update.shownCells, update.shownHashes};
    const SearchedScreen next{update.wanted, update.wantedHashes};
    Estimator estimate(shown, next, update.traits.utf8, estimates);
    for (const ScrollCandidate& candidate :
         scrollCandidates(shown, Region{update.shown.regionTop, update.shown.regionBottom},
                          update.shown.screenRows, next, estimate, plainEstimate)) {
      const Band band{candidate.top, candidate.bottom, candidate.shift};
      Emission scrolled(update.traits, update.shown, update.shownCells);
      scrolled.scroll(band);
      scrolled.diff(update.wanted);
      if (!best || scrolled.bytes().size() < best->bytes().size()) {
        best = std::move(scrolled);
        bestBand = band;
      }
    }
  }
  if (!best || 2 * best->bytes().size() > static_cast<std::size_t>(plainEstimate)) {
    Emission plain(update.traits, update.shown, update.shownCells);
    plain.diff(update.wanted);
    if (!best || plain.bytes().size() <= best->bytes().size()) {
      best = std::move(plain);
      bestBand = Band{};
    }
  }
  return Searched{std::move(*best), bestBand};
}

std::optional<Emission> scrollAgain(const Update& update, const Band& last) {
  if (!update.traits.scrollRegions || last.shift == 0 || update.shown.regionTop != last.top ||
      update.shown.regionBottom != last.bottom) {
    return std::nullopt;
  }
  // Every row that the scroll keeps must be where it takes the row, but for a cell or
  // two (a scroll bar that stays while the rows move past it).
  constexpr int kStrayCells = 2;
  for (int row = last.top; row <= last.bottom; ++row) {
    const int source = row + last.shift;
    if (source < last.top || source > last.bottom || update.wantedHashes[row] == update.shownHashes[source]) {
      continue;
    }
    const Look* now = &update.wanted[indexOf(row, 1)];
    const Look* before = &update.shownCells[indexOf(source, 1)];
    int stray = 0;
    for (int c = 0; c < kColumns && stray <= kStrayCells; ++c) stray += now[c] == before[c] ? 0 : 1;
    if (stray > kStrayCells) return std::nullopt;
  }
  Emission scrolled(update.traits, update.shown, update.shownCells);
  scrolled.scroll(last);
  scrolled.diff(update.wanted);
  // Every cell that differs where it stands costs the plain diff a byte at least: a
  // scroll that costs no more than that many bytes cannot be beaten by it.
  const std::size_t length = scrolled.bytes().size();
  std::size_t differing = 0;
  for (int row = 1; row <= update.shown.screenRows && differing < length; ++row) {
    const Look* now = &update.wanted[indexOf(row, 1)];
    const Look* before = &update.shownCells[indexOf(row, 1)];
    if (std::memcmp(now, before, kColumns * sizeof(Look)) == 0) continue;
    for (int c = 0; c < kColumns; ++c) differing += now[c] == before[c] ? 0 : 1;
  }
  if (differing < length) return std::nullopt;
  return scrolled;
}

}  // namespace lumarex::screen

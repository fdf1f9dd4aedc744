// Unicode text into code page 437 codes: UTF-8 decoded, each grapheme cluster (a letter
// with its accents, an emoji with its modifiers, a flag) composed to NFC and taken as one
// character, which becomes one glyph, the codes of a look-alike, or one "?". What a
// cluster became is counted, for the notes the command line gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumarex {

struct GlyphCounts {
  std::size_t unmapped = 0;    // characters without a drawable glyph or look-alike, written "?"
  std::size_t invalid = 0;     // bytes that are not UTF-8, written "?"
  std::size_t lookAlikes = 0;  // characters written as a look-alike (or without their accents)
};

// Codes whose glyph the viewer never draws: the console acts on them as controls (beep,
// tab, line ends, home, clear, cursor moves), the loader drops NUL and ends the file at
// byte 26, and a carriage return ends the document line.
bool drawable(int code);

// Decodes one UTF-8 character at text[at]; returns its length, 0 when the bytes there
// are no well-formed UTF-8 (overlong forms and surrogates included) or end too soon.
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& character);

// Gathers the code points of a text into grapheme clusters, one at a time.
class ClusterMapper {
 public:
  explicit ClusterMapper(GlyphCounts& counts) : counts_(counts) {}

  // True when a cluster is held and `character` begins the next one.
  bool breaksBefore(char32_t character);
  void add(char32_t character);
  bool holding() const { return !cluster_.empty(); }
  // The held cluster's codes, and the cluster let go. A cluster that is only zero-width
  // characters gives none.
  std::string take();
  // Nothing held and no state kept: a control or escape stands between the clusters.
  void reset();

 private:
  GlyphCounts& counts_;
  std::u32string cluster_;
  std::int32_t breakState_ = 0;
};

// The codes of a whole UTF-8 text, cluster by cluster (bytes that are no UTF-8 one "?"
// each). Controls are the caller's: here they are characters like others.
std::string codesOfText(std::string_view text, GlyphCounts& counts);

}  // namespace lumarex

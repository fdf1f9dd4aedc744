// Code page 437 for Unicode text: clusters found and composed with utf8proc, then each
// one the code page's glyph, a look-alike from the table below, the glyph of its letter
// without the accents the code page lacks, or "?".
#include "tools/doc/glyph_mapping.h"

#include <cstdlib>

#include <utf8proc.h>

#include "platform/screen/glyphs.h"

namespace lumarex {

namespace {

constexpr char kUnmapped = '?';
// Combining marks past this many in one cluster change nothing that can be drawn.
constexpr std::size_t kLongestCluster = 32;

// Look-alikes for characters the code page has no drawable glyph for: typographic
// quotes, dashes, spaces and signs as their ASCII forms, currencies as their codes,
// rounded and heavy box drawing as the code page's own lines. Each replacement is read
// through the code page again.
struct LookAlike {
  char32_t character;
  std::u32string_view replacement;
};
constexpr LookAlike kLookAlikes[] = {
    {U'\u2018', U"'"},   {U'\u2019', U"'"},   {U'\u201A', U"'"},   {U'\u201B', U"'"},   {U'\u2032', U"'"},
    {U'\u201C', U"\""}, {U'\u201D', U"\""}, {U'\u201E', U"\""}, {U'\u201F', U"\""}, {U'\u2033', U"\""},
    {U'\u2039', U"<"},   {U'\u203A', U">"},   {U'\u2010', U"-"},   {U'\u2011', U"-"},   {U'\u2012', U"-"},
    {U'\u2013', U"-"},   {U'\u2212', U"-"},   {U'\u2043', U"-"},   {U'\u00AD', U"-"},   {U'\u2014', U"--"},
    {U'\u2015', U"--"},  {U'\u2026', U"..."}, {U'\u2022', U"\u2219"}, {U'\u2023', U">"},  {U'\u25CF', U"\u2219"},
    {U'\u00D7', U"x"},   {U'\u2044', U"/"},   {U'\u2122', U"TM"},  {U'\u00A9', U"(c)"}, {U'\u00AE', U"(R)"},
    {U'\u2192', U"->"},  {U'\u21D2', U"=>"},  {U'\u2713', U"v"},   {U'\u2714', U"v"},   {U'\u2717', U"x"},
    {U'\u2718', U"x"},   {U'\u2605', U"*"},   {U'\u2606', U"*"},   {U'\u2002', U" "},   {U'\u2003', U" "},
    {U'\u2007', U" "},   {U'\u2008', U" "},   {U'\u2009', U" "},   {U'\u200A', U" "},   {U'\u202F', U" "},
    {U'\u200B', U""},    {U'\u200C', U""},    {U'\u200D', U""},    {U'\u2060', U""},    {U'\uFEFF', U""},
    {U'\u256D', U"\u250C"}, {U'\u256E', U"\u2510"}, {U'\u256F', U"\u2518"}, {U'\u2570', U"\u2514"},
    {U'\u2501', U"\u2500"}, {U'\u2503', U"\u2502"}, {U'\u250F', U"\u250C"}, {U'\u2513', U"\u2510"},
    {U'\u2517', U"\u2514"}, {U'\u251B', U"\u2518"}, {U'\u2523', U"\u251C"}, {U'\u252B', U"\u2524"},
    {U'\u2533', U"\u252C"}, {U'\u253B', U"\u2534"}, {U'\u254B', U"\u253C"},
    // Mathematical signs.
    {U'\u2260', U"!="},  {U'\u2245', U"~="}, {U'\u2243', U"~="}, {U'\u223C', U"~"},
    {U'\u2262', U"!=="}, {U'\u226A', U"<<"}, {U'\u226B', U">>"}, {U'\u2215', U"/"},
    {U'\u2217', U"*"},   {U'\u22C5', U"\u00B7"}, {U'\u2223', U"|"},  {U'\u2236', U":"},   {U'\u2194', U"<->"},
    {U'\u21D0', U"<="},  {U'\u21D4', U"<=>"}, {U'\u27F6', U"-->"}, {U'\u27F5', U"<--"}, {U'\u2190', U"<-"},
    {U'\u00BE', U"3/4"}, {U'\u2153', U"1/3"}, {U'\u2154', U"2/3"}, {U'\u215B', U"1/8"}, {U'\u2030', U"o/oo"},
    {U'\u00B9', U"^1"},  {U'\u00B3', U"^3"},  {U'\u2070', U"^0"},  {U'\u2074', U"^4"},  {U'\u2116', U"No"},
    {U'\u2103', U"\u00B0C"}, {U'\u2109', U"\u00B0F"}, {U'\u00B8', U","}, {U'\u00B4', U"'"}, {U'\u02DC', U"~"},
    {U'\u02C6', U"^"},   {U'\u2020', U"+"},   {U'\u2021', U"++"},  {U'\u25E6', U"o"},
    {U'\u2764', U"\u2665"}, {U'\u2715', U"x"}, {U'\u2716', U"x"}, {U'\u2611', U"[v]"},
    {U'\u2610', U"[ ]"}, {U'\u2612', U"[x]"}, {U'\u26A0', U"!"},  {U'\u2139', U"i"},
    // Currency signs without a glyph: their codes. The code page has $, cent, pound, yen,
    // peseta and florin.
    {U'\u20AC', U"EUR"}, {U'\u20B9', U"INR"}, {U'\u20BD', U"RUB"}, {U'\u20A9', U"KRW"}, {U'\u20BA', U"TRY"},
    {U'\u20B4', U"UAH"}, {U'\u20BF', U"BTC"}, {U'\u20AA', U"ILS"}, {U'\u20B1', U"PHP"}, {U'\u0E3F', U"THB"},
    {U'\u20A6', U"NGN"}, {U'\u20AB', U"VND"}, {U'\u00A4', U"\u00A2"},
};

const LookAlike* lookAlikeFor(char32_t character) {
  for (const LookAlike& entry : kLookAlikes) {
    if (entry.character == character) return &entry;
  }
  return nullptr;
}

bool drawableCharacter(char32_t character) { return drawable(codeForUnicode(character)); }

// Characters that only choose how the character before them looks (variation
// selectors) or join it to the next (the zero-width joiners): nothing to draw.
bool onlyShapes(char32_t character) {
  return (character >= 0xFE00 && character <= 0xFE0F) || character == 0x200C || character == 0x200D ||
         (character >= 0xE0100 && character <= 0xE01EF);
}

void appendUtf8(std::string& out, char32_t character) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(character), bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// The cluster through utf8proc: composed (NFC), and with its marks stripped when asked;
// the shaping characters are dropped.
std::u32string composed(const std::u32string& cluster, bool stripMarks) {
  std::string utf8;
  for (const char32_t character : cluster) appendUtf8(utf8, character);
  utf8proc_uint8_t* result = nullptr;
  const int options = UTF8PROC_STABLE | UTF8PROC_COMPOSE | (stripMarks ? UTF8PROC_STRIPMARK : 0);
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                   &result, static_cast<utf8proc_option_t>(options));
  std::u32string out;
  if (length < 0) return cluster;
  for (utf8proc_ssize_t at = 0; at < length;) {
    utf8proc_int32_t character = 0;
    const utf8proc_ssize_t step = utf8proc_iterate(result + at, length - at, &character);
    if (step <= 0) break;
    at += step;
    if (!onlyShapes(static_cast<char32_t>(character))) out += static_cast<char32_t>(character);
  }
  std::free(result);
  return out;
}

void appendCode(std::string& out, char32_t character) { out += static_cast<char>(codeForUnicode(character)); }

// One character's codes, when it has a glyph or a look-alike; false otherwise.
bool codesOfCharacter(char32_t character, std::string& out, GlyphCounts& counts) {
  if (drawableCharacter(character)) {
    appendCode(out, character);
    return true;
  }
  if (const LookAlike* lookAlike = lookAlikeFor(character)) {
    ++counts.lookAlikes;
    for (const char32_t replacement : lookAlike->replacement) appendCode(out, replacement);
    return true;
  }
  return false;
}

}  // namespace

bool drawable(int code) {
  switch (code) {
    case 0: case 7: case 9: case 10: case 11: case 12: case 13:
    case 26: case 28: case 29: case 30: case 31:
      return false;
    default:
      return code >= 0 && code <= 255;
  }
}

std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& character) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) return character = lead, 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1Fu, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0Fu, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07u, least = 0x10000;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  character = value;
  return length;
}

bool ClusterMapper::breaksBefore(char32_t character) {
  if (cluster_.empty()) return false;
  return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(cluster_.back()),
                                          static_cast<utf8proc_int32_t>(character), &breakState_);
}

void ClusterMapper::add(char32_t character) {
  if (cluster_.empty()) breakState_ = 0;
  if (cluster_.size() < kLongestCluster) cluster_ += character;
  else if (cluster_.size() == kLongestCluster) cluster_.back() = character;
}

void ClusterMapper::reset() {
  cluster_.clear();
  breakState_ = 0;
}

std::string ClusterMapper::take() {
  std::string out;
  if (cluster_.empty()) return out;
  // Most text is one character at a time that composition leaves as it is.
  const bool single = cluster_.size() == 1 && cluster_.front() < 0x300;
  const std::u32string whole = single ? cluster_ : composed(cluster_, false);
  const bool zeroWidth = whole.empty() && !cluster_.empty();
  cluster_.clear();
  if (zeroWidth) return out;
  if (whole.size() == 1 && codesOfCharacter(whole.front(), out, counts_)) return out;
  // A letter whose accents the code page lacks is its letter (counted as a look-alike),
  // when that has a glyph: "ǘ" is "u", the keycap "1" with its frame is "1".
  const std::u32string bare = composed(whole, true);
  if (bare.size() == 1 && drawableCharacter(bare.front())) {
    ++counts_.lookAlikes;
    appendCode(out, bare.front());
    return out;
  }
  ++counts_.unmapped;
  out += kUnmapped;
  return out;
}

std::string codesOfText(std::string_view text, GlyphCounts& counts) {
  std::string out;
  ClusterMapper clusters(counts);
  for (std::size_t p = 0; p < text.size();) {
    char32_t character = 0;
    const std::size_t length = decodeUtf8(text, p, character);
    if (length == 0) {
      out += clusters.take();
      clusters.reset();
      ++counts.invalid;
      out += kUnmapped;
      ++p;
      continue;
    }
    p += length;
    if (clusters.breaksBefore(character)) out += clusters.take();
    clusters.add(character);
  }
  out += clusters.take();
  return out;
}

}  // namespace lumarex

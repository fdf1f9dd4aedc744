// Cutting a raw output stream into text, control bytes and escape sequences, by the
// ECMA-48 shapes that terminals parse.
#include "tests/e2e/stream_check.h"

#include <cstddef>

namespace lumarex::e2e {

namespace {

// Cuts a byte stream into consecutive pieces that, joined, give back the input unchanged. The
// splitting loop at the end hands the unread rest to a chooser that looks at its first byte and,
// for ESC or a byte from 0x80 up, passes it to the escape or UTF-8 parser. Each returns a kind and
// a length of at least 1, so the loop always advances. The helpers read the first byte unchecked
// and rely on the loop for a non-empty view.
bool within(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// The length of a valid UTF-8 character at the start of `bytes`, with its code point;
// 0 when the bytes start none, -1 when it is cut off by the end of the stream.
int utf8Length(std::string_view bytes, char32_t& character) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  int length = 0;
  char32_t minimum = 0;
  // Starting at C2 shuts out C0 and C1, which could only begin overlong forms of ASCII.
  if (within(lead, 0xC2, 0xDF)) {
    length = 2, character = lead & 0x1Fu, minimum = 0x80;
  } else if (within(lead, 0xE0, 0xEF)) {
    length = 3, character = lead & 0x0Fu, minimum = 0x800;
  } else if (within(lead, 0xF0, 0xF4)) {
    length = 4, character = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < static_cast<std::size_t>(length); ++i) {
    // Tested before the byte is read: E2 82 at the end of the stream gives -1, while E2 41 gives 0
    // at the next check.
    if (i >= bytes.size()) return -1;
    auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3Fu);
  }
  bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  // E0 80 80 decodes to 0, below the 0x800 that three bytes need, so it is refused; F4 90 80 80
  // gives 0x110000, past the last code point.
  if (character < minimum || character > 0x10FFFF || surrogate) return 0;
  return length;
}

// Where a control string (OSC, DCS, APC, PM, SOS) that starts at `from` ends, just
// past its terminator; npos when the stream ends first. OSC may also end with BEL.
std::size_t controlStringEnd(std::string_view bytes, std::size_t from, bool bellEnds) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bellEnds && bytes[i] == '\a') return i + 1;
    // An ESC without a backslash after it counts as content, and so does BEL when bellEnds is
    // false.
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '\\') return i + 2;
  }
  return std::string_view::npos;
}

struct Cut {
  StreamPieceKind kind;
  std::size_t length;
};

Cut escapeSequence(std::string_view bytes) {
  if (bytes.size() < 2) return {StreamPieceKind::incomplete, bytes.size()};
  auto introducer = static_cast<unsigned char>(bytes[1]);
  auto controlString = [&](StreamPieceKind kind, bool bellEnds) -> Cut {
    std::size_t end = controlStringEnd(bytes, 2, bellEnds);
    if (end == std::string_view::npos) return {StreamPieceKind::incomplete, bytes.size()};
    return {kind, end};
  };
  // These introducers and the N, O and [ below also lie in the 0x30 to 0x7E range of plain final
  // bytes, so they must be picked out first; otherwise ESC ] would pass as a complete two-byte
  // escape.
  switch (introducer) {
    case ']': return controlString(StreamPieceKind::osc, true);
    case 'P': return controlString(StreamPieceKind::dcs, false);
    case '_': return controlString(StreamPieceKind::apc, false);
    case '^': return controlString(StreamPieceKind::pm, false);
    case 'X': return controlString(StreamPieceKind::sos, false);
    default: break;
  }
  if (introducer == 'N' || introducer == 'O') {  // single shifts: ESC, N or O, one character
    if (bytes.size() < 3) return {StreamPieceKind::incomplete, bytes.size()};
    return {StreamPieceKind::escape, 3};
  }
  std::size_t i = 1;
  StreamPieceKind kind = StreamPieceKind::escape;
  unsigned char finalLow = 0x30;
  if (introducer == '[') {
    kind = StreamPieceKind::csi;
    // Bytes 0x30 to 0x3F are parameters in a CSI, so its final byte starts higher. ESC [ 1 ; 5 H
    // stops at index 5 and has length 6; ESC ( B has length 3.
    finalLow = 0x40;
    i = 2;
    while (i < bytes.size() && within(static_cast<unsigned char>(bytes[i]), 0x30, 0x3F)) ++i;
  }
  while (i < bytes.size() && within(static_cast<unsigned char>(bytes[i]), 0x20, 0x2F)) ++i;
  if (i >= bytes.size()) return {StreamPieceKind::incomplete, bytes.size()};
  if (within(static_cast<unsigned char>(bytes[i]), finalLow, 0x7E)) return {kind, i + 1};
  // The offending byte is left out and starts the next piece: ESC [ 1 followed by a new ESC gives
  // a malformed piece of three bytes, and the second sequence is still parsed whole.
  return {StreamPieceKind::malformed, i};
}

Cut nextPiece(std::string_view bytes) {
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1B) return escapeSequence(bytes);
  if (first < 0x20 || first == 0x7F) return {StreamPieceKind::control, 1};
  if (first < 0x80) return {StreamPieceKind::text, 1};
  char32_t character = 0;
  int length = utf8Length(bytes, character);
  if (length < 0) return {StreamPieceKind::incomplete, bytes.size()};
  // Only one byte is given up, so the bytes after it are examined afresh.
  if (length == 0) return {StreamPieceKind::invalidUtf8, 1};
  // C2 9B decodes to U+009B and lands here; a lone 9B byte is invalid UTF-8 instead.
  if (character >= 0x80 && character <= 0x9F) {
    return {StreamPieceKind::c1, static_cast<std::size_t>(length)};
  }
  return {StreamPieceKind::text, static_cast<std::size_t>(length)};
}

}  // namespace

std::vector<StreamPiece> splitOutputStream(std::string_view bytes) {
  std::vector<StreamPiece> pieces;
  while (!bytes.empty()) {
    Cut cut = nextPiece(bytes);
    std::string_view piece = bytes.substr(0, cut.length);
    // Text arrives one character at a time and is joined here; other kinds stay separate, so two
    // bad bytes in a row make two pieces.
    if (cut.kind == StreamPieceKind::text && !pieces.empty() &&
        pieces.back().kind == StreamPieceKind::text) {
      pieces.back().bytes += piece;
    } else {
      pieces.push_back({cut.kind, std::string(piece)});
    }
    bytes.remove_prefix(cut.length);
  }
  return pieces;
}

std::string kindName(StreamPieceKind kind) {
  switch (kind) {
    case StreamPieceKind::text: return "text";
    case StreamPieceKind::control: return "control";
    case StreamPieceKind::c1: return "C1 control";
    case StreamPieceKind::invalidUtf8: return "invalid UTF-8";
    case StreamPieceKind::csi: return "CSI";
    case StreamPieceKind::osc: return "OSC";
    case StreamPieceKind::dcs: return "DCS";
    case StreamPieceKind::apc: return "APC";
    case StreamPieceKind::pm: return "PM";
    case StreamPieceKind::sos: return "SOS";
    case StreamPieceKind::escape: return "ESC sequence";
    case StreamPieceKind::malformed: return "malformed sequence";
    case StreamPieceKind::incomplete: return "incomplete sequence";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace lumarex::e2e

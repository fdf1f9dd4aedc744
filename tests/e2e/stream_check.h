// Reading a program's raw output stream as a terminal does: text, single control
// bytes, and escape sequences (CSI, OSC, DCS, APC, PM, SOS and the short ESC forms),
// so that a test can check that nothing but well-formed sequences of the expected kinds
// reached the terminal. It does not interpret what the sequences do (libvterm does).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumarex::e2e {

enum class StreamPieceKind {
  text,         // printable characters, UTF-8
  control,      // one C0 control byte other than ESC, or DEL
  c1,           // a C1 control character (U+0080 to U+009F) encoded in UTF-8
  invalidUtf8,  // a byte that starts no valid UTF-8 character
  csi,          // ESC [ parameters, intermediates, final byte
  osc,          // ESC ] ... BEL or ESC backslash
  dcs,          // ESC P ... ESC backslash
  apc,          // ESC _ ... ESC backslash
  pm,           // ESC ^ ... ESC backslash
  sos,          // ESC X ... ESC backslash
  escape,       // ESC, intermediates, final byte (ESC 7, ESC ( B, ESC O A, ...)
  malformed,    // an ESC sequence broken off by a byte that cannot continue it
  incomplete,   // a sequence or character cut off by the end of the stream
};

struct StreamPiece {
  StreamPieceKind kind;
  std::string bytes;
};

// The stream cut into pieces, adjacent text merged.
std::vector<StreamPiece> splitOutputStream(std::string_view bytes);

std::string kindName(StreamPieceKind kind);

}  // namespace lumarex::e2e

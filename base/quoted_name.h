// Names as messages write them: a file name from the command line, or any name the
// system gives, quoted as a shell would need it and as ls and the core utilities show it,
// so that no byte of it can drive the terminal or hide what it is.
#pragma once

#include <string>
#include <string_view>

namespace lumarex {

// The name itself when it holds only letters, digits and "%+,-./:=@_" (and printable
// UTF-8 beyond ASCII); else in single quotes, a quote inside as '\''; control bytes, C1
// controls and bytes that are no UTF-8 as $'\n' or $'\033' between the quoted parts.
// "a b" gives 'a b', "a\nb" gives 'a'$'\n''b', the empty name ''.
std::string quotedName(std::string_view name);

}  // namespace lumarex

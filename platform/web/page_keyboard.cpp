// The typematic setting in a web page: the visitor's keyboard is the browser's, not the
// program's to change, so nothing is done (as on any terminal but a Linux console).
#include "platform/terminal/keyboard_repeat.h"

namespace lumarex {

bool setFastestKeyRepeat(int) { return false; }

bool setFastestKeyRepeat() { return false; }

}  // namespace lumarex

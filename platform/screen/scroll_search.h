// The screen writer's scroll search: which bands of rows, moved first with the
// terminal's own scrolling, bring the terminal up to date in fewer bytes than drawing
// the changed cells where they stand. It builds the emissions it tries and hands back
// the shortest.
#pragma once

#include <optional>

#include "platform/screen/screen_emission.h"
#include "platform/screen/screen_state.h"
#include "platform/screen/terminal_traits.h"

namespace lumarex::screen {

// A row's hash, by which the search finds the rows that moved.
RowHash hashRow(const Look* row);

// What an update starts from and where it must end: the terminal as the record has it
// (where it stands, the looks it shows and their rows' hashes) and the looks wanted.
struct Update {
  const TerminalTraits& traits;
  const Shown& shown;
  const Looks& shownCells;
  const RowHashes& shownHashes;
  const Looks& wanted;
  const RowHashes& wantedHashes;
};

// The shortest of the scrolls that the search finds worth trying and of the plain diff
// (left out when a scroll is far shorter than the plain diff is estimated to be), with
// the band it scrolled (a shift of 0 for the plain diff).
struct Searched {
  Emission emission;
  Band scrolled;
};
Searched searched(const Update& update, RememberedEstimates& estimates);

// The last update's scrolling once more, when every row it keeps moved the same way
// again (but for a cell or two) and its bytes are sure to beat the plain diff; nothing
// otherwise. Tried before any search while a held key scrolls the same band.
std::optional<Emission> scrollAgain(const Update& update, const Band& last);

}  // namespace lumarex::screen

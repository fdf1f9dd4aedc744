// Document staging: the command-line file checked, or the embedded document copied out
// to the staging file; either way it gives what the loader reads.
#pragma once
#include <string>
namespace lumarex {
// What the loader is handed: viewPath, and the file staging has opened already, else 0
// (the loader opens viewPath itself): a stream or standard input (a stream's bytes can
// be read only once), or the staged copy, read through the descriptor that wrote it.
struct StagedDocument {
  std::string viewPath;
  int openFile = 0;
};

// viewPath is documentName itself once checked ("(standard input)" for the document read
// from standard input), or, when the document is embedded in the viewer's executable,
// the staging file it has been copied to.
StagedDocument stageDocument(bool embedded, const std::string& documentName, bool fromStandardInput = false);
// Ends the hold that staging keeps on the staging file until the loader has read it
// (another viewer of the same user waits for it before replacing the file). Called by
// the run sequence once loading is over, whether it succeeded or not.
void releaseStagedDocument();
// The fixed per-user staging path (lumarex/Lumarex.831 in the user's private runtime or
// cache directory), checked safe to write; ends the program with a message otherwise.
std::string stagingPath();
}  // namespace lumarex

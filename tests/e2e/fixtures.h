// Test material for the end-to-end cases: private temporary directories, documents in
// the viewer's text format, and Inlaystore containers appended to a copy of the viewer.
// Nothing here runs the viewer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex::e2e {

// A fresh directory under the system's temporary directory, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the directory.
  std::string file(std::string_view name) const;
  // Writes bytes to a file in the directory and gives its path.
  std::string write(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;

 private:
  std::string path_;
};

// One document line: its colour number (the colour byte is 200 plus it) and its text.
struct DocumentLine {
  int colour = 7;
  std::string text;
};

// A document as the viewer reads it: the count line "{N}" and N lines, each the colour
// byte and the text, every line ended by CR LF.
std::string documentText(const std::vector<DocumentLine>& lines);

// n lines "Line 1" ... "Line n" in one colour: each screen shows which lines it holds.
std::vector<DocumentLine> numberedLines(int n, int colour = 7);

// Writes a document into the directory and gives its path.
std::string writeDocument(const TempDir& dir, std::string_view name,
                          const std::vector<DocumentLine>& lines);

// --- Inlaystore containers ---------------------------------------------------------

// A signed 32-bit little-endian field.
std::string littleEndian32(std::int32_t value);

// A 20-byte directory entry: the name (cut or filled with NUL to 12 bytes), the
// 1-based data position and the size.
std::string directoryEntry(std::string_view name, std::int32_t dataPosition, std::int32_t dataSize);

// The 15-byte trailer: "Inlaystore", the entry count, the directory's 1-based position.
std::string containerTrailer(std::uint8_t entryCount, std::int32_t directoryPosition);

struct AppendedFile {
  std::string name;
  std::string data;
};

// The image followed by the files' data back to back, their directory and the trailer,
// every position counted from the first byte of the result.
std::string withContainer(std::string image, const std::vector<AppendedFile>& files);

// A copy of the built viewer that carries a document: the document under its name and a
// FILE_ID.DIZ entry holding the name and CR LF. Written executable into the directory;
// gives its path.
std::string embeddedViewer(const TempDir& dir, std::string_view executableName,
                           std::string_view documentName, std::string_view document);

// The whole content of a file (empty when it cannot be read).
std::string readFile(const std::string& path);

}  // namespace lumarex::e2e

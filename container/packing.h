// Making and reading whole containers, for lumarex-pack: a viewer with a document and
// further files appended, the listing of a container's entries, one entry written out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumarex {

// A failure with a message for the user (a file that cannot be read, a damaged container).
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One directory entry as stored: the name without its NUL fill, 1-based position, size.
struct StoredEntry {
  std::string name;
  std::int64_t position = 0;
  std::int64_t size = 0;
};

struct ContainerListing {
  bool present = false;            // the file ends in a trailer with the magic
  std::int64_t imageLength = 0;    // bytes in front of the appended area
  std::vector<StoredEntry> entries;
};

// Why name cannot be an entry name (the empty text when it can): it must have the 8.3
// form of a file name (up to 8 characters, optionally a dot and up to 3 more), so that
// it fits the 12-byte name field, and hold no slash or control character.
std::string entryNameProblem(std::string_view name);

// The container at the end of the open file. Without one, present is false and the image
// is the whole file. A container whose records point outside the file is a PackError.
ContainerListing readContainer(int fd, const std::string& path);

// The first entry stored under name, as the viewer's lookup would find it; null if none.
const StoredEntry* findEntry(const ContainerListing& listing, std::string_view name);

// Writes the entry's bytes to the open file out.
void writeEntry(int fd, const std::string& path, const StoredEntry& entry, int out);

// A file to append: its entry name and where its bytes are.
struct PackInput {
  std::string name;
  std::string path;
};

// Writes OUTPUT: the viewer's image (any container it carries dropped), each input's
// bytes in order, a FILE_ID.DIZ entry naming the first input (the document) followed by
// CR LF, the directory and the trailer, every position counted from the first byte of
// OUTPUT. The file appears complete and executable or not at all.
void packViewer(const std::string& viewerPath, const std::vector<PackInput>& inputs,
                const std::string& outputPath);

// Writes OUTPUT as a web page: the page at pagePath (the web viewer, or a page packed
// before, whose container is replaced) carrying the container of the inputs as the
// viewer's would be appended, with positions counted from the container's first byte.
void packPage(const std::string& pagePath, const std::vector<PackInput>& inputs,
              const std::string& outputPath);

// The container of the file at path: appended to a viewer, or carried by a web page.
ContainerListing readContainerOf(const std::string& path);

// Writes one entry of the container in containerPath (a viewer or a web page) to outputPath (complete or not at
// all), or to standard output for "-".
void extractEntry(const std::string& containerPath, std::string_view name,
                  const std::string& outputPath);

}  // namespace lumarex

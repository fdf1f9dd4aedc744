// Making and reading whole containers for lumarex-pack, over plain system calls: the
// tool reports its failures as messages, not through the viewer's numbered errors. The
// record layouts are the viewer's own (lookup.h), so what this writes is what the
// viewer's lookup reads.
#include "container/packing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/mman.h>
#include <limits>
#include <utility>

#include "container/lookup.h"
#include "base/quoted_name.h"
#include "container/page_carrier.h"
#include "platform/system/whole_files.h"

namespace lumarex {

namespace {

// Builds files that carry a container and reads containers back. Packing checks the names, opens
// the inputs and fixes every position in a layout before it opens the output, so a bad name or an
// oversized result is reported before anything is written. The bytes then go out in the layout's
// order through a sink, to the output file or to a text that is encoded into a page. Reading
// starts from the trailer at the end, checks the records against the file's length and gives a
// listing, from which one entry can be copied out. The outer calls turn a FileError into a
// PackError.
constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int32_t>::max();
// The trailer counts entries in a single byte. The name entry takes one of the 255, which leaves
// 254 for inputs.
constexpr std::size_t kMaxEntries = 255;

// Reads errno, so it has to be called right after the failed system call, before another call can
// change it.
[[noreturn]] void failWith(const std::string& what, const std::string& path) {
  throw PackError(what + " " + quotedName(path) + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class FileHandle {
 public:
  // Takes ownership of fd; a negative value stands for no descriptor and is not closed.
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // The source is left with -1, so its destructor closes nothing. Without this, returning a handle
  // or growing a vector of handles would close a descriptor still in use.
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A file whose size is known before it is copied; a directory is refused as the tools
// refuse one everywhere.
FileHandle openForReading(const std::string& path) {
  FileHandle file(openInputFile(path, true));
  struct stat info{};
  // The check is made on the open descriptor rather than the path, so it holds for the very file
  // that is read later.
  if (fstat(file.fd(), &info) != 0) failWith("cannot read", path);
  if (!S_ISREG(info.st_mode)) throw PackError(quotedName(path) + " is not a regular file");
  return file;
}

// 64-bit throughout, so a length beyond the container's 32-bit fields is still seen as it is and
// can be refused by the layout.
std::int64_t lengthOf(int fd, const std::string& path) {
  struct stat info{};
  if (fstat(fd, &info) != 0) failWith("cannot read", path);
  return static_cast<std::int64_t>(info.st_size);
}

// Fills out with exactly count bytes or throws. Reads by explicit offset, so the descriptor's own
// position neither matters nor moves, and calls may come in any order.
void readExactly(int fd, const std::string& path, std::int64_t offset, char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked for, so each round continues behind what has
    // arrived.
    const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failWith("cannot read", path);
    // Zero means the end of the file: the size taken earlier no longer holds, and going on would
    // loop forever.
    if (got == 0) throw PackError(quotedName(path) + " ended early (did it change while being read?)");
    done += static_cast<std::size_t>(got);
  }
}

// Writes at the descriptor's current position, so the order of calls is the order of bytes in the
// output. One write may take only a part; the loop sends the rest.
void writeAll(int fd, const std::string& path, const char* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) failWith("cannot write", path);
    done += static_cast<std::size_t>(put);
  }
}

// Copies length bytes from offset in one file to the current end of another.
void copyBytes(int from, const std::string& fromPath, std::int64_t offset, std::int64_t length,
               int to, const std::string& toPath) {
  // Blocks of 65536 bytes keep memory use constant: 150000 bytes go as 65536, 65536 and 18928.
  std::vector<char> block(std::size_t{1} << 16);
  while (length > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(block.size())));
    readExactly(from, fromPath, offset, block.data(), count);
    writeAll(to, toPath, block.data(), count);
    offset += static_cast<std::int64_t>(count);
    length -= static_cast<std::int64_t>(count);
  }
}

// A name that fills all 12 bytes has no NUL behind it; find then gives the end of the field and
// the whole field is the name.
std::string storedName(const std::array<char, kNameSize>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

// The output as an open descriptor of a file that is also read would be cut or overwritten
// while it is read: only a replacement through a temporary file may take its place.
void refuseOverwritingAnInput(const OutputFile& output, const std::vector<FileHandle>& reads) {
  if (!output.inPlace()) return;
  struct stat written{};
  if (fstat(output.fd(), &written) != 0) return;
  for (const FileHandle& read : reads) {
    struct stat info{};
    // Device and inode together identify a file, so it is recognised through a link or another
    // spelling of its path too.
    if (fstat(read.fd(), &info) == 0 && info.st_dev == written.st_dev && info.st_ino == written.st_ino) {
      throw PackError(quotedName(output.path()) + " is also one of the files read; write it elsewhere");
    }
  }
}

// what completes the message after the colon. Used for values taken from the file, before they
// serve as offsets or lengths.
void checkRange(bool fits, const std::string& path, const std::string& what) {
  if (!fits) throw PackError(quotedName(path) + " carries a damaged container: " + what);
}

}  // namespace

std::string entryNameProblem(std::string_view name) {
  if (name.empty()) return "an entry name cannot be empty";
  for (const char c : name) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and would be
    // refused as control characters.
    const auto code = static_cast<unsigned char>(c);
    if (c == '/' || code < 32 || code == 127) return quotedName(name) + " holds a character a name cannot hold";
  }
  // Splits at the first dot. Without a dot, find gives npos and the base is the whole name.
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // 8 + 1 + 3 is the 12 bytes of the field. For "A.B.C" the extension is "B.C", short enough by
  // length, so the search for a second dot is what refuses it. "NAME." passes with an empty
  // extension.
  const bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                    extension.find('.') == std::string_view::npos;
  if (!fits) {
    return quotedName(name) +
           " does not fit the 12-byte name field: names have up to 8 characters, optionally a dot and up to 3 more";
  }
  return {};
}

ContainerListing readContainer(int fd, const std::string& path) {
  ContainerListing listing;
  const std::int64_t length = lengthOf(fd, path);
  // Set first, so that the early returns below report the whole file as image.
  listing.imageLength = length;
  // Too short for a trailer; the offset of the read below would be negative.
  if (length < kTrailerSize) return listing;
  char trailerBytes[kTrailerSize];
  readExactly(fd, path, length - kTrailerSize, trailerBytes, sizeof trailerBytes);
  const ContainerTrailer trailer = decodeTrailer(trailerBytes);
  if (!std::equal(trailer.magic.begin(), trailer.magic.end(), kContainerMagic.begin())) return listing;
  listing.present = true;

  // Everything appended lies in front of the trailer, with positions from 1.
  const std::int64_t appendedEnd = length - kTrailerSize;
  // Widened to 64 bits, so the sums in the checks cannot overflow whatever the stored fields hold.
  const std::int64_t directory = trailer.directoryPosition;
  // A directory at position 1001 with 3 entries ends after byte 1060, so with its trailer the file
  // needs at least 1075 bytes.
  checkRange(directory >= 1 && directory - 1 + std::int64_t{kEntrySize} * trailer.entryCount <= appendedEnd,
             path, "its directory lies outside the file");
  // The directory itself is the first appended part when no entry holds data.
  std::int64_t firstAppended = directory;
  for (int i = 0; i < trailer.entryCount; ++i) {
    char entryBytes[kEntrySize];
    readExactly(fd, path, directory - 1 + std::int64_t{kEntrySize} * i, entryBytes, sizeof entryBytes);
    const DirectoryEntry entry = decodeEntry(entryBytes);
    StoredEntry stored{storedName(entry.entryName), entry.dataPosition, entry.dataSize};
    checkRange(stored.size >= 0 && stored.position >= 1 && stored.position - 1 + stored.size <= appendedEnd,
               path, "the data of entry " + std::to_string(i + 1) + " lies outside the file");
    // An empty entry occupies no bytes, so its position says nothing about where the appended data
    // begins.
    if (stored.size > 0) firstAppended = std::min(firstAppended, stored.position);
    listing.entries.push_back(stored);
  }
  // From a 1-based position to a length: first data at 5001 means an image of 5000 bytes.
  listing.imageLength = firstAppended - 1;
  return listing;
}

// The result points into listing.entries, so it is valid only while the listing lives and its
// entries stay unchanged.
const StoredEntry* findEntry(const ContainerListing& listing, std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kNameSize)) return nullptr;
  for (const StoredEntry& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void writeEntry(int fd, const std::string& path, const StoredEntry& entry, int out) {
  // Stored positions count from 1, file offsets from 0.
  copyBytes(fd, path, entry.position - 1, entry.size, out, "the output");
}

namespace {

// Has to run before layOut, which takes the first input for granted and copies names into the
// 12-byte field without checking their length.
void checkInputs(const std::vector<PackInput>& inputs) {
  if (inputs.empty()) throw PackError("there is no document to pack");
  if (inputs.size() + 1 > kMaxEntries) throw PackError("a container holds at most 254 files besides FILE_ID.DIZ");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string problem = entryNameProblem(inputs[i].name);
    if (!problem.empty()) throw PackError(problem);
    // The lookup takes the first match and the name entry comes after the inputs, so an input of
    // this name would hide it.
    if (inputs[i].name == kDocumentNameEntry) throw PackError("the name FILE_ID.DIZ is kept for the document's name");
    // Of two equal names the lookup would find only the first, and the second file could not be
    // reached.
    for (std::size_t j = 0; j < i; ++j) {
      if (inputs[j].name == inputs[i].name) throw PackError("two files are named " + quotedName(inputs[i].name));
    }
  }
}

// The inputs, open, and their sizes as they were when opened.
struct OpenInputs {
  // files[i] and sizes[i] belong to inputs[i]. Further handles may be added to files only at its
  // end.
  std::vector<FileHandle> files;
  // Positions are computed from these sizes and exactly as many bytes are copied: a file that
  // grows meanwhile is cut at its old size, one that shrinks raises an error.
  std::vector<std::int64_t> sizes;
};

OpenInputs openInputs(const std::vector<PackInput>& inputs) {
  OpenInputs open;
  for (const PackInput& input : inputs) {
    open.files.push_back(openForReading(input.path));
    open.sizes.push_back(lengthOf(open.files.back().fd(), input.path));
  }
  return open;
}

// Where everything appended behind an image of imageLength bytes goes: each input, the
// name entry's data, the directory, the trailer.
struct Layout {
  std::vector<DirectoryEntry> directory;
  std::int64_t directoryPosition = 0;
  std::string nameData;
};

Layout layOut(const std::vector<PackInput>& inputs, const std::vector<std::int64_t>& sizes, std::int64_t imageLength) {
  // Every position has to fit the signed 32-bit fields.
  Layout layout;
  layout.nameData = inputs.front().name + "\r\n";
  // With an image of 5000 bytes the first input gets position 5001; with none, position 1.
  std::int64_t next = imageLength + 1;
  auto place = [&](const std::string& name, std::int64_t size) {
    DirectoryEntry entry;
    // The field starts out as zeros, so a shorter name keeps its NUL fill.
    std::copy(name.begin(), name.end(), entry.entryName.begin());
    // Checked before the casts below, which would otherwise cut the values to 32 bits.
    if (next > kLargestPosition || size > kLargestPosition) {
      throw PackError("the packed file would outgrow the container's 2 GiB positions at " + quotedName(name));
    }
    entry.dataPosition = static_cast<std::int32_t>(next);
    entry.dataSize = static_cast<std::int32_t>(size);
    layout.directory.push_back(entry);
    next += size;
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) place(inputs[i].name, sizes[i]);
  place(std::string(kDocumentNameEntry), static_cast<std::int64_t>(layout.nameData.size()));
  layout.directoryPosition = next;
  // With an image of 5000 bytes and one input DOC.TXT of 300 bytes, the name entry's 9 bytes start
  // at 5301 and the directory at 5310; the total is 5309 + 2 * 20 + 15 = 5364 bytes.
  const std::int64_t total = next - 1 + std::int64_t{kEntrySize} * static_cast<std::int64_t>(layout.directory.size()) + kTrailerSize;
  if (total > kLargestPosition) throw PackError("the packed file would outgrow the container's 2 GiB positions");
  return layout;
}

// Where the appended bytes go: the end of an output file, or a text in memory.
using ByteSink = std::function<void(const char*, std::size_t)>;

void copyInto(int from, const std::string& fromPath, std::int64_t length, const ByteSink& sink) {
  std::vector<char> block(std::size_t{1} << 16);
  std::int64_t offset = 0;
  while (length > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(block.size())));
    readExactly(from, fromPath, offset, block.data(), count);
    sink(block.data(), count);
    offset += static_cast<std::int64_t>(count);
    length -= static_cast<std::int64_t>(count);
  }
}

// Must write in the order in which layOut assigned positions: the entries hold those positions,
// and nothing here compares them with where the bytes land.
void writeAppended(const Layout& layout, const std::vector<PackInput>& inputs, const OpenInputs& open,
                   const ByteSink& sink) {
  for (std::size_t i = 0; i < inputs.size(); ++i) copyInto(open.files[i].fd(), inputs[i].path, open.sizes[i], sink);
  sink(layout.nameData.data(), layout.nameData.size());
  for (const DirectoryEntry& entry : layout.directory) {
    char bytes[kEntrySize];
    encodeEntry(entry, bytes);
    sink(bytes, sizeof bytes);
  }
  ContainerTrailer trailer;
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), trailer.magic.begin());
  // Fits the byte, since checkInputs allows at most 254 inputs and layOut adds one entry.
  trailer.entryCount = static_cast<std::uint8_t>(layout.directory.size());
  trailer.directoryPosition = static_cast<std::int32_t>(layout.directoryPosition);
  char trailerBytes[kTrailerSize];
  encodeTrailer(trailer, trailerBytes);
  sink(trailerBytes, sizeof trailerBytes);
}

void packInto(const std::string& viewerPath, const std::vector<PackInput>& inputs, const std::string& outputPath) {
  checkInputs(inputs);
  FileHandle viewer = openForReading(viewerPath);
  // A viewer packed before is copied only up to its imageLength, so the new container replaces the
  // old one instead of following it.
  const ContainerListing existing = readContainer(viewer.fd(), viewerPath);
  OpenInputs open = openInputs(inputs);
  const Layout layout = layOut(inputs, open.sizes, existing.imageLength);

  OutputFile output(outputPath, 0777, true);
  // The viewer joins the list so that the check below covers it too. It goes to the end, which
  // keeps files[i] matched with inputs[i].
  open.files.push_back(std::move(viewer));
  refuseOverwritingAnInput(output, open.files);
  // The viewer handle was emptied by the move; its descriptor is now the last in the list.
  copyBytes(open.files.back().fd(), viewerPath, 0, existing.imageLength, output.fd(), outputPath);
  writeAppended(layout, inputs, open, [&](const char* bytes, std::size_t count) {
    writeAll(output.fd(), outputPath, bytes, count);
  });
  // Comes last: an exception in any step above leaves the output uncommitted.
  output.commit();
}

void packPageInto(const std::string& pagePath, const std::vector<PackInput>& inputs, const std::string& outputPath) {
  checkInputs(inputs);
  // The text is read by path below; this handle serves to refuse a non-regular file and to
  // recognise the page as the output.
  FileHandle pageFile = openForReading(pagePath);
  const std::string page = readWholeFile(pagePath);
  // Also ensures that the container element exists, without which pageWithContainer would throw a
  // logic_error.
  if (!containerOfPage(page)) throw PackError(quotedName(pagePath) + " is no page made for lumarex-pack");
  OpenInputs open = openInputs(inputs);
  // The page carries the container alone: its positions count from the container's start.
  const Layout layout = layOut(inputs, open.sizes, 0);
  std::string container;
  writeAppended(layout, inputs, open, [&](const char* bytes, std::size_t count) { container.append(bytes, count); });
  const std::string packed = pageTitled(pageWithContainer(page, container), inputs.front().name);

  OutputFile output(outputPath, 0666);
  open.files.push_back(std::move(pageFile));
  refuseOverwritingAnInput(output, open.files);
  writeAll(output.fd(), outputPath, packed.data(), packed.size());
  output.commit();
}

// The container to read from the file at path: the file itself, or for a web page an
// anonymous file holding the container the page carries.
FileHandle openCarrier(const std::string& path) {
  FileHandle file = openForReading(path);
  char head[64] = {};
  const ssize_t got = ::pread(file.fd(), head, sizeof head, 0);
  // An empty or unreadable head is no page; the file is returned as it is and readContainer deals
  // with it.
  if (got <= 0 || !isWebPage(std::string_view(head, static_cast<std::size_t>(got)))) return file;
  const std::optional<std::string> container = containerOfPage(readWholeFile(path));
  if (!container) throw PackError(quotedName(path) + " is a page whose container is damaged");
  // An anonymous file lets readContainer and writeEntry work on a page's container through a
  // descriptor, as they do on a viewer.
  FileHandle carried(::memfd_create("container", MFD_CLOEXEC));
  if (carried.fd() < 0) failWith("cannot read", path);
  writeAll(carried.fd(), path, container->data(), container->size());
  return carried;
}

}  // namespace

void packViewer(const std::string& viewerPath, const std::vector<PackInput>& inputs,
                const std::string& outputPath) {
  try {
    packInto(viewerPath, inputs, outputPath);
  } catch (const FileError& error) {
    throw PackError(error.what());
  }
}

void packPage(const std::string& pagePath, const std::vector<PackInput>& inputs,
              const std::string& outputPath) {
  try {
    packPageInto(pagePath, inputs, outputPath);
  } catch (const FileError& error) {
    throw PackError(error.what());
  }
}

ContainerListing readContainerOf(const std::string& path) {
  try {
    // The listing holds its own copies of the names, so the file may close on return.
    const FileHandle file = openCarrier(path);
    return readContainer(file.fd(), path);
  } catch (const FileError& error) {
    throw PackError(error.what());
  }
}

void extractEntry(const std::string& containerPath, std::string_view name,
                  const std::string& outputPath) {
  try {
    std::vector<FileHandle> reads;
    // For a page, the carrier opened next is an anonymous file with an inode of its own. Only this
    // handle on the page itself lets the check below notice that the output is the page.
    reads.push_back(openForReading(containerPath));
    reads.push_back(openCarrier(containerPath));
    // For a page, entry positions count from the container's start, so reads must go to the
    // carrier and not to the page.
    const int container = reads.back().fd();
    const ContainerListing listing = readContainer(container, containerPath);
    if (!listing.present) throw PackError(quotedName(containerPath) + " carries no container");
    const StoredEntry* entry = findEntry(listing, name);
    if (entry == nullptr) throw PackError(quotedName(containerPath) + " has no entry named " + quotedName(name));
    OutputFile output(outputPath, 0666);
    refuseOverwritingAnInput(output, reads);
    writeEntry(container, containerPath, *entry, output.fd());
    output.commit();
  } catch (const FileError& error) {
    throw PackError(error.what());
  }
}

}  // namespace lumarex

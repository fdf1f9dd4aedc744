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
#include <limits>
#include <utility>

#include "container/lookup.h"

namespace lumarex {

namespace {

constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kMaxEntries = 255;

[[noreturn]] void failWith(const std::string& what, const std::string& path) {
  throw PackError(what + " " + path + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

FileHandle openForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) failWith("cannot open", path);
  struct stat info{};
  if (fstat(fd, &info) != 0) {
    ::close(fd);
    failWith("cannot read", path);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw PackError(path + " is not a regular file");
  }
  return FileHandle(fd);
}

std::int64_t lengthOf(int fd, const std::string& path) {
  struct stat info{};
  if (fstat(fd, &info) != 0) failWith("cannot read", path);
  return static_cast<std::int64_t>(info.st_size);
}

void readExactly(int fd, const std::string& path, std::int64_t offset, char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failWith("cannot read", path);
    if (got == 0) throw PackError(path + " ended early (did it change while being read?)");
    done += static_cast<std::size_t>(got);
  }
}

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
  std::vector<char> block(std::size_t{1} << 16);
  while (length > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(block.size())));
    readExactly(from, fromPath, offset, block.data(), count);
    writeAll(to, toPath, block.data(), count);
    offset += static_cast<std::int64_t>(count);
    length -= static_cast<std::int64_t>(count);
  }
}

std::string storedName(const std::array<char, kNameSize>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A file written beside its final place and renamed there once complete, so that a
// failure part-way leaves the final place as it was.
class ReplacementFile {
 public:
  ReplacementFile(const std::string& finalPath, mode_t mode) : finalPath_(finalPath), mode_(mode) {
    std::string pattern = directoryOf(finalPath) + "/." + baseNameOf(finalPath) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) failWith("cannot create a file beside", finalPath);
    fd_ = fd;
    tempPath_ = name.data();
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  }

  int fd() const { return fd_; }
  const std::string& path() const { return finalPath_; }

  void commit() {
    if (::fchmod(fd_, mode_ & ~currentUmask()) != 0) failWith("cannot set the mode of", tempPath_);
    if (::fsync(fd_) != 0) failWith("cannot write", tempPath_);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) failWith("cannot write", tempPath_);
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) failWith("cannot rename into", finalPath_);
    tempPath_.clear();
  }

 private:
  std::string finalPath_;
  std::string tempPath_;
  mode_t mode_;
  int fd_ = -1;
};

void checkRange(bool fits, const std::string& path, const std::string& what) {
  if (!fits) throw PackError(path + " carries a damaged container: " + what);
}

}  // namespace

std::string entryNameProblem(std::string_view name) {
  if (name.empty()) return "an entry name cannot be empty";
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '/' || code < 32 || code == 127) return "\"" + std::string(name) + "\" holds a character a name cannot hold";
  }
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  const bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                    extension.find('.') == std::string_view::npos;
  if (!fits) {
    return "\"" + std::string(name) +
           "\" does not fit the 12-byte name field: names have up to 8 characters, optionally a dot and up to 3 more";
  }
  return {};
}

ContainerListing readContainer(int fd, const std::string& path) {
  ContainerListing listing;
  const std::int64_t length = lengthOf(fd, path);
  listing.imageLength = length;
  if (length < kTrailerSize) return listing;
  char trailerBytes[kTrailerSize];
  readExactly(fd, path, length - kTrailerSize, trailerBytes, sizeof trailerBytes);
  const ContainerTrailer trailer = decodeTrailer(trailerBytes);
  if (!std::equal(trailer.magic.begin(), trailer.magic.end(), kContainerMagic.begin())) return listing;
  listing.present = true;

  // Everything appended lies in front of the trailer, with positions from 1.
  const std::int64_t appendedEnd = length - kTrailerSize;
  const std::int64_t directory = trailer.directoryPosition;
  checkRange(directory >= 1 && directory - 1 + std::int64_t{kEntrySize} * trailer.entryCount <= appendedEnd,
             path, "its directory lies outside the file");
  std::int64_t firstAppended = directory;
  for (int i = 0; i < trailer.entryCount; ++i) {
    char entryBytes[kEntrySize];
    readExactly(fd, path, directory - 1 + std::int64_t{kEntrySize} * i, entryBytes, sizeof entryBytes);
    const DirectoryEntry entry = decodeEntry(entryBytes);
    StoredEntry stored{storedName(entry.entryName), entry.dataPosition, entry.dataSize};
    checkRange(stored.size >= 0 && stored.position >= 1 && stored.position - 1 + stored.size <= appendedEnd,
               path, "the data of entry " + std::to_string(i + 1) + " lies outside the file");
    if (stored.size > 0) firstAppended = std::min(firstAppended, stored.position);
    listing.entries.push_back(stored);
  }
  listing.imageLength = firstAppended - 1;
  return listing;
}

const StoredEntry* findEntry(const ContainerListing& listing, std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kNameSize)) return nullptr;
  for (const StoredEntry& entry : listing.entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void writeEntry(int fd, const std::string& path, const StoredEntry& entry, int out) {
  copyBytes(fd, path, entry.position - 1, entry.size, out, "the output");
}

void packViewer(const std::string& viewerPath, const std::vector<PackInput>& inputs,
                const std::string& outputPath) {
  if (inputs.empty()) throw PackError("there is no document to pack");
  if (inputs.size() + 1 > kMaxEntries) throw PackError("a container holds at most 254 files besides FILE_ID.DIZ");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string problem = entryNameProblem(inputs[i].name);
    if (!problem.empty()) throw PackError(problem);
    if (inputs[i].name == kDocumentNameEntry) throw PackError("the name FILE_ID.DIZ is kept for the document's name");
    for (std::size_t j = 0; j < i; ++j) {
      if (inputs[j].name == inputs[i].name) throw PackError("two files are named " + inputs[i].name);
    }
  }

  FileHandle viewer = openForReading(viewerPath);
  const ContainerListing existing = readContainer(viewer.fd(), viewerPath);
  std::vector<FileHandle> files;
  std::vector<std::int64_t> sizes;
  for (const PackInput& input : inputs) {
    files.push_back(openForReading(input.path));
    sizes.push_back(lengthOf(files.back().fd(), input.path));
  }
  const std::string nameData = inputs.front().name + "\r\n";

  // Lay the container out first: every position has to fit the signed 32-bit fields.
  std::vector<DirectoryEntry> directory;
  std::int64_t next = existing.imageLength + 1;
  auto place = [&](const std::string& name, std::int64_t size) {
    DirectoryEntry entry;
    std::copy(name.begin(), name.end(), entry.entryName.begin());
    if (next > kLargestPosition || size > kLargestPosition) {
      throw PackError("the packed file would outgrow the container's 2 GiB positions at " + name);
    }
    entry.dataPosition = static_cast<std::int32_t>(next);
    entry.dataSize = static_cast<std::int32_t>(size);
    directory.push_back(entry);
    next += size;
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) place(inputs[i].name, sizes[i]);
  place(std::string(kDocumentNameEntry), static_cast<std::int64_t>(nameData.size()));
  const std::int64_t directoryPosition = next;
  const std::int64_t total = directoryPosition - 1 + std::int64_t{kEntrySize} * static_cast<std::int64_t>(directory.size()) + kTrailerSize;
  if (total > kLargestPosition) throw PackError("the packed file would outgrow the container's 2 GiB positions");

  ReplacementFile output(outputPath, 0777);
  copyBytes(viewer.fd(), viewerPath, 0, existing.imageLength, output.fd(), outputPath);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    copyBytes(files[i].fd(), inputs[i].path, 0, sizes[i], output.fd(), outputPath);
  }
  writeAll(output.fd(), outputPath, nameData.data(), nameData.size());
  for (const DirectoryEntry& entry : directory) {
    char bytes[kEntrySize];
    encodeEntry(entry, bytes);
    writeAll(output.fd(), outputPath, bytes, sizeof bytes);
  }
  ContainerTrailer trailer;
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), trailer.magic.begin());
  trailer.entryCount = static_cast<std::uint8_t>(directory.size());
  trailer.directoryPosition = static_cast<std::int32_t>(directoryPosition);
  char trailerBytes[kTrailerSize];
  encodeTrailer(trailer, trailerBytes);
  writeAll(output.fd(), outputPath, trailerBytes, sizeof trailerBytes);
  output.commit();
}

void extractEntry(const std::string& containerPath, std::string_view name,
                  const std::string& outputPath) {
  FileHandle container = openForReading(containerPath);
  const ContainerListing listing = readContainer(container.fd(), containerPath);
  if (!listing.present) throw PackError(containerPath + " carries no container");
  const StoredEntry* entry = findEntry(listing, name);
  if (entry == nullptr) throw PackError(containerPath + " has no entry named " + std::string(name));
  if (outputPath == "-") {
    writeEntry(container.fd(), containerPath, *entry, STDOUT_FILENO);
    return;
  }
  ReplacementFile output(outputPath, 0666);
  writeEntry(container.fd(), containerPath, *entry, output.fd());
  output.commit();
}

}  // namespace lumarex

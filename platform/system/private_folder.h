// Folders of the user's own for files that nobody else may reach or redirect (the
// staging place), held by a descriptor: each folder is opened once, without following a
// symlink another user could have planted, checked on that descriptor (owner and mode),
// and everything inside it is made, opened and deleted relative to it (files.h's
// openFileIn and deleteFileIn), so no name on the way is looked up twice.
#pragma once

#include <string>

namespace lumarex {

class PrivateFolder {
 public:
  // What a folder must be to be used. Both: a directory owned by the user.
  enum class Rule {
    closed,     // nobody else may enter it (no permission bits for group and others)
    writable,   // nobody else may write it (others may read); made 0700 when missing
  };

  enum class Outcome {
    opened,
    missing,     // nothing at the path (Rule::closed: a missing folder is not made)
    notCreated,  // missing, and making it failed: systemError says why
    unsafe,      // not a directory, not the user's, open to others, or a symlink of
                 // another user's on the way
  };

  PrivateFolder() = default;
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // Opens the folder at an absolute path. The last step follows a symlink only when it
  // is the user's own (or the system's); the folder reached is checked either way.
  static Outcome open(const std::string& path, Rule rule, PrivateFolder& folder, int& systemError);

  // The folder `name` inside this one, made 0700 when missing, never through a symlink,
  // and closed to everyone else.
  Outcome openInside(const std::string& name, PrivateFolder& folder, int& systemError) const;

  // The descriptor for the *at calls; -1 when nothing is open.
  int descriptor() const { return descriptor_; }

 private:
  explicit PrivateFolder(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// An exclusive lock on the file `name` in the folder (made 0600 when missing, never
// through a symlink), held until releaseLock: waits up to `waitMilliseconds` for
// another holder to let go, and takes it then all the same. -1 when no lock file can be
// had at all (something else stands at the name).
int takeLock(const PrivateFolder& folder, const std::string& name, int waitMilliseconds);
void releaseLock(int lock);

}  // namespace lumarex

// File access: numbered files, byte access with 1-based positions and zero-filled reads,
// the three ways of opening, and the system's errors as the program's error codes.
#include "platform/system/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "tests/support/temp_dir.h"

namespace lumarex {
namespace {

// Turns a thrown ProgramError into its code so that tests can compare numbers; 0 means the step
// threw nothing. Exceptions of other types pass through and fail the test.
int errorOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramError& error) {
    return error.code;
  }
  return 0;
}

// Runs body in a child process and gives its exit status, or -1 when it did not end
// within the time (a step that blocks must not hang the tests). With unprivileged set
// and the tests running as root, the child gives up root first, so that permission
// rules apply to it.
int inChild(const std::function<int()>& body, bool unprivileged = false) {
  // Besides the body's own status and -1, the results are -2 for a failed fork, -3 for a child
  // ended by a signal and 100 for a child that could not give up root. Bodies return small
  // non-negative numbers, since an exit status keeps only eight bits.
  pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    // The group must change first: once setuid has given up root, the process may no longer change
    // its group.
    if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    // _exit keeps the child from returning into the test runner and from flushing output copied
    // from the parent.
    _exit(body());
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // With WNOHANG, waitpid gives 0 while the child still runs, so the loop can watch the deadline
  // between short sleeps. A plain wait would hang together with a blocked child.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // After the kill the child is still waited for, so that no dead process is left behind.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Gives each test an empty folder and an empty table of numbered files. The helpers that prepare
// and inspect files use the standard streams, so they take no numbers and do not depend on the
// code under test.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    // Open to everyone, so that an unprivileged child can work in it.
    chmod(folder_.c_str(), 0777);
    // The table of open files is shared by the whole process; clearing it makes the first number
    // given out 1 in each test.
    closeAllFiles();
  }
  void TearDown() override { closeAllFiles(); }

  std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }

  std::string writeFile(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::string path = pathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    // The mode is set after the writing, so even a file with mode 0000 gets its content. It also
    // overrides whatever the umask removed at creation.
    chmod(path.c_str(), mode);
    return path;
  }

  static std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  static bool exists(const std::string& path) {
    struct stat status{};
    // lstat does not follow links, so a dangling symlink counts as present.
    return lstat(path.c_str(), &status) == 0;
  }

  // Opens under the lowest free number and gives it.
  static int openNext(const std::string& path, Access access) {
    // If openFile throws, no number comes back and a variable being assigned keeps its earlier
    // value. The test that runs out of numbers relies on this.
    int number = freeFile();
    openFile(number, path, access);
    return number;
  }

  testing::TempDir temp_{"lumarex-files"};
  std::string folder_;
};

TEST_F(Files, GivesTheLowestFreeNumberFromOne) {
  const std::string path = writeFile("a.txt", "a");
  EXPECT_EQ(openNext(path, Access::readOnly), 1);
  EXPECT_EQ(openNext(path, Access::readOnly), 2);
  EXPECT_EQ(openNext(path, Access::readOnly), 3);
  closeFile(2);
  // With 1 and 3 still open, the gap at 2 is given out before 4.
  EXPECT_EQ(freeFile(), 2);
  openFile(2, path, Access::readOnly);
  EXPECT_EQ(freeFile(), 4);
  closeAllFiles();
  EXPECT_EQ(freeFile(), 1);
}

TEST_F(Files, RunsOutOfNumbersAsTooManyFiles) {
  const std::string path = writeFile("a.txt", "a");
  // Only successful opens change last, so after the loop it holds the highest usable number. The
  // limit of 100000 stops the loop if opens never fail.
  int last = 0;
  while (errorOf([&] { last = openNext(path, Access::readOnly); }) == 0) ASSERT_LT(last, 100000);
  EXPECT_EQ(errorOf([] { freeFile(); }), kTooManyFiles);
  // The two numbers just outside the range, last + 1 and 0, are refused as bad numbers and not as
  // too many files.
  EXPECT_EQ(errorOf([&] { openFile(last + 1, path, Access::readOnly); }), kBadFileNameOrNumber);
  EXPECT_EQ(errorOf([&] { openFile(0, path, Access::readOnly); }), kBadFileNameOrNumber);
  closeAllFiles();
  EXPECT_EQ(freeFile(), 1);
}

TEST_F(Files, NumberThatIsNotOpenIsBadFileNameOrNumber) {
  const std::string path = writeFile("a.txt", "abc");
  openFile(1, path, Access::readOnly);
  char byte = 0;
  // Each step takes the number as its argument, so the same list can be run against each bad
  // number.
  const std::vector<std::pair<std::string, std::function<void(int)>>> steps = {
      {"fileLength", [](int n) { fileLength(n); }},
      {"seekTo", [](int n) { seekTo(n, 1); }},
      {"readBytes", [&](int n) { readBytes(n, &byte, 1); }},
      {"readSome", [&](int n) { readSome(n, &byte, 1); }},
      {"writeBytes", [](int n) { writeBytes(n, "x"); }},
      {"extendTo", [](int n) { extendTo(n, 10); }},
      {"filePosition", [](int n) { filePosition(n); }},
      {"fileDescriptor", [](int n) { fileDescriptor(n); }},
      {"closeFile", [](int n) { closeFile(n); }},
  };
  for (const auto& named : steps) {
    // Only file 1 is open, so 2 is a number not in use, while 0 and -1 lie below the range. The
    // negative one must be caught before it indexes anything.
    for (int number : {2, 0, -1, 256}) {
      EXPECT_EQ(errorOf([&] { named.second(number); }), kBadFileNameOrNumber)
          << named.first << " on file " << number;
    }
  }
  EXPECT_EQ(errorOf([&] { openFile(1, path, Access::readOnly); }), kBadFileNameOrNumber)
      << "a number already open";
}

TEST_F(Files, SeeksToOneBasedPositions) {
  const int n = openNext(writeFile("a.txt", "abcdef"), Access::readOnly);
  EXPECT_EQ(filePosition(n), 1);
  char got[2] = {};
  seekTo(n, 3);
  // Position 3 is the third byte, "c". Reading two bytes from there leaves the position at 3 + 2 =
  // 5.
  EXPECT_EQ(readBytes(n, got, 2), 2u);
  EXPECT_EQ(std::string(got, 2), "cd");
  EXPECT_EQ(filePosition(n), 5);
  // Seeking beyond the six bytes of the file is allowed; the position is simply kept.
  seekTo(n, 1000);
  EXPECT_EQ(filePosition(n), 1000);
  // INT64_MIN is included because turning it into a zero-based offset by subtracting 1 would
  // overflow, so the range has to be checked first.
  for (std::int64_t position : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
    EXPECT_EQ(errorOf([&] { seekTo(n, position); }), kBadRecordNumber) << "position " << position;
  }
}

TEST_F(Files, ReadsPastTheEndAsZeros) {
  const int n = openNext(writeFile("a.txt", "abc"), Access::readOnly);
  seekTo(n, 2);
  char got[5];
  // Filling with 'z' first shows that the zeros are written by the read and were not in the buffer
  // beforehand.
  std::fill(std::begin(got), std::end(got), 'z');
  // From position 2 only "b" and "c" remain, so the count is 2 and the other three bytes become
  // zeros. The position still moves by all five, to 7.
  EXPECT_EQ(readBytes(n, got, 5), 2u);
  EXPECT_EQ(std::string(got, 5), std::string("bc\0\0\0", 5));
  EXPECT_EQ(filePosition(n), 7) << "the whole record counts as read";
  std::fill(std::begin(got), std::end(got), 'z');
  EXPECT_EQ(readBytes(n, got, 3), 0u);
  EXPECT_EQ(std::string(got, 3), std::string(3, '\0'));
  // At the end readSome gives 0 as well, but the tests look for zero filling only from readBytes.
  EXPECT_EQ(readSome(n, got, 3), 0u);
}

TEST_F(Files, ReadsSomeBytesAtATimeToTheEnd) {
  const int n = openNext(writeFile("a.txt", "abcde"), Access::readOnly);
  char got[3];
  EXPECT_EQ(readSome(n, got, 3), 3u);
  EXPECT_EQ(std::string(got, 3), "abc");
  // Five bytes in blocks of three come as 3, 2 and then 0. A short count alone is not the end;
  // callers loop until 0.
  EXPECT_EQ(readSome(n, got, 3), 2u);
  EXPECT_EQ(std::string(got, 2), "de");
  EXPECT_EQ(readSome(n, got, 3), 0u);
  EXPECT_EQ(fileLength(n), 5);
}

TEST_F(Files, ReadOnlyNeverCreatesNorWrites) {
  const std::string missing = pathOf("missing.txt");
  EXPECT_EQ(errorOf([&] { openNext(missing, Access::readOnly); }), kFileNotFound);
  EXPECT_FALSE(exists(missing));
  // The system reports ENOENT for a missing file and for a missing folder alike, yet the two must
  // give different codes.
  EXPECT_EQ(errorOf([&] { openNext(pathOf("no-folder/missing.txt"), Access::readOnly); }), kPathNotFound);

  const std::string path = writeFile("kept.txt", "kept");
  const int n = openNext(path, Access::readOnly);
  EXPECT_EQ(errorOf([&] { writeBytes(n, "x"); }), kPermissionDenied);
  EXPECT_EQ(errorOf([&] { extendTo(n, 100); }), kPermissionDenied);
  closeFile(n);
  EXPECT_EQ(contentsOf(path), "kept");
}

TEST_F(Files, ReadWriteCreatesAMissingFileAndNeverShortensOne) {
  const std::string fresh = pathOf("fresh.txt");
  int n = openNext(fresh, Access::readWrite);
  EXPECT_EQ(fileLength(n), 0);
  writeBytes(n, "new");
  closeFile(n);
  EXPECT_EQ(contentsOf(fresh), "new");

  const std::string path = writeFile("hello.txt", "hello");
  n = openNext(path, Access::readWrite);
  // A length of 5 right after opening shows that the existing content was not truncated.
  EXPECT_EQ(fileLength(n), 5);
  writeBytes(n, "J");
  EXPECT_EQ(filePosition(n), 2);
  char got[4];
  // Reads and writes share one position: after "J" is written over byte 1, the read goes on at
  // byte 2 and gives "ello".
  EXPECT_EQ(readBytes(n, got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "ello");
  closeFile(n);
  EXPECT_EQ(contentsOf(path), "Jello");
}

TEST_F(Files, ReadWriteFallsBackWhereAccessIsDenied) {
  // The files allow reading only, writing only and nothing. The folder may be searched but not
  // written, so creating a file in it must fail.
  const std::string readable = writeFile("readable.txt", "read me", 0444);
  const std::string writable = writeFile("writable.txt", "", 0222);
  const std::string closed = writeFile("closed.txt", "secret", 0000);
  mkdir(pathOf("locked").c_str(), 0555);
  const std::string inLocked = pathOf("locked/new.txt");
  // The child gives the number of the first check that failed; 0 is all well.
  const int failedCheck = inChild(
      [&] {
        // These checks need a child without root, because root is not held back by file modes.
        // Each return value names its check, so the parent's single comparison tells which one
        // failed.
        char got[7] = {};
        int n = 0;
        // Asking for both kinds of access succeeds with whichever is granted. The missing half
        // shows only later, as permission denied on the write here and on the read in check 6.
        if (errorOf([&] { n = openNext(readable, Access::readWrite); }) != 0) return 1;
        if (readBytes(n, got, 7) != 7 || std::string(got, 7) != "read me") return 2;
        if (errorOf([&] { writeBytes(n, "x"); }) != kPermissionDenied) return 3;
        closeFile(n);
        if (errorOf([&] { n = openNext(writable, Access::readWrite); }) != 0) return 4;
        if (errorOf([&] { writeBytes(n, "written"); }) != 0) return 5;
        if (errorOf([&] { readBytes(n, got, 1); }) != kPermissionDenied) return 6;
        closeFile(n);
        if (errorOf([&] { openNext(closed, Access::readWrite); }) != kPermissionDenied) return 7;
        if (errorOf([&] { openNext(closed, Access::readOnly); }) != kPermissionDenied) return 8;
        if (errorOf([&] { openNext(inLocked, Access::readWrite); }) != kPermissionDenied) return 9;
        return 0;
      },
      true);
  EXPECT_EQ(failedCheck, 0) << "check that failed in the unprivileged child";
  EXPECT_EQ(contentsOf(readable), "read me");
  EXPECT_EQ(contentsOf(pathOf("writable.txt")), "written");
  EXPECT_FALSE(exists(inLocked));
}

TEST_F(Files, CreateNewMakesAPrivateFileAndRefusesAnythingAtThePath) {
  const std::string path = pathOf("staged");
  // With this mask a plain creation with mode 0600 would end up as 0400. The 0600 expected below
  // therefore has to be set independently of the umask.
  const mode_t oldMask = umask(0277);
  int n = 0;
  // The error is caught and stored so that the mask is restored before any assertion can leave the
  // test.
  const int error = errorOf([&] { n = openNext(path, Access::createNew); });
  umask(oldMask);
  ASSERT_EQ(error, 0);
  writeBytes(n, "copy");
  closeFile(n);
  struct stat status{};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  n = openNext(path, Access::readOnly);
  char got[4];
  EXPECT_EQ(readBytes(n, got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "copy");
  closeFile(n);

  const std::string victim = writeFile("victim.txt", "victim");
  ASSERT_EQ(symlink(victim.c_str(), pathOf("link").c_str()), 0);
  // Following this link would create its missing target, so createNew must refuse the link itself.
  // The final check on "nowhere" confirms that nothing was made.
  ASSERT_EQ(symlink(pathOf("nowhere").c_str(), pathOf("dangling").c_str()), 0);
  for (const std::string& taken : {path, victim, pathOf("link"), pathOf("dangling")}) {
    EXPECT_EQ(errorOf([&] { openNext(taken, Access::createNew); }), kPathFileAccessError) << taken;
  }
  EXPECT_EQ(contentsOf(victim), "victim");
  EXPECT_FALSE(exists(pathOf("nowhere")));
}

TEST_F(Files, ShortWriteIsDiskFull) {
  // /dev/full is a Linux device that opens normally but fails each write for lack of space, so no
  // disk has to be filled.
  const int n = openNext("/dev/full", Access::readWrite);
  EXPECT_EQ(errorOf([&] { writeBytes(n, "no room"); }), kDiskFull);
}

TEST_F(Files, ExtendsFilesOnlyEverLongerWithZeros) {
  const std::string path = writeFile("ten.txt", "0123456789");
  const int n = openNext(path, Access::readWrite);
  // A target below the current length of 10 is ignored, not treated as a request to cut the file.
  extendTo(n, 5);
  EXPECT_EQ(fileLength(n), 10);
  // Lengths and positions beyond 32 bits.
  const std::int64_t far = (std::int64_t{1} << 32) + 10;
  extendTo(n, far);
  EXPECT_EQ(fileLength(n), far);
  seekTo(n, far - 2);
  char got[4] = {'z', 'z', 'z', 'z'};
  // Starting at far - 2, the bytes far - 2, far - 1 and far exist, so three of the four are read
  // and the fourth is filled with zero. The position becomes far - 2 + 4 = far + 2.
  EXPECT_EQ(readBytes(n, got, 4), 3u);
  EXPECT_EQ(std::string(got, 4), std::string(4, '\0'));
  EXPECT_EQ(filePosition(n), far + 2);
  seekTo(n, 1);
  // The first bytes are unchanged, so extending added only to the end.
  EXPECT_EQ(readBytes(n, got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "0123");
}

TEST_F(Files, DeletesByNameAndTellsWhyNot) {
  const std::string path = writeFile("gone.txt", "x");
  deleteFile(path);
  EXPECT_FALSE(exists(path));
  mkdir(pathOf("folder").c_str(), 0755);
  // The first path was deleted above, so deleting it again covers a missing file in an existing
  // folder. A folder is refused and not removed.
  const std::vector<std::pair<std::string, int>> cases = {
      {path, kFileNotFound},
      {pathOf("no-folder/gone.txt"), kPathNotFound},
      {pathOf("folder"), kPathFileAccessError},
      {"", kBadFileName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { deleteFile(c.first); }), c.second) << "deleting \"" << c.first << "\"";
  }
}

TEST_F(Files, BadNamesAndFoldersCannotBeOpened) {
  const std::string path = writeFile("a.txt", "a");
  mkdir(pathOf("folder").c_str(), 0755);
  struct NameCase {
    std::string path;
    Access access;
    int code;
  };
  // The name with an embedded NUL would reach the system as just "a" and create that file, so it
  // must be refused beforehand. The 5000-letter name exceeds the 255 bytes Linux file systems
  // commonly allow. Linux lets a folder be opened for reading, so that case needs a check beyond
  // the open itself.
  const std::vector<NameCase> cases = {
      {"", Access::readOnly, kBadFileName},
      {std::string("a\0b", 3), Access::readWrite, kBadFileName},
      {pathOf(std::string(5000, 'n')), Access::readOnly, kBadFileName},
      {pathOf("folder"), Access::readOnly, kPathFileAccessError},
      {pathOf("folder"), Access::readWrite, kPathFileAccessError},
      {path + "/below-a-file", Access::readOnly, kPathNotFound},
      {pathOf("no-folder/new.txt"), Access::readWrite, kPathNotFound},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(errorOf([&] { openNext(c.path, c.access); }), c.code)
        << "opening \"" << c.path.substr(0, 80) << "\" as access " << static_cast<int>(c.access);
  }
  EXPECT_EQ(freeFile(), 1) << "a failed open keeps no number";
}

TEST_F(Files, FifoOpensAndReadsWithoutBlocking) {
  // Both halves run their reads through inChild, so a read that blocks shows up as -1 after the
  // time limit and does not hang the tests.
  const std::string fifo = pathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No writer at all: the open and the read come back at once.
  EXPECT_EQ(inChild([&] {
              char got[8];
              const int n = openNext(fifo, Access::readOnly);
              // The counts are added, so the status is 0 only when both reads gave nothing.
              return static_cast<int>(readSome(n, got, 8)) + static_cast<int>(readBytes(n, got, 8));
            }),
            0);
  // A writer that has written three bytes and then waits: the bytes, then nothing.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  EXPECT_EQ(inChild([&] {
              char got[8];
              const int n = openNext(fifo, Access::readOnly);
              const std::size_t first = readSome(n, got, 8);
              if (first != 3 || std::string(got, 3) != "abc") return 1;
              // Zero here means that nothing is ready yet, since the writer is still open. A
              // caller of readSome cannot tell this from the end of the data.
              if (readSome(n, got, 8) != 0) return 2;
              // Only the three bytes received count, so the position goes from 1 to 4; the empty
              // read does not move it.
              return filePosition(n) == 4 ? 0 : 3;
            }),
            0);
  close(writer);
}

TEST_F(Files, DescriptorsAreCloseOnExecAndRegularFilesBlock) {
  const std::string path = writeFile("a.txt", "a");
  const std::vector<std::pair<std::string, Access>> opens = {
      {path, Access::readOnly}, {path, Access::readWrite}, {pathOf("new"), Access::createNew}};
  for (const auto& [name, access] : opens) {
    const int n = openNext(name, access);
    // The descriptor is noted while the file is open, because its number cannot be looked up after
    // closeFile.
    const int descriptor = fileDescriptor(n);
    EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC) << name;
    EXPECT_FALSE(fcntl(descriptor, F_GETFL) & O_NONBLOCK) << name;
    closeFile(n);
    // Nothing is opened between the close and this check, so the descriptor number has not been
    // reused and the failure means it was really closed.
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << "closed with its file";
  }
}

TEST_F(Files, CloseAllClosesEveryFileAndWritesItOut) {
  // The order matters: this open creates the file, which the read-only open on the next line could
  // not do.
  const int a = openNext(pathOf("a.txt"), Access::readWrite);
  const int b = openNext(pathOf("a.txt"), Access::readOnly);
  writeBytes(a, "kept");
  const int descriptorA = fileDescriptor(a);
  const int descriptorB = fileDescriptor(b);
  closeAllFiles();
  EXPECT_EQ(fcntl(descriptorA, F_GETFD), -1);
  EXPECT_EQ(fcntl(descriptorB, F_GETFD), -1);
  EXPECT_EQ(errorOf([&] { fileDescriptor(a); }), kBadFileNameOrNumber);
  EXPECT_EQ(contentsOf(pathOf("a.txt")), "kept");
  // With nothing left open, a second call must do nothing, as SetUp and TearDown both call it
  // without knowing what is open.
  EXPECT_NO_THROW(closeAllFiles());
}

TEST(FileErrors, MapSystemErrorsToTheProgramsCodes) {
  // ENOENT gives kFileNotFound here, although opening or deleting below a missing folder reports
  // kPathNotFound: the errno alone cannot tell the two apart. Several system errors share one
  // code, so the mapping cannot be reversed.
  const std::vector<std::pair<int, int>> cases = {
      {ENOENT, kFileNotFound},        {ENOTDIR, kPathNotFound},       {EACCES, kPermissionDenied},
      {EPERM, kPermissionDenied},     {EROFS, kPermissionDenied},     {EMFILE, kTooManyFiles},
      {ENFILE, kTooManyFiles},        {ENOSPC, kDiskFull},            {EDQUOT, kDiskFull},
      {EFBIG, kDiskFull},             {EIO, kDeviceIoError},          {ENAMETOOLONG, kBadFileName},
      {EINVAL, kBadFileName},         {EISDIR, kPathFileAccessError}, {ELOOP, kPathFileAccessError},
      {ETXTBSY, kPathFileAccessError}, {EEXIST, kPathFileAccessError}, {EBADF, kBadFileNameOrNumber},
      {ENXIO, kDeviceUnavailable},    {ENODEV, kDeviceUnavailable},   {ENOMEDIUM, kDiskNotReady},
      {ENOMEM, kOutOfMemory},         {EPROTO, kPathFileAccessError},
  };
  for (const auto& [systemError, code] : cases) {
    EXPECT_EQ(errorCodeFor(systemError), code) << "errno " << systemError << " (" << std::strerror(systemError) << ")";
  }
}

}  // namespace
}  // namespace lumarex

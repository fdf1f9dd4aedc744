// Document staging's checks that need no packed viewer: the command-line file check with
// its two messages and its route, streams and standard input handed on whole to the
// loader, and the safety of the per-user staging place. The
// embedded copy itself runs end to end against packed viewers (tests/e2e/source_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "startup/staging.h"
#include "tests/support/temp_dir.h"

namespace lumarex {
namespace {

// The text the console has shown in line mode since the last call.
std::string shownText() {
  // Pieces of other kinds are dropped, so tests compare characters and line ends alone. Tests also
  // call this and ignore the result, to empty the transcript before a later check.
  std::string text;
  for (const TranscriptPiece& piece : console().takeTranscript()) {
    if (piece.kind == TranscriptPiece::text) text += static_cast<char>(piece.cell.code);
    if (piece.kind == TranscriptPiece::lineEnd) text += '\n';
  }
  return text;
}

// A writer of a FIFO in a child process: opens it (waiting for its reader), writes the
// bytes and closes it. No path: no writer.
class Writer {
 public:
  // A FIFO opened for writing blocks until a reader opens it, so this has to happen in another
  // process. The parent returns from fork at once and goes on to open the reading end.
  Writer(const std::string& fifo, const std::string& bytes) {
    if (fifo.empty()) return;
    child_ = fork();
    // This also covers a failed fork: child_ is then -1 and the destructor has nothing to stop.
    if (child_ != 0) return;
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // _exit ends the child without running destructors or flushing output buffers copied from the
    // parent, so the child leaves no trace in the test's report.
    _exit(written ? 0 : 1);
  }
  // A copy would kill and wait for the same process a second time, when its number might already
  // belong to another.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // The child may still be blocked in open or write if the viewer never read from it, so it is
  // killed before the wait. A child that has already finished keeps its process number until
  // waitpid, so the kill cannot hit a stranger.
  ~Writer() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
};

// The whole of an open file from where its reads stand.
std::string readToEnd(int fileNumber) {
  // Reading stops at the first read that gives no bytes. A pipe reaches its end only when every
  // write end is closed, so callers close theirs first.
  std::string bytes;
  char block[1000];
  while (const std::size_t got = readWaiting(fileNumber, block, sizeof block, [] {})) bytes.append(block, got);
  return bytes;
}

bool exists(const std::string& path) {
  struct stat info{};
  // lstat looks at the name itself, so a symlink counts as existing even when its target is
  // missing.
  return lstat(path.c_str(), &info) == 0;
}

mode_t modeOf(const std::string& path) {
  // The zeroed structure makes a missing path give mode 0, which fails the mode checks instead of
  // comparing leftover memory.
  struct stat info{};
  lstat(path.c_str(), &info);
  return info.st_mode;
}

// Moves the three environment variables that decide the staging place into a temporary directory,
// and starts each test with no route armed and no text pending. The old environment is put back
// afterwards, since it belongs to the whole process.
class Staging : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    // TearDown matches saved_ to names by index, so its list must keep this order.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt and so stays distinct from one set to an empty
      // string.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    // HOME is the last fallback for the staging place. Pointing it here keeps even that case out
    // of the real home directory.
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    mkdir((dir_ + "/home").c_str(), 0700);
    arm(Route::none);
    shownText();
  }
  void TearDown() override {
    const char* names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    // Only as many variables are restored as SetUp managed to save.
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) setenv(names[i], saved_[i]->c_str(), 1);
      else unsetenv(names[i]);
    }
    // Files handed on by stageDocument stay open until here unless the test closed them. Left
    // open, they would upset the next test's expectation that number 1 is free.
    closeAllFiles();
    arm(Route::none);
  }

  // The name may hold a parent, as in "run-a/lumarex", but that parent must have been made first.
  std::string makeDirectory(const std::string& name, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    mkdir(path.c_str(), mode);
    // mkdir applies the process's umask, so with 022 a request for 0777 would give 0755. The chmod
    // sets the exact mode that the permission cases depend on.
    chmod(path.c_str(), mode);
    return path;
  }

  // What stageDocument did with a command-line name: returned (the view path kept in
  // viewPath_, the file handed on in openFile_), ended the program after a message, or
  // left an error to the armed route.
  enum class Ending { returned, ended, error };
  Ending stageFromCommandLine(const std::string& name, bool fromStandardInput = false) {
    // Clearing both results first keeps a call that throws from showing the path or file of an
    // earlier call.
    viewPath_.clear();
    openFile_ = 0;
    try {
      const StagedDocument staged = stageDocument(false, name, fromStandardInput);
      viewPath_ = staged.viewPath;
      openFile_ = staged.openFile;
      return Ending::returned;
    } catch (const ProgramEnd&) {
      return Ending::ended;
    } catch (const ProgramError&) {
      return Ending::error;
    }
  }

  testing::TempDir temp_{"lumarex-staging"};
  std::string dir_;
  std::string viewPath_;
  // Zero means that no open file was handed on; file numbers start at 1.
  int openFile_ = 0;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(Staging, CommandLineFileThatCanBeViewed) {
  const std::string path = dir_ + "/my document.txt";
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the check opens it.
  std::ofstream(path) << "{1}\n\xC8text\n";
  EXPECT_EQ(stageFromCommandLine(path), Ending::returned);
  EXPECT_EQ(viewPath_, path);
  EXPECT_EQ(armedRoute(), Route::none) << "the routes are disarmed on return";
  EXPECT_EQ(shownText(), "") << "the check itself reports nothing";
  EXPECT_EQ(openFile_, 0) << "a regular file is opened again by the loader";
  EXPECT_EQ(freeFile(), 1) << "the file is closed again";
}

TEST_F(Staging, MissingOrEmptyCommandLineFile) {
  std::ofstream(dir_ + "/empty.txt").close();
  mkfifo((dir_ + "/fifo").c_str(), 0600);
  // Four different causes share one message: a regular file of length zero, a name that is absent
  // from an existing folder, a stream that ends without a byte, and a device that is at its end at
  // once.
  const std::vector<std::string> names = {dir_ + "/empty.txt", dir_ + "/missing.txt", dir_ + "/fifo", "/dev/null"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The FIFO's writer comes and goes without a byte: an empty stream.
    const Writer writer(name == dir_ + "/fifo" ? name : "", "");
    EXPECT_EQ(stageFromCommandLine(name), Ending::ended);
    EXPECT_EQ(shownText(), "File on command line doesn't exist.\n");
    EXPECT_EQ(freeFile(), 1) << "the file is closed before the end";
  }
  EXPECT_FALSE(exists(dir_ + "/missing.txt")) << "the check creates no file";
  EXPECT_EQ(std::ifstream(dir_ + "/empty.txt").peek(), EOF);
}

// A stream is opened once: its first bytes are waited for, and the open file, with every
// byte still to read, goes on to the loader.
TEST_F(Staging, StreamsAreWaitedForAndHandedOnWhole) {
  // The text is 17 + 100000 bytes, more than the usual 65536-byte pipe buffer on Linux. The writer
  // therefore cannot finish before the reader drains it, and the document has to arrive over
  // several reads.
  const std::string document = "{2}\r\n\xC8one\r\n\xC8two\r\n" + std::string(100000, 'x');
  mkfifo((dir_ + "/fifo").c_str(), 0600);
  {
    SCOPED_TRACE("a FIFO fed after the viewer opened it");
    // The writer must be started before the staging call, which waits for the first bytes and
    // would otherwise have nobody to send them.
    const Writer writer(dir_ + "/fifo", document);
    EXPECT_EQ(stageFromCommandLine(dir_ + "/fifo"), Ending::returned);
    EXPECT_EQ(viewPath_, dir_ + "/fifo") << "the frame names the name given";
    EXPECT_EQ(armedRoute(), Route::none);
    ASSERT_NE(openFile_, 0);
    EXPECT_EQ(readToEnd(openFile_), document);
    closeAllFiles();
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // These first 1000 bytes are enough to end the wait for input, while the open write end shows
  // that staging does not wait for the whole document.
  ASSERT_EQ(write(ends[1], document.data(), 1000), 1000);
  // On Linux this name opens the existing pipe again, so a pipe without a name in the file system
  // can be given as a path.
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  {
    SCOPED_TRACE("a pipe by its name, its writer still open");
    EXPECT_EQ(stageFromCommandLine(path), Ending::returned);
    ASSERT_NE(openFile_, 0);
    // The rest fits the pipe's buffer, so this write needs no reader yet.
    const std::string rest = document.substr(1000, 30000);
    ASSERT_EQ(write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    // Without this close the reader would never see the end of the pipe, and readToEnd would not
    // finish.
    close(ends[1]);
    // The 1000 bytes sent before staging come first and the 30000 sent after it follow, so 31000
    // in all: the bytes seen while waiting were not lost.
    EXPECT_EQ(readToEnd(openFile_), document.substr(0, 31000));
    closeAllFiles();
  }
  close(ends[0]);
}

TEST_F(Staging, StandardInputIsReadUnderALabel) {
  struct Case {
    const char* what;
    std::string bytes;
    bool asPipe;
    Ending ending;
  };
  const std::string document = "{1}\r\n\xC8text\r\n";
  const std::vector<Case> cases = {
      {"a pipe", document, true, Ending::returned},
      {"an empty pipe", "", true, Ending::ended},
      {"a file", document, false, Ending::returned},
      {"an empty file", "", false, Ending::ended},
  };
  // Standard input belongs to the whole test program. This duplicate keeps the original reachable
  // while the cases replace descriptor 0.
  const int savedInput = dup(STDIN_FILENO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asPipe) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      // The few bytes fit the pipe's buffer, so the write completes with no reader. Closing the
      // write end next lets the reader find the end, which for the empty case is the first thing
      // it meets.
      ASSERT_EQ(write(ends[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
      close(ends[1]);
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]);
    } else {
      // Opening the stream truncates the file, so the empty case does not inherit the document of
      // the case before it.
      std::ofstream(dir_ + "/input") << c.bytes;
      const int fd = open((dir_ + "/input").c_str(), O_RDONLY);
      dup2(fd, STDIN_FILENO);
      close(fd);
    }
    // The flag selects standard input; the resulting view path is the fixed label and not the "-"
    // passed as the name.
    const Ending ending = stageFromCommandLine("-", true);
    EXPECT_EQ(ending, c.ending);
    if (ending == Ending::returned) {
      EXPECT_EQ(viewPath_, "(standard input)");
      ASSERT_NE(openFile_, 0);
      EXPECT_EQ(readToEnd(openFile_), c.bytes);
    } else {
      EXPECT_EQ(shownText(), "File on command line doesn't exist.\n");
    }
    closeAllFiles();
  }
  dup2(savedInput, STDIN_FILENO);
  close(savedInput);
}

TEST_F(Staging, UnopenableCommandLineNameGoesToTheInvalidFileRoute) {
  // A missing file in an existing folder ends with the "doesn't exist" message, but an empty name,
  // a folder, and a file below a missing folder raise an error for the route armed at that moment.
  const std::vector<std::string> names = {"", dir_, dir_ + "/no-such-folder/doc.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    EXPECT_EQ(stageFromCommandLine(name), Ending::error);
    EXPECT_EQ(armedRoute(), Route::invalidFile);
    EXPECT_EQ(shownText(), "") << "the route writes the message, not the check";
  }
  EXPECT_FALSE(exists(dir_ + "/no-such-folder"));
}

// This test program carries no container, so the embedded case stops at its lookup.
TEST_F(Staging, EmbeddedCaseInAnExecutableWithoutAContainer) {
  // The runtime directory is a valid one, so the failure can come only from the container lookup.
  // The absent folder checked below shows that the lookup runs before the staging place is made.
  const std::string runtime = makeDirectory("run", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_THROW(stageDocument(true, "GUIDE.DOC"), ProgramEnd);
  EXPECT_EQ(shownText(), "Couldn't find Inlaystore Header.\n");
  EXPECT_EQ(armedRoute(), Route::generalError);
  EXPECT_EQ(freeFile(), 1) << "all files closed before the end";
  EXPECT_FALSE(exists(runtime + "/lumarex")) << "nothing staged";

  // A name the lookup cannot take fails inside it, with the lookup's own line number.
  try {
    // The name has 8 + 1 + 4 = 13 characters. Unlike the missing container above, which ends the
    // program with a message, this surfaces as a ProgramError with its code and line.
    stageDocument(true, "THIRTEEN.CHAR");
    FAIL() << "no error";
  } catch (const ProgramError& error) {
    EXPECT_EQ(error.code, kIllegalFunctionCall);
    EXPECT_EQ(error.line, 47);
    EXPECT_EQ(armedRoute(), Route::generalError);
  }
}

TEST_F(Staging, StagingPathInThePrivateRuntimeDirectory) {
  const std::string runtime = makeDirectory("run", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
  EXPECT_EQ(stagingPath(), runtime + "/lumarex/Lumarex.831");
  EXPECT_EQ(modeOf(runtime + "/lumarex") & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(modeOf(runtime + "/lumarex")));
  EXPECT_FALSE(exists(dir_ + "/cache")) << "the cache is not touched while the runtime directory serves";
  // The second call finds the folder made by the first and must accept it, because its owner and
  // mode are right.
  EXPECT_EQ(stagingPath(), runtime + "/lumarex/Lumarex.831") << "the same fixed path on every run";
}

TEST_F(Staging, FallbacksWhenTheRuntimeDirectoryIsNotSet) {
  // With a relative value the first choice is passed over and the cache directory is tried. An
  // absolute but unusable runtime directory is refused instead, as the cases of the next test
  // show.
  setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
  EXPECT_EQ(stagingPath(), dir_ + "/cache/lumarex/Lumarex.831") << "a relative runtime directory is no setting";
  EXPECT_EQ(modeOf(dir_ + "/cache") & 07777, 0700u) << "a missing cache directory is created private";
  EXPECT_FALSE(exists("relative"));

  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  // Both variables are relative here, so the path falls through to .cache under HOME. The repeat
  // below, with both unset, must reach the same place and accept the folders already there.
  EXPECT_EQ(stagingPath(), dir_ + "/home/.cache/lumarex/Lumarex.831");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(stagingPath(), dir_ + "/home/.cache/lumarex/Lumarex.831");

  // A cache directory others may read is fine; the staging folder inside is private.
  const std::string shared = makeDirectory("readable-cache", 0755);
  setenv("XDG_CACHE_HOME", shared.c_str(), 1);
  EXPECT_EQ(stagingPath(), shared + "/lumarex/Lumarex.831");
  EXPECT_EQ(modeOf(shared + "/lumarex") & 07777, 0700u);
}

TEST_F(Staging, UnsafePlacesAreRefusedAndNotWritten) {
  struct Case {
    const char* what;
    // For a base that is refused, the path returned is the folder that would have been made in it.
    // Where the folder exists already, it is the file that would go inside.
    std::function<std::string()> prepare;  // sets the environment; returns a path that must stay absent
  };
  const std::vector<Case> cases = {
      {"a runtime directory open to everyone",
       [&] {
         const std::string run = makeDirectory("run-0777", 0777);
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         return run + "/lumarex";
       }},
      {"a runtime directory others can read",
       [&] {
         const std::string run = makeDirectory("run-0755", 0755);
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         return run + "/lumarex";
       }},
      {"a missing runtime directory",
       [&] {
         setenv("XDG_RUNTIME_DIR", (dir_ + "/no-run").c_str(), 1);
         return dir_ + "/no-run";
       }},
      {"a staging folder pre-made open to everyone",
       [&] {
         const std::string run = makeDirectory("run-a", 0700);
         // The parent is private and passes, so the refusal must come from the mode of the folder
         // itself.
         makeDirectory("run-a/lumarex", 0777);
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         return run + "/lumarex/Lumarex.831";
       }},
      {"a staging folder that is a symlink",
       [&] {
         const std::string run = makeDirectory("run-b", 0700);
         const std::string elsewhere = makeDirectory("elsewhere", 0700);
         // The link's target is a private directory of the same user, which leaves the symlink
         // itself as the only ground for refusal.
         symlink(elsewhere.c_str(), (run + "/lumarex").c_str());
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         return elsewhere + "/Lumarex.831";
       }},
      {"a staging folder that is a file",
       [&] {
         const std::string run = makeDirectory("run-c", 0700);
         std::ofstream(run + "/lumarex") << "plain file";
         setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
         return run + "/lumarex/Lumarex.831";
       }},
      {"a cache directory others can write",
       [&] {
         const std::string cache = makeDirectory("cache-0777", 0777);
         setenv("XDG_CACHE_HOME", cache.c_str(), 1);
         return cache + "/lumarex";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both are cleared before prepare runs; otherwise a runtime directory left by an earlier case
    // would decide the outcome of the cache case.
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    const std::string mustStayAbsent = c.prepare();
    EXPECT_THROW(stagingPath(), ProgramEnd);
    // rfind with position 0 tests for a prefix, so only the start of the message is fixed and its
    // reason may differ between cases.
    EXPECT_EQ(shownText().rfind("Cannot stage the document: ", 0), 0u);
    EXPECT_FALSE(exists(mustStayAbsent));
  }
}

TEST_F(Staging, DirectoriesOfAnotherUserAreRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  const std::string run = makeDirectory("run-other", 0700);
  // Mode 0700 is otherwise acceptable and root could write here anyway, so only a check of the
  // owner can refuse this directory.
  ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  EXPECT_THROW(stagingPath(), ProgramEnd);
  EXPECT_FALSE(exists(run + "/lumarex"));
  shownText();

  // The second half moves the foreign owner one level down: the base passes, and the existing
  // folder inside it must be refused.
  const std::string mine = makeDirectory("run-mine", 0700);
  const std::string folder = makeDirectory("run-mine/lumarex", 0700);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  setenv("XDG_RUNTIME_DIR", mine.c_str(), 1);
  EXPECT_THROW(stagingPath(), ProgramEnd);
  EXPECT_FALSE(exists(folder + "/Lumarex.831"));
}

// A base folder reached through a symlink is the folder the link leads to only when the
// link is the user's own: another user's link could lead anywhere that user likes.
TEST_F(Staging, ABaseReachedThroughAnotherUsersSymlinkIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to give a symlink to another user";
  const std::string target = makeDirectory("real-base", 0700);
  const std::string theirs = dir_ + "/their-link";
  const std::string mine = dir_ + "/my-link";
  ASSERT_EQ(symlink(target.c_str(), theirs.c_str()), 0);
  // lchown changes the link's own owner. chown would follow the link and give away the target, and
  // the two links would no longer differ in owner alone.
  ASSERT_EQ(lchown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(target.c_str(), mine.c_str()), 0);
  for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
    SCOPED_TRACE(variable);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_CACHE_HOME");
    setenv(variable, theirs.c_str(), 1);
    EXPECT_THROW(stagingPath(), ProgramEnd);
    EXPECT_EQ(shownText().rfind("Cannot stage the document: ", 0), 0u);
    EXPECT_FALSE(exists(target + "/lumarex")) << "nothing made where the other user's link leads";
    setenv(variable, mine.c_str(), 1);
    // The returned path keeps the link's name and is not resolved to the target.
    EXPECT_EQ(stagingPath(), mine + "/lumarex/Lumarex.831") << "the user's own link is followed";
    EXPECT_TRUE(exists(target + "/lumarex"));
    // The folder just made has to go, or the next variable's check that nothing was made through
    // the other link would find it.
    rmdir((target + "/lumarex").c_str());
  }
}

}  // namespace
}  // namespace lumarex

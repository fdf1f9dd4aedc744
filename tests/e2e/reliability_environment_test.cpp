// End to end: the viewer in a hostile environment rather than with hostile input: limits
// on what the process may open, its own executable renamed over or deleted while it
// runs, no /proc mounted. Each case ends with the behaviour a user can act on: a message that says what
// failed, or the document shown all the same.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/architectures.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/reliability/case_record.h"

namespace lumarex::e2e {
namespace {

using reliability::Case;

// The viewer run by bash after a shell command (a limit, say) that comes first.
Launch afterShellCommand(const std::string& command, const std::string& program, std::vector<std::string> arguments) {
  Launch launch;
  launch.program = "/bin/bash";
  launch.arguments = {"-c", command + " && exec \"$0\" \"$@\"", program};
  for (std::string& argument : arguments) launch.arguments.push_back(std::move(argument));
  return launch;
}

// ---------------------------------------------------------------------------------
// Too few descriptors to take the terminal: the message says that the terminal is there
// but could not be opened, and why; not that there is none.

TEST(ReliabilityEnvironment, TooFewDescriptorsForTheTerminalSaySo) {
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(3));
  for (const int limit : {3, 4}) {
    Case record("environment", "ulimit -n " + std::to_string(limit));
    Session session(afterShellCommand("ulimit -n " + std::to_string(limit), viewerBinary(), {document}));
    const ExitStatus status = session.waitForExit();
    // The message may wrap on the screen: it is looked for in the bytes written.
    const std::string& written = session.output();
    // A viewer linked to shared libraries (the sanitizer build's) cannot even be loaded
    // with so few descriptors; only a static viewer gets as far as the terminal.
    if (written.find("error while loading shared libraries") != std::string::npos) {
      GTEST_SKIP() << "the viewer needs shared libraries, which cannot be opened under ulimit -n " << limit;
    }
    EXPECT_EQ(status, ExitStatus::exitCode(1)) << "ulimit -n " << limit;
    EXPECT_NE(written.find("lumarex: the terminal could not be opened"), std::string::npos)
        << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_NE(written.find("(Too many open files)"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
    EXPECT_EQ(written.find("there is none"), std::string::npos) << "ulimit -n " << limit << "\n" << session.dump();
  }
}

// ---------------------------------------------------------------------------------
// The viewer's own executable changed in the start-up pause, before the document's name
// and then the document are read out of it: a running executable can be renamed over
// or deleted, never rewritten. The viewer reads the very file it was started from.

TEST(ReliabilityEnvironment, TheOwnExecutableRenamedOverOrDeletedStillShowsItsDocument) {
  enum class Change { renamedOver, deleted, renamedAway };
  struct ChangeCase {
    const char* name;
    Change change;
  };
  for (const ChangeCase& c : {ChangeCase{"own executable renamed over by another viewer", Change::renamedOver},
                              ChangeCase{"own executable deleted", Change::deleted},
                              ChangeCase{"own executable renamed away", Change::renamedAway}}) {
    Case record("environment", c.name);
    TempDir dir;
    const std::string viewer = embeddedViewer(dir, "viewer", "MINE.DOC", documentText(numberedLines(30)));
    Launch launch;
    launch.program = viewer;
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0..."));
    switch (c.change) {
      case Change::renamedOver: {
        const std::string other = embeddedViewer(dir, "other", "OTHER.DOC", documentText({{7, "Not mine"}}));
        ASSERT_EQ(std::rename(other.c_str(), viewer.c_str()), 0);
        break;
      }
      case Change::deleted:
        ASSERT_EQ(unlink(viewer.c_str()), 0);
        break;
      case Change::renamedAway:
        ASSERT_EQ(std::rename(viewer.c_str(), dir.file("moved").c_str()), 0);
        break;
    }
    session.send("x");  // ends the start-up pause
    EXPECT_TRUE(session.waitForTextAt(3, 2, "Line 1")) << c.name;
    EXPECT_FALSE(session.find("Not mine").has_value()) << c.name << "\n" << session.dump();
    EXPECT_FALSE(session.find("ERROR!").has_value()) << c.name << "\n" << session.dump();
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << c.name;
    EXPECT_TRUE(session.terminalRestored()) << c.name;
  }
}

// ---------------------------------------------------------------------------------
// No /proc mounted (a container, a chroot, an early boot shell): the viewer finds its own
// executable by the path it was started by, so a document named on the command line
// views, and so does a self-viewing file, by whichever path it was started.

// unshare's options that give the program a mount namespace of its own: as root a plain
// one, otherwise one in a user namespace of its own (where the system allows that).
// Nothing when neither can be made here, or /proc cannot be covered in it.
std::optional<std::vector<std::string>> namespaceWithoutProc() {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-m", "--propagation", "private"}, std::vector<std::string>{"-r", "-m"}}) {
    std::string probe = "unshare";
    for (const std::string& option : options) probe += " " + option;
    probe += " /bin/sh -c 'mount -t tmpfs none /proc && ! test -e /proc/self/exe' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return options;
  }
  return std::nullopt;
}

// The viewer as shipped (the release image lumarex-pack copies): a sanitizer build's own
// viewer cannot run without /proc at all, since its run time reads the process's maps
// and threads there.
std::string shippedViewer() { return viewerImage(hostArchitecture()); }

// The shipped viewer carrying a document, as embeddedViewer makes one of the built viewer.
std::string shippedViewerCarrying(const TempDir& dir, std::string_view name, std::string_view documentName,
                                  std::string_view document) {
  return dir.write(name,
                   withContainer(readFile(shippedViewer()), {{std::string(documentName), std::string(document)},
                                                             {"FILE_ID.DIZ", std::string(documentName) + "\r\n"}}),
                   0755);
}

// The program started with arguments in a mount namespace whose /proc is an empty tmpfs.
Launch withoutProc(const std::vector<std::string>& options, const std::string& program,
                   std::vector<std::string> arguments) {
  Launch launch;
  launch.program = "/usr/bin/unshare";
  launch.arguments = options;
  for (const char* part : {"/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""}) {
    launch.arguments.push_back(part);
  }
  launch.arguments.push_back(program);
  for (std::string& argument : arguments) launch.arguments.push_back(std::move(argument));
  return launch;
}

TEST(ReliabilityEnvironment, WithoutProcADocumentNamedOnTheCommandLineViews) {
  const auto options = namespaceWithoutProc();
  if (!options) GTEST_SKIP() << "no mount namespace without /proc can be made here (unshare -m needs root or user namespaces)";
  Case record("environment", "no /proc: a document on the command line");
  TempDir dir;
  const std::string document = writeDocument(dir, "doc.txt", numberedLines(30));
  Session session(withoutProc(*options, shippedViewer(), {document}));
  ASSERT_TRUE(session.waitForTextAt(3, 2, "Line 1")) << session.dump();
  EXPECT_TRUE(session.find(" " + document + " ").has_value()) << session.dump();
  EXPECT_FALSE(session.find("ERROR!").has_value()) << session.dump();
  session.sendKey(Key::escape);
  EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << session.dump();
  EXPECT_TRUE(session.terminalRestored());
}

TEST(ReliabilityEnvironment, WithoutProcASelfViewingFileShowsItsDocument) {
  const auto options = namespaceWithoutProc();
  if (!options) GTEST_SKIP() << "no mount namespace without /proc can be made here (unshare -m needs root or user namespaces)";
  TempDir dir;
  const std::string viewer = shippedViewerCarrying(dir, "viewer", "MINE.DOC", documentText(numberedLines(30)));
  ASSERT_EQ(symlink(viewer.c_str(), dir.file("link").c_str()), 0);
  struct Start {
    const char* what;
    std::string program;
    std::string workingDirectory;
  };
  for (const Start& start : {Start{"by its full path", viewer, {}}, Start{"by a relative path", "./viewer", dir.path()},
                             Start{"through a symbolic link", dir.file("link"), {}}}) {
    Case record("environment", std::string("no /proc: a self-viewing file started ") + start.what);
    Launch launch = withoutProc(*options, start.program, {});
    launch.workingDirectory = start.workingDirectory;
    Session session(launch);
    ASSERT_TRUE(session.waitForTextAnywhere("Starting Lumarex 1.0...")) << start.what;
    session.send("x");  // ends the start-up pause
    EXPECT_TRUE(session.waitForTextAt(3, 2, "Line 1")) << start.what << "\n" << session.dump();
    EXPECT_FALSE(session.find("ERROR!").has_value()) << start.what << "\n" << session.dump();
    session.sendKey(Key::escape);
    EXPECT_TRUE(session.exitsWith(ExitStatus::exitCode(0))) << start.what;
  }
  // A message names the executable as the system records it, links resolved.
  const std::string missing =
      dir.write("missing", withContainer(readFile(shippedViewer()), {{"FILE_ID.DIZ", "MISSING.DOC\r\n"}}), 0755);
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(missing.c_str(), resolved), nullptr);
  Session session(withoutProc(*options, missing, {}));
  ASSERT_TRUE(session.exitsWith(ExitStatus::exitCode(1))) << session.dump();
  const std::string expected = "Couldn't find MISSING.DOC in " + std::string(resolved);
  EXPECT_EQ(session.textAt(4, 1, static_cast<int>(expected.size())), expected) << session.dump();
}

}  // namespace
}  // namespace lumarex::e2e

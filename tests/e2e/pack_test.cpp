// End to end: the lumarex-pack command line. Packing, listing and extracting as a user
// runs them, the exit statuses of misuse and failure, and what a failure leaves behind.
// That a packed viewer shows its document is tested in source_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/architectures.h"
#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"

namespace lumarex::e2e {
namespace {

// Runs the built lumarex-pack as a child process without a terminal and judges it by its exit
// status, its two output streams and the bytes it leaves on disk. Each test writes its inputs into
// a temporary directory of its own, runs the tool through the one helper here, then reads the
// output file back or asks the tool to list or extract it. The expected layout is the same
// throughout: the viewer image unchanged at the front, then the packed entries, a directory of 20
// bytes per entry and a trailer of 15 bytes. Status 1 stands for a failure and 2 for misuse.
PlainRun pack(std::vector<std::string> arguments, const std::string& workingDirectory = {}) {
  Launch launch;
  launch.program = buildDirectory() + "/lumarex-pack";
  launch.arguments = std::move(arguments);
  launch.workingDirectory = workingDirectory;
  return runWithoutTerminal(launch);
}

TEST(LumarexPack, PackListExtractRoundTrip) {
  TempDir dir;
  const std::string document = dir.write("Guide.doc", documentText(numberedLines(5)));
  std::string binary;
  // All 256 byte values, so NUL, CR, LF and bytes above 127 have to survive packing and both ways
  // of extracting. The counter is an int because a char could not reach 256 and end the loop.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::string extra = dir.write("ALL.BIN", binary);
  const std::string viewer = readFile(viewerBinary());

  PlainRun packing = pack({"--viewer", viewerBinary(), dir.file("out"), document, extra});
  ASSERT_EQ(packing.status, ExitStatus::exitCode(0)) << packing.standardError;
  struct stat info{};
  ASSERT_EQ(stat(dir.file("out").c_str(), &info), 0);
  // The output is itself a program for the user to start, so the owner's execute bit has to be set
  // on it.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  const std::string packed = readFile(dir.file("out"));
  // Compares just the first viewer.size() bytes. An output shorter than the viewer compares
  // unequal, so truncation fails here too.
  EXPECT_EQ(packed.compare(0, viewer.size(), viewer), 0);

  const PlainRun listing = pack({"--list", dir.file("out")});
  ASSERT_EQ(listing.status, ExitStatus::exitCode(0)) << listing.standardError;
  // Positions in the listing count from 1: the document starts right behind the viewer, so after a
  // viewer of 1000 bytes it is listed at 1001.
  const std::size_t documentPosition = viewer.size() + 1;
  EXPECT_NE(listing.standardOutput.find("Guide.doc"), std::string::npos) << listing.standardOutput;
  EXPECT_NE(listing.standardOutput.find(std::to_string(documentPosition)), std::string::npos) << listing.standardOutput;
  EXPECT_NE(listing.standardOutput.find("ALL.BIN"), std::string::npos);
  // This entry was not among the arguments. The tool adds it by itself, and it holds the
  // document's name and a CR LF, as the extraction below shows.
  EXPECT_NE(listing.standardOutput.find("FILE_ID.DIZ"), std::string::npos);

  struct Extraction {
    std::string name;
    std::string expected;
  };
  // All three rounds extract to the same file "copy", so an existing file has to be replaced
  // whole. The last entry is 11 bytes after one of 256; any rest of the longer one would show up
  // in the comparison.
  for (const Extraction& e : std::vector<Extraction>{{"Guide.doc", readFile(document)},
                                                     {"ALL.BIN", binary},
                                                     {"FILE_ID.DIZ", "Guide.doc\r\n"}}) {
    SCOPED_TRACE(e.name);
    const PlainRun toFile = pack({"--extract", dir.file("out"), e.name, "-o", dir.file("copy")});
    ASSERT_EQ(toFile.status, ExitStatus::exitCode(0)) << toFile.standardError;
    EXPECT_EQ(readFile(dir.file("copy")), e.expected);
    // With "-" the entry's bytes go to standard output, which must then carry nothing else: a
    // progress line or a translated line end would break the equality.
    const PlainRun toStandardOutput = pack({"--extract", dir.file("out"), e.name, "-o", "-"});
    EXPECT_EQ(toStandardOutput.standardOutput, e.expected);
  }
  // Without -o the entry lands under its own name in the working directory.
  TempDir elsewhere;
  // Runs in a second directory because the first already holds the ALL.BIN that was packed;
  // reading that one back would prove nothing.
  ASSERT_EQ(pack({"--extract", dir.file("out"), "ALL.BIN"}, elsewhere.path()).status, ExitStatus::exitCode(0));
  EXPECT_EQ(readFile(elsewhere.file("ALL.BIN")), binary);
}

TEST(LumarexPack, RepackingReplacesTheContainer) {
  TempDir dir;
  const std::string first = dir.write("FIRST.DOC", documentText(numberedLines(50)));
  const std::string second = dir.write("SECOND.DOC", documentText(numberedLines(2)));
  ASSERT_EQ(pack({"--viewer", viewerBinary(), dir.file("out"), first}).status, ExitStatus::exitCode(0));
  // The viewer and the output are the same path here, so the tool has to have what it needs from
  // the old file before it replaces it.
  ASSERT_EQ(pack({"--viewer", dir.file("out"), dir.file("out"), second}).status, ExitStatus::exitCode(0));
  const std::string packed = readFile(dir.file("out"));
  const std::size_t viewerSize = readFile(viewerBinary()).size();
  // Behind the viewer and the document come 12 bytes of name entry ("SECOND.DOC" is 10, CR LF 2),
  // two directory entries of 20 and the trailer of 15, together 67. Had the old container been
  // kept as part of the viewer, the file would be larger by all of it.
  EXPECT_EQ(packed.size(), viewerSize + readFile(second).size() + 12 + 2 * 20 + 15);
  const PlainRun listing = pack({"--list", dir.file("out")});
  EXPECT_EQ(listing.standardOutput.find("FIRST.DOC"), std::string::npos) << listing.standardOutput;
  EXPECT_NE(listing.standardOutput.find("SECOND.DOC"), std::string::npos);
}

// In the build tree the default is this machine's release image, not the lumarex of the
// build's own type beside the tool.
TEST(LumarexPack, TheReleaseImageIsTheDefault) {
  TempDir dir;
  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  ASSERT_EQ(pack({dir.file("out"), document}).status, ExitStatus::exitCode(0));
  const std::string viewer = readFile(viewerImage(hostArchitecture()));
  // An empty image would make the comparison below pass for any output, since zero bytes always
  // match.
  ASSERT_FALSE(viewer.empty());
  EXPECT_EQ(readFile(dir.file("out")).compare(0, viewer.size(), viewer), 0);
  // The document, the name entry ("DOC.TXT" CR LF), two directory entries, the trailer.
  EXPECT_EQ(readFile(dir.file("out")).size(), viewer.size() + readFile(document).size() + 9 + 2 * 20 + 15);
}

TEST(LumarexPack, MisuseAndFailure) {
  TempDir dir;
  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  const std::string other = dir.write("other.txt", "x");
  // Nine characters before the dot, where 8.3 allows eight.
  const std::string tooLong = dir.write("LONGNAME1.TXT", "x");
  // The subdirectory has to exist before the next two writes. It lets two files share the name
  // DOC.TXT, and it serves as the directory given in place of a file.
  mkdir(dir.file("sub").c_str(), 0700);
  const std::string sameName = dir.write("sub/DOC.TXT", "y");
  const std::string diz = dir.write("sub/FILE_ID.DIZ", "z");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
  };
  const std::string out = dir.file("out");
  // The status tells at which stage a case stops. With --viewer after the operands it is 1, not 2:
  // the option was understood there, and the run failed on the missing viewer. With nothing after
  // --viewer it is 2, because the command line itself is incomplete.
  const std::vector<Case> cases = {
      {"no arguments", {}, 2},
      {"no document", {out}, 2},
      {"an unknown option", {"--frobnicate", out, document}, 2},
      {"--viewer without its path", {out, document, "--viewer"}, 2},
      {"--viewer after the operands", {out, document, "--viewer", dir.file("no-viewer")}, 1},
      {"--list without a file", {"--list"}, 2},
      {"--extract without a name", {"--extract", document}, 2},
      {"-o outside --extract", {"-o", "x", out, document}, 2},
      {"two modes", {"--list", "--extract", document, "A"}, 2},
      {"a name longer than 8.3", {"--viewer", viewerBinary(), out, tooLong}, 1},
      {"two files of one name", {"--viewer", viewerBinary(), out, document, sameName}, 1},
      {"a file called FILE_ID.DIZ", {"--viewer", viewerBinary(), out, document, diz}, 1},
      {"a missing document", {"--viewer", viewerBinary(), out, dir.file("GONE.TXT")}, 1},
      {"a missing viewer", {"--viewer", dir.file("no-viewer"), out, document}, 1},
      {"a directory as a file", {"--viewer", viewerBinary(), out, document, dir.file("sub")}, 1},
      {"an output in a missing directory", {"--viewer", viewerBinary(), dir.file("none/out"), document}, 1},
      {"--list of a file without a container", {"--list", document}, 1},
      {"--extract of a missing entry", {"--extract", viewerBinary(), "DOC.TXT", "-o", out}, 1},
      {"an unknown architecture", {"--arch", "sparc", out, document}, 2},
      {"--arch without its name", {out, document, "--arch"}, 2},
      {"--arch with --list", {"--list", "--arch", hostArchitecture(), document}, 2},
      {"--arch with --extract", {"--extract", "--arch", hostArchitecture(), document, "A"}, 2},
      {"--arch and a viewer for another architecture",
       {"--arch", foreignArchitectures().front(), "--viewer", viewerBinary(), out, document}, 1},
      {"--arch and a viewer that is no executable", {"--arch", hostArchitecture(), "--viewer", document, out, document}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlainRun run = pack(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exitCode(c.status));
    EXPECT_NE(run.standardError.find("lumarex-pack: "), std::string::npos) << "a clear message";
    // The cases share this one path and none may create it, so a file left by one case would make
    // the later ones fail as well. The first trace that fails names the culprit.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output left behind";
    // The usage text is required for misuse only; a failure with status 1 has to give its message,
    // but is not checked for the usage text.
    if (c.status == 2) {
      EXPECT_NE(run.standardError.find("Usage:"), std::string::npos);
    }
  }
  // Help that was asked for is a success: it goes to standard output and leaves standard error
  // empty, unlike the usage text shown on misuse.
  for (const char* asking : {"--help", "-h"}) {
    SCOPED_TRACE(asking);
    const PlainRun help = pack({asking});
    EXPECT_EQ(help.status, ExitStatus::exitCode(0));
    EXPECT_NE(help.standardOutput.find("--extract FILE NAME"), std::string::npos);
    EXPECT_EQ(help.standardError, "");
  }
  const PlainRun version = pack({"--version"});
  EXPECT_EQ(version.status, ExitStatus::exitCode(0));
  EXPECT_EQ(version.standardOutput, "lumarex-pack 1.0\n");
  // None of the runs above may have written to an input, not even to the one refused for its
  // duplicate name.
  EXPECT_EQ(readFile(dir.file("sub/DOC.TXT")), "y");
}

TEST(LumarexPack, ADocumentTheViewerWouldRejectIsRefusedUnlessForced) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // in the message of the refusal; empty when the document is packed
  };
  // The literal is split after \xC8 because a hex escape takes every hex digit that follows, and
  // the "b" of "black" is one. \xCF needs no split before "one" or "just", as neither "o" nor "j"
  // is a hex digit.
  const std::vector<Case> cases = {
      {"a sound document", documentText(numberedLines(3)), ""},
      {"a warning only (black text) is packed", "{1}\r\n\xC8" "black\r\n", ""},
      {"a count line announcing more lines than there are", "{3}\r\n\xCFone\r\n", "error 62"},
      {"no count line", "\xCFjust text\r\n", "error"},
      {"an empty file", "", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string document = dir.write("DOC.TXT", c.bytes);
    // The rounds share one output path. Without this, a file packed in an earlier round would make
    // the check that a refusal packs nothing fail.
    std::filesystem::remove(dir.file("out"));
    const PlainRun checked = pack({"--viewer", viewerBinary(), dir.file("out"), document, dir.write("X.BIN", "x")});
    if (c.reason.empty()) {
      EXPECT_EQ(checked.status, ExitStatus::exitCode(0)) << checked.standardError;
      // A document with no more than a warning is packed silently: the warning is not printed
      // either.
      EXPECT_EQ(checked.standardError, "");
      continue;
    }
    EXPECT_EQ(checked.status, ExitStatus::exitCode(1));
    // A refusal has to give the document's path followed by a colon, the reason, and the --force
    // option that overrides it.
    EXPECT_NE(checked.standardError.find(document + ":"), std::string::npos) << checked.standardError;
    EXPECT_NE(checked.standardError.find(c.reason), std::string::npos) << checked.standardError;
    EXPECT_NE(checked.standardError.find("--force"), std::string::npos) << checked.standardError;
    EXPECT_NE(access(dir.file("out").c_str(), F_OK), 0) << "nothing packed";
    const PlainRun forced = pack({"--force", "--viewer", viewerBinary(), dir.file("out"), document});
    EXPECT_EQ(forced.status, ExitStatus::exitCode(0)) << forced.standardError;
    // --force packs the document as it is, without mending it: the bytes come back unchanged, and
    // for the empty file that means no output at all.
    EXPECT_EQ(pack({"--extract", dir.file("out"), "DOC.TXT", "-o", "-"}).standardOutput, c.bytes);
  }
  // Only the document is checked: further files are any bytes.
  const std::string sound = dir.write("DOC.TXT", documentText(numberedLines(1)));
  // "{9}" announces nine lines and none follow, the same kind of fault that gets a document
  // refused above. As a further file it goes through.
  EXPECT_EQ(pack({"--viewer", viewerBinary(), dir.file("out"), sound, dir.write("BAD.DOC", "{9}\r\n")}).status,
            ExitStatus::exitCode(0));
}

// The first line of a listing.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Every architecture by its name and by Debian's: the image this build made for it, or,
// where it made none, a failure that names the cross compiler to install.
TEST(LumarexPackArch, EachArchitectureGetsItsOwnViewer) {
  TempDir dir;
  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  struct Case {
    std::string given;
    std::string architecture;
    std::string compilerPackage;
  };
  const std::vector<Case> cases = {
      {"x86_64", "x86_64", "g++-x86-64-linux-gnu"}, {"amd64", "x86_64", "g++-x86-64-linux-gnu"},
      {"aarch64", "aarch64", "g++-aarch64-linux-gnu"}, {"arm64", "aarch64", "g++-aarch64-linux-gnu"},
      {"riscv64", "riscv64", "g++-riscv64-linux-gnu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--arch " + c.given);
    const std::string out = dir.file("out-" + c.given);
    const PlainRun packing = pack({"--arch", c.given, out, document});
    // Which way a case goes depends on the cross compilers present at build time, so both outcomes
    // are tested. Without an image the tool must fail and name the package, not fall back to
    // another architecture's viewer.
    if (!viewerBuiltFor(c.architecture)) {
      EXPECT_EQ(packing.status, ExitStatus::exitCode(1));
      EXPECT_NE(packing.standardError.find(c.compilerPackage), std::string::npos) << packing.standardError;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << "no output left behind";
      continue;
    }
    ASSERT_EQ(packing.status, ExitStatus::exitCode(0)) << packing.standardError;
    const std::string image = readFile(viewerImage(c.architecture));
    ASSERT_FALSE(image.empty()) << viewerImage(c.architecture);
    EXPECT_EQ(readFile(out).compare(0, image.size(), image), 0) << "the output begins with " << viewerImage(c.architecture);
    const PlainRun listing = pack({"--list", out});
    // The whole first line is compared, so the listing shows the one canonical name: packing with
    // amd64 still lists x86_64.
    EXPECT_EQ(firstLine(listing.standardOutput), "Architecture: " + c.architecture) << listing.standardOutput;
    EXPECT_NE(listing.standardOutput.find("DOC.TXT"), std::string::npos) << listing.standardOutput;
  }
}

// A packed viewer given as --viewer keeps its architecture whatever this machine is.
TEST(LumarexPackArch, RepackingKeepsTheViewersArchitecture) {
  std::string foreign;
  // Any foreign architecture will do. When several were built, the last one in the list is taken.
  for (const std::string& architecture : foreignArchitectures()) {
    if (viewerBuiltFor(architecture)) foreign = architecture;
  }
  if (foreign.empty()) GTEST_SKIP() << "no viewer for another architecture was built here (no cross compiler)";
  TempDir dir;
  const std::string first = dir.write("FIRST.DOC", documentText(numberedLines(50)));
  const std::string second = dir.write("SECOND.DOC", documentText(numberedLines(2)));
  ASSERT_EQ(pack({"--arch", foreign, dir.file("out"), first}).status, ExitStatus::exitCode(0));
  // Both rounds read and write the same file. The first replaces FIRST.DOC, the second repacks the
  // result of the first with --arch naming the architecture it already has, and both must end with
  // the same size and image.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--viewer", dir.file("out"), dir.file("out"), second},
           {"--arch", foreign, "--viewer", dir.file("out"), dir.file("out"), second}}) {
    SCOPED_TRACE(arguments.front() + " " + arguments[1]);
    const PlainRun repacking = pack(arguments);
    ASSERT_EQ(repacking.status, ExitStatus::exitCode(0)) << repacking.standardError;
    const std::string image = readFile(viewerImage(foreign));
    const std::string packed = readFile(dir.file("out"));
    // The same sum as for a native viewer: 12 bytes for "SECOND.DOC" and CR LF, 40 of directory,
    // 15 of trailer. It holds after the second round only if each repacking drops the container
    // before it.
    EXPECT_EQ(packed.size(), image.size() + readFile(second).size() + 12 + 2 * 20 + 15);
    EXPECT_EQ(packed.compare(0, image.size(), image), 0);
    EXPECT_EQ(firstLine(pack({"--list", dir.file("out")}).standardOutput), "Architecture: " + foreign);
  }
  // The file is a sound packed viewer, but for the foreign architecture. An explicit --arch must
  // be refused when it disagrees with the viewer, and the message has to name both.
  const PlainRun mismatch = pack({"--arch", hostArchitecture(), "--viewer", dir.file("out"), dir.file("other"), second});
  EXPECT_EQ(mismatch.status, ExitStatus::exitCode(1));
  EXPECT_NE(mismatch.standardError.find("an executable for " + foreign + ", not a viewer for " + hostArchitecture()),
            std::string::npos)
      << mismatch.standardError;
}

// The ELF header's class, byte order and machine field, followed by zeros.
std::string elfHeader(char elfClass, char byteOrder, int machine) {
  // 4 bytes of magic, the class, the byte order and 12 zeros make 18 bytes, which puts the machine
  // field at offset 18, where ELF has it. The magic is split after \x7f because "E" is a hex digit
  // and would be drawn into the escape.
  std::string header = std::string("\x7f" "ELF", 4) + elfClass + byteOrder + std::string(12, '\0');
  const auto low = static_cast<char>(machine & 0xFF);
  const auto high = static_cast<char>(machine >> 8);
  // Byte order 2 is big-endian, so 43 is stored as 00 2B; order 1 stores 0x1234 as 34 12. With the
  // 44 zeros added below, the header comes to 64 bytes.
  header += byteOrder == 2 ? std::string{high, low} : std::string{low, high};
  return header + std::string(44, '\0');
}

TEST(LumarexPackArch, ListNamesTheArchitectureFromTheElfHeader) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string image;
    std::string shown;
  };
  // A name is shown only when class and machine both fit: 183 is aarch64 in a 64-bit file, but
  // just a number in a 32-bit one. 0x1234 is 4660, which needs both bytes of the field. The "MZ"
  // image is 64 bytes long, so it fails for its magic and not its length, while the header cut to
  // 19 bytes ends in the middle of the machine field.
  const std::vector<Case> cases = {
      {"x86-64", elfHeader(2, 1, 62), "x86_64"},
      {"aarch64", elfHeader(2, 1, 183), "aarch64"},
      {"riscv64", elfHeader(2, 1, 243), "riscv64"},
      {"the field read in big-endian order", elfHeader(2, 2, 43), "ELF machine 43, 64-bit"},
      {"a machine code above 255", elfHeader(2, 1, 0x1234), "ELF machine 4660, 64-bit"},
      {"32-bit ARM", elfHeader(1, 1, 40), "ELF machine 40, 32-bit"},
      {"the aarch64 code in a 32-bit file", elfHeader(1, 1, 183), "ELF machine 183, 32-bit"},
      {"no ELF magic", "MZ" + std::string(62, '\0'), "no ELF executable"},
      {"a header cut short", elfHeader(2, 1, 183).substr(0, 19), "no ELF executable"},
      {"no image at all", "", "no ELF executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // These images are bare headers that could never run. The container is added because --list
    // fails on a file without one, whatever its header says.
    const std::string file = dir.write("v", withContainer(c.image, {{"FILE_ID.DIZ", "A\r\n"}}));
    const PlainRun listing = pack({"--list", file});
    ASSERT_EQ(listing.status, ExitStatus::exitCode(0)) << listing.standardError;
    EXPECT_EQ(firstLine(listing.standardOutput), "Architecture: " + c.shown) << listing.standardOutput;
  }
  // Without a container the failure still says what the file is for.
  const PlainRun bare = pack({"--list", viewerBinary()});
  EXPECT_EQ(bare.status, ExitStatus::exitCode(1));
  EXPECT_NE(bare.standardError.find("an executable for " + hostArchitecture()), std::string::npos) << bare.standardError;
}

TEST(LumarexPack, OptionsAreSpeltAsInTheOtherTool) {
  TempDir dir;
  const std::string document = dir.write("-DOC.TXT", documentText(numberedLines(2)));
  // "--" before names that start with "-"; --viewer=PATH; -oOUT and --output=OUT.
  const PlainRun packed = pack({"--viewer=" + viewerBinary(), "--", dir.file("-out"), document}, dir.path());
  ASSERT_EQ(packed.status, ExitStatus::exitCode(0)) << packed.standardError;
  // Both spellings attach the value to the option, so neither takes the next argument as its file
  // name.
  for (const std::string& output : {"-o" + dir.file("a"), "--output=" + dir.file("a")}) {
    SCOPED_TRACE(output);
    // Without this the second spelling could pass on the file that the first one extracted.
    std::filesystem::remove(dir.file("a"));
    // Here "--" is indispensable: the entry's name itself begins with "-", whereas the output and
    // the document above are given as paths that begin with their directory.
    const PlainRun extracted = pack({"--extract", output, "--", dir.file("-out"), "-DOC.TXT"});
    EXPECT_EQ(extracted.status, ExitStatus::exitCode(0)) << extracted.standardError;
    EXPECT_EQ(readFile(dir.file("a")), readFile(document));
  }
}

TEST(LumarexPack, AFailedPackLeavesTheOldOutputAndNoTemporaryFile) {
  TempDir dir;
  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  const std::string out = dir.write("out", "old output");
  // The document is sound and the fault lies in the file after it, so the run fails although its
  // first input could be packed.
  const PlainRun run = pack({"--viewer", viewerBinary(), out, document, dir.file("GONE.BIN")});
  EXPECT_EQ(run.status, ExitStatus::exitCode(1));
  EXPECT_EQ(readFile(out), "old output");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // A directory is read in no particular order, so the names are sorted before they are compared.
  // The exact list also catches a temporary file of any name left beside the output.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DOC.TXT", "out"}));
}

// Names with control bytes, in messages and in the listing, are written as ls writes
// them for a terminal: in single quotes, each control byte as $'\n'; none goes out raw.
TEST(LumarexPack, NamesWithControlBytesAreQuoted) {
  TempDir dir;
  const std::string document = dir.write("DOC.TXT", documentText(numberedLines(2)));
  const std::string badName = dir.write("A\nB.TXT", documentText(numberedLines(2)));
  // The literal is split so that "B" is not read as part of the escape: \x01B would be the single
  // byte 0x1B.
  const std::string listed =
      dir.write("listed", withContainer(readFile(viewerBinary()), {{"FILE_ID.DIZ", "A\x01" "B\r\n"}, {"A\x01" "B", "x"}}), 0755);
  // The opening quote only. The path is quoted as a whole, so the quote stands before the
  // directory and first closes after GONE, where the control byte interrupts it.
  const std::string quotedDir = "'" + dir.path();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string expected;
    bool onStandardError;
  };
  // A tab has a short escape and is written \t; bytes without one are written in three octal
  // digits, so 0x1B becomes \033 and 0x01 becomes \001. Plain names such as DOC.TXT stay unquoted.
  // The line feed before the listed name pins it to the start of its line.
  const std::vector<Case> cases = {
      {"an entry name with a line feed", {"--viewer", viewerBinary(), dir.file("out"), document, badName}, 1,
       "lumarex-pack: 'A'$'\\n''B.TXT' holds a character a name cannot hold\n", true},
      {"a missing file", {"--list", dir.file("GONE\x1b[31m")}, 1,
       "cannot open " + quotedDir + "/GONE'$'\\033''[31m': No such file or directory", true},
      {"a file without a container", {"--list", dir.file("DOC.TXT")}, 1, "DOC.TXT carries no container", true},
      {"an unknown architecture", {"--arch", "x\ty", dir.file("out"), document}, 2,
       "no architecture 'x'$'\\t''y': --arch takes", true},
      {"the listing", {"--list", listed}, 0, "\n'A'$'\\001''B'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlainRun run = pack(c.arguments);
    EXPECT_EQ(run.status, ExitStatus::exitCode(c.status));
    const std::string& text = c.onStandardError ? run.standardError : run.standardOutput;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Both streams are searched, not just the one with the expected text, so a raw name cannot
    // slip out on the other.
    for (const std::string* written : {&run.standardOutput, &run.standardError}) {
      for (char byte : *written) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative there and
        // be taken for a control byte. The line feed is allowed because it ends the tool's own
        // lines.
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 32) << "a raw control byte in\n" << *written;
      }
    }
  }
}

}  // namespace
}  // namespace lumarex::e2e

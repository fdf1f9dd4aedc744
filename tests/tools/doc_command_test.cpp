// The lumarex-doc command itself: its exit status (0 done, 1 failed, 2 misuse), where
// results and warnings go, standard input and output, and that a failed make leaves no
// output behind. The conversions themselves are tested through the library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Runs the built command through a shell and compares its exit status, its two output streams and
// the files it leaves. The plain cases go through run, which quotes the arguments, feeds standard
// input from a file and reads the captured streams back. Cases that need pipes, pauses, a FIFO or
// a closed descriptor put their own command line together, and those that use process substitution
// or PIPESTATUS hand it to bash, since system() starts plain sh. Captured files have fixed names
// in the test's scratch folder, so a later command in the same test overwrites them.
class Scratch : public lumarex::testing::TempDir {
 public:
  Scratch() : lumarex::testing::TempDir("doc-command") {}
};

using lumarex::testing::readFile;

// A failing stat counts as absent whatever its reason, so a path in a folder that does not exist
// gives false too.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Nothing is special to the shell inside single quotes but the quote itself, so each one closes
// the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. The result can be
// quoted once more, which the bash -c commands below depend on.
std::string quote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The status stays -1 unless the shell exited normally, a value that no exit status, 0 to 255, can
// equal.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs lumarex-doc with the arguments, standard input from a file (or /dev/null).
Result run(const Scratch& scratch, const std::vector<std::string>& arguments, const std::string& input = "") {
  // The input file is written even when no input is given; it is then empty, so a command that
  // reads standard input meets its end at once instead of waiting.
  const std::string in = scratch.write("stdin.bin", input);
  std::string command = quote(LUMAREX_DOC_BINARY);
  for (const std::string& argument : arguments) command += " " + quote(argument);
  // The redirections stay outside the quoting so that the shell acts on them. Each run truncates
  // the same two files, which is why their contents are copied into the result before returning.
  command += " <" + quote(in) + " >" + quote(scratch.file("stdout.bin")) + " 2>" + quote(scratch.file("stderr.bin"));
  const int raw = std::system(command.c_str());
  Result result;
  // system() returns a wait status, not an exit status; the macros take the exit status out of it.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = readFile(scratch.file("stdout.bin"));
  result.err = readFile(scratch.file("stderr.bin"));
  return result;
}

// For trace messages only: the words are not quoted, so the result is no shell command.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST(DocCommand, MisuseExitsWith2AndSaysHowToUseIt) {
  const Scratch scratch;
  const std::string doc = scratch.write("A.DOC", "{1}\r\n\xCFok\r\n");
  // The document given to check and show is a good one, so the refusal must come from the
  // arguments. one.txt and two.txt are never created, yet the status has to be 2 and not the 1 of
  // a missing file: the arguments are judged before an input is opened. Colours end at 31, which
  // makes 32 the first number out of range.
  const std::vector<std::vector<std::string>> misuses = {
      {},
      {"frobnicate"},
      {"make", "--bogus"},
      {"make", "one.txt", "two.txt"},
      {"make", "-c", "32"},
      {"make", "-c", "red"},
      {"make", "-c"},
      {"make", "-o"},
      {"check"},
      {"check", doc, doc},
      {"check", "--verbose", doc},
      {"show"},
      {"show", doc, "--html", "--svg"},
      {"show", doc, "--pdf"},
      {"make", "--from", "pdf"},
  };
  for (const auto& arguments : misuses) {
    SCOPED_TRACE("lumarex-doc " + joined(arguments));
    const Result result = run(scratch, arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Searching backwards from position 0 can match only at the start, so this asks that the
    // message begins with the tool's name.
    EXPECT_EQ(result.err.rfind("lumarex-doc: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("Usage: lumarex-doc make"), std::string::npos) << result.err;
  }
}

TEST(DocCommand, HelpAndVersion) {
  const Scratch scratch;
  // Help is given wherever it is asked for: before a command, after one, behind another option,
  // and behind an input that does not exist.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"help"}, {"make", "--help"}, {"make", "x.txt", "-h"}, {"check", "-h"},
           {"show", "--help"}, {"make", "--cut", "--help"}}) {
    SCOPED_TRACE(joined(arguments));
    const Result result = run(scratch, arguments);
    EXPECT_EQ(result.status, 0);
    for (const char* word : {"make [INPUT]", "check FILE", "show FILE", "Exit status"}) {
      EXPECT_NE(result.out.find(word), std::string::npos) << word;
    }
  }
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"--version"}, {"make", "--version"}, {"show", "--version"}}) {
    SCOPED_TRACE(joined(arguments));
    const Result result = run(scratch, arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "lumarex-doc 1.0\n");
    EXPECT_EQ(result.err, "");
  }
}

// What a tool prints on standard output counts as done only once it is written: a full
// disk or a closed descriptor is a failure with a word on standard error that names the
// reason, for both tools.
TEST(DocCommand, StandardOutputThatCannotBeWrittenIsAFailure) {
  const Scratch scratch;
  const std::string document = scratch.write("GOOD.DOC", "{1}\r\n\xD6text\r\n");
  const std::string doc = quote(LUMAREX_DOC_BINARY);
  // The second tool and the lumarex-welcome file it lists are taken from the build folder, so both
  // must have been built before this test runs.
  const std::string pack = quote(std::string(LUMAREX_BUILD_DIR) + "/lumarex-pack");
  const std::vector<std::string> commands = {doc + " --help", doc + " -h", doc + " --version", doc + " help",
                                             doc + " make --help", doc + " check " + quote(document),
                                             pack + " --help", pack + " --version",
                                             pack + " --list " + quote(std::string(LUMAREX_BUILD_DIR) + "/lumarex-welcome")};
  // Writing to /dev/full fails as on a full disk, and >&- starts the tool with descriptor 1
  // closed. Neither may end in status 0, even for a text as short as the version line.
  const std::vector<std::pair<std::string, std::string>> outputs = {{" >/dev/full", "No space left on device"},
                                                                    {" >&-", "Bad file descriptor"}};
  for (const std::string& command : commands) {
    for (const auto& [redirection, reason] : outputs) {
      SCOPED_TRACE(command + redirection);
      // The output's redirection comes straight after the command, and standard error goes to a
      // file of its own, so the reason can still be read when standard output is unusable.
      const int raw = std::system((command + redirection + " </dev/null 2>" + quote(scratch.file("err.txt"))).c_str());
      EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << "status " << raw;
      EXPECT_NE(readFile(scratch.file("err.txt")).find("cannot write standard output: " + reason), std::string::npos)
          << readFile(scratch.file("err.txt"));
    }
  }
}

// A text that goes on and on (yes, a log followed) makes too many lines long before it
// ends: make stops reading once that is certain, so the writer is cut off by SIGPIPE.
TEST(DocCommand, MakeStopsReadingAnEndlessTextOnceItHasTooManyLines) {
  const Scratch scratch;
  // The first two producers make ever more lines, one of them with colour sequences that have to
  // be parsed on the way. The third turns each line feed into a carriage return, so its text never
  // gets past the first line.
  for (const std::string& producer : {std::string("yes"), std::string("yes 'a line with \033[31mred\033[0m'"),
                                      std::string("yes | tr '\\n' '\\r'")}) {
    SCOPED_TRACE(producer);
    // head caps the text at 400 million bytes, so the test ends even if make were to read on to
    // the end. PIPESTATUS is a bash array that the next command replaces, so the echo has to
    // follow the pipeline directly. Standard error is redirected outside the quoted part and so
    // covers the whole of bash.
    const std::string command = "bash -c " + quote(producer + " | head -c 400000000 | " + quote(LUMAREX_DOC_BINARY) +
                                                   " make -o " + quote(scratch.file("OUT.DOC")) +
                                                   "; echo \"${PIPESTATUS[*]}\" >" + quote(scratch.file("status.txt"))) +
                                " 2>" + quote(scratch.file("err.txt"));
    // The status of bash is that of the closing echo and says nothing about make; the status file
    // does.
    static_cast<void>(std::system(command.c_str()));
    const std::string statuses = readFile(scratch.file("status.txt"));
    // The last two statuses are head's and make's.
    EXPECT_TRUE(statuses.ends_with(" 141 1\n")) << statuses;
    // Carriage returns alone go back over one line: that line runs on past all that a
    // document holds.
    const bool oneLine = producer.find("tr") != std::string::npos;
    // The limit in columns is what a full document can show: 32767 lines of 78 columns are
    // 2555826.
    EXPECT_NE(readFile(scratch.file("err.txt"))
                  .find(oneLine ? "runs on for more than 2555826 columns or 64 MiB" : "at least 32768 document lines"),
              std::string::npos)
        << readFile(scratch.file("err.txt"));
    EXPECT_FALSE(exists(scratch.file("OUT.DOC")));
  }
}

TEST(DocCommand, OptionsAreSpeltAsInTheOtherTool) {
  const Scratch scratch;
  const std::string input = scratch.write("-dash.txt", "text\n");
  const std::string expected = "{1}\r\n\xD6text\r\n";
  // Colour 14 is written as byte 200 + 14 = 214, which is 0xD6.
  const std::vector<std::vector<std::string>> spellings = {
      {"make", "-c", "14", "-o", scratch.file("A.DOC"), "--", input},
      {"make", "-c14", "-o" + scratch.file("A.DOC"), "--", input},
      {"make", "--colour=14", "--output=" + scratch.file("A.DOC"), "--", input},
      {"make", "--", input, "-o", scratch.file("A.DOC")},  // after --, "-o" is a second input
  };
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    SCOPED_TRACE(joined(spellings[i]));
    // Takes away the result of the spelling before, so that a run which wrote nothing cannot pass
    // on an old file.
    std::remove(scratch.file("A.DOC").c_str());
    const Result result = run(scratch, spellings[i]);
    // The last spelling is the one that must be refused: behind -- nothing is an option any more,
    // so make sees several inputs where it takes one.
    if (i + 1 == spellings.size()) {
      EXPECT_EQ(result.status, 2) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(scratch.file("A.DOC")), expected);
  }
}

TEST(DocCommand, MakeReadsStandardInputAndWritesStandardOutput) {
  const Scratch scratch;
  // With neither an input nor -o, make goes from standard input to standard output. Terminal green
  // is colour 2, hence the byte 0xCA, 202.
  const Result piped = run(scratch, {"make"}, "\x1b[32mgreen\x1b[0m\n");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "{1}\r\n\xCAgreen\r\n");
  EXPECT_EQ(piped.err, "");
  // A single dash names standard input as the input and standard output as the output. Text
  // without a colour of its own gets colour 7, byte 0xCF, unless -c says otherwise.
  EXPECT_EQ(run(scratch, {"make", "-", "-o", "-"}, "x\n").out, "{1}\r\n\xCFx\r\n");

  const std::string input = scratch.write("in.txt", "one\ntwo\n");
  const Result toFile = run(scratch, {"make", input, "-o", scratch.file("OUT.DOC"), "-c", "14"});
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(readFile(scratch.file("OUT.DOC")), "{2}\r\n\xD6one\r\n\xD6two\r\n");
  EXPECT_EQ(run(scratch, {"make", input, "--output=" + scratch.file("EQ.DOC")}).status, 0);
  EXPECT_EQ(readFile(scratch.file("EQ.DOC")), "{2}\r\n\xCFone\r\n\xCFtwo\r\n");
}

TEST(DocCommand, MakeWarnsOnStandardError) {
  const Scratch scratch;
  const Result result = run(scratch, {"make"}, "日本 \xff " + std::string(100, 'w') + "\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("warning: 2 characters have no code page 437 glyph"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("warning: 1 byte is not UTF-8"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("1 line wider than the pane's 78 columns is wrapped"), std::string::npos) << result.err;
  // The short words take the first line; the word of 100 letters starts on a new one and is broken
  // into 78 and 22, which makes three lines.
  EXPECT_EQ(result.out.substr(0, 5), "{3}\r\n");
  const Result cut = run(scratch, {"make", "--cut"}, std::string(100, 'w') + "\n");
  EXPECT_NE(cut.err.find("warning: 1 line is cut at the pane's 78 columns"), std::string::npos) << cut.err;
  // An empty text still makes a document of one empty line, because the viewer does not accept a
  // count of 0.
  const Result empty = run(scratch, {"make"}, "");
  EXPECT_EQ(empty.out, "{1}\r\n\r\n");
  EXPECT_NE(empty.err.find("the text is empty"), std::string::npos);
}

TEST(DocCommand, MakeFailuresExitWith1AndLeaveNoOutput) {
  const Scratch scratch;
  const Result missing = run(scratch, {"make", scratch.file("absent.txt"), "-o", scratch.file("OUT.DOC")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
  EXPECT_FALSE(exists(scratch.file("OUT.DOC")));

  std::string many;
  // One line more than the 32767 a document holds.
  for (int i = 0; i < 32768; ++i) many += "x\n";
  const Result tooMany = run(scratch, {"make", "-o", scratch.file("OUT.DOC")}, many);
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_NE(tooMany.err.find("32768 document lines; a document holds at most 32767"), std::string::npos) << tooMany.err;
  EXPECT_FALSE(exists(scratch.file("OUT.DOC")));

  // An existing document is replaced whole or not at all.
  const std::string old = scratch.write("OLD.DOC", "{1}\r\n\xCFold\r\n");
  // The document that is already there must survive the failure byte for byte, so make may not
  // truncate its output file before it knows that the text fits.
  EXPECT_EQ(run(scratch, {"make", "-o", old}, many).status, 1);
  EXPECT_EQ(readFile(old), "{1}\r\n\xCFold\r\n");

  // The folders on the way to the output are not created; the failure is reported as one of
  // writing.
  const Result nowhere = run(scratch, {"make", "-o", scratch.file("no/such/folder/OUT.DOC")}, "x\n");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos) << nowhere.err;
}

TEST(DocCommand, CheckReportsWithFileAndLineAndExitsWith1OnErrors) {
  const Scratch scratch;
  const std::string clean = scratch.write("CLEAN.DOC", "{2}\r\n\xCFone\r\n\xCFtwo\r\n");
  const Result ok = run(scratch, {"check", clean});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, clean + ": 2 lines, no problems\n");

  const std::string warned = scratch.write("WARN.DOC", "{1}\r\n\xCF" + std::string(80, 'x') + "\r\n\xCF" "extra\r\n");
  const Result warnings = run(scratch, {"check", warned});
  EXPECT_EQ(warnings.status, 0);
  EXPECT_NE(warnings.out.find(warned + ":2: warning: the text is 80 characters long"), std::string::npos) << warnings.out;
  EXPECT_NE(warnings.out.find(warned + ":3: warning: the file holds 1 more line"), std::string::npos) << warnings.out;
  EXPECT_NE(warnings.out.find(warned + ": 1 line, 0 errors, 2 warnings\n"), std::string::npos) << warnings.out;

  const std::string broken = scratch.write("BROKEN.DOC", "{3}\r\n\xCFone\r\nno colour\r\n");
  const Result errors = run(scratch, {"check", broken});
  EXPECT_EQ(errors.status, 1);
  EXPECT_NE(errors.out.find(broken + ":3: error: colour byte 110"), std::string::npos) << errors.out;
  EXPECT_NE(errors.out.find(broken + ":4: error: the count line announces 3 lines"), std::string::npos) << errors.out;
  EXPECT_NE(errors.out.find("2 errors, 0 warnings; the viewer cannot show it"), std::string::npos) << errors.out;

  const std::string empty = scratch.write("EMPTY.DOC", "");
  const Result none = run(scratch, {"check", empty});
  EXPECT_EQ(none.status, 1);
  // A finding about the whole file has no line number between the name and the word error.
  EXPECT_NE(none.out.find(empty + ": error: the file is empty"), std::string::npos) << none.out;

  const Result absent = run(scratch, {"check", scratch.file("ABSENT.DOC")});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("cannot open"), std::string::npos);
}

TEST(DocCommand, ShowWritesTheChosenFormOrFails) {
  const Scratch scratch;
  const std::string doc = scratch.write("SHOW.DOC", "{2}\r\n\xCCred\r\n\xCFgrey\r\n");
  const Result text = run(scratch, {"show", doc});
  EXPECT_EQ(text.status, 0);
  // Colour 4, byte 0xCC, comes out as the terminal's red, SGR 31, and is reset at the end of the
  // line. Colour 7 is written with no sequence at all.
  EXPECT_EQ(text.out, "\x1b[31mred\x1b[0m\ngrey\n");

  const Result html = run(scratch, {"show", "--html", doc});
  EXPECT_EQ(html.status, 0);
  EXPECT_EQ(html.out.rfind("<!DOCTYPE html>", 0), 0u);

  const Result svg = run(scratch, {"show", doc, "--svg", "-o", scratch.file("shot.svg")});
  EXPECT_EQ(svg.status, 0);
  EXPECT_EQ(svg.out, "") << "the picture goes to the file";
  EXPECT_EQ(readFile(scratch.file("shot.svg")).rfind("<svg ", 0), 0u);

  const std::string broken = scratch.write("SHORT.DOC", "{5}\r\n\xCFone\r\n");
  const Result failed = run(scratch, {"show", broken});
  EXPECT_EQ(failed.status, 1);
  // The one line that could be read is not shown: a document that fails to load leaves standard
  // output empty.
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("error 62, \"Input past end of file\""), std::string::npos) << failed.err;
  EXPECT_NE(failed.err.find("lumarex-doc check"), std::string::npos) << failed.err;

  const std::string odd = scratch.write("ODD.DOC", "{1}\r\nplain text\r\n");
  const Result warned = run(scratch, {"show", odd});
  EXPECT_EQ(warned.status, 0);
  // The line begins with p, byte 112, and 112 - 200 = -88. Such a line does load, so show prints
  // the document with a warning and status 0, while a short file as above is a failure.
  EXPECT_NE(warned.err.find("line 2 has colour -88"), std::string::npos) << warned.err;

  EXPECT_EQ(run(scratch, {"show", scratch.file("ABSENT.DOC")}).status, 1);
}

// show reads a document as the viewer does: from a pipe whose writer is still writing,
// a FIFO, a process substitution and standard input ("-", a pipe or a file), waiting
// for the stream to end.
TEST(DocCommand, ShowReadsStreamsAsTheViewerDoes) {
  const Scratch scratch;
  const std::string doc = quote(scratch.write("SHOW.DOC", "{2}\r\n\xCCred\r\n\xCFgrey\r\n"));
  const std::string tool = quote(LUMAREX_DOC_BINARY);
  const std::string fifo = scratch.file("doc.fifo");
  const std::string out = quote(scratch.file("show.out"));
  // The first 7 bytes are the count line with its CR LF (5), the colour byte and the r of "red",
  // so the pause falls inside a word; tail goes on from byte 8. In the FIFO case the writer runs
  // in the background, because opening a FIFO waits for its other end, and the closing wait lets
  // it finish. The HTML case counts the lines that name the input as standard input.
  const std::vector<std::pair<std::string, std::string>> producers = {
      {"a pipe whose writer pauses", "(head -c 7 " + doc + "; sleep 0.5; tail -c +8 " + doc + ") | " + tool + " show -"},
      {"a pipe named as a file", tool + " show /dev/stdin < <(sleep 0.3; cat " + doc + ")"},
      {"a process substitution", tool + " show <(sleep 0.3; cat " + doc + ")"},
      {"standard input from a file", tool + " show - < " + doc},
      {"a FIFO written later", "rm -f " + quote(fifo) + "; mkfifo " + quote(fifo) + "; (sleep 0.3; cat " + doc + " > " +
                                   quote(fifo) + ") & " + tool + " show " + quote(fifo) + "; wait"},
      {"a pipe, as HTML", "cat " + doc + " | " + tool + " show - --html | grep -c '(standard input)'"},
  };
  for (const auto& [what, command] : producers) {
    SCOPED_TRACE(what);
    // Standard error joins the output here, so an unexpected message spoils the exact comparison
    // below.
    const int raw = std::system(("bash -c " + quote(command) + " >" + out + " 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << readFile(scratch.file("show.out"));
    const std::string expected = what.find("HTML") != std::string::npos ? "1\n" : "\x1b[31mred\x1b[0m\ngrey\n";
    EXPECT_EQ(readFile(scratch.file("show.out")), expected);
  }
  // The colon command writes nothing, so show meets the end of the stream before any count line
  // and gives the error for input that ran out.
  const int raw = std::system(("bash -c " + quote(": | " + tool + " show -") + " >" + out + " 2>&1").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_NE(readFile(scratch.file("show.out")).find("cannot show standard input: error 62"), std::string::npos)
      << readFile(scratch.file("show.out"));
}

// check reads a stream as it comes: an endless one is read only as far as the check
// reads at all, and what lies after the announced lines is counted, not held.
TEST(DocCommand, CheckReadsAStreamAndStopsOnAnEndlessOne) {
  const Scratch scratch;
  const std::string tool = quote(LUMAREX_DOC_BINARY);
  const std::string out = quote(scratch.file("check.out"));
  const std::string status = quote(scratch.file("status.txt"));
  struct Case {
    const char* what;
    std::string producer;
    std::string found;
    std::string statuses;  // the producer's and check's
  };
  const std::vector<Case> cases = {
      {"a document followed by endless lines", "(printf '{1}\\r\\n\\317ok\\r\\n'; yes $'line\\r')",
       "-:3: warning: the file holds at least", "141 0"},
      {"endless NULs", "head -c 400000000 /dev/zero", "goes on past 64 MiB", "141 1"},
      {"a slow pipe", "(printf '{1}\\r\\n'; sleep 0.3; printf '\\317ok\\r\\n')", "-: 1 line, no problems", "0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All redirections stand inside the command given to bash, so the echo that follows the
    // pipeline can still see the statuses of its parts.
    const std::string command = c.producer + " | " + tool + " check - >" + out + "; echo \"${PIPESTATUS[*]}\" >" + status;
    static_cast<void>(std::system(("bash -c " + quote(command)).c_str()));
    EXPECT_EQ(readFile(scratch.file("status.txt")), c.statuses + "\n");
    EXPECT_NE(readFile(scratch.file("check.out")).find(c.found), std::string::npos) << readFile(scratch.file("check.out"));
  }
}

// Markdown by the name's ending or --from; text otherwise.
TEST(DocCommand, MakeReadsMarkdownByItsNameOrFrom) {
  const Scratch scratch;
  const std::string markdown = "# Title\n\nSome *text*.\n";
  scratch.write("NOTES.md", markdown);
  scratch.write("NOTES.MARKDOWN", markdown);
  scratch.write("notes.txt", markdown);
  // The heading is in colour 14 and is underlined with one 0xCD, the double line of code page 437,
  // for each of its five letters. With the empty line and the paragraph that makes 4 lines; read
  // as plain text the same input keeps its marks and makes 3.
  const std::string asMarkdown = "{4}\r\n\xD6Title\r\n\xD6\xCD\xCD\xCD\xCD\xCD\r\n\r\n\xCFSome text.\r\n";
  const std::string asText = "{3}\r\n\xCF# Title\r\n\r\n\xCFSome *text*.\r\n";
  // The ending counts in upper case as well, and --from goes before the name in both directions.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"make", scratch.file("NOTES.md")}, asMarkdown},
      {{"make", scratch.file("NOTES.MARKDOWN")}, asMarkdown},
      {{"make", scratch.file("notes.txt")}, asText},
      {{"make", "--from", "markdown", scratch.file("notes.txt")}, asMarkdown},
      {{"make", "--from=text", scratch.file("NOTES.md")}, asText},
  };
  for (const auto& [arguments, document] : cases) {
    SCOPED_TRACE(joined(arguments));
    const Result result = run(scratch, arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, document);
  }
  // A comment is a block of HTML; the tags around a word are two pieces, the word stays.
  const Result piped = run(scratch, {"make", "--from", "markdown"}, "<!-- a comment -->\n\nx <b>bold</b>\n");
  // The comment leaves neither a line nor a gap behind, so the paragraph is the document's only
  // line.
  EXPECT_EQ(piped.out, "{1}\r\n\xCFx bold\r\n");
  EXPECT_NE(piped.err.find("3 pieces of raw HTML are left out"), std::string::npos) << piped.err;
}

// A name with control bytes is written in messages as ls writes it for a terminal: in
// single quotes, each control byte as $'\n'; none reaches the terminal raw.
TEST(DocCommand, NamesWithControlBytesAreQuotedInMessages) {
  Scratch scratch;
  const std::string folder = scratch.path();
  // The expected messages put the folder's name between quotes unchanged. A character in it that
  // needs escaping would make them wrong for a reason that has nothing to do with the tool, so the
  // test stops here.
  ASSERT_EQ(folder.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./"),
            std::string::npos)
      << "the scratch folder's name needs no quoting: " << folder;
  const std::string bad = scratch.write("bad\n\x1b[2Jdoc.txt", "{2}\r\n\xCFone\r\n");
  const std::string badShown = "'" + folder + "/bad'$'\\n\\033''[2Jdoc.txt'";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    std::string expected;  // in the message or the report
    bool onStandardError;
  };
  const std::vector<Case> cases = {
      {"check's report", {"check", bad}, 1, badShown + ":3: error:", false},
      {"check's summary", {"check", bad}, 1, badShown + ": 2 lines, 1 error, 0 warnings", false},
      {"a missing input", {"make", scratch.file("no\tsuch.txt")}, 1,
       "lumarex-doc: cannot open '" + folder + "/no'$'\\t''such.txt': No such file or directory", true},
      {"show of a document the viewer rejects", {"show", bad}, 1,
       "the viewer cannot show " + badShown + ": error 62", true},
      {"the check show suggests", {"show", bad}, 1, "(lumarex-doc check " + badShown + " tells why)", true},
      {"two inputs", {"make", "a\x07", "b c"}, 2, "not both 'a'$'\\a' and 'b c'", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result = run(scratch, c.arguments);
    EXPECT_EQ(result.status, c.status);
    const std::string& text = c.onStandardError ? result.err : result.out;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // Both streams are searched, whichever one the case names. A line feed has to be allowed as
    // the end of a message; one that came raw out of the name would break the text expected above
    // instead. The cast matters where char is signed: bytes from 128 up would be negative and pass
    // for control bytes.
    for (const std::string* written : {&result.out, &result.err}) {
      for (char byte : *written) {
        EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 32) << "a raw control byte in\n" << *written;
      }
    }
  }
}

// make reads a pipe as it comes: an escape sequence, a UTF-8 character and a CR LF split
// across pauses of the writer make the same document as the text in one piece.
TEST(DocCommand, MakeReadsAPipeSplitInTime) {
  const Scratch scratch;
  const std::string tool = quote(LUMAREX_DOC_BINARY);
  const std::string out = quote(scratch.file("OUT.DOC"));
  // The pauses fall inside the colour sequence, between the two bytes of the accented e (octal 303
  // 251), between CR and LF, and inside a sequence that sets the window title. The lone CR before
  // R goes back to the first column, so R replaces r. The title is dropped, and red stays in force
  // for the second line.
  const std::string pieces = "printf '\\033['; sleep 0.2; printf '31mr\\303'; sleep 0.2; printf '\\251d\\r'; "
                             "sleep 0.2; printf 'R\\r'; sleep 0.2; printf '\\n\\033]0;ti'; sleep 0.2; printf 'tle\\007ok\\n'";
  // The status of a pipeline is that of its last command, here make.
  const int raw = std::system(("bash -c " + quote("(" + pieces + ") | " + tool + " make -o " + out)).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  // The accented e is the single byte 0x82 in code page 437; the literal is split after it so that
  // the d is not read as a hex digit.
  EXPECT_EQ(readFile(scratch.file("OUT.DOC")), "{2}\r\n\xCCR\x82" "d\r\n\xCCok\r\n");
}

}  // namespace

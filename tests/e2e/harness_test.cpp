// Tests of the end-to-end harness itself, driven by small shell scripts instead of the
// viewer: that the screen, colours, modes, keys, mouse reports, waits, exit statuses
// and terminal checks read what a program really did. The viewer's own cases are in
// foundation_test.cpp and the other *_test.cpp files.
#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/fixtures.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/stream_check.h"

namespace lumarex::e2e {
namespace {

// The script travels as one argument to sh -c, so it needs no quoting beyond C++'s own. The other
// fields keep their defaults, and a test may change them before it builds a Session.
Launch shell(const std::string& script) {
  Launch launch;
  launch.program = "/bin/sh";
  launch.arguments = {"-c", script};
  return launch;
}

// Raw mode for the length of a script, with the terminal put back as found.
std::string inRawMode(const std::string& script) {
  // The exit status is that of the last stty, so exitCode(0) after such a script means the
  // terminal was put back, not that the script succeeded. A script that exits or is killed midway
  // skips the restore.
  return "saved=$(stty -g); stty raw -echo; " + script + "; stty \"$saved\"";
}

TEST(HarnessScreen, ReadsGlyphsColoursAndAttributes) {
  // The shell's printf turns the octal escapes into bytes. Red stays in force when 44 adds a blue
  // background, so B is red on blue, and the reset before the space returns both to default.
  // \342\226\210 is the UTF-8 form of U+2588.
  Session run(shell(R"(printf '\033[31mR\033[44mB\033[0m \033[5;97mW\033[0m\342\226\210\033[38;5;200mX\033[0m')"));
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  struct Expected {
    int column;
    const char* glyph;
    int foreground, background;
    bool blink;
  };
  for (const Expected& e : {Expected{1, "R", ansi::red, defaultColour, false},
                            Expected{2, "B", ansi::red, ansi::blue, false},
                            Expected{3, " ", defaultColour, defaultColour, false},
                            Expected{4, "W", ansi::bright + ansi::white, defaultColour, true},
                            Expected{5, "\u2588", defaultColour, defaultColour, false},
                            Expected{6, "X", 200, defaultColour, false}}) {
    SCOPED_TRACE(run.describeCell(1, e.column));
    Cell cell = run.cell(1, e.column);
    EXPECT_EQ(cell.glyph, e.glyph);
    EXPECT_EQ(cell.foreground, e.foreground);
    EXPECT_EQ(cell.background, e.background);
    EXPECT_EQ(cell.blink, e.blink);
  }
  // Column 7 lies just past the X and was never written.
  EXPECT_TRUE(run.cell(1, 7).erased());
  // A full block and a space both count as one solid colour, here the default one. A letter shows
  // two colours at once and gives -1.
  EXPECT_EQ(blockColour(run.cell(1, 5)), defaultColour);
  EXPECT_EQ(blockColour(run.cell(1, 3)), defaultColour);
  EXPECT_EQ(blockColour(run.cell(1, 1)), -1);
}

TEST(HarnessScreen, FindsTextByColumnPastWideUtf8Glyphs) {
  // Each box glyph takes three bytes but one column, so "ab" starts at byte 7 of the output yet in
  // column 3. The escape then moves to row 3, column 7, and two letters later the cursor stands in
  // column 9.
  Session run(shell(R"(printf '\342\224\214\342\224\200ab\033[3;7Hcd')"));
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(run.find("ab"), (std::pair{1, 3}));
  EXPECT_EQ(run.find("cd"), (std::pair{3, 7}));
  EXPECT_EQ(run.find("zz"), std::nullopt);
  EXPECT_EQ(run.textAt(1, 1, 4), "\u250c\u2500ab");
  EXPECT_EQ(run.cursor(), (std::pair{3, 9}));
  // Row text is padded to the full width. Row 3 holds only ASCII, so its 80 columns are also 80
  // bytes.
  EXPECT_EQ(run.rowText(3).size(), 80u);
}

TEST(HarnessScreen, KeepsWhatWasShownBeforeAndWhatScrolledOff) {
  Launch launch = shell("i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done");
  launch.screenBefore = "$ earlier prompt\r\n";
  Session run(launch);
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  ASSERT_FALSE(run.scrollback().empty());
  EXPECT_EQ(run.scrollback().front(), "$ earlier prompt");
  EXPECT_EQ(run.scrollback().at(1), "line 1");
  EXPECT_TRUE(run.find("line 30").has_value()) << run.dump();
  EXPECT_EQ(run.output().find("earlier"), std::string::npos)
      << "the earlier screen is not the program's output";
}

TEST(HarnessScreen, ReadsEveryByteWrittenBeforeTheEnd) {
  // The program ends before the harness has read anything: its output still sits in
  // the pty and must be taken in when the end is noticed.
  Session run(shell("printf 'first\\nlast'"));
  // A pidfd becomes readable when its process ends, and polling it does not collect the exit
  // status, which is left for the harness to read.
  int process = static_cast<int>(syscall(SYS_pidfd_open, run.pid(), 0));
  // A program that has already ended and been collected cannot be opened: it is over,
  // which is all this wait is for.
  if (process < 0) {
    ASSERT_EQ(errno, ESRCH);
  } else {
    // poll returns 1 when the process has ended and 0 on timeout, so this also bounds the wait.
    pollfd ended{process, POLLIN, 0};
    ASSERT_EQ(poll(&ended, 1, static_cast<int>(defaultTimeout.count())), 1);
    close(process);
  }
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  // The terminal's output processing turns the newline into \r\n, and output() keeps the bytes as
  // they came out of the pty.
  EXPECT_EQ(run.output(), "first\r\nlast");
  EXPECT_EQ(run.rowText(2).substr(0, 4), "last");
}

TEST(HarnessScreen, ATerminalThatStopsReadingBlocksTheProgramsOutput) {
  Launch launch = shell("head -c 1000000 /dev/zero | tr '\\0' x; printf END");
  Session run(launch);
  // With nobody reading the master side the pty's buffer fills and tr blocks in its write, so the
  // shell never gets as far as END until reading resumes.
  run.stopReading();
  EXPECT_FALSE(run.waitForExit(Duration{300}).ended) << "a million bytes do not fit the pty";
  run.resumeReading();
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  // 1000000 x's and the three letters of END. No newline is written, so the terminal adds no
  // carriage returns.
  EXPECT_EQ(run.output().size(), 1000003u);
}

// The reply to ESC[6n is six bytes, ESC [ 1 ; 1 R, since the query itself does not move the
// cursor. Raw mode lets head read it without an Enter, and tr makes the ESC a visible E so that
// the screen shows the reply instead of obeying it.
TEST(HarnessScreen, AnswersTheProgramsQueries) {
  // A cursor position report goes back to the program like a real terminal's answer.
  Session run(shell(inRawMode(R"(printf '\033[6n'; head -c 6 | tr '\033' E)")));
  ASSERT_TRUE(run.waitForTextAnywhere("E[1;1R")) << run.dump();
  EXPECT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
}

struct KeyCase {
  Key key;
  KeyForm form;
  const char* hex;  // as od -An -tx1 prints the bytes
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of KeyCase.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << keyName(c.key) << " " << formName(c.form); }

class HarnessKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HarnessKeys, ReachTheProgramAsTheTerminalSendsThem) {
  const KeyCase& c = GetParam();
  auto bytes = keyBytes(c.key, c.form);
  ASSERT_TRUE(bytes.has_value());
  // "ready" is printed after stty, so a key sent once it shows is neither echoed nor held back for
  // a full line. head takes exactly the key's length and ends, which closes the pipe and lets od
  // print: the csi form of up is three bytes, "1b 5b 41".
  Session run(shell(inRawMode("printf ready; head -c " + std::to_string(bytes->size()) +
                              " | od -An -tx1")));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  run.sendKey(c.key, c.form);
  EXPECT_TRUE(run.waitForTextAnywhere(c.hex)) << keyName(c.key) << " " << formName(c.form);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, HarnessKeys,
    ::testing::Values(KeyCase{Key::up, KeyForm::csi, "1b 5b 41"},
                      KeyCase{Key::up, KeyForm::ss3, "1b 4f 41"},
                      KeyCase{Key::down, KeyForm::ss3, "1b 4f 42"},
                      KeyCase{Key::pageDown, KeyForm::csi, "1b 5b 36 7e"},
                      KeyCase{Key::f1, KeyForm::ss3, "1b 4f 50"},
                      KeyCase{Key::escape, KeyForm::csi, "1b"}),
    [](const ::testing::TestParamInfo<KeyCase>& key) {
      // GoogleTest requires these names to be unique within the suite and made of letters, digits
      // and underscores, so each key and form pair may appear only once above.
      return keyName(key.param.key) + formName(key.param.form);
    });

TEST(HarnessKeys, HaveNoFormTheyDoNotHave) {
  // Page up and delete have no ss3 form and give nullopt, while enter gives its carriage return
  // even when ss3 is asked for.
  EXPECT_EQ(keyBytes(Key::pageUp, KeyForm::ss3), std::nullopt);
  EXPECT_EQ(keyBytes(Key::del, KeyForm::ss3), std::nullopt);
  EXPECT_EQ(keyBytes(Key::enter, KeyForm::ss3), "\r");
}

TEST(HarnessMouse, IsRefusedWhileTheProgramHasReportingOff) {
  Session run(shell("printf ready; exec sleep 30"));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  EXPECT_FALSE(run.sendMouse(MouseAction::press, MouseButton::left, 3, 80));
}

TEST(HarnessMouse, UsesTheEncodingTheProgramAskedFor) {
  struct Case {
    const char* modes;
    MouseAction action;
    int length;
    const char* shown;
  };
  // sendMouse takes row then column, but the reports carry column first. With mode 1006 the
  // numbers are decimal: 32 marks motion with the left button (0), and a release ends in a small
  // m. Without it, each value is one byte with 32 added: button 0 is a space, column 80 is 112 or
  // 'p', row 23 is 55 or '7'. The lengths count the ESC, so head ends exactly at the end of the
  // report.
  for (const Case& c : {Case{"\\033[?1002h\\033[?1006h", MouseAction::drag, 12, "E[<32;80;23M"},
                        Case{"\\033[?1000h\\033[?1006h", MouseAction::release, 11, "E[<0;80;23m"},
                        Case{"\\033[?1000h", MouseAction::press, 6, "E[M p7"}}) {
    SCOPED_TRACE(c.shown);
    Session run(shell(inRawMode(std::string("printf '") + c.modes + "ready'; head -c " +
                                std::to_string(c.length) + " | tr '\\033' E")));
    ASSERT_TRUE(run.waitForText(1, "ready"));
    ASSERT_TRUE(run.sendMouse(c.action, MouseButton::left, 23, 80));
    EXPECT_TRUE(run.waitForTextAnywhere(c.shown));
  }
}

TEST(HarnessMouse, RefusesDragsWithoutButtonEventTracking) {
  // Mode 1000 reports presses and releases only; motion with a button held needs 1002, as in the
  // drag case above.
  Session run(shell("printf '\\033[?1000hready'; exec sleep 30"));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  EXPECT_TRUE(run.sendMouse(MouseAction::press, MouseButton::left, 1, 1));
  EXPECT_FALSE(run.sendMouse(MouseAction::drag, MouseButton::left, 1, 2));
}

TEST(HarnessWaits, FailWithTheScreenWhenTimeRunsOut) {
  Session run(shell("printf hello; exec sleep 30"));
  auto result = run.waitForText(1, "goodbye", Duration{300});
  ASSERT_FALSE(result);
  // The failure message carries the screen with numbered rows, so a failed wait shows what was
  // there instead.
  EXPECT_NE(std::string(result.message()).find(" 1|hello"), std::string::npos) << result.message();
  // A wait that times out leaves the program running, and so does waitForExit below.
  EXPECT_TRUE(run.running());
  EXPECT_FALSE(run.waitForExit(Duration{50}).ended);
}

TEST(HarnessWaits, FailAsSoonAsTheProgramEndsWithoutTheCondition) {
  Session run(shell("printf hello"));
  auto result = run.waitForTextAt(1, 2, "bye");
  ASSERT_FALSE(result);
  // The message gives the program's end as the reason, not a timeout: once it has ended, no
  // further output can meet the condition.
  EXPECT_NE(std::string(result.message()).find("ended (exit status 0)"), std::string::npos)
      << result.message();
  // What was printed before the end still satisfies waits made after it. Column 2 of "hello"
  // begins "ello".
  EXPECT_TRUE(run.waitForTextAt(1, 2, "ello"));
  EXPECT_TRUE(run.waitForOutput("hel"));
}

// With min 0 time 0 a read on an empty queue returns nothing at once, so cat drains the waiting
// keys and ends. min 1 then makes head wait for a fresh key.
TEST(HarnessWaits, PressUntilExitOutlastsAKeyWaitThatDiscardsEarlyKeys) {
  // Like the error report's key wait: early keys are thrown away, then one is awaited.
  Session run(shell(inRawMode(
      "printf ready; sleep 0.3; stty min 0 time 0; cat >/dev/null; stty min 1 time 0; "
      "head -c 1 >/dev/null; printf ' got'")));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  // A single key could fall into the 0.3 second sleep and be thrown away, so the key has to be
  // pressed repeatedly until the program ends.
  EXPECT_EQ(run.pressUntilExit("x"), ExitStatus::exitCode(0));
  EXPECT_TRUE(run.find("ready got").has_value()) << run.dump();
}

TEST(HarnessExit, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    ExitStatus expected;
  };
  for (bool jobControl : {true, false}) {
    // $$ is the shell's own pid, so the program itself dies of the signal. The status must name
    // that signal, not a code such as 139 (128 + 11) that a shell would report for a child killed
    // by SIGSEGV.
    for (const Case& c : {Case{"exit 3", ExitStatus::exitCode(3)},
                          Case{"kill -SEGV $$", ExitStatus::killedBy(SIGSEGV)},
                          Case{"kill -HUP $$", ExitStatus::killedBy(SIGHUP)}}) {
      SCOPED_TRACE(std::string(c.script) + (jobControl ? " under job control" : " alone"));
      Launch launch = shell(c.script);
      launch.jobControl = jobControl;
      Session run(launch);
      EXPECT_TRUE(run.exitsWith(c.expected));
    }
  }
}

TEST(HarnessExit, JobControlStopsAndContinuesTheProgramInTheForeground) {
  Session run(shell("printf 'pid %s;' $$; kill -TSTP $$; printf resumed"));
  // The stop has to be seen before SIGCONT is sent. A SIGCONT that came first would have nothing
  // to resume, and the later stop would then last.
  ASSERT_TRUE(run.waitForStop());
  EXPECT_TRUE(run.find("pid " + std::to_string(run.pid()) + ";").has_value())
      << "pid() is the program's own\n" << run.dump();
  EXPECT_FALSE(run.find("resumed").has_value());
  run.signal(SIGCONT);
  EXPECT_TRUE(run.waitForTextAnywhere("resumed"));
  EXPECT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
}

TEST(HarnessExit, WithoutJobControlTheKernelDiscardsAStopSignal) {
  // The program leads its session: its process group is orphaned.
  Launch launch = shell("kill -TSTP $$; printf resumed");
  launch.jobControl = false;
  Session run(launch);
  // Nothing here sends SIGCONT, so had the stop taken effect this text would never appear.
  EXPECT_TRUE(run.waitForTextAnywhere("resumed"));
  EXPECT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
}

TEST(HarnessScreen, OtherProgramsCanWriteOntoTheScreen) {
  Session run(shell("printf ready; exec sleep 30"));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  // This clears the screen, writes on row 3 and ends with a cursor position query that does not
  // come from the program. output() must still hold only what the program wrote.
  run.writeToScreen("\x1b[2J\x1b[3;1H[1]+  Stopped\x1b[6n");
  EXPECT_EQ(run.textAt(3, 1, 13), "[1]+  Stopped");
  EXPECT_EQ(run.output(), "ready") << "nothing of it counts as the program's output";
}

TEST(HarnessExit, SignalsAndHangUpReachTheProgram) {
  {
    // exec puts sleep in the shell's own process, so the signal sent to the program reaches sleep
    // directly and its default action ends it.
    Session run(shell("printf ready; exec sleep 30"));
    ASSERT_TRUE(run.waitForText(1, "ready"));
    run.signal(SIGTERM);
    EXPECT_TRUE(run.exitsWith(ExitStatus::killedBy(SIGTERM)));
  }
  {
    Session run(shell("printf ready; exec sleep 30"));
    ASSERT_TRUE(run.waitForText(1, "ready"));
    // Closing the master hangs up the terminal, and the kernel then sends SIGHUP to the program.
    run.closeMaster();
    EXPECT_TRUE(run.exitsWith(ExitStatus::killedBy(SIGHUP)));
  }
}

TEST(HarnessTerminal, ResizeReachesTheProgram) {
  // A shell runs a trap only after its current foreground command has finished, so the loop sleeps
  // in short steps; one long sleep would delay the answer to the resize. stty size prints rows,
  // then columns.
  Session run(shell("trap 'stty size; exit 0' WINCH; printf ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(run.waitForText(1, "ready"));
  run.resize(30, 100);
  EXPECT_TRUE(run.waitForTextAnywhere("30 100"));
  EXPECT_EQ(run.rows(), 30);
  EXPECT_EQ(run.columns(), 100);
  // The far corner exists only in the new size, so the harness's own screen must have grown too.
  EXPECT_TRUE(run.cell(30, 100).erased());
}

TEST(HarnessTerminal, IsTheControllingTerminalAndTheStandardFiles) {
  // tty names the terminal on standard input, while /dev/tty opens the controlling terminal, so
  // the two outputs check separate things.
  Session run(shell("printf '[%s]' \"$(tty)\"; echo direct > /dev/tty"));
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_TRUE(run.find("[/dev/pts/").has_value()) << run.dump();
  EXPECT_TRUE(run.find("direct").has_value()) << run.dump();
}

TEST(HarnessTerminal, RedirectsStandardInputAndOutput) {
  TempDir dir;
  // With both standard files redirected, /dev/tty still leads to the session's terminal. The text
  // in the file keeps its plain \n because no terminal processed it.
  Launch launch = shell("read line; echo \"to file $line\"; echo \"to terminal $line\" > /dev/tty");
  launch.standardInput = dir.write("in.txt", "abc\n");
  launch.standardOutput = dir.file("out.txt");
  Session run(launch);
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(readFile(dir.file("out.txt")), "to file abc\n");
  EXPECT_TRUE(run.find("to terminal abc").has_value()) << run.dump();
}

TEST(HarnessTerminal, GivesTheProgramItsEnvironmentAndDirectory) {
  TempDir dir;
  // ${NAME-none} prints "none" only for an unset variable, not for an empty one, so it shows that
  // a nullopt entry really removes the variable.
  Launch launch = shell(
      "printf '%s|%s|%s|%s|%s|' \"$TERM\" \"$LANG\" \"${LC_ALL-none}\" \"${PROBE-none}\" "
      "\"${HOME-none}\"; stat -c %a \"$XDG_RUNTIME_DIR\"; pwd");
  launch.environment = {{"PROBE", "given"}, {"HOME", std::nullopt}, {"LC_ALL", std::nullopt}};
  launch.workingDirectory = dir.path();
  Session run(launch);
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  EXPECT_EQ(run.rowText(1).substr(0, 38), "xterm-256color|C.UTF-8|none|given|none") << run.dump();
  // The last | of the printf is followed directly by stat's answer: the runtime directory is open
  // to its owner only.
  EXPECT_TRUE(run.find("|700").has_value()) << run.dump();
  EXPECT_TRUE(run.find(dir.path()).has_value()) << run.dump();
}

TEST(HarnessTerminal, TermiosChecksSeeWhatWasLeftChanged) {
  {
    Session run(shell("stty raw -echo"));
    ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
    auto restored = run.termiosRestored();
    EXPECT_FALSE(restored);
    EXPECT_NE(std::string(restored.message()).find("c_lflag"), std::string::npos);
  }
  {
    // head holds the script in raw mode until a byte arrives, which gives the test time to compare
    // the settings. The x sent below releases it, and the closing stty restores them.
    Session run(shell(inRawMode("printf ready; head -c 1 >/dev/null")));
    ASSERT_TRUE(run.waitForText(1, "ready"));
    EXPECT_FALSE(termiosDifference(run.termiosBefore(), run.termiosNow()).empty())
        << "raw mode while the program runs";
    run.send("x");
    ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
    EXPECT_TRUE(run.termiosRestored());
    EXPECT_TRUE(run.terminalRestored());
  }
}

TEST(HarnessTerminal, RestoreChecksSeeAViewerKilledOutright) {
  // SIGKILL leaves no chance to restore: raw mode, hidden cursor and mouse reporting stay.
  TempDir dir;
  Session viewer(viewing({writeDocument(dir, "doc.txt", numberedLines(30))}));
  // The kill must wait until the viewer has drawn its screen; earlier, the modes checked below
  // might not be set yet.
  ASSERT_TRUE(viewer.waitForText(25, "ynow = 1 "));
  viewer.signal(SIGKILL);
  ASSERT_TRUE(viewer.exitsWith(ExitStatus::killedBy(SIGKILL)));
  auto restored = viewer.terminalRestored();
  ASSERT_FALSE(restored);
  for (const char* fault : {"c_lflag", "cursor left hidden", "mouse reporting left on"}) {
    EXPECT_NE(std::string(restored.message()).find(fault), std::string::npos)
        << fault << " in " << restored.message();
  }
  // This narrower check looks at the termios settings alone; terminalRestored also covers the
  // modes set by escape sequences.
  EXPECT_FALSE(viewer.termiosRestored());
}

TEST(HarnessTerminal, RestoreCheckNamesEachModeLeftBehind) {
  struct Case {
    const char* output;
    const char* fault;  // empty: restored
  };
  // The single cases each leave one thing changed. The last one changes several and undoes them
  // all, so the check must judge the final state and not whether a mode was ever touched.
  for (const Case& c : {Case{"\\033[?25l", "cursor left hidden"},
                        Case{"\\033[?1000h\\033[?1006h", "mouse reporting left on"},
                        Case{"\\033[?1049h", "alternate screen left on"},
                        Case{"\\033[?7l", "line wrap"},
                        Case{"\\033[?1h", "application cursor keys"},
                        Case{"\\033[44m", "background colour left set"},
                        Case{"\\033[5m", "blink left on"},
                        Case{"\\033[?1049h\\033[?25l\\033[?1000h\\033[?7l\\033[31m"
                             "\\033[?7h\\033[?1000l\\033[?25h\\033[?1049l\\033[0m",
                             ""}}) {
    SCOPED_TRACE(c.output);
    Session run(shell(std::string("printf '") + c.output + "'"));
    ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
    auto restored = run.terminalRestored();
    if (std::string(c.fault).empty()) {
      EXPECT_TRUE(restored);
    } else {
      ASSERT_FALSE(restored);
      EXPECT_NE(std::string(restored.message()).find(c.fault), std::string::npos)
          << restored.message();
    }
  }
}

TEST(HarnessTerminal, NonBlockingLeftOnTheTerminalIsSeen) {
  // dd sets O_NONBLOCK on the standard input it shares with the shell, and leaves it.
  Session run(shell("dd of=/dev/null iflag=nonblock count=1 2>/dev/null; true"));
  // The closing true hides dd's own status, since a nonblocking read with no input waiting fails
  // with EAGAIN.
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  auto restored = run.terminalRestored();
  ASSERT_FALSE(restored);
  EXPECT_NE(std::string(restored.message()).find("O_NONBLOCK"), std::string::npos);
}

TEST(HarnessTerminal, PrivateModesFollowTheLastSetting) {
  Session run(shell("printf '\\033[?1049;25h'; printf '\\033[?25l'"));
  ASSERT_TRUE(run.exitsWith(ExitStatus::exitCode(0)));
  // One sequence may set several modes: 1049 and 25 are both switched on, then 25 alone is
  // switched off. A mode the program never mentioned is nullopt, which is distinct from off.
  EXPECT_EQ(run.privateMode(1049), true);
  EXPECT_EQ(run.privateMode(25), false);
  EXPECT_EQ(run.privateMode(1006), std::nullopt);
  EXPECT_TRUE(run.altScreen());
  EXPECT_FALSE(run.cursorVisible());
}

TEST(HarnessPlainRun, HasNoControllingTerminal) {
  // A failed redirection on exec, a special builtin, ends a non-interactive shell with a nonzero
  // status, so the exit code tells that /dev/tty could not be opened.
  Launch launch = shell("tty; echo complaint >&2; exec 3>/dev/tty");
  PlainRun run = runWithoutTerminal(launch);
  ASSERT_TRUE(run.status.ended);
  EXPECT_TRUE(run.status.exited);
  EXPECT_NE(run.status.code, 0) << "/dev/tty cannot be opened";
  EXPECT_EQ(run.standardOutput, "not a tty\n");
  // Only the first ten bytes are compared because the shell's own message about /dev/tty follows
  // them.
  EXPECT_EQ(run.standardError.substr(0, 10), "complaint\n");
}

TEST(HarnessPlainRun, StopsAProgramThatHangs) {
  PlainRun run = runWithoutTerminal(shell("exec sleep 30"), Duration{300});
  EXPECT_EQ(run.status, ExitStatus::stillRunning());
}

TEST(HarnessColours, ConsoleColoursMapToTheAnsiPalette) {
  // Console colours keep blue in bit 0 and red in bit 2, ANSI the other way round; green and the
  // bright bit stay in place. So 3 (0011) becomes 6 (0110) and 9 (1001) becomes 12 (1100).
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(ansiIndexOfConsoleColour(colour), expected[colour]) << "console colour " << colour;
  }
}

TEST(HarnessStream, SplitsTheOutputAsATerminalParsesIt) {
  using K = StreamPieceKind;
  struct Case {
    std::string bytes;
    std::vector<K> kinds;
  };
  // Neighbouring text forms one piece, but each control and each invalid byte is a piece of its
  // own. A control inside a CSI sequence cuts it off as malformed, and the rest reads as text.
  // Input that stops inside a sequence or a UTF-8 character ends in an incomplete piece. Literals
  // such as "\x1b" "7" are split because a hex escape would otherwise swallow the digit.
  const std::vector<Case> cases = {
      {"abc \u2588\u2500", {K::text}},
      {"\x1b[31m\x1b[?1049h\x1b[38;5;200m", {K::csi, K::csi, K::csi}},
      {"\x1b]0;title\a\x1b]2;t\x1b\\", {K::osc, K::osc}},
      {"\x1bPq#\x1b\\\x1b_a\x1b\\\x1b^p\x1b\\\x1bXs\x1b\\", {K::dcs, K::apc, K::pm, K::sos}},
      {"\x1b" "7\x1b(B\x1bOA", {K::escape, K::escape, K::escape}},
      {"a\r\nb\x7f", {K::text, K::control, K::control, K::text, K::control}},
      {"\xc2\x9b" "1m", {K::c1, K::text}},
      {"\xff\xc0\xaf", {K::invalidUtf8, K::invalidUtf8, K::invalidUtf8}},
      {"\x1b[3\x07m", {K::malformed, K::control, K::text}},
      {"x\x1b[31", {K::text, K::incomplete}},
      {"x\xe2\x94", {K::text, K::incomplete}},
      {"\x1b]0;never ended", {K::incomplete}},
  };
  for (const Case& c : cases) {
    std::vector<StreamPiece> pieces = splitOutputStream(c.bytes);
    std::vector<K> kinds;
    std::string joined;
    for (const StreamPiece& piece : pieces) {
      kinds.push_back(piece.kind);
      joined += piece.bytes;
    }
    std::string names;
    for (K kind : kinds) names += kindName(kind) + ", ";
    EXPECT_EQ(kinds, c.kinds) << "for bytes of length " << c.bytes.size() << ": got " << names;
    // Joining the pieces must give back the input, so no byte is dropped, repeated or moved, even
    // in malformed sequences.
    EXPECT_EQ(joined, c.bytes) << "the pieces are the whole stream";
  }
}

TEST(HarnessFixtures, WriteDocumentsInTheViewersFormat) {
  // The line count comes first in braces, then each line starts with a byte of 200 plus its
  // colour: 4 gives 0xCC and 15 gives 0xD7. An empty line keeps its colour byte.
  EXPECT_EQ(documentText({{4, "Red"}, {15, ""}}), "{2}\r\n\xccRed\r\n\xd7\r\n");
  auto lines = numberedLines(3, 2);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].text, "Line 3");
  EXPECT_EQ(lines[2].colour, 2);
}

TEST(HarnessFixtures, LayContainersOutWithPositionsFromTheFileStart) {
  // Positions count from 1 at the start of the file: "IMG" fills 1 to 3, the data 4 and 5, so the
  // directory begins at 6, the number stored at the very end. The explicit lengths keep the NUL
  // bytes, at which a plain C string would stop.
  std::string expected = std::string("IMGxy") +                      // image, data at position 4
                         std::string("A\0\0\0\0\0\0\0\0\0\0\0", 12) +  // name filled with NUL
                         std::string("\x04\0\0\0\x02\0\0\0", 8) +       // position 4, size 2
                         "Inlaystore" + std::string("\x01\x06\0\0\0", 5);  // 1 entry, at 6
  EXPECT_EQ(withContainer("IMG", {{"A", "xy"}}), expected);
  EXPECT_EQ(littleEndian32(-2), std::string("\xfe\xff\xff\xff"));
  // A name longer than twelve characters is cut to twelve, with no NUL to end it.
  EXPECT_EQ(directoryEntry("ABCDEFGHIJKLM", 1, 0).substr(0, 12), "ABCDEFGHIJKL");
}

}  // namespace
}  // namespace lumarex::e2e

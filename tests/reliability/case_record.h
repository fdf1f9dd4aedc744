// The reliability suite's record of its cases: every hostile input, signal and staging
// attack that a test tries is noted, with whether it held (the test raised no failure
// while the case ran) or was skipped, as one line in a results folder of the build.
// reliability_summary (summary.cpp) turns the folder into the suite's table. Header
// only, so that the end-to-end tests (tests/e2e/reliability_*_test.cpp) and the suite's
// own tests share it without a library. Not here: running the cases.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace lumarex::reliability {

// Where the lines go: $LUMAREX_RELIABILITY_RESULTS, else reliability-results in the build.
inline std::string resultsFolder() {
  if (const char* chosen = std::getenv("LUMAREX_RELIABILITY_RESULTS"); chosen && *chosen) return chosen;
#ifdef LUMAREX_BUILD_DIR
  return std::string(LUMAREX_BUILD_DIR) + "/reliability-results";
#else
  return "reliability-results";
#endif
}

// Failed assertions so far in this program, counted by a listener that the first case
// installs.
class FailureCounter : public ::testing::EmptyTestEventListener {
 public:
  static int& count() {
    static int failures = 0;
    return failures;
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) ++count();
  }
};

inline int failuresSoFar() {
  static const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailureCounter);
    return true;
  }();
  (void)installed;
  return FailureCounter::count();
}

// One line, "section<TAB>case<TAB>held|failed|skipped<TAB>note", appended in one write
// so that tests running in parallel never mix their lines.
inline void writeRecord(std::string_view section, std::string_view name, std::string_view outcome,
                        std::string_view note = {}) {
  const std::string folder = resultsFolder();
  mkdir(folder.c_str(), 0755);
  std::string line;
  line.append(section).append("\t");
  for (char c : name) line += (c == '\t' || c == '\n') ? ' ' : c;
  line.append("\t").append(outcome).append("\t");
  for (char c : note) line += (c == '\t' || c == '\n') ? ' ' : c;
  line += "\n";
  const std::string file = folder + "/" + std::to_string(getpid()) + ".tsv";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

// A case from its start to the end of its scope: held when no failure came meanwhile.
// A note (a time measured, say) goes into the record with it.
class Case {
 public:
  Case(std::string section, std::string name)
      : section_(std::move(section)), name_(std::move(name)), failuresBefore_(failuresSoFar()),
        trace_(__FILE__, __LINE__, section_ + ": " + name_) {}
  ~Case() {
    const char* outcome = "held";
    if (skipped_ || ::testing::Test::IsSkipped()) {
      outcome = "skipped";
    } else if (failuresSoFar() != failuresBefore_) {
      outcome = "failed";
    }
    writeRecord(section_, name_, outcome, note_);
  }
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;

  void note(std::string text) { note_ = std::move(text); }
  void skip(std::string why) {
    skipped_ = true;
    note_ = std::move(why);
  }

 private:
  std::string section_;
  std::string name_;
  int failuresBefore_;
  ::testing::ScopedTrace trace_;
  std::string note_;
  bool skipped_ = false;
};

}  // namespace lumarex::reliability

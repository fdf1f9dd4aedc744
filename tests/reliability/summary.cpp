// The reliability suite's summary: reads the case records that the reliability tests
// wrote (case_record.h) and, when given, the fuzzers' logs and findings (scripts/fuzz),
// and prints one table: per section the cases tried, held, failed and skipped, the
// cases that failed by name, the figures measured along the way, and per fuzz target
// its executions and findings. Exits 1 when a case failed or a fuzzer found something.
//
// Usage: reliability_summary RESULTS-FOLDER [--title TEXT] [--fuzz BUILD-FUZZ-FOLDER]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Record {
  std::string section, name, outcome, note;
};

struct Tally {
  int tried = 0, held = 0, failed = 0, skipped = 0;
};

std::vector<Record> readRecords(const fs::path& folder) {
  std::vector<Record> records;
  std::error_code ignored;
  if (!fs::is_directory(folder, ignored)) return records;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".tsv") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      fields.resize(4);
      records.push_back({fields[0], fields[1], fields[2], fields[3]});
    }
  }
  return records;
}

Tally printCases(const std::vector<Record>& records, const std::string& title) {
  std::map<std::string, Tally> sections;
  Tally total;
  for (const Record& r : records) {
    for (Tally* t : {&sections[r.section], &total}) {
      ++t->tried;
      if (r.outcome == "held") ++t->held;
      if (r.outcome == "failed") ++t->failed;
      if (r.outcome == "skipped") ++t->skipped;
    }
  }
  std::printf("reliability summary%s%s\n", title.empty() ? "" : ": ", title.c_str());
  std::printf("  %-28s %8s %8s %8s %8s\n", "section", "tried", "held", "failed", "skipped");
  for (const auto& [section, t] : sections)
    std::printf("  %-28s %8d %8d %8d %8d\n", section.c_str(), t.tried, t.held, t.failed, t.skipped);
  std::printf("  %-28s %8d %8d %8d %8d\n", "all", total.tried, total.held, total.failed, total.skipped);
  for (const Record& r : records)
    if (r.outcome == "failed") std::printf("  did not hold: %s: %s\n", r.section.c_str(), r.name.c_str());
  for (const Record& r : records)
    if (r.outcome == "skipped") std::printf("  skipped: %s: %s (%s)\n", r.section.c_str(), r.name.c_str(), r.note.c_str());
  for (const Record& r : records)
    if (r.outcome != "skipped" && !r.note.empty())
      std::printf("  measured: %s: %s\n", r.name.c_str(), r.note.c_str());
  return total;
}

int printFuzzing(const fs::path& buildFuzz) {
  std::error_code ignored;
  if (!fs::is_directory(buildFuzz, ignored)) return 0;
  int status = 0;
  std::printf("  %-28s %12s %9s\n", "fuzz target", "executions", "findings");
  const std::regex executed("stat::number_of_executed_units: *([0-9]+)");
  for (const auto& entry : fs::directory_iterator(buildFuzz)) {
    if (entry.path().extension() != ".log") continue;
    const std::string name = entry.path().stem().string();
    std::ifstream in(entry.path());
    std::string executions = "?";
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (std::regex_search(line, match, executed)) executions = match[1];
    }
    int findings = 0;
    const fs::path found = buildFuzz / "findings" / name;
    if (fs::is_directory(found, ignored))
      for (const auto& file : fs::directory_iterator(found)) findings += file.is_regular_file() ? 1 : 0;
    if (findings > 0) status = 1;
    std::printf("  %-28s %12s %9d\n", name.c_str(), executions.c_str(), findings);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s RESULTS-FOLDER [--title TEXT] [--fuzz BUILD-FUZZ-FOLDER]\n", argv[0]);
    return 2;
  }
  std::string title;
  std::string fuzz;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--title") title = argv[i + 1];
    if (option == "--fuzz") fuzz = argv[i + 1];
  }
  const Tally cases = printCases(readRecords(argv[1]), title);
  int status = cases.failed == 0 ? 0 : 1;
  if (!fuzz.empty()) status |= printFuzzing(fuzz);
  // The closing line in the form test runners end with.
  std::printf("reliability: %d passed, %d failed, %d skipped\n", cases.held, cases.failed, cases.skipped);
  return status;
}

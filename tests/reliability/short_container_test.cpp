// The container lookup over files too short to hold a trailer, and over the shortest
// container there is: no executable can be that small, so these run against the lookup
// itself rather than through the viewer. Each is a case of the reliability summary.
// Not here: the lookup's ordinary results (tests/unit/container/).
#include <string>

#include <gtest/gtest.h>

#include "container/lookup.h"
#include "platform/system/files.h"
#include "base/errors.h"
#include "tests/e2e/fixtures.h"
#include "tests/reliability/case_record.h"

namespace lumarex {
namespace {

using reliability::Case;

// The lookup's answer for the name in a file of these bytes, or the error it raised.
struct Answer {
  std::int32_t result = 0;
  int error = 0;
  int line = 0;
};

Answer lookUp(const std::string& path, const std::string& name) {
  Answer answer;
  const int number = freeFile();
  openFile(number, path, Access::readOnly);
  try {
    answer.result = findAppendedFile(name, number);
  } catch (const ProgramError& error) {
    answer.error = error.code;
    answer.line = error.line;
  }
  closeFile(number);
  return answer;
}

TEST(ReliabilityShortContainers, FilesShorterThanATrailerAreBadRecordNumbers) {
  e2e::TempDir dir;
  const std::string magic = "Inlaystore\x01\x01\x00\x00";  // a trailer cut to 14 bytes
  for (std::size_t length = 0; length <= 14; ++length) {
    Case record("hostile containers", "a file of " + std::to_string(length) + " bytes");
    const std::string path = dir.write("short" + std::to_string(length), magic.substr(0, length));
    const Answer answer = lookUp(path, "FILE_ID.DIZ");
    EXPECT_EQ(answer.error, kBadRecordNumber);
    EXPECT_EQ(answer.line, 47);
  }
}

TEST(ReliabilityShortContainers, TheShortestContainerIsSearched) {
  Case record("hostile containers", "a file of exactly one trailer");
  e2e::TempDir dir;
  const std::string path = dir.write("trailer", e2e::containerTrailer(0, 1));
  const Answer answer = lookUp(path, "FILE_ID.DIZ");
  EXPECT_EQ(answer.error, 0);
  EXPECT_EQ(answer.result, -2);
}

}  // namespace
}  // namespace lumarex

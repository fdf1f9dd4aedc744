// lumarex-load-bench: times the document loader inside one process, the one figure that
// the pseudo-terminal benchmark (bench.py) cannot take from outside. It loads the named
// document once, as the viewer does, and prints the line count and the seconds taken;
// it does not draw, stage or run the viewer.
#include <chrono>
#include <cstdio>
#include <string>

#include "document/line_tables.h"
#include "document/loader.h"
#include "base/errors.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: lumarex-load-bench DOCUMENT\n", stderr);
    return 2;
  }
  const std::string viewPath = argv[1];
  lumarex::LineTables lines;
  try {
    auto started = std::chrono::steady_clock::now();
    lumarex::loadDocument(viewPath, lines, viewPath.size());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::printf("lines=%d seconds=%.6f text_bytes=%zu\n", lines.upperBound(), took.count(),
                lines.textBytes());
  } catch (const lumarex::ProgramError& error) {
    std::fprintf(stderr, "lumarex-load-bench: error %d (%s) in line %d\n", error.code,
                 std::string(lumarex::errorText(error.code)).c_str(), error.line);
    return 1;
  }
  return 0;
}

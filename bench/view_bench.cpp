// lumarex-view-bench: times one step of the viewer inside one process, the part of a key
// press that the pseudo-terminal benchmark (bench.py) sees only as a whole. It loads the
// named document, draws the frame, then scrolls one line at a time as the Down key does,
// and prints, per step, the median and the spread of the time to draw the view (console
// model) and of the time the screen writer takes to turn it into terminal bytes, with
// the bytes written. It does not open a terminal or run the viewer loop.
//
// "warm" repeats the steps back to back; "cold" first walks through a buffer larger than
// the processor's caches, as the rest of the machine does while a viewer waits for the
// next key, so it shows what one key after a quiet spell costs. A second argument runs
// only the one named (for a profiler).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "document/line_tables.h"
#include "document/loader.h"
#include "platform/terminal/console.h"
#include "platform/screen/screen_writer.h"
#include "base/errors.h"
#include "viewer/frame.h"
#include "viewer/pane.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPaneLines = 21;
constexpr std::size_t kEvictionBytes = 64u << 20;

struct Figures {
  std::vector<double> drawMicros;
  std::vector<double> updateMicros;
  std::size_t bytes = 0;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Walks through a buffer far larger than the caches, so that the step after it finds
// nothing of its own left in them.
void evictCaches(std::vector<unsigned char>& buffer) {
  for (std::size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<unsigned char>(buffer[i] + 1);
}

// The view path names the document, as the frame's label; no mouse.
Figures run(const std::string& viewPath, const lumarex::LineTables& document, int steps, bool cold) {
  using namespace lumarex;
  const int lines = document.upperBound();
  const int last = std::max(1, lines - kPaneLines + 1);
  ScreenWriter writer;
  Figures figures;
  std::vector<unsigned char> eviction(cold ? kEvictionBytes : 0);
  drawFrame(FrameText{viewPath, textStoreFree(document, viewPath.size())}, false);
  drawView(document, 1, false);
  writer.update(console().page(console().visiblePage()));
  int ynow = 1;
  for (int i = 0; i < steps; ++i) {
    ynow = ynow >= last ? 1 : ynow + 1;
    if (cold) evictCaches(eviction);
    const auto started = Clock::now();
    drawView(document, ynow, false);
    const auto drawn = Clock::now();
    const std::string bytes = writer.update(console().page(console().visiblePage()));
    const auto written = Clock::now();
    figures.drawMicros.push_back(micros(drawn - started));
    figures.updateMicros.push_back(micros(written - drawn));
    figures.bytes += bytes.size();
  }
  return figures;
}

void print(const char* name, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf(" %s_us median=%.2f min=%.2f max=%.2f", name, values[values.size() / 2], values.front(),
              values.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 || (argc == 3 && only != "warm" && only != "cold")) {
    std::fputs("usage: lumarex-view-bench DOCUMENT [warm|cold]\n", stderr);
    return 2;
  }
  const std::string viewPath = argv[1];
  lumarex::LineTables document;
  try {
    lumarex::loadDocument(viewPath, document, viewPath.size());
    for (const bool cold : {false, true}) {
      if (!only.empty() && cold != (only == "cold")) continue;
      const int steps = cold ? 200 : 2000;
      const Figures figures = run(viewPath, document, steps, cold);
      std::printf("%s steps=%d", cold ? "cold" : "warm", steps);
      print("draw", figures.drawMicros);
      print("update", figures.updateMicros);
      std::printf(" bytes_per_step=%.1f\n", static_cast<double>(figures.bytes) / steps);
    }
  } catch (const lumarex::ProgramError& error) {
    std::fprintf(stderr, "lumarex-view-bench: error %d (%s) in line %d\n", error.code,
                 std::string(lumarex::errorText(error.code)).c_str(), error.line);
    return 1;
  }
  return 0;
}

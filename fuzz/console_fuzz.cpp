// Fuzz target: the text console's write rules, and the ANSI writer that puts the console
// on the terminal. The input is a series of operations with their arguments (texts of
// any bytes, colours, positions and pages in and out of range). After every operation
// the cursor must stand on the page (rows 1-25, columns 1-80, or 81 while it waits past
// a row's end), the pages and colours in range, and every cell's colours valid. A
// value out of range may only raise error 5. Whatever the pages hold, the bytes the
// writer makes of them carry no control byte and no sequence but its own: line ends,
// the beep, CSI sequences and the index/reverse index, with glyphs as UTF-8 above
// U+009F or as printable ASCII. And played through the emulated terminal of
// tests/support, those bytes bring it to the visible page, every sequence understood. A
// crash, a sanitizer report or a hang is a finding. Not here: the terminal itself (the
// backend).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/screen/screen_writer.h"
#include "platform/screen/text_console.h"
#include "base/errors.h"
#include "tests/support/terminal_emulator.h"

namespace {

using namespace lumarex;

using fuzzing::finding;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view text(std::size_t length) {
    const std::size_t n = std::min(length, size_ - std::min(at_, size_));
    std::string_view t(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return t;
  }
  std::int64_t number() {
    // Little-endian, as the container stores its numbers.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{next()} << (8 * i);
    return static_cast<std::int64_t>(value);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void checkConsole(const TextConsole& console) {
  if (console.cursorRow() < 1 || console.cursorRow() > kRows) finding("cursor row off the page");
  if (console.cursorColumn() < 1 || console.cursorColumn() > kColumns + 1) finding("cursor column off the page");
  if (console.activePage() < 0 || console.activePage() >= kPages) finding("active page out of range");
  if (console.visiblePage() < 0 || console.visiblePage() >= kPages) finding("visible page out of range");
  if (console.foreground() < 0 || console.foreground() > 31) finding("foreground out of range");
  if (console.background() < 0 || console.background() > 7) finding("background out of range");
}

void checkCells(const TextConsole& console) {
  for (int page = 0; page < kPages; ++page)
    for (const Cell& cell : console.page(page))
      if (cell.foreground > 15 || cell.background > 7) finding("a cell with colours out of range");
}

// The writer's output, read as a terminal reads it.
void checkStream(std::string_view out, bool utf8, bool lineMode) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      if (i + 1 >= out.size()) finding("an escape sequence cut off");
      const char kind = out[i + 1];
      if (kind == 'D' || kind == 'M') {
        i += 2;
        continue;
      }
      if (kind != '[') finding("an escape sequence other than CSI, index or reverse index");
      std::size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3f) ++j;
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2f) ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7e) finding("a malformed CSI sequence");
      i = j + 1;
    } else if (byte == '\r' || byte == '\n' || (byte == '\a' && lineMode)) {
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      finding("a control byte reached the terminal");
    } else if (byte < 0x80) {
      ++i;
    } else {
      if (!utf8) finding("a byte above 127 without UTF-8");
      int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
      if (length == 0 || i + static_cast<std::size_t>(length) > out.size()) finding("invalid UTF-8");
      char32_t character = byte & (0x7f >> length);
      for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(out[i + static_cast<std::size_t>(k)]);
        if ((next & 0xc0) != 0x80) finding("invalid UTF-8 continuation");
        character = (character << 6) | (next & 0x3f);
      }
      if (character < 0xa0) finding("a C1 control character reached the terminal");
      i += static_cast<std::size_t>(length);
    }
  }
}

// What the terminal shows after the screen's bytes: the page, every byte understood.
void checkShown(testing::TerminalEmulator& terminal, const std::string& screen, const Page& page,
                bool utf8, bool blocksAsBlanks) {
  terminal.play(screen);
  if (!terminal.errors().empty()) finding("the emulated terminal met a sequence it does not know");
  const Page shown = utf8 ? page : testing::withAsciiStandIns(page);
  if (!testing::firstDifference(terminal, shown, blocksAsBlanks).empty()) {
    finding("the terminal does not show the visible page");
  }
}

int smallValue(std::uint8_t byte) { return static_cast<int>(byte) - 3; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::uint8_t traits = in.next();
  const bool utf8 = (traits & 1) != 0;
  const bool blocksAsBlanks = true;  // the writer sends full blocks in colours 0-7 as blanks
  TextConsole console;
  ScreenWriter writer(TerminalTraits{utf8, (traits & 2) != 0});
  testing::TerminalEmulator terminal;
  int operations = 0;
  while (!in.empty() && operations++ < 4096) {
    const std::uint8_t op = in.next();
    try {
      switch (op % 12) {
        case 0: console.clearPage(); break;
        case 1: {
          const int fg = smallValue(in.next());
          const int bg = smallValue(in.next());
          if (op & 0x10) console.setColour(fg);
          else if (op & 0x20) console.setColour(std::nullopt, bg);
          else console.setColour(fg, bg);
          break;
        }
        case 2: {
          const int row = smallValue(in.next());
          console.locate(row, smallValue(in.next()));
          break;
        }
        case 3: console.writeText(in.text(in.next())); break;
        case 4: console.writeLine(in.text(in.next())); break;
        case 5: console.writeNumber(in.number()); break;
        case 6: {
          const int active = in.next() % 5 - 1;
          console.setPages(active, in.next() % 5 - 1);
          break;
        }
        case 7: {
          const int from = in.next() % 5 - 1;
          console.copyPage(from, in.next() % 5 - 1);
          break;
        }
        case 8: console.writePlain(in.text(in.next())); break;
        case 9: console.plainLineEnd(); break;
        case 10: {
          const std::string line = writer.lineOutput(console.takeTranscript());
          checkStream(line, utf8, true);
          terminal.play(line, true);
          break;
        }
        case 11: {
          if (op & 0x80) writer.invalidate();
          const Page& page = console.page(console.visiblePage());
          const std::string screen = writer.update(page);
          checkStream(screen, utf8, false);
          checkShown(terminal, screen, page, utf8, blocksAsBlanks);
          break;
        }
      }
    } catch (const ProgramError& error) {
      if (error.code != kIllegalFunctionCall) finding("a console error other than 5");
    }
    checkConsole(console);
  }
  checkCells(console);
  const std::string line = writer.lineOutput(console.takeTranscript());
  checkStream(line, utf8, true);
  terminal.play(line, true);
  const Page& page = console.page(console.visiblePage());
  const std::string screen = writer.update(page);
  checkStream(screen, utf8, false);
  checkShown(terminal, screen, page, utf8, blocksAsBlanks);
  checkStream(writer.resetAttributes(), utf8, false);
  return 0;
}

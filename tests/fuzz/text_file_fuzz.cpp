// TextFile's line reading over fuzzed bytes, against the rules worked out here on the whole file:
// a line ends at CR (one LF behind it passed over), Ctrl-Z ends the file, a line keeps at most
// 255 characters, and reading past the end gives empty text. The append's Ctrl-Z cut is checked
// on the same bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_tree.h"
#include "support/board.h"
#include "text/text_file.h"

namespace {

std::string dosPath;
std::string hostPath;

struct Model {
  const std::string& bytes;
  std::size_t at = 0;

  bool AtEnd() const { return at >= bytes.size() || bytes[at] == kCtrlZ; }

  std::string ReadLine() {
    std::string line;
    while (at < bytes.size() && bytes[at] != kCR && bytes[at] != kCtrlZ) {
      if (line.size() < 255) line += bytes[at];
      ++at;
    }
    if (at < bytes.size() && bytes[at] == kCR) {
      ++at;
      if (at < bytes.size() && bytes[at] == kLF) ++at;
    }
    return line;
  }
};

ShortText Text(const std::string& s) {
  return MakeText(s.data(), static_cast<std::uint16_t>(s.size()));
}

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TARVIK_DRIVE_C", fuzz_tree::Root().c_str(), 1);
  dosPath = "C:\\IN.TXT";
  hostPath = fuzz_tree::Root() + "/IN.TXT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string script = input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 48));
  std::string bytes = input.ConsumeRemainingBytesAsString();
  board::Put(hostPath, bytes);

  TextFile file{};
  Require(Assign(file, Text(dosPath)) == 0);
  Require(OpenRead(file) == 0);
  Model model{bytes};
  for (char step : script) {
    switch (static_cast<unsigned char>(step) % 4) {
      case 0: {
        bool atEnd = false;
        Require(AtEnd(file, atEnd) == 0);
        Require(atEnd == model.AtEnd());
        break;
      }
      case 1: {
        ShortText line = Text("stale");
        Require(ReadLine(file, line) == 0);
        std::string want = model.ReadLine();
        Require(std::string(line.chars, line.length) == want);
        break;
      }
      case 2:
        Require(SkipLine(file) == 0);
        model.ReadLine();
        break;
      case 3:
        // Opening again starts from the first byte.
        Require(OpenRead(file) == 0);
        model.at = 0;
        break;
    }
  }
  Require(Close(file) == 0);
  Require(Close(file) == host::kFileNotOpen);

  // The append cuts the file at the first Ctrl-Z of its last 128 bytes, then writes.
  Require(OpenAppend(file) == 0);
  Require(WriteLine(file, Text("ENTRY")) == 0);
  Require(Close(file) == 0);
  Require(board::Get(hostPath) == board::AppendKeeps(bytes) + "ENTRY\r\n");
  return 0;
}

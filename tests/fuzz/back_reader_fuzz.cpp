// The backward reader over fuzzed bytes and buffer sizes, against the model of what it must yield
// that the unit tests check it by.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "backreader/back_reader.h"
#include "fuzz_tree.h"
#include "support/back_model.h"
#include "support/board.h"

namespace {

std::string hostPath;

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TARVIK_DRIVE_C", fuzz_tree::Root().c_str(), 1);
  hostPath = fuzz_tree::Root() + "/LOG.TXT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Starts below the 128 bytes that the model takes as its least block: a size of 50 is modelled
  // as 128, one of 700 as 700.
  std::uint16_t bufferSize = input.ConsumeIntegralInRange<std::uint16_t>(0, 700);
  int calls = input.ConsumeIntegralInRange(1, 40);
  std::string bytes = input.ConsumeRemainingBytesAsString();
  board::Put(hostPath, bytes);

  // BackResult outlives a single input, so it is cleared before the checks below rely on it.
  BackResult = 0;
  BackReader reader{};
  BackAssign(reader, MakeText("C:\\LOG.TXT"));
  BackOpen(reader, bufferSize);
  Require(BackResult == 0);
  back_model::Model model(bytes, bufferSize);
  Require(BackAtStart(reader) == model.AtStart());
  for (int i = 0; i < calls; ++i) {
    // Filled beforehand so that a call which leaves the line alone is caught: once the start is
    // reached the model yields empty text, and "stale" would differ from it.
    ShortText line = MakeText("stale");
    BackReadLine(reader, line);
    Require(BackResult == 0);
    Require(std::string(line.chars, line.length) == model.ReadLine());
    Require(BackAtStart(reader) == model.AtStart());
  }
  BackClose(reader);
  Require(BackResult == 0);
  return 0;
}

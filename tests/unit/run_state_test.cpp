#include "state/run_state.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace {

using scratch::String;
using scratch::Text;

// Each text of a shared buffer is good until another text of the same buffer is written; the
// other buffer's texts are not touched by it.
TEST(SharedBuffers, HoldTheTextLastWrittenUnderItsName) {
  RunState state{};
  Take(state, Held::kCurrentDir) = Text("C:\\BBS\\NODE3");
  Take(state, Held::kBbsDir) = Text("C:\\BBS");
  EXPECT_EQ(String(Use(state, Held::kCurrentDir)), "C:\\BBS\\NODE3");
  Take(state, Held::kPortName) = Text("COM2:");
  EXPECT_EQ(String(Use(state, Held::kPortName)), "COM2:");
  EXPECT_EQ(String(Use(state, Held::kBbsDir)), "C:\\BBS");

  // The log's entry is begun over the last entry, as it stands.
  Take(state, Held::kLastEntry) = Text("21:47 JANE DOE DROPPING CARRIER");
  EXPECT_EQ(String(HandOver(state, Held::kLastEntry, Held::kEntry)),
            "21:47 JANE DOE DROPPING CARRIER");
  EXPECT_EQ(String(Use(state, Held::kEntry)), "21:47 JANE DOE DROPPING CARRIER");
}

TEST(SharedBuffersDeathTest, StopAStageThatReadsATextWrittenOver) {
  struct Row {
    const char* name;
    Held read;     // written first, unless it is kNothing
    Held written;  // then this one
    Held reread;
  };
  const Row rows[] = {
      {"the directory after the port", Held::kCurrentDir, Held::kPortName, Held::kCurrentDir},
      {"the port after the node", Held::kPortName, Held::kNodeText, Held::kPortName},
      {"the node after the last entry", Held::kNodeText, Held::kLastEntry, Held::kNodeText},
      {"the last entry after the entry", Held::kLastEntry, Held::kEntry, Held::kLastEntry},
      {"the BBS directory after a notice line", Held::kBbsDir, Held::kNoticeLine, Held::kBbsDir},
      {"a text never written", Held::kNothing, Held::kBbsDir, Held::kNoticeLine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunState state{};
    if (row.read != Held::kNothing) Take(state, row.read) = Text("first");
    Take(state, row.written) = Text("second");
    EXPECT_DEATH(Use(state, row.reread), "");
  }
  RunState state{};
  Take(state, Held::kNodeText) = Text("003");
  EXPECT_DEATH(HandOver(state, Held::kLastEntry, Held::kEntry), "");
}

}  // namespace

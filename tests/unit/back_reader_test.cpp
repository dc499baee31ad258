/*
 * Tests a reader that hands back a file's lines from last to first, and a count of calls that runs
 * past the first line. ReadBack drives the real reader over a scratch file, ReadModel drives an
 * in-memory model over the same bytes, and both record a Reading so the two can be compared
 * directly. The table fixes the line rules by hand and ties the model to them; the random test
 * then relies on the model for logs with no hand-worked answer. The last test interleaves two open
 * readers to show that they share no read state. BackResult is global to the tests, so the fixture
 * clears it around them.
 */
#include "backreader/back_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/back_model.h"
#include "support/scratch.h"
#include "text/text_file.h"

namespace {

using scratch::String;
using scratch::Text;

const std::string kCrLf = "\r\n";

std::string Z(int count = 1) {
  return std::string(count, '\x1A');
}

using back_model::Model;

class BackReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { BackResult = 0; }
  void TearDown() override { BackResult = 0; }
};

struct Reading {
  std::vector<std::string> lines;
  // Holds one entry more than lines: atStart[k] is the state after k calls.
  std::vector<bool> atStart;  // before the first call, then after each
};

// Reads calls lines through the module from a file holding bytes.
Reading ReadBack(const std::string& dosPath, std::uint16_t size, int calls) {
  Reading got;
  BackReader reader{};
  BackAssign(reader, Text(dosPath));
  BackOpen(reader, size);
  got.atStart.push_back(BackAtStart(reader));
  for (int i = 0; i < calls; ++i) {
    // Filled beforehand so that a call which leaves its argument untouched shows up as "stale"
    // instead of passing for an empty line.
    ShortText line = Text("stale");
    BackReadLine(reader, line);
    got.lines.push_back(String(line));
    got.atStart.push_back(BackAtStart(reader));
  }
  BackClose(reader);
  return got;
}

// Takes its observations in the same order as ReadBack, so lines and atStart can be compared index
// by index.
Reading ReadModel(const std::string& bytes, std::uint16_t size, int calls) {
  Reading got;
  Model model(bytes, size);
  got.atStart.push_back(model.AtStart());
  for (int i = 0; i < calls; ++i) {
    got.lines.push_back(model.ReadLine());
    got.atStart.push_back(model.AtStart());
  }
  return got;
}

struct TableCase {
  // Becomes part of the folder and of the test name, so it must be unique and hold just letters,
  // digits and underscores.
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // successive results; one empty result more is checked
  std::uint16_t size = 128;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes.
void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.name;
}

class BackReadTable : public BackReaderTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(BackReadTable, GivesTheLinesFromTheEndThenEmptyTextAtTheStart) {
  const TableCase& c = GetParam();
  std::string name = std::string("back_") + c.name;
  std::string folder = scratch::Folder(name);
  scratch::Put(name + "/LOG.TXT", c.bytes);
  int calls = static_cast<int>(c.lines.size()) + 2;
  std::vector<std::string> want = c.lines;
  // resize pads with empty strings: crlf lists three results, so five calls are made and the last
  // two must give empty text.
  want.resize(calls);
  Reading got = ReadBack(folder + "\\LOG.TXT", c.size, calls);
  EXPECT_EQ(BackResult, 0);
  EXPECT_EQ(got.lines, want);
  EXPECT_TRUE(got.atStart[c.lines.size()]) << "at the start once the first line is read";
  // Before any call, only an empty file may count as being at the start.
  EXPECT_EQ(got.atStart[0], c.bytes.empty());
  // The model must agree with every hand-worked case, or it proves nothing below.
  Reading model = ReadModel(c.bytes, c.size, calls);
  EXPECT_EQ(model.lines, want);
  EXPECT_EQ(model.atStart, got.atStart);
}

// The cycling alphabet shows which part of a cut line survives: 312 - 254 = 58 characters go, and
// 58 % 26 = 6, so the kept text begins with 'g'.
const std::string k312 = [] {
  std::string s;
  for (int i = 0; i < 312; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();
const std::string k254(254, 'w');
// The leading F differs from the rest, so losing the first character can be told from losing the
// last.
const std::string k255 = "F" + std::string(254, 'w');

// Blocks are counted back from the end of the file. In ctrl_z_trimmed_at_every_block_end the file
// has 4 + 1 + 126 + 2 = 133 bytes, so the last 128 start at offset 5 and the Ctrl-Z at offset 4
// ends the block before. With 128 Ctrl-Z after six bytes of text, a 128-byte buffer sees a block
// of nothing else and the expected line is "B\r"; a buffer of 300 takes all 134 bytes at once and
// gives "B". A file ending in a line end yields an empty line first.
INSTANTIATE_TEST_SUITE_P(
    LineRules, BackReadTable,
    ::testing::Values(
        TableCase{"crlf", "A\r\nB\r\n", {"", "B", "A"}},
        TableCase{"no_final_line_end", "A\r\nB", {"B", "A"}},
        TableCase{"ctrl_z_at_end", "A\r\nB\r\n" + Z(), {"", "B", "A"}},
        TableCase{"empty_file", "", {}}, TableCase{"crlf_only", "\r\n", {""}},
        TableCase{"bare_lf_loses_last_character", "AB\nCD\n", {"", "C", "A"}},
        TableCase{"long_line_keeps_last_254", "X\r\n" + k312 + kCrLf, {"", k312.substr(58), "X"}},
        TableCase{"line_of_254_whole", "X\r\n" + k254 + kCrLf, {"", k254, "X"}},
        TableCase{"line_of_255_loses_first", "X\r\n" + k255 + kCrLf, {"", k254, "X"}},
        TableCase{"all_ctrl_z_block_is_a_line_break", "A\r\nB\r\n" + Z(128), {"", "B\r", "A"}},
        TableCase{"ctrl_z_inside_a_block", "A\r\nB" + Z() + "C\r\n", {"", "B" + Z() + "C", "A"}},
        // The block before the last ends in Ctrl-Z, which goes although it is mid-file.
        TableCase{"ctrl_z_trimmed_at_every_block_end",
                  "A\r\nB" + Z() + std::string(126, 'c') + kCrLf,
                  {"", "B" + std::string(126, 'c'), "A"}},
        TableCase{"size_below_128_is_128", "A\r\nB\r\n" + Z(128), {"", "B\r", "A"}, 0},
        TableCase{"larger_buffer", "A\r\nB\r\n" + Z(128), {"", "B", "A"}, 300},
        TableCase{"line_end_across_blocks",
                  std::string(127, 'p') + "\r\n" + std::string(126, 'q') + kCrLf,
                  {"", std::string(126, 'q'), std::string(127, 'p')}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes made visible for a failure message.
std::string Shown(const std::string& bytes) {
  std::string shown;
  // Unsigned, so bytes from 128 up give a valid index into kHex; Ctrl-Z comes out as <1A>.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      shown += std::string("<") + kHex[c >> 4] + kHex[c & 15] + ">";
    }
  }
  return shown;
}

// A log of a few lines of the lengths where the reader's limits lie, with every kind of line end,
// stray CR, LF and Ctrl-Z bytes, and runs of Ctrl-Z, some of them placed at the end of a block.
std::string RandomLog(std::mt19937& random) {
  static const int kLengths[] = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255, 256, 311, 312, 313};
  // CR LF is listed three times to make it the commonest end; the empty entry runs a line into the
  // next.
  static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "", "\n\r"};
  static const std::uint16_t kBlocks[] = {128, 129, 300};
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string bytes;
  for (int lines = below(6); lines > 0; --lines) {
    int length = below(4) != 0 ? kLengths[below(std::size(kLengths))] : below(400);
    for (int i = 0; i < length; ++i) {
      int pick = below(100);
      if (pick == 0) {
        bytes += '\r';
      } else if (pick == 1) {
        bytes += '\n';
      } else if (pick == 2) {
        bytes += '\x1A';
      } else if (pick == 3) {
        bytes += static_cast<char>(below(256));
      } else {
        bytes += static_cast<char>('a' + below(26));
      }
    }
    bytes += kEnds[below(std::size(kEnds))];
    // Up to 140 Ctrl-Z, enough to fill a whole 128-byte block.
    if (below(8) == 0) bytes += Z(1 + below(140));
  }
  if (below(3) == 0 && !bytes.empty()) {
    std::size_t end = bytes.size() - kBlocks[below(std::size(kBlocks))] * below(3);
    // The unsigned subtraction wraps when the file is shorter than the distance, as with 100 -
    // 256, and the huge result is rejected here.
    if (end <= bytes.size()) {
      std::size_t run = 1 + below(8);
      for (std::size_t i = 1; i <= run && i <= end; ++i) bytes[end - i] = '\x1A';
    }
  }
  return bytes;
}

TEST_F(BackReaderTest, AgreesWithTheModelOnThousandsOfLogs) {
  std::string folder = scratch::Folder("back_model");
  std::string path = folder + "\\LOG.TXT";
  // The fixed seed repeats the same sequence, so a failing log comes up again on the next run.
  std::mt19937 random(20261222);
  int mismatches = 0;
  // The limit is tested between logs, not between sizes, so a log begun at four mismatches can
  // still bring the total to eight.
  for (int n = 0; n < 3000 && mismatches < 5; ++n) {
    std::string bytes = RandomLog(random);
    scratch::Put("back_model/LOG.TXT", bytes);
    for (std::uint16_t size : {0, 128, 129, 300}) {
      Model count(bytes, size);
      // Two calls beyond those the model needs to reach the start, so reading past it is compared
      // too.
      int calls = 2;
      while (!count.AtStart()) {
        count.ReadLine();
        ++calls;
      }
      Reading want = ReadModel(bytes, size, calls);
      Reading got = ReadBack(path, size, calls);
      ASSERT_EQ(BackResult, 0);
      if (got.lines == want.lines && got.atStart == want.atStart) continue;
      ++mismatches;
      ADD_FAILURE() << "buffer " << size << ", file " << Shown(bytes);
      for (int i = 0; i < calls; ++i) {
        if (got.lines[i] != want.lines[i]) {
          ADD_FAILURE() << "call " << i + 1 << ": got " << Shown(got.lines[i]) << ", want "
                        << Shown(want.lines[i]);
          // Just the first differing call is reported; a difference in atStart alone prints the
          // file without a call.
          break;
        }
      }
    }
  }
}

// Two readers open at once, read in turn: each keeps its own buffer, so neither sees the
// other's blocks, and each file's own read-ahead serves only it.
TEST_F(BackReaderTest, TwoReadersOpenAtOnceReadTheirOwnFiles) {
  std::string folder = scratch::Folder("two_readers");
  std::string first, second;
  for (int i = 0; i < 40; ++i) {
    // The varying lengths, different in the two files, make lines fall across block boundaries at
    // different places.
    first += "first " + std::to_string(i) + std::string(i * 7 % 150, 'a') + kCrLf;
    second += "second " + std::to_string(i) + std::string(i * 11 % 170, 'b') + kCrLf;
  }
  scratch::Put("two_readers/ONE.LOG", first);
  scratch::Put("two_readers/TWO.LOG", second);
  BackReader one{}, two{};
  BackAssign(one, Text(folder + "\\ONE.LOG"));
  BackOpen(one, 128);
  BackAssign(two, Text(folder + "\\TWO.LOG"));
  BackOpen(two, 128);
  ASSERT_EQ(BackResult, 0);
  Model wantOne(first, 128), wantTwo(second, 128);
  // 42 calls are the empty text after the final line end, the 40 lines, and one call past the
  // start.
  for (int i = 0; i < 42; ++i) {
    ShortText line;
    BackReadLine(one, line);
    EXPECT_EQ(String(line), wantOne.ReadLine()) << "first, call " << i + 1;
    BackReadLine(two, line);
    EXPECT_EQ(String(line), wantTwo.ReadLine()) << "second, call " << i + 1;
  }
  BackClose(one);
  BackClose(two);
  EXPECT_EQ(BackResult, 0);
}

}  // namespace

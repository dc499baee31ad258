#include "backreader/back_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run/text_file.h"
#include "support/scratch.h"

namespace {

using scratch::String;
using scratch::Text;

const std::string kCrLf = "\r\n";

std::string Z(int count = 1) {
  return std::string(count, '\x1A');
}

// What successive BackReadLine calls yield, worked out on the whole file at once. Blocks are cut
// from the end of the file; each loses its trailing Ctrl-Z bytes, and one left with nothing reads
// as a line break. Joined in file order they give the text that is read backward: a line is
// what lies between one LF and the next, cut to its last 254 characters, and the byte before
// its LF is passed over. Before the first byte there is nothing left: the reader is at its start.
struct Model {
  std::string text;
  std::size_t point;  // bytes of text not yet read

  Model(const std::string& bytes, std::uint16_t size) {
    std::size_t block = size < 128 ? 128 : size;
    std::vector<std::string> blocks;
    for (std::size_t end = bytes.size(); end > 0; end = end > block ? end - block : 0) {
      std::size_t start = end > block ? end - block : 0;
      std::string piece = bytes.substr(start, end - start);
      while (!piece.empty() && piece.back() == '\x1A') piece.pop_back();
      blocks.push_back(piece.empty() ? "\n" : piece);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) text += *it;
    point = text.size();
  }

  bool AtStart() const { return point == 0; }

  std::string ReadLine() {
    if (point == 0) return "";
    std::size_t lf = text.rfind('\n', point - 1);
    std::string line;
    if (lf == std::string::npos) {
      line = text.substr(0, point);
      point = 0;
    } else {
      line = text.substr(lf + 1, point - lf - 1);
      point = lf > 0 ? lf - 1 : 0;
    }
    return line.size() > 254 ? line.substr(line.size() - 254) : line;
  }
};

class BackReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { BackResult = 0; }
  void TearDown() override { BackResult = 0; }
};

struct Reading {
  std::vector<std::string> lines;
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
    ShortText line = Text("stale");
    BackReadLine(reader, line);
    got.lines.push_back(String(line));
    got.atStart.push_back(BackAtStart(reader));
  }
  BackClose(reader);
  return got;
}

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
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // successive results; one empty result more is checked
  std::uint16_t size = 128;
};

class BackReadTable : public BackReaderTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(BackReadTable, GivesTheLinesFromTheEndThenEmptyTextAtTheStart) {
  const TableCase& c = GetParam();
  std::string name = std::string("back_") + c.name;
  std::string folder = scratch::Folder(name);
  scratch::Put(name + "/LOG.TXT", c.bytes);
  int calls = static_cast<int>(c.lines.size()) + 2;
  std::vector<std::string> want = c.lines;
  want.resize(calls);
  Reading got = ReadBack(folder + "\\LOG.TXT", c.size, calls);
  EXPECT_EQ(BackResult, 0);
  EXPECT_EQ(got.lines, want);
  EXPECT_TRUE(got.atStart[c.lines.size()]) << "at the start once the first line is read";
  EXPECT_EQ(got.atStart[0], c.bytes.empty());
  // The model must agree with every hand-worked case, or it proves nothing below.
  Reading model = ReadModel(c.bytes, c.size, calls);
  EXPECT_EQ(model.lines, want);
  EXPECT_EQ(model.atStart, got.atStart);
}

const std::string k312 = [] {
  std::string s;
  for (int i = 0; i < 312; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();
const std::string k254(254, 'w');
const std::string k255 = "F" + std::string(254, 'w');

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

}  // namespace

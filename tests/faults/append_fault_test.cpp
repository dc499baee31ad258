// A write-out that fails leaves a file opened for appending as it was when the append began,
// whatever part of the buffer the disk took: an entry is whole or not there.
#include <gtest/gtest.h>

#include <string>

#include "support/scratch.h"
#include "support/test_host.h"
#include "text/text_file.h"

namespace {

using scratch::Text;
using test_host::Op;

struct TornCase {
  const char* name;
  std::string before;  // the file
  std::string kept;    // what it holds when the append begins: before, cut at its Ctrl-Z
  std::size_t entry;   // characters appended, then a line end; over 126 needs several writes
  std::uint32_t from;  // the write (cuts not counted) from which the disk is full
  bool lasting;        // every write after it fails too, else only that one, with status 5
  std::uint16_t room;  // bytes the failing write still gets onto the disk
};

class TornAppend : public ::testing::TestWithParam<TornCase> {
 protected:
  void SetUp() override { test_host::Reset(); }
  void TearDown() override { test_host::Reset(); }
};

TEST_P(TornAppend, CutsTheFileBackToWhereTheAppendBegan) {
  const TornCase& c = GetParam();
  const std::string folder = scratch::Folder(std::string("torn_") + c.name);
  scratch::Put(folder.substr(3) + "/LOG.TXT", c.before);
  // A second file, appended to as well, whose own write-out goes through.
  scratch::Put(folder.substr(3) + "/OTHER.TXT", "other\r\n");
  TextFile log{}, other{};
  Assign(log, Text(folder + "\\LOG.TXT"));
  Assign(other, Text(folder + "\\OTHER.TXT"));
  ASSERT_EQ(OpenAppend(log), 0);
  ASSERT_EQ(OpenAppend(other), 0);
  ASSERT_EQ(WriteLine(other, Text("more")), 0);

  test_host::SetRoom(c.room);
  if (c.lasting) {
    test_host::FailFrom(Op::kWrite, c.from, 101);
  } else {
    test_host::FailNth(Op::kWrite, c.from, 5);
  }
  host::Status status = Write(log, Text(std::string(c.entry, 'x')));
  if (status == 0) status = WriteLine(log);
  if (status == 0) status = Flush(log);
  EXPECT_EQ(status, c.lasting ? 101 : 5);
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/LOG.TXT"), c.kept);

  test_host::Reset();
  ASSERT_EQ(Close(other), 0);
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/OTHER.TXT"), "other\r\nmore\r\n");
  Close(log);
}

const std::string kLog = "21:47 JANE DOE DROPPING CARRIER\r\n";

INSTANTIATE_TEST_SUITE_P(
    Appends, TornAppend,
    ::testing::Values(TornCase{"room_for_ten_bytes", kLog, kLog, 56, 1, true, 10},
                      TornCase{"no_room", kLog, kLog, 56, 1, true, 0},
                      TornCase{"after_its_ctrl_z_cut", kLog + "\x1a", kLog, 56, 1, true, 10},
                      TornCase{"a_later_block_of_a_long_entry", kLog, kLog, 300, 2, true, 10},
                      TornCase{"an_error_after_part_of_it", kLog, kLog, 56, 1, false, 20},
                      TornCase{"an_empty_file", "", "", 56, 1, true, 30}),
    [](const ::testing::TestParamInfo<TornCase>& info) { return std::string(info.param.name); });

}  // namespace

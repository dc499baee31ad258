// A write-out that fails leaves a file opened for appending as it was when the append began,
// whatever part of the buffer the disk took: an entry is whole or not there. A full disk and a
// file-size limit, which refuse only growth, leave it byte for byte as it was; a disk that
// refuses every write from a point on leaves it as it was but for what the failing write put
// down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/scratch.h"
#include "support/test_host.h"
#include "text/text_file.h"

namespace {

using scratch::Text;
using test_host::Op;

enum class Kind {
  kOnce,        // that one write fails with 5, having put down room bytes first
  kEveryWrite,  // it and every write after it, cuts too, fail with 5: an I/O error
  kFullDisk,    // from it on the disk has room for room bytes more
  kSizeLimit,   // no byte at or past the append's start + room is written
};

struct TornCase {
  const char* name;
  std::string before;  // the file
  std::size_t entry;   // characters appended, then a line end; over 126 needs two write-outs
  Kind kind;
  std::uint32_t from;  // the write-out that fails first
  std::uint16_t room;
};

// Where the append begins: the first Ctrl-Z among the last 128 bytes, else the end.
std::size_t AppendStart(const std::string& file) {
  std::size_t z = file.find('\x1a', file.size() < 128 ? 0 : file.size() - 128);
  return z == std::string::npos ? file.size() : z;
}

class TornAppend : public ::testing::TestWithParam<TornCase> {
 protected:
  void SetUp() override { test_host::Reset(); }
  void TearDown() override { test_host::Reset(); }
};

TEST_P(TornAppend, LeavesTheFileAsItWasButForWhatAFailingWritePutDown) {
  const TornCase& c = GetParam();
  const std::string folder = scratch::Folder(std::string("torn_") + c.name);
  scratch::Put(folder.substr(3) + "/LOG.TXT", c.before);
  // A second file, appended to as well, whose own write-out goes through.
  scratch::Put(folder.substr(3) + "/OTHER.TXT", "other\r\n");
  TextFile log{}, other{};
  ShortText kept{};
  log.cutTail = &kept;
  Assign(log, Text(folder + "\\LOG.TXT"));
  Assign(other, Text(folder + "\\OTHER.TXT"));
  ASSERT_EQ(OpenAppend(log), 0);
  ASSERT_EQ(OpenAppend(other), 0);
  ASSERT_EQ(WriteLine(other, Text("more")), 0);

  const std::size_t start = AppendStart(c.before);
  switch (c.kind) {
    case Kind::kOnce:
      test_host::SetRoom(c.room);
      test_host::FailNth(Op::kWrite, c.from, 5);
      break;
    case Kind::kEveryWrite:
      test_host::SetRoom(c.room);
      test_host::FailFrom(Op::kWrite, c.from, 5);
      break;
    case Kind::kFullDisk:
      test_host::RefuseGrowthFrom(c.from, c.room);
      break;
    case Kind::kSizeLimit:
      test_host::LimitFileSize(start + c.room);
      break;
  }
  const std::string text = std::string(c.entry, 'x') + "\r\n";
  host::Status status = Write(log, Text(std::string(c.entry, 'x')));
  if (status == 0) status = WriteLine(log);
  if (status == 0) status = Flush(log);
  std::string want = c.before;
  if (c.kind == Kind::kFullDisk && text.size() <= c.before.size() - start) {
    // An entry no longer than what it covers takes no room.
    EXPECT_EQ(status, 0);
    want = c.before.substr(0, start) + text;
  } else {
    EXPECT_EQ(status, c.kind == Kind::kOnce || c.kind == Kind::kEveryWrite ? 5 : 101);
  }
  if (c.kind == Kind::kEveryWrite) {
    // The write-outs before the failing one, and the room bytes of that one, stay: the text
    // over the bytes behind the Ctrl-Z, and Ctrl-Z bytes where it is shorter.
    std::string out = text;
    if (out.size() < c.before.size() - start) out.resize(c.before.size() - start, '\x1a');
    std::size_t block = 128 * (c.from - 1);
    std::size_t down =
        block + std::min<std::size_t>(c.room, std::min<std::size_t>(128, out.size() - block));
    want.replace(start, down, out.substr(0, down));
  }
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/LOG.TXT"), want);

  test_host::Reset();
  ASSERT_EQ(Close(other), 0);
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/OTHER.TXT"), "other\r\nmore\r\n");
  Close(log);
}

const std::string kLog = "21:47 JANE DOE DROPPING CARRIER\r\n";
// A log longer than a block, ending in CR LF Ctrl-Z; one with a line behind a Ctrl-Z in its last
// block, shorter than the entries below; and one with more behind it than an entry of 56.
const std::string kEarlier = "21:02 Board up on node 3\r\n21:15 JANE DOE logged on at 19200\r\n" +
                             std::string(120, '.') + "\r\n";
const std::string kCtrlZEnd = kEarlier + kLog + "\x1a";
const std::string kLineBehind = kEarlier + kLog + "\x1a" + "21:48 JANE DOE DROPPING\r\n";
const std::string kLongBehind =
    kEarlier + "\x1a" + kLog + "21:48 JANE DOE paged the sysop, then DROPPING\r\n";

std::vector<TornCase> Cases() {
  std::vector<TornCase> all = {
      {"room_for_ten_bytes", kLog, 56, Kind::kOnce, 1, 10},
      {"no_room", kLog, 56, Kind::kOnce, 1, 0},
      {"a_later_block_of_a_long_entry", kLog, 300, Kind::kOnce, 2, 10},
      {"an_empty_file", "", 56, Kind::kOnce, 1, 30},
      {"every_write_from_the_first", kLog, 56, Kind::kEveryWrite, 1, 10},
      {"every_write_from_a_later_block", kLog, 300, Kind::kEveryWrite, 2, 10},
  };
  // Each log with its Ctrl-Z under each kind of fault, with and without room for a few bytes.
  const std::pair<const char*, std::string> logs[] = {
      {"ctrl_z_end", kCtrlZEnd}, {"line_behind", kLineBehind}, {"long_behind", kLongBehind}};
  const std::pair<const char*, Kind> kinds[] = {{"once", Kind::kOnce},
                                                {"every_write", Kind::kEveryWrite},
                                                {"full_disk", Kind::kFullDisk},
                                                {"size_limit", Kind::kSizeLimit}};
  static std::vector<std::string> names;
  names.reserve(64);
  for (const auto& [logName, log] : logs) {
    for (const auto& [kindName, kind] : kinds) {
      for (std::uint16_t room : {0, 10}) {
        names.push_back(std::string(logName) + "_" + kindName + "_room_" + std::to_string(room));
        all.push_back({names.back().c_str(), log, 56, kind, 1, room});
      }
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Appends, TornAppend, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TornCase>& info) {
                           return std::string(info.param.name);
                         });

// The entry goes over the Ctrl-Z and all behind it in one write, Ctrl-Z bytes filling what it
// does not cover; only then, and only where it was shorter, is the file cut at its end. A kill
// between the two leaves the entry as the file's last line, the Ctrl-Z bytes behind it.
struct OverCase {
  const char* name;
  std::string before;
  std::size_t write;  // bytes of the one write
  bool cut;
};

class WriteOver : public ::testing::TestWithParam<OverCase> {
 protected:
  void SetUp() override { test_host::Reset(); }
  void TearDown() override { test_host::Reset(); }
};

TEST_P(WriteOver, WritesOverTheTailInOneWriteThenCuts) {
  const OverCase& c = GetParam();
  const std::string folder = scratch::Folder(std::string("over_") + c.name);
  scratch::Put(folder.substr(3) + "/LOG.TXT", c.before);
  TextFile log{};
  ShortText kept{};
  log.cutTail = &kept;
  Assign(log, Text(folder + "\\LOG.TXT"));
  ASSERT_EQ(OpenAppend(log), 0);
  const std::size_t start = AppendStart(c.before);
  EXPECT_EQ(std::string(kept.chars, kept.length), c.before.substr(start));
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/LOG.TXT"), c.before) << "cut before the write";

  test_host::Call calls[8];
  std::uint32_t count = 0;
  test_host::Trace(calls, 8, &count);
  ASSERT_EQ(WriteLine(log, Text("21:47 Special Message")), 0);
  ASSERT_EQ(Close(log), 0);
  test_host::Trace(nullptr, 0, nullptr);
  ASSERT_EQ(count, c.cut ? 4u : 2u);
  EXPECT_EQ(calls[0].op, Op::kWrite);
  EXPECT_EQ(calls[0].count, c.write);
  if (c.cut) {
    EXPECT_EQ(calls[1].op, Op::kSeek);
    EXPECT_EQ(calls[1].offset, start + 23);
    EXPECT_EQ(calls[2].op, Op::kWrite);
    EXPECT_EQ(calls[2].count, 0u);
  }
  EXPECT_EQ(calls[count - 1].op, Op::kClose);
  EXPECT_EQ(scratch::Get(folder.substr(3) + "/LOG.TXT"),
            c.before.substr(0, start) + "21:47 Special Message\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Appends, WriteOver,
    ::testing::Values(OverCase{"no_ctrl_z", kLog, 23, false},
                      OverCase{"ctrl_z_end", kCtrlZEnd, 23, false},
                      OverCase{"line_behind_longer_than_the_text", kLineBehind, 26, true},
                      OverCase{"more_behind_than_the_entry", kLongBehind, 81, true},
                      OverCase{"ctrl_z_first_of_a_whole_block", "\x1a" + std::string(127, 'k'), 128,
                               true}),
    [](const ::testing::TestParamInfo<OverCase>& info) { return std::string(info.param.name); });

}  // namespace

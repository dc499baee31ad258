#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "backreader/back_reader.h"
#include "support/scratch.h"
#include "support/test_host.h"
#include "text/text_file.h"

namespace {

using scratch::String;
using scratch::Text;
using test_host::Op;

class BackReaderHost : public ::testing::Test {
 protected:
  void SetUp() override {
    BackResult = 0;
    test_host::Reset();
  }
  // A reader that failed keeps its file and buffer; give them back before the next test.
  void TearDown() override {
    for (BackReader& reader : readers_) {
      BackResult = 0;
      if (reader.open) BackClose(reader);
    }
    BackResult = 0;
    test_host::Reset();
  }
  BackReader& NewReader() { return readers_.emplace_back(); }

  // Once BackResult is set it stays, and no reader reaches the host again: every line is empty.
  void ExpectStuckAt(BackReader& failed, host::Status status, const std::string& goodFile) {
    std::uint32_t before = test_host::Calls(Op::kAny);
    BackReader kept = failed;
    BackAssign(failed, Text(goodFile));
    EXPECT_EQ(String(failed.name), String(kept.name));
    EXPECT_EQ(failed.position, kept.position);
    EXPECT_EQ(failed.buffer, kept.buffer);
    ShortText line = Text("stale");
    BackReadLine(failed, line);
    EXPECT_EQ(line.length, 0);
    BackReader& other = NewReader();
    BackAssign(other, Text(goodFile));
    BackOpen(other, 128);
    for (int i = 0; i < 3; ++i) {
      line = Text("stale");
      BackReadLine(other, line);
      EXPECT_EQ(line.length, 0);
    }
    BackClose(other);
    BackClose(failed);
    EXPECT_EQ(test_host::Calls(Op::kAny), before);
    EXPECT_EQ(BackResult, status);
  }

 private:
  std::deque<BackReader> readers_;
};

std::string NextLine(BackReader& reader) {
  ShortText line = Text("stale");
  BackReadLine(reader, line);
  return String(line);
}

// The last line of a 1 GiB log, read as the notice stage reads it, costs one load per block of
// that line and the line breaks on either side of it, and only those bytes.
TEST_F(BackReaderHost, LastLineOfAGibibyteLogCostsOnlyItsOwnBlocks) {
  std::string folder = scratch::Folder("back_cost");
  std::filesystem::path log = scratch::HostPath("back_cost/HUGE.LOG");
  constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
  for (std::uint16_t size : {128, 129, 300}) {
    for (std::size_t length : {0, 1, 124, 125, 126, 252, 253, 254, 300, 312}) {
      SCOPED_TRACE("buffer " + std::to_string(size) + ", line " + std::to_string(length));
      std::string line(length, 'L');
      std::string tail = "\r\n" + line + "\r\n";
      std::filesystem::remove(log);
      std::ofstream(log, std::ios::binary).close();
      std::filesystem::resize_file(log, kGiB - tail.size());  // a hole, never stored
      std::ofstream(log, std::ios::binary | std::ios::app) << tail;
      ASSERT_EQ(std::filesystem::file_size(log), kGiB);

      test_host::Reset();
      BackReader& reader = NewReader();
      BackAssign(reader, Text(folder + "\\HUGE.LOG"));
      BackOpen(reader, size);
      ASSERT_EQ(BackResult, 0);
      EXPECT_EQ(NextLine(reader), "");
      std::string want = length > 254 ? line.substr(length - 254) : line;
      EXPECT_EQ(NextLine(reader), want);
      EXPECT_EQ(BackResult, 0);

      std::uint64_t loads = (length + 4 + size - 1) / size;
      EXPECT_EQ(test_host::Calls(Op::kRead), loads);
      EXPECT_LE(test_host::BytesRead(), loads * size);
      BackClose(reader);
      EXPECT_EQ(BackResult, 0);
      EXPECT_EQ(test_host::OpenFiles(), 0);
      EXPECT_EQ(test_host::Calls(Op::kRelease), 1u);
    }
  }
  std::filesystem::remove(log);
}

struct FailCase {
  const char* name;
  const char* bytes;  // the log, or nullptr for none
  Op op;              // the call that fails, unless nth is 0
  std::uint32_t nth;  // counted from before BackOpen
  host::Status status;
  std::vector<std::string> lines;  // the results before the failure shows
  bool readOnly = false;           // the log may be read but not written
  int closes = 0;                  // BackClose calls after the lines
};

void PrintTo(const FailCase& c, std::ostream* out) {
  *out << c.name;
}

class BackReaderFailure : public BackReaderHost, public ::testing::WithParamInterface<FailCase> {};

TEST_P(BackReaderFailure, SticksAndYieldsOnlyEmptyText) {
  const FailCase& c = GetParam();
  std::string name = std::string("back_fail_") + c.name;
  std::string folder = scratch::Folder(name);
  if (c.bytes != nullptr) scratch::Put(name + "/LOG.TXT", c.bytes);
  scratch::Put(name + "/GOOD.TXT", "A\r\nB\r\n");
  test_host::FailNth(c.op, c.nth, c.status);
  test_host::SetFilesReadOnly(c.readOnly);
  BackReader& reader = NewReader();
  BackAssign(reader, Text(folder + "\\LOG.TXT"));
  BackOpen(reader, 128);
  if (!reader.open) {  // a failed open leaves the reader bound, with all its fields zero
    EXPECT_EQ(reader.position, 0u);
    EXPECT_EQ(reader.buffer, nullptr);
    EXPECT_EQ(reader.bufferSize, 0);
    EXPECT_TRUE(BackAtStart(reader));
  }
  for (const std::string& want : c.lines) EXPECT_EQ(NextLine(reader), want);
  EXPECT_EQ(NextLine(reader), "");  // the failure shows here, or has already
  for (int i = 0; i < c.closes; ++i) BackClose(reader);
  EXPECT_EQ(test_host::FaultsFired(), c.nth == 0 ? 0u : 1u);
  EXPECT_EQ(BackResult, c.status);
  // A close that fails keeps the buffer; a second close never reaches the host.
  EXPECT_EQ(test_host::Calls(Op::kClose), c.closes > 0 ? 1u : 0u);
  EXPECT_EQ(test_host::Calls(Op::kRelease), c.closes > 1 ? 1u : 0u);
  if (c.closes == 1) {
    EXPECT_NE(reader.buffer, nullptr);
  }
  test_host::SetFilesReadOnly(false);
  ExpectStuckAt(reader, c.status, folder + "\\GOOD.TXT");
}

const std::string k125(125, 'm');
const std::string k200(200, 'm');
const std::string kLong = "X\r\n" + k200 + "\r\n";
const std::string kAfterLf = "AB\r\n" + k125 + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Failures, BackReaderFailure,
    ::testing::Values(
        FailCase{"missing_file", nullptr, Op::kAny, 0, host::kFileNotFound, {}},
        // The open asks to write as well as read, so a read-only log is refused.
        FailCase{"read_only", "A DROPPING\r\n", Op::kAny, 0, host::kAccessDenied, {}, true},
        FailCase{"open_refused", "A\r\n", Op::kOpen, 1, 4, {}},
        FailCase{"size_refused", "A\r\n", Op::kSize, 1, 5, {}},
        FailCase{"seek_to_end_refused", "A\r\n", Op::kSeek, 1, 5, {}},
        // Far from likely once the free block was big enough, but no buffer is no buffer.
        FailCase{"allocation_refused", "A\r\nB\r\n", Op::kAllocate, 1, host::kNotEnoughMemory, {}},
        FailCase{"first_load_fails", "A\r\n", Op::kRead, 1, 5, {}},
        // The line of 200 needs a second block; its read fails, and the part read is dropped.
        FailCase{"read_fails_mid_line", kLong.c_str(), Op::kRead, 2, 5, {""}},
        FailCase{"seek_fails_mid_line", kLong.c_str(), Op::kSeek, 3, 5, {""}},
        // The last block starts with the LF before the line; passing over the CR before it needs
        // a load that fails, and the line already read is delivered all the same.
        FailCase{"read_fails_after_the_lf", kAfterLf.c_str(), Op::kRead, 2, 5, {"", k125}},
        FailCase{"close_fails", "A\r\n", Op::kClose, 1, 5, {"", "A"}, false, 1},
        // The handle may already belong to another file.
        FailCase{"closed_twice", "A\r\n", Op::kAny, 0, host::kFileNotOpen, {"", "A"}, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackReaderHost, NoRoomForTheBufferGives203WithTheFileLeftOpen) {
  std::string folder = scratch::Folder("back_memory");
  scratch::Put("back_memory/LOG.TXT", "A\r\nB\r\n");
  struct {
    std::uint16_t cap;
    std::uint16_t asked;
    host::Status status;
  } const cases[] = {{128, 0, 0}, {127, 0, 203}, {127, 127, 203}, {300, 300, 0}, {299, 300, 203}};
  for (const auto& c : cases) {
    SCOPED_TRACE("cap " + std::to_string(c.cap) + ", asked " + std::to_string(c.asked));
    test_host::Reset();
    test_host::CapAllocate(c.cap);
    BackResult = 0;
    BackReader& reader = NewReader();
    BackAssign(reader, Text(folder + "\\LOG.TXT"));
    BackOpen(reader, c.asked);
    EXPECT_EQ(BackResult, c.status);
    EXPECT_EQ(test_host::Calls(Op::kAllocate), 1u);
    EXPECT_EQ(test_host::OpenFiles(), 1);
    EXPECT_EQ(NextLine(reader), "");
    EXPECT_EQ(NextLine(reader), c.status == 0 ? "B" : "");
    if (c.status == 0) {
      BackClose(reader);
      EXPECT_EQ(test_host::OpenFiles(), 0);
    } else {
      ExpectStuckAt(reader, c.status, folder + "\\LOG.TXT");
    }
  }
}

TEST_F(BackReaderHost, NamesLongerThan79OrWithControlBytesAreKeptWholeAndNameNoFile) {
  std::string folder = scratch::Folder("back_names");
  std::string at79 = folder + "\\" + std::string(79 - folder.size() - 1, 'N');
  scratch::Put("back_names/" + at79.substr(folder.size() + 1), "A\r\nB\r\n");
  scratch::Put("back_names/" + at79.substr(folder.size() + 1) + "X", "A\r\nB\r\n");
  BackReader& reader = NewReader();
  BackAssign(reader, Text(at79));
  BackOpen(reader, 128);
  ASSERT_EQ(BackResult, 0);
  EXPECT_EQ(NextLine(reader), "");
  EXPECT_EQ(NextLine(reader), "B");
  BackClose(reader);

  for (const std::string& bad : {at79 + "X", folder + std::string("\\A\tB")}) {
    BackResult = 0;
    test_host::Reset();
    BackReader& refused = NewReader();
    BackAssign(refused, Text(bad));
    EXPECT_EQ(String(refused.name), bad);
    BackOpen(refused, 128);
    EXPECT_EQ(BackResult, host::kPathNotFound);
    EXPECT_EQ(test_host::Calls(Op::kOpen), 0u);
    EXPECT_EQ(NextLine(refused), "");
  }
}

}  // namespace

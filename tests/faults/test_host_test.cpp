#include "support/test_host.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch.h"
#include "text/text_file.h"

namespace {

using scratch::Text;
using test_host::Op;

class TestHost : public ::testing::Test {
 protected:
  void SetUp() override { test_host::Reset(); }
  void TearDown() override { test_host::Reset(); }
};

TEST_F(TestHost, CountsCallsAndBytesAndOpenFiles) {
  std::string folder = scratch::Folder("host_count");
  scratch::Put("host_count/IN.TXT", "ABC\r\nDEF\r\n");
  TextFile file{};
  Assign(file, Text(folder + "\\IN.TXT"));
  ASSERT_EQ(OpenRead(file), 0);
  EXPECT_EQ(test_host::OpenFiles(), 1);
  ShortText line{};
  ASSERT_EQ(ReadLine(file, line), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(test_host::Calls(Op::kOpen), 1u);
  EXPECT_EQ(test_host::Calls(Op::kRead), 1u);
  EXPECT_EQ(test_host::BytesRead(), 10u);
  EXPECT_EQ(test_host::OpenFiles(), 0);

  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(WriteLine(file, Text("xyz")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(test_host::BytesWritten(), 5u);
  EXPECT_EQ(test_host::Calls(Op::kAny), 6u);  // open, read, close, create, write, close
  EXPECT_EQ(test_host::FaultsFired(), 0u);
}

TEST_F(TestHost, FailsTheNthCallFromNowOnceWithTheChosenStatus) {
  std::string folder = scratch::Folder("host_fail");
  scratch::Put("host_fail/IN.TXT", "ABC\r\n");
  TextFile file{};
  Assign(file, Text(folder + "\\IN.TXT"));
  ASSERT_EQ(OpenRead(file), 0);
  ASSERT_EQ(Close(file), 0);

  test_host::FailNth(Op::kOpen, 2, 4);
  EXPECT_EQ(OpenRead(file), 0);
  EXPECT_EQ(OpenRead(file), 4);  // counted from when it was armed, not from Reset
  EXPECT_EQ(test_host::OpenFiles(), 0);
  EXPECT_EQ(OpenRead(file), 0);  // one shot
  EXPECT_EQ(test_host::FaultsFired(), 1u);
  ASSERT_EQ(Close(file), 0);

  // Any failable call: the open, then the read, which then gives no bytes.
  test_host::FailNth(Op::kAny, 2, 5);
  ASSERT_EQ(OpenRead(file), 0);
  ShortText line{};
  EXPECT_EQ(ReadLine(file, line), 5);
  EXPECT_EQ(test_host::BytesRead(), 0u);
  EXPECT_EQ(test_host::FaultsFired(), 2u);

  test_host::FailNth(Op::kAllocate, 1, 0);
  EXPECT_EQ(host::Allocate(16), nullptr);
  void* block = host::Allocate(16);
  EXPECT_NE(block, nullptr);
  host::Release(block);
  ASSERT_EQ(Close(file), 0);
}

TEST_F(TestHost, FailsEveryCallFromTheNthOnAsAFullDisk) {
  std::string folder = scratch::Folder("host_full");
  TextFile file{};
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  test_host::SetRoom(3);
  test_host::FailFrom(Op::kWrite, 2, 101);
  EXPECT_EQ(host::Write(file.handle, "ab", 2), 0);
  EXPECT_EQ(host::Write(file.handle, "cdef", 4),
            101);                                     // the disk takes the 3 bytes it has room for
  EXPECT_EQ(host::Write(file.handle, "gh", 2), 101);  // and then none
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "abcde");
  // A cut takes no room: it is neither failed nor counted. Other calls go on; what a failed
  // write was given reaches no count.
  EXPECT_EQ(host::Seek(file.handle, 1), 0);
  EXPECT_EQ(host::Write(file.handle, nullptr, 0), 0);
  EXPECT_EQ(test_host::BytesWritten(), 2u);
  EXPECT_EQ(test_host::FaultsFired(), 2u);
  // Through the text layer: the close writes out the buffer, fails with it, and still closes.
  ASSERT_EQ(WriteLine(file, Text("ij")), 0);
  EXPECT_EQ(Close(file), 101);
  EXPECT_EQ(test_host::OpenFiles(), 0);
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "a");

  // Over any call: every failable call from the nth on, whatever it is.
  test_host::Reset();
  scratch::Put("host_full/IN.TXT", "ABC\r\n");
  Assign(file, Text(folder + "\\IN.TXT"));
  test_host::FailFrom(Op::kAny, 2, 5);
  ASSERT_EQ(OpenRead(file), 0);
  ShortText line{};
  EXPECT_EQ(ReadLine(file, line), 5);
  EXPECT_EQ(host::Allocate(16), nullptr);
  EXPECT_EQ(Close(file), 5);
  EXPECT_EQ(test_host::FaultsFired(), 3u);
  test_host::CloseAll();  // the handle whose close failed

  // Reset ends it: the disk has room again.
  test_host::Reset();
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(WriteLine(file, Text("kl")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "kl\r\n");
}

TEST_F(TestHost, CapsTheFreeBlockAndMakesFilesReadOnly) {
  test_host::CapAllocate(127);
  EXPECT_EQ(host::Allocate(128), nullptr);
  void* block = host::Allocate(127);
  EXPECT_NE(block, nullptr);
  host::Release(block);

  std::string folder = scratch::Folder("host_readonly");
  scratch::Put("host_readonly/RO.TXT", "kept");
  test_host::SetFilesReadOnly(true);
  TextFile file{};
  Assign(file, Text(folder + "\\RO.TXT"));
  EXPECT_EQ(OpenAppend(file), host::kAccessDenied);
  EXPECT_EQ(Create(file), host::kAccessDenied);
  ASSERT_EQ(OpenRead(file), 0);
  ASSERT_EQ(Close(file), 0);
  Assign(file, Text(folder + "\\NEW.TXT"));  // a new file may still be made
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get("host_readonly/RO.TXT"), "kept");
}

}  // namespace

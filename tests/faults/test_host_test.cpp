#include "support/test_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(TestHost, FailsEveryCallFromTheNthOnAsADiskThatRefusesEveryWrite) {
  std::string folder = scratch::Folder("host_eio");
  TextFile file{};
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  test_host::SetRoom(3);
  test_host::FailFrom(Op::kWrite, 2, 5);
  EXPECT_EQ(host::Write(file.handle, "ab", 2), 0);
  EXPECT_EQ(host::Write(file.handle, "cdef", 4), 5);  // puts down the 3 bytes of room first
  EXPECT_EQ(host::Write(file.handle, "gh", 2), 5);    // and then none
  EXPECT_EQ(scratch::Get("host_eio/OUT.TXT"), "abcde");
  // A cut is refused too; other calls go on; what a failed write was given reaches no count.
  EXPECT_EQ(host::Seek(file.handle, 1), 0);
  EXPECT_EQ(host::Write(file.handle, nullptr, 0), 5);
  EXPECT_EQ(test_host::BytesWritten(), 2u);
  EXPECT_EQ(test_host::FaultsFired(), 3u);
  EXPECT_EQ(scratch::Get("host_eio/OUT.TXT"), "abcde");
  host::Close(file.handle);

  // Over any call: every failable call from the nth on, whatever it is.
  test_host::Reset();
  scratch::Put("host_eio/IN.TXT", "ABC\r\n");
  Assign(file, Text(folder + "\\IN.TXT"));
  test_host::FailFrom(Op::kAny, 2, 5);
  ASSERT_EQ(OpenRead(file), 0);
  ShortText line{};
  EXPECT_EQ(ReadLine(file, line), 5);
  EXPECT_EQ(host::Allocate(16), nullptr);
  EXPECT_EQ(Close(file), 5);
  EXPECT_EQ(test_host::FaultsFired(), 3u);
  test_host::CloseAll();  // the handle whose close failed

  // Reset ends it: the disk takes writes again.
  test_host::Reset();
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(WriteLine(file, Text("kl")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get("host_eio/OUT.TXT"), "kl\r\n");
}

// A full disk and a file-size limit refuse only bytes that a file does not hold yet (the limit:
// bytes at or past it): bytes written over what a file holds go through, and so do cuts.
TEST_F(TestHost, RefusesGrowthAsAFullDiskAndASizeLimitDo) {
  std::string folder = scratch::Folder("host_full");
  scratch::Put("host_full/OUT.TXT", "0123456789");
  ShortText name = Text(folder + "\\OUT.TXT");
  host::Handle file = 0;
  ASSERT_EQ(host::Open(host::Path{name.chars, name.length}, host::Access::kReadWrite, file), 0);
  test_host::RefuseGrowthFrom(2, 3);
  EXPECT_EQ(host::Write(file, "ab", 2), 0);  // the first write, before the disk is full
  EXPECT_EQ(host::Seek(file, 6), 0);
  EXPECT_EQ(host::Write(file, "cdefghij", 8), 101);  // 4 over what it holds, then 3 of room
  EXPECT_EQ(host::Write(file, "k", 1), 101);         // and then no room
  EXPECT_EQ(host::Seek(file, 1), 0);
  EXPECT_EQ(host::Write(file, "jkl", 3), 0);  // over what it holds
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "ajkl45cdefghi");
  EXPECT_EQ(host::Seek(file, 4), 0);
  EXPECT_EQ(host::Write(file, nullptr, 0), 0);
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "ajkl");

  // A limit of 6 bytes: over what the file holds below it, and up to it, but nothing past it,
  // even where the file already holds bytes.
  test_host::Reset();
  test_host::LimitFileSize(6);
  EXPECT_EQ(host::Seek(file, 2), 0);
  EXPECT_EQ(host::Write(file, "mnopq", 5), 101);
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "ajmnop");
  EXPECT_EQ(host::Seek(file, 6), 0);
  EXPECT_EQ(host::Write(file, "r", 1), 101);
  EXPECT_EQ(host::Seek(file, 3), 0);
  EXPECT_EQ(host::Write(file, nullptr, 0), 0);
  EXPECT_EQ(scratch::Get("host_full/OUT.TXT"), "ajm");
  EXPECT_EQ(host::Close(file), 0);
}

// The nth failable call is never made: the process is killed as it begins.
TEST_F(TestHost, KillsTheProcessAtTheNthCall) {
  std::string folder = scratch::Folder("host_kill");
  scratch::Put("host_kill/OUT.TXT", "old");
  ShortText name = Text(folder + "\\OUT.TXT");
  pid_t child = fork();
  if (child == 0) {
    test_host::Reset();
    host::Handle file = 0;
    test_host::KillAt(3);
    if (host::Open(host::Path{name.chars, name.length}, host::Access::kReadWrite, file) != 0 ||
        host::Write(file, "new", 3) != 0) {
      _exit(1);
    }
    host::Write(file, "more", 4);
    _exit(2);
  }
  int wait = 0;
  ASSERT_EQ(waitpid(child, &wait, 0), child);
  EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL) << wait;
  EXPECT_EQ(scratch::Get("host_kill/OUT.TXT"), "new");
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

// A failed host call is explained with its own reason, handed back with its status: never with
// the reason of an earlier call that failed on the way (the built-in road looks for Quelnor.Msg
// first, which is not there).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "backreader/back_reader.h"
#include "run/run.h"
#include "support/board.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using test_host::Op;

struct ExplainedCase {
  const char* name;
  board::Road road;
  Op op;
  std::uint32_t n;  // the nth call of op fails
  host::Status status;
  int reason;        // 0: the one a machine gives for status
  const char* head;  // what the line says before the host path
  int shown;         // the reason the line must end with
};

const ExplainedCase kCases[] = {
    {"create_with_eio", board::Road::kBuiltInNotice, Op::kCreateNew, 1, 5, EIO,
     "tarvik: create C:\\BBS\\Disp\\User57.BBS (", EIO},
    {"create_with_status_alone", board::Road::kBuiltInNotice, Op::kCreateNew, 1, 5, 0,
     "tarvik: create C:\\BBS\\Disp\\User57.BBS (", EACCES},
    {"create_with_a_full_disk", board::Road::kBuiltInNotice, Op::kCreateNew, 1, 101, 0,
     "tarvik: create C:\\BBS\\Disp\\User57.BBS (", ENOSPC},
    {"report_create_with_eperm", board::Road::kMissingLogReport, Op::kCreate, 1, 5, EPERM,
     "tarvik: create C:\\BBS\\Quelnor.Err (", EPERM},
    {"entry_write_with_edquot", board::Road::kCustomNotice, Op::kWrite, 3, 101, EDQUOT,
     "tarvik: write C:\\BBS\\ACTIVITY.003 (", EDQUOT},
    {"drop_file_read_with_eio", board::Road::kBuiltInNotice, Op::kRead, 1, 5, EIO,
     "tarvik: read C:\\BBS\\NODE3\\DOOR.SYS (", EIO},
};

class ExplainedFault : public ::testing::TestWithParam<ExplainedCase> {};

// The `tarvik: ` line of a run with the case's fault, in a child.
std::string ExplanationOf(const ExplainedCase& c) {
  fs::path root = fs::temp_directory_path() / (std::string("tarvik-explained-") + c.name);
  fs::remove_all(root);
  board::Lay(root.string(), board::Board(c.road));
  fs::path err = root / "stderr";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int null = open("/dev/null", O_WRONLY);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (chdir((root / "C" / board::kNodeDir).c_str()) != 0) _exit(250);
    setenv("TARVIK_DRIVE_C", (root / "C").c_str(), 1);
    setenv("TARVIK_PATH", board::kSearchList, 1);
    test_host::Reset();
    test_host::FailNth(c.op, c.n, c.status, c.reason);
    BackResult = 0;
    RunDropCheck();
  }
  int wait = 0;
  waitpid(child, &wait, 0);
  EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == c.status % 256) << wait;
  std::string said = board::Get(err.string()), line;
  for (std::size_t at = 0; at < said.size();) {
    std::size_t end = said.find('\n', at);
    if (end == std::string::npos) end = said.size();
    if (said.compare(at, 8, "tarvik: ") == 0 && said.compare(at, 17, "tarvik: warning: ") != 0) {
      line = said.substr(at, end - at);
    }
    at = end + 1;
  }
  fs::remove_all(root);
  return line;
}

TEST_P(ExplainedFault, ShowsTheFailedCallsOwnReason) {
  const ExplainedCase& c = GetParam();
  std::string line = ExplanationOf(c);
  EXPECT_EQ(line.rfind(c.head, 0), 0u) << line;
  // The reason, after the host path, then the line's end or what to do about it.
  std::string reason = std::string("): ") + strerror(c.shown);
  std::size_t at = line.find(reason);
  ASSERT_NE(at, std::string::npos) << line;
  at += reason.size();
  EXPECT_TRUE(at == line.size() || line[at] == ';') << line;
  // The lookup of Quelnor.Msg, or of the missing log, failed before with "not found".
  EXPECT_EQ(line.find(strerror(ENOENT)), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Faults, ExplainedFault, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

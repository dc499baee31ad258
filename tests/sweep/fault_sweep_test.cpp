// Every failable host call of each main run, failed in turn with each status: the run must end
// as a failure at that point calls for, and must leave the activity log and every file it does
// not write intact. Each run is a child process, since a run ends the process it runs in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backreader/back_reader.h"
#include "run/run.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using test_host::Call;
using test_host::Op;

const std::string kCrLf = "\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

std::string Door(const std::string& port) {
  std::vector<std::string> fields = {port,
                                     "19200",
                                     "8",
                                     "3",
                                     "19200",
                                     "Y",
                                     "Y",
                                     "Y",
                                     "Y",
                                     "JANE DOE",
                                     "TALLINN",
                                     "555 123-4567",
                                     "555 123-4567",
                                     "SECRET",
                                     "110",
                                     "12",
                                     "12/21/26",
                                     "3600",
                                     "60",
                                     "GR",
                                     "1,2,3",
                                     "1,2,3",
                                     "12/31/99",
                                     "0",
                                     "Y",
                                     "57"};
  return Lines(fields);
}

const std::string kFooter =
    Lines({"", "@06@Created by Tarvik V1.0 from Wenlow Software", "", "@PAUSE@"});
const std::string kBuiltIn =
    Lines({"@CLS@ @NOSTOP@ @BELL@", "", "", "",
           "@0E@Hi @FIRST@, in reviewing the log file it was noted that you dropped",
           "carrier on your last call. I know that sometimes this is unavoidable",
           "but I would appreciate your cooperation in logging off the BBS properly",
           "whenever possible.", "", "Thank you!", "@SYSOP@"}) +
    kFooter;
const std::string kSysopText =
    Lines({"@CLS@Dear @FIRST@,", "", "Your line went dead during your last call to this board.",
           "Please log off with G from the main menu next time, so that your messages are saved.",
           "@SYSOP@"});
const std::string kCustom = kSysopText + kFooter;
// Longer than one 128-byte block, ending in a Ctrl-Z that the append cuts off.
const std::string kDroppedLog =
    Lines({"21:02 Board up on node 3", "21:15 JANE DOE (TALLINN) logged on at 19200",
           "21:16 JANE DOE read 12 messages in area 1", "21:47 JANE DOE DROPPING CARRIER"}) +
    "\x1A";
const std::string kEntry = "21:47 Special Message \"User57.BBS\" created by Tarvik V1.0\r\n";
const std::string kOldNotice = Lines({"an earlier notice"});
const std::string kOldReport = Lines({"an earlier report", "of some length"});
const std::string kReport =
    Lines({"Program Can't Locate C:\\BBS\\ACTIVITY.003", "Please Check And Try Again"});

// Where the run writes, relative to drive C.
const std::string kLog = "BBS/ACTIVITY.003";
const std::string kSpecial = "BBS/DISP/USER57.BBS";
const std::string kReportFile = "BBS/QUELNOR.ERR";

struct Scenario {
  const char* name;
  std::map<std::string, std::string> files;  // relative to drive C
};

std::map<std::string, std::string> Board(const std::string& port, const std::string* log) {
  std::map<std::string, std::string> files = {
      {"BBS/ACTIVITY.001", Lines({"21:00 Board up on node 1"})},
      {"BBS/NODE3/DOOR.SYS", Door(port)},
      {"BBS/TARVIK.MSG", kSysopText},
      {kSpecial, kOldNotice},
      {kReportFile, kOldReport},
      {"BBS/USERS.DAT", "\x01\x02\x03 user records"},
  };
  if (log != nullptr) files[kLog] = *log;
  return files;
}

const std::string kNoDropLog = Lines({"21:15 JANE DOE logged on", "21:30 JANE DOE logged off"});

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all = {
      {"built_in_notice", Board("COM2:", &kDroppedLog)},
      {"custom_notice", Board("COM2:", &kDroppedLog)},
      {"missing_log_report", Board("COM2:", nullptr)},
      {"no_dropped_carrier", Board("COM2:", &kNoDropLog)},
      {"local_logon", Board("COM0:", &kDroppedLog)},
  };
  all[1].files["BBS/QUELNOR.MSG"] = "selector";
  return all;
}

// What a child hands back.
constexpr std::uint32_t kMaxCalls = 512;
struct Shared {
  std::uint32_t traced;
  std::uint32_t allCalls;
  Call calls[kMaxCalls];
};
Shared* shared;

void KeepCallCount(std::uint16_t) {
  shared->allCalls = test_host::Calls(Op::kAny);
}

struct Outcome {
  int status;  // exit status, or -1 when the child did not exit
  std::string out;
  std::string console;
  std::vector<Call> calls;
  std::uint32_t allCalls;
};

using Tree = std::map<std::string, std::string>;  // relative path -> bytes, "<dir>" for folders

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string key = fs::relative(entry.path(), root).string();
    tree[key] = entry.is_directory() ? "<dir>" : Read(entry.path());
  }
  return tree;
}

class FaultSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    shared = static_cast<Shared*>(memory);
    std::string pattern = (fs::temp_directory_path() / "tarvik-sweep-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    munmap(shared, sizeof(Shared));
  }

  // Drive C, the node's directory and a folder beside the drive that no run may touch.
  void LayOut(const Scenario& scenario) {
    fs::remove_all(root_ / "tree/C");
    fs::remove_all(root_ / "tree/OUTSIDE");
    fs::create_directories(root_ / "tree/C/BBS/NODE3");
    fs::create_directories(root_ / "tree/C/BBS/DISP");
    fs::create_directories(root_ / "tree/OUTSIDE");
    std::ofstream(root_ / "tree/OUTSIDE/KEEP.TXT", std::ios::binary) << "not the run's";
    for (const auto& [name, bytes] : scenario.files) {
      std::ofstream(root_ / "tree/C" / name, std::ios::binary) << bytes;
    }
  }

  // One run in a child; n = 0 fails nothing, else the nth failable call fails with status.
  Outcome Run(std::uint32_t n, host::Status status, std::uint16_t cap = 0) {
    std::fflush(nullptr);
    fs::path out = root_ / "stdout", console = root_ / "console";
    pid_t child = fork();
    if (child == 0) {
      // No controlling terminal, so console lines go to standard error.
      setsid();
      int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int consoleFd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(outFd, STDOUT_FILENO);
      dup2(consoleFd, STDERR_FILENO);
      if (chdir((root_ / "tree/C/BBS/NODE3").c_str()) != 0) _exit(250);
      setenv("TARVIK_DRIVE_C", (root_ / "tree/C").c_str(), 1);
      setenv("TARVIK_PATH", "C:\\BBS", 1);
      test_host::Reset();
      test_host::Trace(shared->calls, kMaxCalls, &shared->traced);
      test_host::OnExit(KeepCallCount);
      if (n > 0) test_host::FailNth(Op::kAny, n, status);
      if (cap > 0) test_host::CapLargestFreeBlock(cap);
      BackResult = 0;
      RunDropCheck();
    }
    Outcome outcome{};
    int wait = 0;
    waitpid(child, &wait, 0);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    outcome.out = Read(out);
    outcome.console = Read(console);
    std::uint32_t count = std::min(shared->traced, kMaxCalls);
    outcome.calls.assign(shared->calls, shared->calls + count);
    outcome.allCalls = shared->allCalls;
    return outcome;
  }

  static fs::path root_;
};
fs::path FaultSweep::root_;

// Which file, and which use of it, a call of a run was for.
enum class Role {
  kDoor,
  kPresence,
  kPresenceClose,
  kReader,
  kReaderClose,
  kMemory,
  kSelector,
  kSource,
  kSpecial,
  kAppend,
  kReport
};

bool EndsWith(const Call& call, const std::string& name) {
  std::string path(call.path, call.pathLength);
  if (path.size() < name.size()) return false;
  std::string tail = path.substr(path.size() - name.size());
  for (char& c : tail) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return tail == name;
}

std::vector<Role> Roles(const std::vector<Call>& calls) {
  std::vector<Role> roles;
  std::map<host::Handle, Role> byHandle;
  bool readerOpened = false;
  for (const Call& call : calls) {
    Role role = Role::kMemory;
    if (call.op == Op::kOpen || call.op == Op::kCreate) {
      if (EndsWith(call, "DOOR.SYS")) {
        role = Role::kDoor;
      } else if (EndsWith(call, "ACTIVITY.003")) {
        if (call.access == host::Access::kRead) {
          role = Role::kPresence;
        } else {
          role = readerOpened ? Role::kAppend : Role::kReader;
          readerOpened = true;
        }
      } else if (EndsWith(call, "QUELNOR.MSG")) {
        role = Role::kSelector;
      } else if (EndsWith(call, "TARVIK.MSG")) {
        role = Role::kSource;
      } else if (EndsWith(call, "USER57.BBS")) {
        role = Role::kSpecial;
      } else if (EndsWith(call, "QUELNOR.ERR")) {
        role = Role::kReport;
      } else {
        ADD_FAILURE() << "a file the run has no business with: "
                      << std::string(call.path, call.pathLength);
      }
      if (call.status == 0) byHandle[call.file] = role;
    } else if (call.op != Op::kAllocate) {
      role = byHandle.at(call.file);
      if (call.op == Op::kClose && role == Role::kPresence) role = Role::kPresenceClose;
      if (call.op == Op::kClose && role == Role::kReader) role = Role::kReaderClose;
    }
    roles.push_back(role);
  }
  return roles;
}

// What a run must come to.
enum class End { kFatal, kBuiltIn, kCustom, kNoNotice, kReport, kQuiet };

struct Expected {
  End end;
  host::Status code;  // for kFatal
};

Expected ForFault(Role role, host::Status status, End clean) {
  switch (role) {
    case Role::kPresence:
      return status == 2 ? Expected{End::kReport, 0} : Expected{End::kFatal, 103};
    case Role::kReader:
    case Role::kMemory:
      return {End::kNoNotice, 0};
    case Role::kReaderClose:
      // The reader keeps its own status; the run goes on to the log entry.
      return {clean, 0};
    case Role::kSelector:
      return status == 2 ? Expected{End::kBuiltIn, 0} : Expected{End::kCustom, 0};
    default:
      return {End::kFatal, status};
  }
}

std::string CutAtCtrlZ(const std::string& log) {
  std::size_t tail = log.size() < 128 ? 0 : log.size() - 128;
  std::size_t z = log.find('\x1A', tail);
  return z == std::string::npos ? log : log.substr(0, z);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// "Runtime error NNN at SSSS:OOOO." and a line end, the four-digit numbers in upper-case hex.
bool FatalMessage(const std::string& out, const std::string& start) {
  const std::string hex = "0123456789ABCDEF";
  if (!StartsWith(out, start) || out.size() != start.size() + 11) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    char c = out[start.size() + i];
    if (i == 4 ? c != ':' : hex.find(c) == std::string::npos) return false;
  }
  return out.compare(out.size() - 2, 2, ".\n") == 0;
}

struct Tally {
  std::uint32_t runs = 0;
  std::uint64_t logBytesLost = 0;
};

// Checks one run against what it must come to; where names the run in messages.
void CheckRun(const std::string& where, const Expected& want, const Tree& before, const Tree& after,
              const Outcome& got, std::size_t specialCreate, std::size_t appendOpen,
              std::uint32_t n, End clean, Tally& tally) {
  SCOPED_TRACE(where);
  ++tally.runs;
  const std::string logKey = "C/" + kLog, specialKey = "C/" + kSpecial,
                    reportKey = "C/" + kReportFile;
  if (want.end == End::kFatal) {
    char message[32];
    std::snprintf(message, sizeof message, "Runtime error %03u at ", want.code);
    EXPECT_TRUE(FatalMessage(got.out, message)) << got.out;
    EXPECT_EQ(got.status, want.code & 0xFF);
    // Nothing after the failed operation runs, but the fatal stop writes out what files hold.
    // An open that fails after its file was opened closes that file itself.
    for (std::size_t i = n; i < got.calls.size(); ++i) {
      const Call& call = got.calls[i];
      bool tidy = call.op == Op::kClose && call.file == got.calls[n - 1].file;
      EXPECT_TRUE(call.op == Op::kWrite || tidy)
          << "call " << i + 1 << " (op " << static_cast<int>(call.op) << ") after the fault";
    }
  } else {
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, 0);
  }

  // The log keeps every byte it had, apart from the Ctrl-Z that the append cuts off, and gains
  // at most the one entry.
  if (before.count(logKey) != 0) {
    const std::string& old = before.at(logKey);
    const std::string& now = after.count(logKey) ? after.at(logKey) : std::string();
    std::string kept = CutAtCtrlZ(old);
    std::size_t common = 0;
    while (common < now.size() && common < kept.size() && now[common] == kept[common]) ++common;
    tally.logBytesLost += kept.size() - common;
    if (now != old) {
      EXPECT_TRUE(StartsWith(now, kept)) << "log lost bytes: " << now;
      EXPECT_TRUE(StartsWith(kEntry, now.substr(std::min(now.size(), kept.size()))))
          << "log gained more than one entry: " << now;
    }
    bool entry = want.end == End::kBuiltIn || want.end == End::kCustom;
    if (entry) {
      EXPECT_EQ(now, kept + kEntry);
    } else if (want.end != End::kFatal) {
      EXPECT_EQ(now, old);
    }
    if (want.end == End::kFatal && n <= appendOpen) {
      EXPECT_EQ(now, old) << "log touched before its append";
    }
  }

  // The special message file: complete, untouched, or once cut to zero a prefix of complete.
  const std::string& oldNotice = before.at(specialKey);
  const std::string& notice = after.count(specialKey) ? after.at(specialKey) : std::string();
  if (want.end == End::kBuiltIn) {
    EXPECT_EQ(notice, kBuiltIn);
  } else if (want.end == End::kCustom) {
    EXPECT_EQ(notice, kCustom);
  } else if (want.end == End::kNoNotice || want.end == End::kReport || want.end == End::kQuiet) {
    EXPECT_EQ(notice, oldNotice);
  }
  if (want.end == End::kFatal) {
    if (n <= specialCreate) {
      EXPECT_EQ(notice, oldNotice) << "notice touched before it was created";
    } else {
      // A fatal stop ends the run on its own road, so the notice is that road's.
      EXPECT_TRUE(StartsWith(clean == End::kCustom ? kCustom : kBuiltIn, notice)) << notice;
    }
  }

  // The report: written whole by the report, else as it was or, when the fault struck while it
  // was written, a part of it.
  const std::string& report = after.count(reportKey) ? after.at(reportKey) : std::string();
  if (want.end == End::kReport) {
    EXPECT_EQ(report, kReport);
    EXPECT_EQ(got.console,
              "Program Can't Locate C:\\BBS\\ACTIVITY.003\nPlease Check And Try "
              "Again\n\n");
  } else if (report != before.at(reportKey)) {
    EXPECT_TRUE(StartsWith(kReport, report)) << report;
  }

  // Nothing else changes, inside drive C or beside it, and nothing appears.
  Tree others = after, othersBefore = before;
  for (const std::string& key : {logKey, specialKey, reportKey}) {
    others.erase(key);
    othersBefore.erase(key);
  }
  EXPECT_EQ(others, othersBefore);
}

End CleanEnd(const std::string& name) {
  if (name == "built_in_notice") return End::kBuiltIn;
  if (name == "custom_notice") return End::kCustom;
  if (name == "missing_log_report") return End::kReport;
  if (name == "no_dropped_carrier") return End::kNoNotice;
  return End::kQuiet;
}

std::size_t FirstIndexOf(const std::vector<Role>& roles, Role role, Op op,
                         const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == role && calls[i].op == op) return i + 1;
  }
  return roles.size() + 1;
}

TEST_F(FaultSweep, EveryCallOfEveryMainRunFailsSafely) {
  const host::Status kStatuses[] = {2, 3, 4, 5, 101};
  Tally tally;
  for (const Scenario& scenario : Scenarios()) {
    LayOut(scenario);
    Tree before = Snapshot(root_ / "tree");
    Outcome clean = Run(0, 0);
    End cleanEnd = CleanEnd(scenario.name);
    std::vector<Role> roles = Roles(clean.calls);
    std::size_t specialCreate = FirstIndexOf(roles, Role::kSpecial, Op::kCreate, clean.calls);
    std::size_t appendOpen = FirstIndexOf(roles, Role::kAppend, Op::kOpen, clean.calls);
    CheckRun(std::string(scenario.name) + ", no fault", {cleanEnd, 0}, before,
             Snapshot(root_ / "tree"), clean, specialCreate, appendOpen, 0, cleanEnd, tally);
    std::printf("%-20s %3u host calls, %2zu of them failable\n", scenario.name, clean.allCalls,
                clean.calls.size());

    for (std::uint32_t n = 1; n <= clean.calls.size(); ++n) {
      for (host::Status status : kStatuses) {
        LayOut(scenario);
        Outcome got = Run(n, status);
        char where[120];
        std::snprintf(where, sizeof where, "%s, call %u (op %d) fails with %u", scenario.name, n,
                      static_cast<int>(clean.calls[n - 1].op), status);
        // The run is the same up to the fault.
        ASSERT_GE(got.calls.size(), n) << where;
        for (std::uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(got.calls[i].op, clean.calls[i].op) << where << ", call " << i + 1;
        }
        EXPECT_EQ(got.calls[n - 1].status, clean.calls[n - 1].op == Op::kAllocate ? 203 : status)
            << where;
        Expected want = ForFault(roles[n - 1], status, cleanEnd);
        CheckRun(where, want, before, Snapshot(root_ / "tree"), got, specialCreate, appendOpen, n,
                 cleanEnd, tally);
        if (roles[n - 1] == Role::kReport) {
          // A report that cannot be created still showed its two lines, and no empty one; its
          // two short lines reach the disk only at its close, after the empty line.
          std::string shown =
              "Program Can't Locate C:\\BBS\\ACTIVITY.003\nPlease Check And Try Again\n";
          if (clean.calls[n - 1].op != Op::kCreate) shown += "\n";
          EXPECT_EQ(got.console, shown) << where;
        }
      }
    }
    // No room for the reader's buffer: 203 inside the reader, which yields no entry.
    bool reads = std::find(roles.begin(), roles.end(), Role::kReader) != roles.end();
    if (reads) {
      LayOut(scenario);
      Outcome got = Run(0, 0, 127);
      CheckRun(std::string(scenario.name) + ", no room for the buffer", {End::kNoNotice, 0}, before,
               Snapshot(root_ / "tree"), got, specialCreate, appendOpen, 0, cleanEnd, tally);
    }
  }
  std::printf("%u runs checked, %llu bytes of log lost\n", tally.runs,
              static_cast<unsigned long long>(tally.logBytesLost));
  EXPECT_EQ(tally.logBytesLost, 0u);
}

}  // namespace

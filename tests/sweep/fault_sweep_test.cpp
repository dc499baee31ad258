// Every failable host call of each main run, failed in turn with each status, and a disk that
// stays full from each write of a run on: the run must end as a failure at that point calls
// for, and must leave the activity log and every file it does not write intact. Each run is a
// child process, since a run ends the process it runs in.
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
#include <map>
#include <string>
#include <vector>

#include "backreader/back_reader.h"
#include "run/run.h"
#include "support/board.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using test_host::Call;
using test_host::Op;

using board::Road;
using Tree = board::Files;  // relative path -> bytes

// Where the run writes, relative to drive C: an earlier notice and an earlier report are there.
const std::string kLog = board::kLog;
const std::string kSpecial = "BBS/DISP/USER57.BBS";
const std::string kReportFile = "BBS/QUELNOR.ERR";

struct Scenario {
  Road road;
  const char* name;
  Tree files;  // relative to drive C
};

// Each road's board, lived in: earlier output of tarvik and a file of the board's own.
std::vector<Scenario> Scenarios() {
  std::vector<Scenario> all;
  for (Road road : board::Roads()) {
    Tree files = board::Board(road);
    files[kSpecial] = board::Lines({"an earlier notice"});
    files[kReportFile] = board::Lines({"an earlier report", "of some length"});
    files["BBS/USERS.DAT"] = "\x01\x02\x03 user records";
    all.push_back({road, board::Name(road), files});
  }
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

// The fault of a run: the nth call of op fails with status, and with lasting so does every
// later one, as on a disk that stays full; a failing write first gets room bytes onto the disk,
// as a disk with a few bytes of room left does. An n of 0 fails nothing.
struct Fault {
  Op op;
  std::uint32_t n;
  host::Status status;
  bool lasting;
  std::uint16_t room;
};
constexpr Fault kNoFault = {Op::kAny, 0, 0, false, 0};
// A few bytes of room, fewer than an entry or a notice's block needs.
constexpr std::uint16_t kSlack = 10;

struct Outcome {
  int status;  // exit status, or -1 when the child did not exit
  std::string out;
  std::string console;
  std::vector<Call> calls;
  std::uint32_t allCalls;
};

// The scratch folder of the sweep, and a run in a child process on a board laid out in it.
class SweepTree : public ::testing::Test {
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

  // The scenario's board, with drive C in root/tree/C.
  void LayOut(const Scenario& scenario) { board::Lay((root_ / "tree").string(), scenario.files); }

  Tree Files() { return board::Snapshot((root_ / "tree").string()); }

  // One run in a child, with fault armed unless its n is 0.
  Outcome Run(const Fault& fault, std::uint16_t cap = 0) {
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
      if (chdir((root_ / "tree/C" / board::kNodeDir).c_str()) != 0) _exit(250);
      setenv("TARVIK_DRIVE_C", (root_ / "tree/C").c_str(), 1);
      setenv("TARVIK_PATH", board::kSearchList, 1);
      test_host::Reset();
      test_host::Trace(shared->calls, kMaxCalls, &shared->traced);
      test_host::OnExit(KeepCallCount);
      if (fault.lasting) {
        test_host::FailFrom(fault.op, fault.n, fault.status);
      } else {
        test_host::FailNth(fault.op, fault.n, fault.status);
      }
      test_host::SetRoom(fault.room);
      if (cap > 0) test_host::CapAllocate(cap);
      BackResult = 0;
      RunDropCheck();
    }
    Outcome outcome{};
    int wait = 0;
    waitpid(child, &wait, 0);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    outcome.out = board::Get(out.string());
    // Console lines only: the line that says what stopped the run is the end-to-end table's.
    std::string shown = board::Get(console.string());
    for (std::size_t at = 0; at < shown.size();) {
      std::size_t end = shown.find('\n', at);
      end = end == std::string::npos ? shown.size() : end + 1;
      if (shown.compare(at, 8, "tarvik: ") != 0) outcome.console += shown.substr(at, end - at);
      at = end;
    }
    std::uint32_t count = std::min(shared->traced, kMaxCalls);
    outcome.calls.assign(shared->calls, shared->calls + count);
    outcome.allCalls = shared->allCalls;
    return outcome;
  }

  static fs::path root_;
};
fs::path SweepTree::root_;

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

// The report's two lines as the console shows them.
std::string ShownReport() {
  std::string shown;
  for (const std::string& line : board::ReportLines()) shown += line + "\n";
  return shown;
}

struct Tally {
  std::uint32_t runs = 0;
  std::uint32_t fullDiskRuns = 0;
  std::uint64_t logBytesLost = 0;
};

// A scenario's run without a fault, against which its faulted runs are checked.
struct CleanRun {
  const Scenario* scenario;
  Tree before;
  Outcome outcome;
  End end;
  std::vector<Role> roles;
  std::size_t specialCreate;  // the failable call that creates the notice, 1-based
  std::size_t appendOpen;     // the one that opens the log for its entry
};

// One run to check: where names it in messages; it must come to want; got is what it did and
// after the files it left; n is the failable call that failed first (0 for none).
struct RunCheck {
  std::string where;
  Expected want;
  const CleanRun& clean;
  const Outcome& got;
  const Tree& after;
  std::uint32_t n;
};

// Whether the calls from index i on begin with the cut back of a file opened for appending:
// a seek to where its append began, then a write of nothing there.
bool CutBack(const std::vector<Call>& calls, const std::vector<Role>& roles, std::size_t i,
             const std::string& oldLog) {
  if (i + 1 >= calls.size() || calls[i].op != Op::kSeek) return false;
  const Call &seek = calls[i], &cut = calls[i + 1];
  if (cut.op != Op::kWrite || cut.count != 0 || cut.file != seek.file) return false;
  // The notice is appended to from its start, right after it was made.
  if (roles[i] == Role::kSpecial) return seek.offset == 0;
  return roles[i] == Role::kAppend && seek.offset == board::AppendKeeps(oldLog).size();
}

// A write of the log failed, the log was cut back and given back what its opening cut at a
// Ctrl-Z, and that write failed too.
bool PutBackFailed(const std::vector<Call>& calls, const std::vector<Role>& roles,
                   const std::string& oldLog) {
  for (std::size_t i = 0; i + 3 < calls.size(); ++i) {
    const Call& failed = calls[i];
    if (roles[i] != Role::kAppend || failed.op != Op::kWrite || failed.count == 0 ||
        failed.status == 0 || !CutBack(calls, roles, i + 1, oldLog)) {
      continue;
    }
    const Call& back = calls[i + 3];
    return back.op == Op::kWrite && back.count > 0 && back.file == failed.file && back.status != 0;
  }
  return false;
}

// A write of the role's file failed in the run.
bool WriteFailed(const Outcome& got, const std::vector<Role>& roles, Role role) {
  for (std::size_t i = 0; i < got.calls.size(); ++i) {
    const Call& call = got.calls[i];
    if (roles[i] == role && call.op == Op::kWrite && call.count > 0 && call.status != 0) {
      return true;
    }
  }
  return false;
}

// Checks one run against what it must come to.
void CheckRun(const RunCheck& run, Tally& tally) {
  SCOPED_TRACE(run.where);
  ++tally.runs;
  const Tree& before = run.clean.before;
  const Tree& after = run.after;
  const Outcome& got = run.got;
  const std::uint32_t n = run.n;
  const End clean = run.clean.end;
  const std::vector<Role> roles = Roles(got.calls);
  const std::string logKey = "C/" + kLog, specialKey = "C/" + kSpecial,
                    reportKey = "C/" + kReportFile;
  const std::string& entryText = board::Entry();
  const std::string& builtIn = board::BuiltInNotice();
  const std::string& custom = board::CustomNotice();
  const std::string reportText = board::Lines(board::ReportLines());
  const std::string oldLog = before.count(logKey) ? before.at(logKey) : std::string();
  if (run.want.end == End::kFatal) {
    char message[32];
    std::snprintf(message, sizeof message, "Runtime error %03u at ",
                  static_cast<unsigned>(run.want.code));
    EXPECT_TRUE(FatalMessage(got.out, message)) << got.out;
    EXPECT_EQ(got.status, run.want.code & 0xFF);
    // Nothing after the failed operation runs, but the fatal stop writes out what files hold,
    // and a file opened for appending whose write-out failed is cut back to where its append
    // began. An open that fails after its file was opened closes that file itself.
    for (std::size_t i = n; i < got.calls.size(); ++i) {
      const Call& call = got.calls[i];
      if (CutBack(got.calls, roles, i, oldLog)) {
        ++i;
        continue;
      }
      bool tidy = call.op == Op::kClose && call.file == got.calls[n - 1].file;
      EXPECT_TRUE((call.op == Op::kWrite && call.count > 0) || tidy)
          << "call " << i + 1 << " (op " << static_cast<int>(call.op) << ") after the fault";
    }
  } else {
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, 0);
  }

  // The log is as it was, or gains the one entry whole in place of the Ctrl-Z that the append
  // cuts off; only when the write that gives back what was cut fails too does it keep the cut.
  if (before.count(logKey) != 0) {
    const std::string& now = after.count(logKey) ? after.at(logKey) : std::string();
    std::string kept = board::AppendKeeps(oldLog);
    std::size_t common = 0;
    while (common < now.size() && common < kept.size() && now[common] == kept[common]) ++common;
    tally.logBytesLost += kept.size() - common;
    EXPECT_TRUE(now == oldLog || now == kept + entryText ||
                (now == kept && PutBackFailed(got.calls, roles, oldLog)))
        << "log neither as it was nor with its entry whole: " << now;
    bool entry = run.want.end == End::kBuiltIn || run.want.end == End::kCustom;
    if (entry) {
      EXPECT_EQ(now, kept + entryText);
    } else if (run.want.end != End::kFatal) {
      EXPECT_EQ(now, oldLog);
    }
    if (run.want.end == End::kFatal && n <= run.clean.appendOpen) {
      EXPECT_EQ(now, oldLog) << "log touched before its append";
    }
    if (WriteFailed(got, roles, Role::kAppend)) {
      EXPECT_NE(now, kept + entryText) << "an entry whose write failed";
    }
  }

  // The special message file: complete, untouched, or once cut to zero a prefix of complete;
  // empty when its own write failed.
  const std::string& oldNotice = before.at(specialKey);
  const std::string& notice = after.count(specialKey) ? after.at(specialKey) : std::string();
  if (run.want.end == End::kBuiltIn) {
    EXPECT_EQ(notice, builtIn);
  } else if (run.want.end == End::kCustom) {
    EXPECT_EQ(notice, custom);
  } else if (run.want.end == End::kNoNotice || run.want.end == End::kReport ||
             run.want.end == End::kQuiet) {
    EXPECT_EQ(notice, oldNotice);
  }
  if (run.want.end == End::kFatal) {
    if (n <= run.clean.specialCreate) {
      EXPECT_EQ(notice, oldNotice) << "notice touched before it was created";
    } else if (WriteFailed(got, roles, Role::kSpecial)) {
      EXPECT_EQ(notice, "") << "a notice the disk could not hold, torn";
    } else {
      // A fatal stop ends the run on its own road, so the notice is that road's.
      EXPECT_TRUE(StartsWith(clean == End::kCustom ? custom : builtIn, notice)) << notice;
    }
  }
  // The log tells of the notice only once the notice is whole on the disk: a disk that fills
  // up while the notice is written stops the run before the entry.
  if (before.count(logKey) != 0 && after.count(logKey) != 0) {
    const std::string& now = after.at(logKey);
    if (now != oldLog && now.size() > board::AppendKeeps(oldLog).size()) {
      bool mine =
          run.want.end == End::kCustom || (run.want.end != End::kBuiltIn && clean == End::kCustom);
      EXPECT_EQ(notice, mine ? custom : builtIn) << "an entry for a notice cut short";
    }
  }

  // The report: written whole by the report, else as it was or, when the fault struck while it
  // was written, a part of it.
  const std::string& report = after.count(reportKey) ? after.at(reportKey) : std::string();
  if (run.want.end == End::kReport) {
    EXPECT_EQ(report, reportText);
    EXPECT_EQ(got.console, ShownReport() + "\n");
  } else if (report != before.at(reportKey)) {
    EXPECT_TRUE(StartsWith(reportText, report)) << report;
  }

  // Nothing else changes, inside drive C or beside it, and nothing appears.
  Tree others = after, othersBefore = before;
  for (const std::string& key : {logKey, specialKey, reportKey}) {
    others.erase(key);
    othersBefore.erase(key);
  }
  EXPECT_EQ(others, othersBefore);
}

End CleanEnd(Road road) {
  switch (road) {
    case Road::kBuiltInNotice:
      return End::kBuiltIn;
    case Road::kCustomNotice:
      return End::kCustom;
    case Road::kMissingLogReport:
      return End::kReport;
    case Road::kNoDroppedCarrier:
      return End::kNoNotice;
    default:
      return End::kQuiet;
  }
}

std::size_t FirstIndexOf(const std::vector<Role>& roles, Role role, Op op,
                         const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == role && calls[i].op == op) return i + 1;
  }
  return roles.size() + 1;
}

class FaultSweep : public SweepTree {
 protected:
  CleanRun Clean(const Scenario& scenario, Tally& tally) {
    LayOut(scenario);
    CleanRun clean{&scenario, Files(), Run(kNoFault), CleanEnd(scenario.road), {}, 0, 0};
    const std::vector<Call>& calls = clean.outcome.calls;
    clean.roles = Roles(calls);
    clean.specialCreate = FirstIndexOf(clean.roles, Role::kSpecial, Op::kCreate, calls);
    clean.appendOpen = FirstIndexOf(clean.roles, Role::kAppend, Op::kOpen, calls);
    CheckRun({std::string(scenario.name) + ", no fault",
              {clean.end, 0},
              clean,
              clean.outcome,
              Files(),
              0},
             tally);
    return clean;
  }

  // One run with fault, whose first failed call is call at of the clean run, against the end
  // it must come to.
  void CheckFault(const CleanRun& clean, const Fault& fault, std::uint32_t at, const Expected& want,
                  const char* where, Tally& tally) {
    LayOut(*clean.scenario);
    Outcome got = Run(fault);
    const std::vector<Call>& calls = clean.outcome.calls;
    // The run is the same up to the fault.
    ASSERT_GE(got.calls.size(), at) << where;
    for (std::uint32_t i = 0; i < at; ++i) {
      ASSERT_EQ(got.calls[i].op, calls[i].op) << where << ", call " << i + 1;
    }
    EXPECT_EQ(got.calls[at - 1].status,
              calls[at - 1].op == Op::kAllocate ? 203 : static_cast<unsigned>(fault.status))
        << where;
    if (fault.lasting) {
      for (std::size_t i = at; i < got.calls.size(); ++i) {
        // Cuts, which take no room, go through.
        if (got.calls[i].op != fault.op || got.calls[i].count == 0) continue;
        EXPECT_EQ(got.calls[i].status, fault.status) << where << ", call " << i + 1;
      }
    }
    CheckRun({where, want, clean, got, Files(), at}, tally);
    if (clean.roles[at - 1] == Role::kReport) {
      // A report that cannot be created still showed its two lines, and no empty one; its
      // two short lines reach the disk only at its close, after the empty line.
      std::string shown = ShownReport();
      if (calls[at - 1].op != Op::kCreate) shown += "\n";
      EXPECT_EQ(got.console, shown) << where;
    }
  }
};

TEST_F(FaultSweep, EveryCallOfEveryMainRunFailsSafely) {
  const host::Status kStatuses[] = {2, 3, 4, 5, 101};
  Tally tally;
  for (const Scenario& scenario : Scenarios()) {
    CleanRun clean = Clean(scenario, tally);
    const std::vector<Call>& calls = clean.outcome.calls;
    std::printf("%-20s %3u host calls, %2zu of them failable\n", scenario.name,
                clean.outcome.allCalls, calls.size());

    for (std::uint32_t n = 1; n <= calls.size(); ++n) {
      for (host::Status status : kStatuses) {
        char where[120];
        std::snprintf(where, sizeof where, "%s, call %u (op %d) fails with %u", scenario.name, n,
                      static_cast<int>(calls[n - 1].op), static_cast<unsigned>(status));
        // A write that fails gets a few bytes onto the disk first, as a write cut short does.
        CheckFault(clean, {Op::kAny, n, status, false, kSlack}, n,
                   ForFault(clean.roles[n - 1], status, clean.end), where, tally);
      }
    }
    // No room for the reader's buffer: 203 inside the reader, which yields no entry.
    bool reads =
        std::find(clean.roles.begin(), clean.roles.end(), Role::kReader) != clean.roles.end();
    if (reads) {
      LayOut(scenario);
      Outcome got = Run(kNoFault, 127);
      CheckRun({std::string(scenario.name) + ", no room for the buffer",
                {End::kNoNotice, 0},
                clean,
                got,
                Files(),
                0},
               tally);
    }
  }
  std::printf("%u runs checked, %llu bytes of log lost\n", tally.runs,
              static_cast<unsigned long long>(tally.logBytesLost));
  EXPECT_EQ(tally.logBytesLost, 0u);
}

// A disk that stays full: every write from the nth of a run on fails with 101, for each write
// the run makes, the first of them with no room left or with a few bytes of it. The run stops at
// the first with 101, and what the fatal stop then writes out fails too; the log keeps every
// byte it had, and a file opened for appending whose write failed is cut back.
TEST_F(FaultSweep, ADiskThatStaysFullStopsTheRunWith101) {
  Tally tally;
  for (const Scenario& scenario : Scenarios()) {
    CleanRun clean = Clean(scenario, tally);
    const std::vector<Call>& calls = clean.outcome.calls;
    std::uint32_t writes = 0;
    for (std::uint32_t at = 1; at <= calls.size(); ++at) {
      // A cut takes no room, so a full disk lets it by.
      if (calls[at - 1].op != Op::kWrite || calls[at - 1].count == 0) continue;
      ++writes;
      for (std::uint16_t room : {std::uint16_t{0}, kSlack}) {
        char where[120];
        std::snprintf(where, sizeof where, "%s, disk full from write %u (call %u), %u bytes left",
                      scenario.name, writes, at, room);
        CheckFault(clean, {Op::kWrite, writes, 101, true, room}, at, {End::kFatal, 101}, where,
                   tally);
        ++tally.fullDiskRuns;
      }
    }
    // The roads that write are those that end in a notice or the report.
    bool writing =
        clean.end == End::kBuiltIn || clean.end == End::kCustom || clean.end == End::kReport;
    EXPECT_EQ(writes > 0, writing) << scenario.name;
    std::printf("%-20s writes: %u\n", scenario.name, writes);
  }
  std::printf("%u runs checked, %u of them on a full disk, %llu bytes of log lost\n", tally.runs,
              tally.fullDiskRuns, static_cast<unsigned long long>(tally.logBytesLost));
  EXPECT_EQ(tally.logBytesLost, 0u);
}

}  // namespace

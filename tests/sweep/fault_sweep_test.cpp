// Every failable host call of each main run, failed in turn with each status; a disk that
// refuses growth from each write of a run on, and a file-size limit at each byte of the log's
// end; a disk that refuses every write from each write on; and a kill at each call. The run must
// end as a failure at that point calls for, and must leave the activity log and every file it
// does not write intact: a log whose entry could not be written is byte for byte as it was,
// but for what a write refused by every later write already put down. Each run is a child
// process, since a run ends the process it runs in.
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
#include "support/back_model.h"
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
  std::string name;
  Tree files;  // relative to drive C
};

// Node 3's log with earlier days before the call, longer than a notice, so that a file-size
// limit near its end lets the notice by; then tail.
std::string LongLog(const std::string& tail) {
  std::vector<std::string> lines;
  for (int day = 1; day <= 30; ++day)
    lines.push_back("21:0" + std::to_string(day % 10) + " day " + std::to_string(day) +
                    ", board up on node 3");
  for (const std::string& entry : board::CallEntries()) lines.push_back(entry);
  return board::Lines(lines) + tail;
}

// Each road's board, lived in: earlier output of tarvik and a file of the board's own. The roads
// that add an entry come again with a long log whose last block holds a Ctrl-Z: at its end
// after CR LF, with a line behind it (fewer bytes than the entry), and with more behind it than
// the entry, which the entry's write fills with Ctrl-Z bytes and the append then cuts off.
std::vector<Scenario> Scenarios(bool ctrlZLogs = true) {
  std::vector<Scenario> all;
  for (Road road : board::Roads()) {
    Tree files = board::Board(road);
    files[kSpecial] = board::Lines({"an earlier notice"});
    files[kReportFile] = board::Lines({"an earlier report", "of some length"});
    files["BBS/USERS.DAT"] = "\x01\x02\x03 user records";
    all.push_back({road, board::Name(road), files});
    if (!ctrlZLogs || (road != Road::kBuiltInNotice && road != Road::kCustomNotice)) continue;
    const std::pair<const char*, std::string> tails[] = {
        {"a long log ending in CR LF Ctrl-Z", "\x1a"},
        {"a line behind a Ctrl-Z", "\x1a" + board::Lines({"21:48 JANE DOE DROPPING"})},
        {"more behind a Ctrl-Z than the entry",
         "\x1a" + board::Lines({"21:46 JANE DOE paged the sysop", "21:47 JANE DOE read mail",
                                "21:48 JANE DOE DROPPING"})}};
    for (const auto& [name, tail] : tails) {
      files[kLog] = LongLog(tail);
      all.push_back({road, std::string(board::Name(road)) + ", " + name, files});
    }
  }
  return all;
}

// What the next run reads as the log's last line.
std::string LastLine(const std::string& log) {
  back_model::Model model(log, 128);
  model.ReadLine();
  return model.ReadLine();
}

// The entry a run adds to log: the first five characters of its last line, and the rest.
std::string EntryFor(const std::string& log) {
  return LastLine(log).substr(0, 5) + " Special Message \"User57.BBS\" created by Tarvik V1.0\r\n";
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

// How a run's fault goes on once it struck.
enum class Kind {
  kOnce,       // the nth call of op fails with status, that one only
  kEveryCall,  // it and every later call of op fail with status: for writes, an I/O error
  kGrowth,     // from the nth write of bytes on, files grow by room bytes more at most
  kLimit,      // no byte at or past limit is written: a file-size limit
  kKill,       // the process is killed at the nth failable call
};

// The fault of a run. A write failed by kOnce or kEveryCall first gets room bytes onto the disk,
// as a write cut short does. An n of 0 fails nothing.
struct Fault {
  Kind kind;
  Op op;
  std::uint32_t n;
  host::Status status;
  std::uint16_t room;
  host::Position limit;
};
constexpr Fault kNoFault = {Kind::kOnce, Op::kAny, 0, 0, 0, 0};
// A few bytes of room, fewer than an entry or a notice's block needs.
constexpr std::uint16_t kSlack = 10;

struct Outcome {
  int status;  // exit status, or -1 when the child did not exit
  bool killed;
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
      switch (fault.kind) {
        case Kind::kOnce:
          test_host::FailNth(fault.op, fault.n, fault.status);
          test_host::SetRoom(fault.room);
          break;
        case Kind::kEveryCall:
          test_host::FailFrom(fault.op, fault.n, fault.status);
          test_host::SetRoom(fault.room);
          break;
        case Kind::kGrowth:
          test_host::RefuseGrowthFrom(fault.n, fault.room);
          break;
        case Kind::kLimit:
          test_host::LimitFileSize(fault.limit);
          break;
        case Kind::kKill:
          test_host::KillAt(fault.n);
          break;
      }
      if (cap > 0) test_host::CapAllocate(cap);
      BackResult = 0;
      RunDropCheck();
    }
    Outcome outcome{};
    int wait = 0;
    waitpid(child, &wait, 0);
    outcome.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    outcome.killed = WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL;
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
    if (call.op == Op::kOpen || call.op == Op::kCreate || call.op == Op::kCreateNew) {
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
  Kind kind = Kind::kOnce;
  std::uint16_t room = 0;
};

// Whether a call after a fault begins the giving back of a file opened for appending: a seek to
// where its append began (start for the log, the notice's own start), whose writes follow.
bool GivesBack(const Call& call, Role role, std::size_t start) {
  if (call.op != Op::kSeek) return false;
  return (role == Role::kSpecial && call.offset == 0) ||
         (role == Role::kAppend && call.offset == start);
}

// The bytes that the log's writes put down over it from where its append began: all of those
// that went through, and of the first that failed the room it had (the run's first failed write
// gets room bytes onto the disk; a cut that fails first leaves no room for later writes).
std::size_t LogBytesPutDown(const Outcome& got, const std::vector<Role>& roles,
                            std::uint16_t room) {
  std::size_t down = 0;
  bool failedBefore = false;
  for (std::size_t i = 0; i < got.calls.size(); ++i) {
    const Call& call = got.calls[i];
    if (call.op != Op::kWrite) continue;
    if (roles[i] == Role::kAppend) {
      if (call.status == 0) {
        down += call.count;
        continue;
      }
      if (!failedBefore) down += std::min<std::size_t>(room, call.count);
      return down;
    }
    if (call.status != 0) failedBefore = true;
  }
  return down;
}

// A write of the role's file failed in the run.
bool WriteFailed(const Outcome& got, const std::vector<Role>& roles, Role role) {
  for (std::size_t i = 0; i < got.calls.size(); ++i) {
    const Call& call = got.calls[i];
    if (roles[i] == role && call.op == Op::kWrite && call.status != 0) {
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
  const std::string& builtIn = board::BuiltInNotice();
  const std::string& custom = board::CustomNotice();
  const std::string reportText = board::Lines(board::ReportLines());
  const std::string oldLog = before.count(logKey) ? before.at(logKey) : std::string();
  const std::string entryText = EntryFor(oldLog);
  const std::size_t start = board::AppendKeeps(oldLog).size();
  if (run.want.end == End::kFatal) {
    char message[32];
    std::snprintf(message, sizeof message, "Runtime error %03u at ",
                  static_cast<unsigned>(run.want.code));
    EXPECT_TRUE(FatalMessage(got.out, message)) << got.out;
    EXPECT_EQ(got.status, run.want.code & 0xFF);
    // Nothing after the failed operation runs, but the fatal stop writes out what files hold,
    // and a file opened for appending whose write-out failed is given back its bytes where its
    // append began, and cut there. An open that fails after its file was opened closes that
    // file itself.
    for (std::size_t i = n; i < got.calls.size(); ++i) {
      const Call& call = got.calls[i];
      bool tidy = call.op == Op::kClose && call.file == got.calls[n - 1].file;
      EXPECT_TRUE(call.op == Op::kWrite || GivesBack(call, roles[i], start) || tidy)
          << "call " << i + 1 << " (op " << static_cast<int>(call.op) << ") after the fault";
    }
  } else {
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, 0);
  }

  // The log is as it was, or gains the one entry whole in place of the Ctrl-Z and what follows
  // it. A write of it that fails leaves it byte for byte as it was, but where every later write
  // fails too: then it keeps what the writes before put down over it, the entry and Ctrl-Z
  // bytes over the rest of what the entry covers, and no more.
  if (before.count(logKey) != 0) {
    const std::string& now = after.count(logKey) ? after.at(logKey) : std::string();
    std::string kept = board::AppendKeeps(oldLog);
    bool whole = now == kept + entryText;
    if (run.kind == Kind::kEveryCall) {
      std::string out = entryText;
      if (out.size() < oldLog.size() - start) out.resize(oldLog.size() - start, '\x1a');
      std::size_t down = LogBytesPutDown(got, roles, run.room);
      std::string want = oldLog;
      want.replace(start, std::min(down, want.size() - start), out.substr(0, down));
      EXPECT_TRUE(now == want || whole)
          << "log neither as it was but for the " << down << " bytes put down, nor with its "
          << "entry whole: " << now;
    } else {
      std::size_t common = 0;
      while (common < now.size() && common < oldLog.size() && now[common] == oldLog[common]) {
        ++common;
      }
      if (!whole) tally.logBytesLost += oldLog.size() - common;
      EXPECT_TRUE(now == oldLog || whole)
          << "log neither as it was nor with its entry whole: " << now;
      if (WriteFailed(got, roles, Role::kAppend)) {
        EXPECT_EQ(now, oldLog) << "a log whose write failed, not as it was";
      }
    }
    bool entry = run.want.end == End::kBuiltIn || run.want.end == End::kCustom;
    if (entry) {
      EXPECT_EQ(now, kept + entryText);
    } else if (run.want.end != End::kFatal) {
      EXPECT_EQ(now, oldLog);
    }
    if (run.want.end == End::kFatal && n <= run.clean.appendOpen) {
      EXPECT_EQ(now, oldLog) << "log touched before its append";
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
    } else if (WriteFailed(got, roles, Role::kSpecial) && run.kind != Kind::kEveryCall) {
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

// The first call of role that made a new file, 1-based; past the end where none did.
std::size_t FirstMadeBy(const std::vector<Role>& roles, Role role, const std::vector<Call>& calls) {
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i] == role && calls[i].op == Op::kCreateNew && calls[i].status == 0) return i + 1;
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
    // A notice not there yet is made by the create of a new file alone; one that is there, by
    // the create after it.
    clean.specialCreate = std::min(FirstIndexOf(clean.roles, Role::kSpecial, Op::kCreate, calls),
                                   FirstMadeBy(clean.roles, Role::kSpecial, calls));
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
    if (fault.kind == Kind::kEveryCall) {
      for (std::size_t i = at; i < got.calls.size(); ++i) {
        if (got.calls[i].op != fault.op) continue;
        EXPECT_EQ(got.calls[i].status, fault.status) << where << ", call " << i + 1;
      }
    }
    CheckRun({where, want, clean, got, Files(), at, fault.kind, fault.room}, tally);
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
    std::printf("%-50s %3u host calls, %2zu of them failable\n", scenario.name.c_str(),
                clean.outcome.allCalls, calls.size());

    for (std::uint32_t n = 1; n <= calls.size(); ++n) {
      for (host::Status status : kStatuses) {
        char where[160];
        std::snprintf(where, sizeof where, "%s, call %u (op %d) fails with %u",
                      scenario.name.c_str(), n, static_cast<int>(calls[n - 1].op),
                      static_cast<unsigned>(status));
        // A write that fails gets a few bytes onto the disk first, as a write cut short does.
        CheckFault(clean, {Kind::kOnce, Op::kAny, n, status, kSlack, 0}, n,
                   ForFault(clean.roles[n - 1], status, clean.end), where, tally);
      }
    }
    // No room for the reader's buffer: 203 inside the reader, which yields no entry.
    bool reads =
        std::find(clean.roles.begin(), clean.roles.end(), Role::kReader) != clean.roles.end();
    if (reads) {
      LayOut(scenario);
      Outcome got = Run(kNoFault, 127);
      CheckRun(
          {scenario.name + ", no room for the buffer", {End::kNoNotice, 0}, clean, got, Files(), 0},
          tally);
    }
  }
  std::printf("%u runs checked, %llu bytes of log lost\n", tally.runs,
              static_cast<unsigned long long>(tally.logBytesLost));
  EXPECT_EQ(tally.logBytesLost, 0u);
}

// A full disk and a file-size limit refuse only growth: a disk with room for none or a few
// bytes more from each write of a run on, and a limit at each byte from a little before where
// the log's append begins to a little past where its entry ends, and far below. The run ends as
// it would have, or stops with 101 at the write that does not fit; the log keeps every byte it
// had, or gains its entry whole.
TEST_F(FaultSweep, ADiskThatRefusesGrowthLeavesTheLogAsItWas) {
  Tally tally;
  for (const Scenario& scenario : Scenarios()) {
    CleanRun clean = Clean(scenario, tally);
    const std::vector<Call>& calls = clean.outcome.calls;
    std::vector<Fault> faults;
    std::uint32_t writes = 0;
    for (const Call& call : calls) {
      if (call.op != Op::kWrite || call.count == 0) continue;
      ++writes;
      for (std::uint16_t room : {std::uint16_t{0}, kSlack}) {
        faults.push_back({Kind::kGrowth, Op::kWrite, writes, 101, room, 0});
      }
    }
    const std::string logKey = "C/" + kLog;
    if (clean.before.count(logKey) != 0) {
      const std::string& log = clean.before.at(logKey);
      std::size_t start = board::AppendKeeps(log).size();
      std::size_t end = std::max(log.size(), start + EntryFor(log).size());
      for (std::size_t limit = start > 2 ? start - 2 : 0; limit <= end + 2; ++limit) {
        faults.push_back({Kind::kLimit, Op::kWrite, 0, 101, 0, limit});
      }
      for (std::size_t limit : {0, 64, 300})
        faults.push_back({Kind::kLimit, Op::kWrite, 0, 101, 0, limit});
    }
    for (const Fault& fault : faults) {
      char where[160];
      if (fault.kind == Kind::kGrowth) {
        std::snprintf(where, sizeof where, "%s, disk full from write %u, %u bytes left",
                      scenario.name.c_str(), fault.n, fault.room);
      } else {
        std::snprintf(where, sizeof where, "%s, files limited to %llu bytes", scenario.name.c_str(),
                      static_cast<unsigned long long>(fault.limit));
      }
      LayOut(scenario);
      Outcome got = Run(fault);
      std::uint32_t n = 0;
      while (n < got.calls.size() && (got.calls[n].op != Op::kWrite || got.calls[n].status == 0)) {
        ++n;
      }
      bool failed = n < got.calls.size();
      if (failed) {
        ++n;
        EXPECT_EQ(got.calls[n - 1].status, 101) << where;
      }
      CheckRun({where, failed ? Expected{End::kFatal, 101} : Expected{clean.end, 0}, clean, got,
                Files(), failed ? n : 0, fault.kind},
               tally);
      ++tally.fullDiskRuns;
    }
    // The roads that write are those that end in a notice or the report.
    bool writing =
        clean.end == End::kBuiltIn || clean.end == End::kCustom || clean.end == End::kReport;
    EXPECT_EQ(writes > 0, writing) << scenario.name;
  }
  std::printf("%u runs checked, %u of them refusing growth, %llu bytes of log lost\n", tally.runs,
              tally.fullDiskRuns, static_cast<unsigned long long>(tally.logBytesLost));
  EXPECT_EQ(tally.logBytesLost, 0u);
}

// A disk that refuses every write from each write of a run on, cuts too (an I/O error), the
// first of them with no room or with a few bytes of it: the run stops with 5, and what the fatal
// stop then writes out fails too. The log loses no more than what the failing write put down.
TEST_F(FaultSweep, ADiskThatRefusesEveryWriteStopsTheRunWith5) {
  Tally tally;
  for (const Scenario& scenario : Scenarios()) {
    CleanRun clean = Clean(scenario, tally);
    const std::vector<Call>& calls = clean.outcome.calls;
    std::uint32_t writes = 0;
    for (std::uint32_t at = 1; at <= calls.size(); ++at) {
      if (calls[at - 1].op != Op::kWrite) continue;
      ++writes;
      for (std::uint16_t room : {std::uint16_t{0}, kSlack}) {
        char where[160];
        std::snprintf(where, sizeof where,
                      "%s, every write refused from write %u (call %u), %u"
                      " bytes put down",
                      scenario.name.c_str(), writes, at, room);
        CheckFault(clean, {Kind::kEveryCall, Op::kWrite, writes, 5, room, 0}, at, {End::kFatal, 5},
                   where, tally);
      }
    }
  }
  std::printf("%u runs checked\n", tally.runs);
}

// A kill at each failable call of each run, before the call is made: the log is as it was, or
// holds the entry whole as its last line, Ctrl-Z bytes behind it where the kill came before the
// cut; never a torn entry, never a line from behind the Ctrl-Z. The next run reads it so: after
// a log as it was it makes the notice and the entry, after a log with the entry it changes
// nothing.
TEST_F(FaultSweep, AKillAtAnyCallLeavesTheLogAsItWasOrWithItsEntry) {
  Tally tally;
  const std::string logKey = "C/" + kLog;
  for (const Scenario& scenario : Scenarios()) {
    CleanRun clean = Clean(scenario, tally);
    if (clean.before.count(logKey) == 0) continue;
    const std::string& oldLog = clean.before.at(logKey);
    const std::string kept = board::AppendKeeps(oldLog);
    const std::string entry = EntryFor(oldLog);
    const Tree cleanAfter = Files();
    for (std::uint32_t n = 1; n <= clean.outcome.calls.size(); ++n) {
      SCOPED_TRACE(scenario.name + ", killed at call " + std::to_string(n));
      ++tally.runs;
      LayOut(scenario);
      Outcome got = Run({Kind::kKill, Op::kAny, n, 0, 0, 0});
      EXPECT_TRUE(got.killed);
      Tree killed = Files();
      const std::string& now = killed.at(logKey);
      bool asItWas = now == oldLog;
      bool withEntry =
          now.size() >= kept.size() + entry.size() &&
          now.compare(0, kept.size() + entry.size(), kept + entry) == 0 &&
          now.find_first_not_of('\x1a', kept.size() + entry.size()) == std::string::npos;
      EXPECT_TRUE(asItWas || withEntry) << "log torn by a kill: " << now;
      if (withEntry) {
        EXPECT_EQ(LastLine(now), entry.substr(0, entry.size() - 2));
      }

      Outcome next = Run(kNoFault);
      Tree after = Files();
      EXPECT_EQ(next.status, 0);
      if (asItWas) {
        EXPECT_EQ(after, cleanAfter) << "the next run after a log left as it was";
      } else {
        EXPECT_EQ(after, killed) << "the next run after a log with its entry";
      }
    }
  }
  std::printf("%u runs checked\n", tally.runs);
}

}  // namespace

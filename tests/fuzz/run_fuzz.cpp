// A whole run over a fuzzed drop file, activity log, sysop's text, search list and board layout,
// in a scratch tree that is drive C. Whatever the input, the run opens nothing outside the drive,
// changes no file that it did not open for writing, keeps every byte of the log but for the
// Ctrl-Z that the append cuts off, adds at most one entry to it, writes a notice only for a last
// entry that records a dropped carrier, and ends either quietly or with the fatal message.
#include <errno.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <setjmp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backreader/back_reader.h"
#include "fuzz_tree.h"
#include "host/posix/dos_path.h"
#include "run/run.h"
#include "support/back_model.h"
#include "support/board.h"
#include "support/test_host.h"

namespace {

using test_host::Call;
using test_host::Op;

std::string root;   // the host folder of the board: drive C and a folder beside it
std::string drive;  // the host folder of drive C
int diagnostics = 2;
jmp_buf ended;
std::uint16_t exitCode;

constexpr std::uint32_t kMaxCalls = 4096;
Call calls[kMaxCalls];
std::uint32_t traced;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  dprintf(diagnostics, "run_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

void Require(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) Fail(what, detail);
}

void EndRun(std::uint16_t code) {
  exitCode = code;
  longjmp(ended, 1);
}

bool HasHostName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

std::string PadNode(const std::string& node) {
  if (node.size() == 1) return "00" + node;
  if (node.size() == 2) return "0" + node;
  return node;
}

// The host file a traced open names, or "" when it names none.
std::string HostFile(const Call& call) {
  char into[4096];
  host::Path path{call.path, call.pathLength};
  int error = dos_path::HostPathOf(path, into, sizeof into);
  if (error != 0 && error != ENOENT) return "";
  return into;
}

bool EndsWithName(const std::string& path, const std::string& name) {
  if (path.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (toupper(static_cast<unsigned char>(path[path.size() - name.size() + i])) != name[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  diagnostics = dup(2);
  root = fuzz_tree::Root();
  drive = root + "/C";
  board::Lay(root, {});
  setenv("TARVIK_DRIVE_C", drive.c_str(), 1);
  // Before the first host call, which takes the current directory once for the process. Paths
  // given to libFuzzer (corpus, artifacts) must therefore be absolute.
  if (chdir((drive + "/" + board::kNodeDir).c_str()) != 0) std::abort();
  // Without a controlling terminal the console is standard error, and the fatal message goes
  // to standard output; neither is of use here.
  setsid();
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  test_host::OnExit(EndRun);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
  bool selector = flags & 1, sysopText = flags & 2, display = flags & 4, rawDoor = flags & 8,
       fuzzedPath = flags & 16, logPresent = (flags & 32) == 0, dropped = flags & 64;

  std::string door, node = "3";
  if (rawDoor) {
    door = input.ConsumeRandomLengthString(3000);
  } else {
    const char* ports[] = {"COM2:", "COM1:", "COM0:"};
    std::uint8_t pick = input.ConsumeIntegralInRange<std::uint8_t>(0, 3);
    std::string port = pick < 3 ? ports[pick] : input.ConsumeRandomLengthString(10);
    node = input.ConsumeRandomLengthString(8);
    std::string user = input.ConsumeRandomLengthString(100);
    std::vector<std::string> fields = board::DoorFields(port, node, user);
    fields.resize(input.ConsumeIntegralInRange<std::size_t>(0, 27));
    door = board::Lines(fields);
  }
  std::string searchList = fuzzedPath ? input.ConsumeRandomLengthString(300) : board::kSearchList;
  std::string sysop = input.ConsumeRandomLengthString(700);
  std::string log = input.ConsumeRemainingBytesAsString();
  // Half the inputs end the log in a dropped carrier, which random bytes would seldom spell.
  if (dropped) log += "DROPPING\r\n";

  board::Files files = {{"BBS/ACTIVITY.001", board::NodeOneLog()}, {"BBS/NODE3/DOOR.SYS", door}};
  if (display) files["BBS/DISP"] = board::kFolder;
  if (selector) files["BBS/QUELNOR.MSG"] = "";
  if (sysopText) files["BBS/TARVIK.MSG"] = sysop;
  std::string logName = "BBS/ACTIVITY." + PadNode(node);
  bool logLaidOut = logPresent && HasHostName(logName.substr(4));
  if (logLaidOut) files[logName] = log;
  board::Lay(root, files);
  const std::string logFile = drive + "/" + logName;
  const std::string& logBefore = logLaidOut ? files[logName] : std::string();
  setenv("TARVIK_PATH", searchList.c_str(), 1);
  board::Files before = board::Snapshot(root);

  test_host::Reset();
  test_host::OnExit(EndRun);
  test_host::Trace(calls, kMaxCalls, &traced);
  BackResult = 0;
  exitCode = 0xFFFF;
  if (setjmp(ended) == 0) RunDropCheck();
  std::uint32_t count = traced < kMaxCalls ? traced : kMaxCalls;
  std::uint32_t messages = test_host::Calls(Op::kStandardOutputLine);
  test_host::Trace(nullptr, 0, nullptr);

  // What the run opened, and for what.
  std::set<std::string> written;      // relative to root
  std::map<host::Handle, bool> open;  // handle -> opened for writing by the text layer
  bool readerOpened = false, readerReadOurLog = false, askedSelector = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Call& call = calls[i];
    if (call.op == Op::kOpen || call.op == Op::kCreate || call.op == Op::kCreateNew) {
      std::string file = HostFile(call);
      Require(file.empty() || file == drive || file.compare(0, drive.size() + 1, drive + "/") == 0,
              "opened outside drive C:", file);
      bool writes = call.op == Op::kCreate || call.op == Op::kCreateNew ||
                    call.access == host::Access::kReadWrite;
      bool reader = call.op == Op::kOpen && writes && !readerOpened;
      if (reader) {
        readerOpened = true;
        readerReadOurLog = call.status == 0 && logLaidOut && file == logFile;
      }
      if (readerOpened && !reader && EndsWithName(file, "/QUELNOR.MSG")) askedSelector = true;
      if (writes && !file.empty()) written.insert(file.substr(root.size() + 1));
      if (call.status == 0) open[call.file] = writes && !reader;
    } else if (call.op == Op::kClose && call.status == 0) {
      open.erase(call.file);
    }
  }
  test_host::CloseAll();

  // A fatal stop with a text file open for writing would leave that file's record behind in
  // the text layer, which only the end of the process clears: runs could not go on in here.
  if (exitCode != 0) {
    for (const auto& [handle, writes] : open) {
      Require(!writes, "fatal stop with a file open for writing, code", std::to_string(exitCode));
    }
  }
  Require(exitCode != 0xFFFF, "the run did not end through Exit");
  Require((exitCode == 0) == (messages == 0), "fatal message and exit status disagree");
  Require(exitCode == 0 || exitCode == 2 || exitCode == 3 || exitCode == 5 || exitCode == 103,
          "unexpected exit status", std::to_string(exitCode));

  // Only the files it opened for writing may change or appear.
  board::Files after = board::Snapshot(root);
  for (const auto& [path, bytes] : after) {
    auto was = before.find(path);
    if (was != before.end() && was->second == bytes) continue;
    Require(written.count(path) != 0 && bytes != board::kFolder,
            "changed a file it did not write:", path);
  }
  for (const auto& [path, bytes] : before) {
    Require(after.count(path) != 0, "removed", path);
  }

  if (logLaidOut) {
    std::string now = board::Get(logFile);
    std::string kept = board::AppendKeeps(logBefore);
    if (now != logBefore) {
      Require(now.compare(0, kept.size(), kept) == 0, "lost bytes of the log");
      std::string added = now.substr(kept.size());
      std::size_t end = added.find("\r\n");
      Require(end == std::string::npos || end + 2 == added.size(), "more than one entry");
      const std::string tail = " created by Tarvik V1.0\r\n";
      Require(exitCode != 0 || (added.find(" Special Message \"User") != std::string::npos &&
                                added.size() >= tail.size() &&
                                added.compare(added.size() - tail.size(), tail.size(), tail) == 0),
              "an entry that is not the notice's:", added);
    }
    // The notice is chosen exactly when the last entry records a dropped carrier.
    if (readerReadOurLog && BackResult == 0) {
      back_model::Model model(logBefore, 128);
      model.ReadLine();
      bool dropped = model.ReadLine().find("DROPPING") != std::string::npos;
      Require(dropped == askedSelector, "notice chosen against the last entry");
    }
  }
  return 0;
}

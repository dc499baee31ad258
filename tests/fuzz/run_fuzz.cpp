// A whole run over a fuzzed drop file, activity log, sysop's text, search list and board layout,
// in a scratch tree that is drive C. Whatever the input, the run opens nothing outside the drive,
// changes no file that it did not open for writing, keeps every byte of the log but for the
// Ctrl-Z that the append cuts off, adds at most one entry to it, writes a notice only for a last
// entry that records a dropped carrier, and ends either quietly or with the fatal message.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <setjmp.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backreader/back_reader.h"
#include "fuzz_tree.h"
#include "host/posix/posix_host.h"
#include "run/run.h"
#include "support/back_model.h"
#include "support/test_host.h"

namespace {

namespace fs = std::filesystem;
using test_host::Call;
using test_host::Op;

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

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Empties drive C but for the node's folder, the current directory, which is emptied itself.
void Clear() {
  for (const auto& entry : fs::directory_iterator(drive)) {
    if (entry.path().filename() != "BBS") {
      fs::remove_all(entry.path());
      continue;
    }
    for (const auto& inner : fs::directory_iterator(entry.path())) {
      if (inner.path().filename() != "NODE3") {
        fs::remove_all(inner.path());
        continue;
      }
      for (const auto& file : fs::directory_iterator(inner.path())) fs::remove_all(file.path());
    }
  }
}

using Tree = std::map<std::string, std::string>;

Tree Snapshot() {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    tree[entry.path().string()] = entry.is_directory() ? "<dir>" : fuzz_tree::Get(entry.path());
  }
  return tree;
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
  if (!posix_host::HostPathOf(path, into, sizeof into)) return "";
  return into;
}

std::string CutAtCtrlZ(const std::string& log) {
  std::size_t tail = log.size() < 128 ? 0 : log.size() - 128;
  std::size_t z = log.find('\x1A', tail);
  return z == std::string::npos ? log : log.substr(0, z);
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
  drive = fuzz_tree::Root() + "/C";
  fs::create_directories(drive + "/BBS/NODE3");
  fs::create_directories(fuzz_tree::Root() + "/OUTSIDE");
  fuzz_tree::Put(fuzz_tree::Root() + "/OUTSIDE/KEEP.TXT", "not the run's");
  setenv("TARVIK_DRIVE_C", drive.c_str(), 1);
  // Before the first host call, which takes the current directory once for the process. Paths
  // given to libFuzzer (corpus, artifacts) must therefore be absolute.
  if (chdir((drive + "/BBS/NODE3").c_str()) != 0) std::abort();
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
    std::vector<std::string> fields = {port, "19200", "8", node};
    for (int line = 5; line <= 25; ++line) fields.push_back("x");
    fields.push_back(user);
    fields.resize(input.ConsumeIntegralInRange<std::size_t>(0, 27));
    door = Lines(fields);
  }
  std::string searchList = fuzzedPath ? input.ConsumeRandomLengthString(300) : "C:\\BBS";
  std::string sysop = input.ConsumeRandomLengthString(700);
  std::string log = input.ConsumeRemainingBytesAsString();
  // Half the inputs end the log in a dropped carrier, which random bytes would seldom spell.
  if (dropped) log += "DROPPING\r\n";

  Clear();
  fs::create_directories(drive + "/BBS/NODE3");
  fuzz_tree::Put(drive + "/BBS/ACTIVITY.001", Lines({"21:00 Board up on node 1"}));
  fuzz_tree::Put(drive + "/BBS/NODE3/DOOR.SYS", door);
  if (display) fs::create_directories(drive + "/BBS/DISP");
  if (selector) fuzz_tree::Put(drive + "/BBS/QUELNOR.MSG", "");
  if (sysopText) fuzz_tree::Put(drive + "/BBS/TARVIK.MSG", sysop);
  std::string logName = "ACTIVITY." + PadNode(node);
  std::string logFile = drive + "/BBS/" + logName;
  bool logLaidOut = logPresent && HasHostName(logName);
  if (logLaidOut) fuzz_tree::Put(logFile, log);
  const std::string& logBefore = logLaidOut ? log : std::string();
  std::string oldLog = logLaidOut ? fuzz_tree::Get(logFile) : "";
  setenv("TARVIK_PATH", searchList.c_str(), 1);
  Tree before = Snapshot();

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
  std::set<std::string> written;
  std::map<host::Handle, bool> open;  // handle -> opened for writing by the text layer
  bool readerOpened = false, readerReadOurLog = false, askedSelector = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Call& call = calls[i];
    if (call.op == Op::kOpen || call.op == Op::kCreate) {
      std::string file = HostFile(call);
      Require(file.empty() || file == drive || file.compare(0, drive.size() + 1, drive + "/") == 0,
              "opened outside drive C:", file);
      bool writes = call.op == Op::kCreate || call.access == host::Access::kReadWrite;
      bool reader = call.op == Op::kOpen && writes && !readerOpened;
      if (reader) {
        readerOpened = true;
        readerReadOurLog = call.status == 0 && logLaidOut && file == logFile;
      }
      if (readerOpened && !reader && EndsWithName(file, "/QUELNOR.MSG")) askedSelector = true;
      if (writes) written.insert(file);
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
  Tree after = Snapshot();
  for (const auto& [path, bytes] : after) {
    auto was = before.find(path);
    if (was != before.end() && was->second == bytes) continue;
    Require(written.count(path) != 0 && bytes != "<dir>", "changed a file it did not write:", path);
  }
  for (const auto& [path, bytes] : before) {
    Require(after.count(path) != 0, "removed", path);
  }
  Require(fuzz_tree::Get(fuzz_tree::Root() + "/OUTSIDE/KEEP.TXT") == "not the run's",
          "changed a file beside the drive");

  if (logLaidOut) {
    std::string now = fuzz_tree::Get(logFile);
    std::string kept = CutAtCtrlZ(oldLog);
    if (now != oldLog) {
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

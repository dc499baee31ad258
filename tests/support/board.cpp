/*
 * Lays a bulletin board's files out on disk, supplies the texts to compare results with, and reads
 * the tree back. Board picks the contents for one road as a map of names to bytes, Lay clears the
 * tree and writes such a map, and Snapshot turns the tree into a map again. Names given to Lay are
 * relative to drive C, whereas those from Snapshot start at the root and so carry a leading "C/".
 * The fixed texts are built at first use and kept for the rest of the process.
 */
#include "support/board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace board {
namespace {

namespace fs = std::filesystem;

const char kCrLf[] = "\r\n";
const char kBystander[] = "OUTSIDE/KEEP.TXT";

struct RoadEntry {
  Road road;
  const char* name;
};
// Roads, Name and RoadNamed read this table, so a new Road needs a row here: without one it is
// missing from Roads, and Name gives an empty text for it.
const RoadEntry kRoads[] = {
    {Road::kBuiltInNotice, "built_in_notice"},
    {Road::kCustomNotice, "custom_notice"},
    {Road::kMissingLogReport, "missing_log_report"},
    {Road::kNoDroppedCarrier, "no_dropped_carrier"},
    {Road::kLocalLogon, "local_logon"},
};

// Entries of the days before the call, endlessly, one every three minutes.
class EarlierEntries {
 public:
  std::string Next() {
    static const char* const kEvents[] = {"Call at 19200",
                                          "JOHN ROE (TARTU) logged on at 19200",
                                          "JOHN ROE read 4 messages in area 2",
                                          "JOHN ROE downloaded STARMAP.ZIP",
                                          "JOHN ROE opened door SPACEMAR",
                                          "JOHN ROE logged off",
                                          "Waiting for a call"};
    char entry[80];
    // The clock wraps at midnight: 1440 minutes print as 00:00 again. The longest entry is 43
    // bytes with its CR LF, inside the buffer and below the 64 bytes that PutLongLog holds back.
    std::snprintf(entry, sizeof entry, "%02u:%02u %s\r\n", minute_ / 60 % 24, minute_ % 60,
                  kEvents[event_]);
    event_ = (event_ + 1) % (sizeof kEvents / sizeof kEvents[0]);
    minute_ += 3;
    return entry;
  }

 private:
  unsigned minute_ = 0;
  unsigned event_ = 0;
};

// False when the file cannot be made, as when its folder is missing.
bool TryPut(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // One write has to take all the bytes; a short one aborts rather than returning false, which Lay
  // answers by making the parent folder.
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
  return true;
}

// Removes everything in folder but the path kept (relative to it, '/' between names), which
// is emptied the same way.
void EmptyBut(const fs::path& folder, const std::string& kept) {
  // For "BBS/NODE3" the first name is BBS and the rest NODE3; inside BBS the rest is empty, and
  // inside NODE3 the first name is empty too, so nothing there is spared.
  std::string first = kept.substr(0, kept.find('/'));
  std::string rest = first.size() < kept.size() ? kept.substr(first.size() + 1) : "";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!first.empty() && entry.path().filename() == first && entry.is_directory()) {
      EmptyBut(entry.path(), rest);
    } else {
      fs::remove_all(entry.path());
    }
  }
}

}  // namespace

const char kFolder[] = "<folder>";
const char kNodeDir[] = "BBS/NODE3";
const char kBbsDir[] = "BBS";
const char kLog[] = "BBS/ACTIVITY.003";
const char kNotice[] = "BBS/DISP/User57.BBS";
const char kSearchList[] = "C:\\BBS";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

std::vector<std::string> DoorFields(const std::string& port, const std::string& node,
                                    const std::string& user) {
  return {
      port,       "19200",    "8",       node,           "19200",        "Y",      "Y",        "Y",
      "Y",        "JANE DOE", "TALLINN", "555 123-4567", "555 123-4567", "SECRET", "110",      "12",
      "12/21/26", "3600",     "60",      "GR",           "1,2,3",        "1,2,3",  "12/31/99", "0",
      "Y",        user};
}

std::string Door(const std::string& port) {
  return Lines(DoorFields(port));
}

const std::string& NodeOneLog() {
  static const std::string log = Lines({"21:00 Board up on node 1"});
  return log;
}

const std::vector<std::string>& CallEntries() {
  static const std::vector<std::string> entries = {
      "21:02 Board up on node 3", "21:15 JANE DOE (TALLINN) logged on at 19200",
      "21:16 JANE DOE read 12 messages in area 1", "21:47 JANE DOE DROPPING CARRIER"};
  return entries;
}

const std::string& DroppedLog() {
  // The four entries come to 147 bytes, so the Ctrl-Z is byte 148 and AppendKeeps drops it alone.
  static const std::string log = Lines(CallEntries()) + "\x1A";
  return log;
}

const std::string& NoDropLog() {
  static const std::string log = Lines({"21:15 JANE DOE logged on", "21:30 JANE DOE logged off"});
  return log;
}

const std::string& SysopText() {
  static const std::string text =
      Lines({"@CLS@Dear @FIRST@,", "", "Your line went dead during your last call to this board.",
             "Please log off with G from the main menu next time, so that your messages are saved.",
             "@SYSOP@"});
  return text;
}

const std::string& Footer() {
  static const std::string footer =
      Lines({"", "@06@Created by Tarvik V1.0 from Wenlow Software", "", "@PAUSE@"});
  return footer;
}

const std::string& BuiltInNotice() {
  static const std::string notice =
      Lines({"@CLS@ @NOSTOP@ @BELL@", "", "", "",
             "@0E@Hi @FIRST@, in reviewing the log file it was noted that you dropped",
             "carrier on your last call. I know that sometimes this is unavoidable",
             "but I would appreciate your cooperation in logging off the BBS properly",
             "whenever possible.", "", "Thank you!", "@SYSOP@"}) +
      Footer();
  return notice;
}

const std::string& CustomNotice() {
  static const std::string notice = SysopText() + Footer();
  return notice;
}

const std::string& Entry() {
  static const std::string entry =
      Lines({"21:47 Special Message \"User57.BBS\" created by Tarvik V1.0"});
  return entry;
}

const std::vector<std::string>& ReportLines() {
  static const std::vector<std::string> lines = {"Program Can't Locate C:\\BBS\\ACTIVITY.003",
                                                 "Please Check And Try Again"};
  return lines;
}

std::string AppendKeeps(const std::string& log) {
  // A Ctrl-Z before the tail counts as text. In a 200-byte log the search starts at offset 72: a
  // lone one at 10 leaves the log whole, one at 150 keeps the first 150 bytes.
  std::size_t tail = log.size() < 128 ? 0 : log.size() - 128;
  std::size_t z = log.find('\x1A', tail);
  return z == std::string::npos ? log : log.substr(0, z);
}

const std::vector<Road>& Roads() {
  static const std::vector<Road> roads = [] {
    std::vector<Road> all;
    for (const RoadEntry& entry : kRoads) all.push_back(entry.road);
    return all;
  }();
  return roads;
}

const char* Name(Road road) {
  for (const RoadEntry& entry : kRoads) {
    if (entry.road == road) return entry.name;
  }
  return "";
}

bool RoadNamed(const std::string& name, Road& road) {
  for (const RoadEntry& entry : kRoads) {
    if (name == entry.name) {
      road = entry.road;
      return true;
    }
  }
  return false;
}

Files Board(Road road) {
  Files files = {
      {"BBS/ACTIVITY.001", NodeOneLog()},
      {"BBS/NODE3/DOOR.SYS", Door(road == Road::kLocalLogon ? "COM0:" : "COM2:")},
      {"BBS/DISP", kFolder},
      {"BBS/TARVIK.MSG", SysopText()},
  };
  if (road == Road::kNoDroppedCarrier) {
    files[kLog] = NoDropLog();
  } else if (road != Road::kMissingLogReport) {
    files[kLog] = DroppedLog();
  }
  // Only its presence counts.
  if (road == Road::kCustomNotice) files["BBS/QUELNOR.MSG"] = "selector";
  return files;
}

void Lay(const std::string& root, const Files& files) {
  fs::path drive = fs::path(root) / "C";
  // EmptyBut iterates over the drive and would throw if it did not exist.
  fs::create_directories(drive / kNodeDir);
  // Keeping the node's directory instead of making it anew lets a process that stands in it go on
  // using relative paths.
  EmptyBut(drive, kNodeDir);
  fs::create_directories(drive / kNodeDir);
  for (const auto& [name, bytes] : files) {
    fs::path path = drive / name;
    if (bytes == kFolder) {
      fs::create_directories(path);
    } else if (!TryPut(path.string(), bytes)) {
      fs::create_directories(path.parent_path());
      Put(path.string(), bytes);
    }
  }
  fs::path bystander = fs::path(root) / kBystander;
  fs::create_directories(bystander.parent_path());
  EmptyBut(bystander.parent_path(), "");
  Put(bystander.string(), "not the run's");
}

// The key is what follows the root and its slash: under /tmp/x, the path /tmp/x/C/BBS gives C/BBS.
// A root that already ends in a slash gives the same key.
Files Snapshot(const std::string& root) {
  Files files;
  // Names cut from the paths as they come: the fuzz targets take a snapshot for every input.
  std::size_t cut = root.size() + (root.empty() || root.back() != '/' ? 1 : 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string path = entry.path().string();
    files[path.substr(cut)] = entry.is_directory() ? kFolder : Get(path);
  }
  return files;
}

void PutLongLog(const std::string& path, std::uint64_t size, bool sparse) {
  const std::string call = Lines(CallEntries());
  // A sparse log of 1 MiB holds 4096 bytes of text behind a hole of 1044480; a dense one is text
  // throughout and starts at offset 0.
  std::uint64_t textSize = sparse && size > 4096 ? 4096 : size;
  // Keeps the length of the line of stars from going below zero. At the least size, 66 bytes over
  // the call, one 21-byte entry is added, and 43 stars and a CR LF fill the rest.
  if (textSize < call.size() + 66) std::abort();
  std::string body;
  EarlierEntries earlier;
  while (body.size() + call.size() + 64 < textSize) body += earlier.Next();
  // A first line of stars pads the log to its size.
  std::string text = std::string(textSize - call.size() - body.size() - 2, '*') + kCrLf;
  text += body + call;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // ftruncate extends the emptied file, and the bytes it adds read as zero. pwrite then puts the
  // text right behind them, so that the file ends at exactly size.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size - textSize)) != 0) std::abort();
  off_t at = static_cast<off_t>(size - textSize);
  if (pwrite(fd, text.data(), text.size(), at) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
}

void Put(const std::string& path, const std::string& bytes) {
  if (!TryPut(path, bytes)) std::abort();
}

std::string Get(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  // Differs from the empty string that an existing empty file gives, so a comparison tells the two
  // apart.
  if (fd < 0) return "\xff<missing>";
  std::string bytes;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, n);
  close(fd);
  return bytes;
}

}  // namespace board

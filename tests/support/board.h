// The board that the fault sweep, the fuzz targets and the benchmark run tarvik on, built in
// one place: drive C with the BBS directory C:\BBS (node 1's log, node 3's log, Disp, the
// sysop's Tarvik.Msg and, for the sysop's own text, Quelnor.Msg) and node 3's directory
// C:\BBS\NODE3 with its DOOR.SYS. Node 3's caller is user record 57 and dropped carrier at 21:47.
// Also what the runs on it must write. For hosted test code and tools only.
//
// A board is laid out in a root folder: the drive is root/C, and root/OUTSIDE holds a file
// beside the drive that no run may touch.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace board {

// Files by path relative to a root folder, with '/' between names; kFolder marks a folder.
using Files = std::map<std::string, std::string>;
extern const char kFolder[];

// Each line ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// The 26 lines of a DOOR.SYS: tarvik reads line 1 (the port), 4 (the node) and 26 (the user
// record); the others are a plausible caller's.
std::vector<std::string> DoorFields(const std::string& port, const std::string& node = "3",
                                    const std::string& user = "57");
std::string Door(const std::string& port);

// Node 1's log, which marks the BBS directory.
const std::string& NodeOneLog();
// The entries of node 3's log for the call, the last the dropped carrier.
const std::vector<std::string>& CallEntries();
// Node 3's log after that call: longer than one 128-byte block, ending in a Ctrl-Z.
const std::string& DroppedLog();
// Node 3's log after a call that ended properly.
const std::string& NoDropLog();
// The sysop's Tarvik.Msg.
const std::string& SysopText();

// What the runs must write: the four lines after every notice, the two notices, the log entry
// and the missing log's report (also the console's lines).
const std::string& Footer();
const std::string& BuiltInNotice();
const std::string& CustomNotice();
const std::string& Entry();
const std::vector<std::string>& ReportLines();

// What the append keeps of a log before it writes: everything up to the first Ctrl-Z in the
// last 128 bytes.
std::string AppendKeeps(const std::string& log);

// The main roads of a run, and the board that takes each.
enum class Road {
  kBuiltInNotice,
  kCustomNotice,
  kMissingLogReport,
  kNoDroppedCarrier,
  kLocalLogon
};
const std::vector<Road>& Roads();
const char* Name(Road road);
bool RoadNamed(const std::string& name, Road& road);
// Relative to drive C.
Files Board(Road road);

// Where the road's files are, relative to drive C.
extern const char kNodeDir[];
extern const char kBbsDir[];
extern const char kLog[];
// The notice as a run makes it where there was none.
extern const char kNotice[];
// The search list that finds the BBS directory.
extern const char kSearchList[];

// Empties root but for the node's directory, which is emptied itself: it may be a process's
// current directory. Then writes files (relative to drive C) into root/C, and the bystander
// into root/OUTSIDE.
void Lay(const std::string& root, const Files& files);
// Every file and folder below root, relative to it.
Files Snapshot(const std::string& root);

// Node 3's log, of exactly size bytes: earlier days' entries, then those of the call, without a
// Ctrl-Z. A sparse log is a hole of zero bytes but for its last 4 KiB.
void PutLongLog(const std::string& path, std::uint64_t size, bool sparse);

// Host files: Put aborts when it cannot write; Get gives "\xff<missing>" for a file it cannot
// read.
void Put(const std::string& path, const std::string& bytes);
std::string Get(const std::string& path);

}  // namespace board

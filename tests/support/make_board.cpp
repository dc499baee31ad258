// Writes the board of one main road into a folder, for tools that run the built program on it
// (tools/bench.py), and says on standard output, as one JSON object, where its parts are
// (relative to the folder) and what a run there looks for and appends.
//
//   make_board [--log-size BYTES [--sparse]] ROAD FOLDER
//
// ROAD is built_in_notice, custom_notice, missing_log_report, no_dropped_carrier or
// local_logon. --log-size makes node 3's log that long, the call's entries last and no Ctrl-Z
// behind them; --sparse leaves all but its last 4 KiB a hole.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/board.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: make_board [--log-size BYTES [--sparse]] ROAD FOLDER\n");
  return 2;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 32) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t logSize = 0;
  bool sparse = false;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    std::string option = argv[at];
    if (option == "--log-size" && at + 1 < argc) {
      char* end = nullptr;
      logSize = std::strtoull(argv[++at], &end, 10);
      if (*end != '\0' || logSize == 0) return Usage();
    } else if (option == "--sparse") {
      sparse = true;
    } else {
      return Usage();
    }
  }
  board::Road road;
  if (argc - at != 2 || !board::RoadNamed(argv[at], road) || (sparse && logSize == 0)) {
    return Usage();
  }
  const std::string folder = argv[at + 1];
  board::Files files = board::Board(road);
  bool longLog = logSize > 0 && files.count(board::kLog) != 0;
  if (longLog) files.erase(board::kLog);
  board::Lay(folder, files);
  if (longLog) board::PutLongLog(folder + "/C/" + board::kLog, logSize, sparse);

  const std::string drive = "C/";
  std::printf("{\"drive\": %s, \"node\": %s, \"log\": %s, \"notice\": %s, \"search_list\": %s, ",
              Quoted("C").c_str(), Quoted(drive + board::kNodeDir).c_str(),
              Quoted(drive + board::kLog).c_str(), Quoted(drive + board::kNotice).c_str(),
              Quoted(board::kSearchList).c_str());
  std::printf("\"last_entry\": %s, \"entry\": %s}\n", Quoted(board::CallEntries().back()).c_str(),
              Quoted(board::Entry()).c_str());
  return 0;
}

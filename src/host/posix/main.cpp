#include <string.h>

#include "host/host.h"
#include "run/run.h"

namespace {

constexpr char kUsage[] =
    "Usage: tarvik [--help | --version]\n"
    "\n"
    "Run by a BBS on one node after each call, in that node's directory. tarvik\n"
    "reads the node's DOOR.SYS and the last line of its activity log; when the\n"
    "caller dropped carrier, it writes Disp\\User<record>.BBS in the BBS directory\n"
    "(where ACTIVITY.001 is found) and adds a line to the log. It asks nothing;\n"
    "other arguments are ignored.\n"
    "\n"
    "Environment:\n"
    "  TARVIK_DRIVE_<L>  the host directory that is the root of DOS drive L:\n"
    "                    (L from A to Z); drive C: is / unless this is set\n"
    "  TARVIK_PATH       the ;-separated search list for ACTIVITY.001 (else PATH)\n"
    "\n"
    "Exit status: 0 for a normal end (a notice written, no dropped carrier, a\n"
    "local logon, a missing log reported); otherwise the code of the fatal stop\n"
    "shown on standard output: 2 file not found, 3 path not found or a damaged\n"
    "DOOR.SYS, 4 too many open files, 5 access denied, 101 disk write error (disk\n"
    "full), 103 the log exists but cannot be opened.\n"
    "\n"
    "See tarvik(1).";

constexpr char kVersion[] = "tarvik 1.0";

// On standard output, as the fatal message goes: the host adds the line end.
template <std::size_t N>
void Say(const char (&text)[N]) {
  host::StandardOutputLine(text, N - 1);
}

}  // namespace

// A board's batch file may pass anything: every argument but these two, in the first place, is
// ignored, and the run is the same as without it.
int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--help") == 0) {
    Say(kUsage);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    Say(kVersion);
    return 0;
  }
  RunDropCheck();
}

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/dos_path.h"
#include "run/run.h"

namespace {

constexpr char kUsage[] =
    "Usage: tarvik [--check | --help | --version]\n"
    "\n"
    "Run by a BBS on one node after each call, in that node's directory. tarvik\n"
    "reads the node's DOOR.SYS and the last line of its activity log; when the\n"
    "caller dropped carrier, it writes Disp\\User<record>.BBS in the BBS directory\n"
    "(where ACTIVITY.001 is found) and adds a line to the log. It asks nothing;\n"
    "other arguments are ignored, and a first one that begins with - or / but is\n"
    "none of these switches is named on standard error as ignored.\n"
    "\n"
    "  --check  run as the board would, in the node's directory, but write nothing:\n"
    "           say on standard output what each step finds and what a run would\n"
    "           do, and end with the status the run would end with (also -check\n"
    "           and /check, in any letter case)\n"
    "\n"
    "Environment:\n"
    "  TARVIK_DRIVE_<L>  the host directory that is the root of DOS drive L:\n"
    "                    (L from A to Z); a relative one is taken from the\n"
    "                    current directory at start. Unset or empty, there is\n"
    "                    no such drive, C: too: TARVIK_DRIVE_C=/ makes C: the\n"
    "                    host's root\n"
    "  TARVIK_PATH       the ;-separated search list for ACTIVITY.001 (else PATH)\n"
    "\n"
    "Exit status: 0 for a normal end (a notice written, no dropped carrier, a\n"
    "local logon, a missing log reported); otherwise the code of the fatal stop\n"
    "shown on standard output: 2 file not found, 3 path not found or a damaged\n"
    "DOOR.SYS, 4 too many open files, 5 access denied, 101 disk write error (disk\n"
    "full), 103 the log exists but cannot be opened.\n"
    "\n"
    "See tarvik(1).";

constexpr char kVersion[] = "tarvik 1.1";

// On standard output, as the fatal message goes: the host adds the line end.
template <std::size_t N>
void Say(const char (&text)[N]) {
  host::StandardOutputLine(text, N - 1);
}

// Opens each of descriptors 0, 1 and 2 that the process was started without on /dev/null, or
// where that cannot be had on the root as a path alone, which refuses every read and write: so
// no file of the run takes one of their numbers and gets the lines meant for the console. One
// poll asks of all three (a closed one answers POLLNVAL); should it fail, each is asked alone.
// False when one cannot be opened.
bool FillStandardDescriptors() {
  pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  int polled;
  do {
    polled = poll(standard, 3, 0);
  } while (polled < 0 && errno == EINTR);
  for (pollfd& fd : standard) {
    bool closed =
        polled >= 0 ? (fd.revents & POLLNVAL) != 0 : fcntl(fd.fd, F_GETFD) == -1 && errno == EBADF;
    if (!closed) continue;
    // The lowest free number is taken, and those below fd are open.
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) opened = open("/", O_PATH);
    if (opened != fd.fd) return false;
  }
  return true;
}

// The process as a run needs it, before anything else. A line that cannot be written to a pipe
// whose reader has gone is dropped, and a write past the file-size limit fails with EFBIG (a
// full disk to the run), rather than either signal ending the run in the middle of its files.
// Nor does a terminal stop a run in a background job (SIGTTOU, under stty tostop): the host
// writes nothing to a terminal that refuses a background job's lines.
void SetUpProcess() {
  if (!FillStandardDescriptors()) _exit(4);  // too many open files: nothing touched yet
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  dos_path::AnchorDrives();
}

// Whether argument is the check's switch as users type it: --check, -check or /check (the DOS
// habit), in any letter case, and nothing more.
bool IsCheckSwitch(const char* argument) {
  if (*argument == '/') {
    ++argument;
  } else if (*argument == '-') {
    argument += argument[1] == '-' ? 2 : 1;
  } else {
    return false;
  }
  return strcasecmp(argument, "check") == 0;
}

}  // namespace

// A board's batch file may pass anything: every argument but these switches, in the first place,
// is ignored, and the run is the same as without it. A first argument that looks like a switch
// and is none (a misspelt --check) is named on standard error, so that it is not taken for a
// check that wrote nothing.
int main(int argc, char** argv) {
  SetUpProcess();
  if (argc > 1 && strcmp(argv[1], "--help") == 0) {
    Say(kUsage);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    Say(kVersion);
    return 0;
  }
  if (argc > 1 && IsCheckSwitch(argv[1])) RunDropCheck(Mode::kDryRun);
  if (argc > 1 && (argv[1][0] == '-' || argv[1][0] == '/')) {
    constexpr char kIgnored[] =
        " is not a switch of tarvik's, so it is ignored and this is a run;"
        " tarvik --help lists the switches";
    std::size_t length = strnlen(argv[1], 64);
    host::Explain(host::Account::kWarning, host::Text{argv[1], static_cast<std::uint16_t>(length)},
                  host::Path{nullptr, 0}, false, host::Text{kIgnored, sizeof kIgnored - 1});
  }
  RunDropCheck();
}

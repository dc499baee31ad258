#include "host/posix/dos_path.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using dos_path::kAboveRoot;
using dos_path::kControlByte;
using dos_path::kMissingDirectory;
using dos_path::kNoDrive;
using dos_path::kOutside;

host::Path P(const std::string& s) {
  return host::Path{s.data(), static_cast<std::uint8_t>(s.size())};
}

// The host path a DOS path leads to, below drive C ("outside:" and the whole path when it lies
// elsewhere), and what the walk answered.
std::string Where(const std::string& dos, int* error = nullptr) {
  char into[PATH_MAX];
  int answer = dos_path::HostPathOf(P(dos), into, sizeof into);
  if (error != nullptr) *error = answer;
  std::string root = scratch::DriveC().string();
  std::string path = into;
  if (path.empty()) return "";
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : "outside:" + path;
}

int Opened(const std::string& dos, int flags = O_RDONLY) {
  int fd = -1;
  int error = dos_path::Open(P(dos), flags, fd);
  EXPECT_EQ(fd >= 0, error == 0) << dos;
  if (fd >= 0) close(fd);
  return error;
}

int Created(const std::string& dos) {
  int fd = -1;
  int error = dos_path::Create(P(dos), fd);
  EXPECT_EQ(fd >= 0, error == 0) << dos;
  if (fd >= 0) close(fd);
  return error;
}

// What a stat of the path says: "file", "dir", "fifo", or "" for nothing there.
std::string Kind(const std::string& dos) {
  struct stat info;
  if (dos_path::Stat(P(dos), info) != 0) return "";
  return S_ISDIR(info.st_mode) ? "dir" : S_ISREG(info.st_mode) ? "file" : "fifo";
}

// A board-like tree in C:\T, links into it and out of it, a folder beside the drive, and drive P:
// whose root is the host's, for the links of /proc.
class DosPath : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_path::Forget();
    scratch::Folder("T");
    outside_ = scratch::DriveC().string() + "-outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_ + "/DIR");
    Put(outside_ + "/KEEP.TXT", "not the drive's");
    Put(outside_ + "/DIR/USER57.BBS", "not the drive's either");
    scratch::Put("T/A/B/C/FILE.TXT", "deep");
    scratch::Put("T/A/B/C/D/E/DEEP.TXT", "deeper");
    scratch::Put("T/FILE.TXT", "top");
    scratch::Put("T/names/abc", "lower");
    scratch::Put("T/names/ABC", "upper");
    scratch::Put("T/names/Abc", "exact");
    scratch::Put("T/lower/abc", "lower");
    scratch::Put("T/lower/aBc", "mixed");
    scratch::Put("T/dirs/Disp", "a file");
    scratch::Put("T/dirs/disp/X.TXT", "below");
    scratch::Put("T/dirs/TOOL/X.TXT", "below");
    scratch::Put("T/dirs/tool/X.TXT", "below, later in byte order");
    scratch::Put("T/dirs/GONE/X.TXT", "below, beside a link to nothing");
    // Names as DOS makes them, in capitals, beside other spellings of them.
    scratch::Put("T/caps/DISP/X.TXT", "in capitals");
    scratch::Put("T/caps/disp/Y.TXT", "in lower case");
    scratch::Put("T/caps/Mixed.Txt", "mixed");
    scratch::Put("T/caps/FILE", "a file in capitals");
    scratch::Put("T/caps/file/X.TXT", "below a directory in lower case");
    scratch::Put("T/caps/NOTE.MSG", "a file, not a directory, in capitals");
    scratch::Put("T/caps/note.msg/X.TXT", "below a directory in lower case");
    scratch::Put("D/X.TXT", "on drive D");
    scratch::Put("D/t/a/ON.D", "in drive D's own T\\A");
    mkfifo(Host("T/PIPE").c_str(), 0666);
    Link("A/B", "T/INDIR");                     // a directory of the same drive
    Link("A/B/C/FILE.TXT", "T/INFILE");         // a file of the same drive
    Link(Host("T/A"), "T/ABSDIR");              // the same, by the absolute path
    Link("../A/B", "T/dirs/UPDIR");             // up and down again, inside
    Link("../NAMES/aBC", "T/names/UP");         // back to a directory whose names were read
    Link("NEW.TXT", "T/A/DANGLING");            // a file not made yet
    Link("NOWHERE", "T/dirs/gone");             // a directory that is not there
    Link(outside_ + "/KEEP.TXT", "T/OUTFILE");  // a file beside the drive
    Link(outside_ + "/DIR", "T/OUTDIR");        // a directory beside the drive
    Link("../../" + Beside() + "/KEEP.TXT", "T/UPOUT");  // up and out by ".."
    Link("/dev/full", "T/FULL");
    Link("../A/B", "T/caps/INSIDE");
    Link(outside_ + "/DIR", "T/caps/AWAY");
    Link("NONE", "T/caps/NOTHING");
    Link("INDIR/../../../..", "T/ROUNDOUT");  // a link inside that leads on above the root
    std::string up;                           // from C:\T to the host's root
    for (char c : Host("T")) up += c == '/' ? "../" : "";
    Link(up + "proc/self/fd/1", "T/STDOUT");  // a relative link to an open file
    Link("LOOPB", "T/LOOPA");
    Link("LOOPA", "T/LOOPB");
    // CHAIN/L1 leads through 40 links to the file, CHAIN/L0 through 41.
    for (int i = 0; i <= 40; ++i) {
      std::string next = i == 40 ? "../FILE.TXT" : "L" + std::to_string(i + 1);
      if (i == 0) fs::create_directories(Host("T/CHAIN"));
      Link(next, "T/CHAIN/L" + std::to_string(i));
    }
    setenv("TARVIK_DRIVE_D", Host("D").c_str(), 1);
    setenv("TARVIK_DRIVE_E", "", 1);
    setenv("TARVIK_DRIVE_P", "/", 1);
    unsetenv("TARVIK_DRIVE_Q");
  }

  void TearDown() override {
    dos_path::Forget();
    unsetenv("TARVIK_DRIVE_D");
    unsetenv("TARVIK_DRIVE_E");
    unsetenv("TARVIK_DRIVE_P");
    fs::remove_all(outside_);
  }

  static std::string Host(const std::string& relative) { return scratch::HostPath(relative); }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static void Link(const std::string& target, const std::string& at) {
    fs::create_symlink(target, scratch::HostPath(at));
  }
  // The name of the folder beside the drive, as seen from the drive's parent.
  std::string Beside() const { return fs::path(outside_).filename().string(); }
  std::string Outside(const std::string& name) const {
    return scratch::Get("../" + Beside() + name);
  }

  std::string outside_;
};

struct Row {
  std::string path;
  std::string where;  // the host path below drive C, as far as the walk came
  int error;          // what the walk answers: 0, an errno, or one of dos_path's reasons
};

// Each row is walked three ways, as the host does: for the host path, for a stat and for an
// open; all three give the same answer.
TEST_F(DosPath, FindsTheFileThatEveryPathNames) {
  const std::string self = "P:\\proc\\" + std::to_string(getpid());
  const std::string proc = "outside:/proc/" + std::to_string(getpid());
  // The same by a relative link from drive C's folder, seen from drive P, whose root is the host's.
  std::string fromP = "P:" + Host("T");
  std::replace(fromP.begin(), fromP.end(), '/', '\\');
  const Row rows[] = {
      {"C:\\T\\A\\B\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"c:\\t\\a\\b\\c\\file.txt", "/T/A/B/C/FILE.TXT", 0},
      {"C:/T//A\\.\\B\\C\\\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"c:\\t\\a\\b\\c\\d\\e\\deep.txt", "/T/A/B/C/D/E/DEEP.TXT", 0},
      {"C:\\", "", 0},
      // A name missing at each depth: below a missing directory nothing is there.
      {"C:\\T\\NONE\\B\\C\\FILE.TXT", "/T/NONE/B/C/FILE.TXT", kMissingDirectory},
      {"C:\\T\\A\\NONE\\C\\FILE.TXT", "/T/A/NONE/C/FILE.TXT", kMissingDirectory},
      {"C:\\T\\A\\b\\NONE\\FILE.TXT", "/T/A/B/NONE/FILE.TXT", kMissingDirectory},
      {"C:\\T\\A\\B\\C\\NONE.TXT", "/T/A/B/C/NONE.TXT", ENOENT},
      {"C:\\NONE", "/NONE", ENOENT},
      // A file where a directory is expected.
      {"C:\\T\\FILE.TXT\\X", "/T/FILE.TXT/X", ENOTDIR},
      {"C:\\T\\A\\B\\C\\FILE.TXT\\X", "/T/A/B/C/FILE.TXT/X", ENOTDIR},
      // Several spellings of one name: the exact one wins, else the first in byte order.
      {"C:\\T\\names\\Abc", "/T/names/Abc", 0},
      {"C:\\T\\names\\abc", "/T/names/abc", 0},
      {"C:\\T\\names\\aBC", "/T/names/ABC", 0},
      {"C:\\T\\LOWER\\ABC", "/T/lower/aBc", 0},
      {"C:\\T\\LOWER\\abc", "/T/lower/abc", 0},  // exact, below a name that was not
      // A file spelled exactly as the directory hides one of another case, and so does a file
      // that comes first in byte order; a directory that comes first is taken.
      {"C:\\T\\dirs\\Disp\\X.TXT", "/T/dirs/Disp/X.TXT", ENOTDIR},
      {"C:\\T\\dirs\\DISP\\X.TXT", "/T/dirs/Disp/X.TXT", ENOTDIR},
      {"C:\\T\\dirs\\disp\\X.TXT", "/T/dirs/disp/X.TXT", 0},
      {"C:\\T\\dirs\\Tool\\X.TXT", "/T/dirs/TOOL/X.TXT", 0},
      // So does a link to nothing.
      {"C:\\T\\dirs\\gone\\X.TXT", "/T/dirs/NOWHERE/X.TXT", kMissingDirectory},
      {"C:\\T\\dirs\\Gone\\X.TXT", "/T/dirs/GONE/X.TXT", 0},
      // Capitals, which come first in byte order, are what the first of the spellings found is,
      // whatever it is: a directory, a file, a link inside, out or to nothing.
      {"C:\\T\\caps\\Disp\\X.TXT", "/T/caps/DISP/X.TXT", 0},
      {"C:\\T\\caps\\Disp\\Y.TXT", "/T/caps/DISP/Y.TXT", ENOENT},
      {"C:\\T\\caps\\disp\\Y.TXT", "/T/caps/disp/Y.TXT", 0},
      {"C:\\T\\caps\\mixed.txt", "/T/caps/Mixed.Txt", 0},
      {"C:\\T\\caps\\MIXED.TXT", "/T/caps/Mixed.Txt", 0},
      {"C:\\T\\caps\\File\\X.TXT", "/T/caps/FILE/X.TXT", ENOTDIR},
      {"C:\\T\\caps\\Note.Msg", "/T/caps/NOTE.MSG", 0},
      {"C:\\T\\caps\\Note.Msg\\X.TXT", "/T/caps/NOTE.MSG/X.TXT", ENOTDIR},
      {"C:\\T\\caps\\note.msg\\X.TXT", "/T/caps/note.msg/X.TXT", 0},
      {"C:\\T\\caps\\inside\\c\\file.txt", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\caps\\Away\\USER57.BBS", "/T/caps/AWAY", kOutside},
      {"C:\\T\\caps\\nothing", "/T/caps/NONE", ENOENT},
      {"C:\\T\\caps\\none", "/T/caps/none", ENOENT},
      // ".." goes up one name, never above the drive's root.
      {"C:\\T\\A\\..\\A\\B\\C\\..\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\..", "", 0},
      {"C:\\..\\T\\FILE.TXT", "", kAboveRoot},
      {"C:\\T\\..\\..\\T\\FILE.TXT", "", kAboveRoot},
      {"\\..", "", kAboveRoot},
      // Links that stay inside the drive are followed, as the host spells the names.
      {"C:\\T\\INDIR\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\indir\\c\\file.txt", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\INFILE", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\INDIR", "/T/A/B", 0},
      {"C:\\T\\ABSDIR\\B\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\DIRS\\UPDIR\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", 0},
      {"C:\\T\\NAMES\\UP", "/T/names/ABC", 0},
      {"C:\\T\\A\\DANGLING", "/T/A/NEW.TXT", ENOENT},
      {"C:\\T\\CHAIN\\L1", "/T/FILE.TXT", 0},  // 40 links
      {"C:\\T\\CHAIN\\L0", "/T/CHAIN/L40", ELOOP},
      {"C:\\T\\LOOPA", "/T/LOOPA", ELOOP},
      // A path that a link leads out of the drive names no file; the host path is the link's.
      {"C:\\T\\OUTFILE", "/T/OUTFILE", kOutside},
      {"C:\\T\\outfile", "/T/OUTFILE", kOutside},
      {"C:\\T\\OUTDIR\\USER57.BBS", "/T/OUTDIR", kOutside},
      {"C:\\T\\OutDir\\NEW.BBS", "/T/OUTDIR", kOutside},
      {"C:\\T\\UPOUT", "/T/UPOUT", kOutside},
      {"C:\\T\\FULL", "/T/FULL", kOutside},
      {"C:\\T\\ROUNDOUT\\T\\FILE.TXT", "/T/INDIR", kOutside},
      // /proc's links, which lead to open files and to roots, are never followed, even on a
      // drive that holds /proc.
      {"P:\\proc\\self\\status", "outside:/proc/self", kOutside},
      {self + "\\root\\etc", proc + "/root", kOutside},
      {self + "\\fd\\0", proc + "/fd/0", kOutside},
      {self + "\\cwd", proc + "/cwd", kOutside},
      {fromP + "\\STDOUT", "outside:/proc/self", kOutside},
      // A FIFO is found like any file; what it is, is the host's to judge.
      {"C:\\T\\pipe", "/T/PIPE", 0},
      // A drive is there only when its variable names its folder: an empty one names none.
      {"D:\\X.TXT", "/D/X.TXT", 0},
      {"d:x.txt", "/D/X.TXT", 0},
      {"d:\\t\\a\\on.d", "/D/t/a/ON.D", 0},
      {"D:\\..\\T\\FILE.TXT", "", kAboveRoot},
      {"E:\\X.TXT", "", kNoDrive},
      {"Q:\\X.TXT", "", kNoDrive},
      {"1:\\X.TXT", "", kNoDrive},
      // A byte below 32 anywhere names no file.
      {"C:\\T\\FILE.TXT\x01", "", kControlByte},
      {"C:\\T\\\tFILE.TXT", "", kControlByte},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    int error = 0;
    EXPECT_EQ(Where(row.path, &error), row.where);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(Opened(row.path), row.error);
    struct stat info;
    EXPECT_EQ(dos_path::Stat(P(row.path), info), row.error);
  }
  // The control byte of a Path is seen whatever follows it.
  EXPECT_EQ(Opened(std::string("C:\\T\\FILE.TXT\0", 14)), kControlByte);
}

TEST_F(DosPath, TellsFilesFromDirectories) {
  const struct {
    const char* path;
    const char* kind;
  } rows[] = {
      {"C:\\T\\FILE.TXT", "file"},
      {"C:\\t\\a\\B", "dir"},
      {"C:\\t\\file.txt", "file"},
      {"C:\\T\\a\\b\\c", "dir"},
      {"C:\\T\\INDIR", "dir"},
      {"C:\\T\\INFILE", "file"},
      {"C:\\T\\absdir", "dir"},
      {"C:\\", "dir"},
      {"C:\\T\\PIPE", "fifo"},
      {"C:\\T\\OUTFILE", ""},
      {"C:\\T\\OUTDIR", ""},
      {"C:\\T\\A\\DANGLING", ""},
      {"C:\\T\\dirs\\Disp\\X.TXT", ""},
      {"C:\\T\\dirs\\Disp", "file"},
      {"C:\\T\\dirs\\disp", "dir"},
      {"C:\\T\\caps\\Disp", "dir"},
      {"C:\\T\\caps\\File", "file"},
  };
  for (const auto& row : rows) EXPECT_EQ(Kind(row.path), row.kind) << row.path;
}

TEST_F(DosPath, CreatesWithThePathsSpellingAndNothingOutside) {
  const struct {
    const char* path;
    int error;
    const char* made;  // below drive C: the file now empty, or nullptr
  } rows[] = {
      // Cut in place whatever the case the path spells, never a second file beside it.
      {"C:\\T\\NAMES\\aBC", 0, "T/names/ABC"},
      // A new file keeps the path's spelling, in the directory found.
      {"C:\\t\\A\\b\\New.Txt", 0, "T/A/B/New.Txt"},
      {"C:\\T\\A\\B\\NEW.TXT", 0, "T/A/B/New.Txt"},
      // Through links inside the drive.
      {"C:\\T\\INDIR\\C\\FILE.TXT", 0, "T/A/B/C/FILE.TXT"},
      {"C:\\T\\A\\DANGLING", 0, "T/A/NEW.TXT"},
      {"C:\\T\\ABSDIR\\Made.Txt", 0, "T/A/Made.Txt"},
      // A notice there in capitals is cut in place; one in no spelling is made as spelled.
      {"C:\\T\\caps\\Disp\\x.txt", 0, "T/caps/DISP/X.TXT"},
      {"C:\\T\\caps\\Disp\\User57.BBS", 0, "T/caps/DISP/User57.BBS"},
      // Out of the drive: nothing made, nothing cut.
      {"C:\\T\\OUTFILE", kOutside, nullptr},
      {"C:\\T\\UPOUT", kOutside, nullptr},
      {"C:\\T\\OUTDIR\\USER57.BBS", kOutside, nullptr},
      {"C:\\T\\OUTDIR\\USER58.BBS", kOutside, nullptr},
      {"C:\\T\\FULL", kOutside, nullptr},
      // A directory, a missing one, a file on the way.
      {"C:\\T\\A", EISDIR, nullptr},
      {"C:\\T\\NONE\\X.TXT", kMissingDirectory, nullptr},
      {"C:\\T\\FILE.TXT\\X.TXT", ENOTDIR, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    if (row.made != nullptr && fs::exists(Host(row.made))) scratch::Put(row.made, "was here");
    EXPECT_EQ(Created(row.path), row.error);
    if (row.made != nullptr) {
      EXPECT_EQ(scratch::Get(row.made), "");
    }
  }
  EXPECT_EQ(scratch::Get("T/names/abc"), "lower");
  EXPECT_FALSE(fs::exists(Host("T/A/B/NEW.TXT")));
  EXPECT_FALSE(fs::exists(Host("T/caps/DISP/x.txt")));
  EXPECT_EQ(Outside("/KEEP.TXT"), "not the drive's");
  EXPECT_EQ(Outside("/DIR/USER57.BBS"), "not the drive's either");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside_ + "/DIR"), {}).size(), 1u);
}

// A name as long as the host allows, which is as long as a path can be: looked up and made
// like any other.
TEST_F(DosPath, NamesAsLongAsTheHostAllows) {
  std::string name(NAME_MAX, 'n');
  ASSERT_EQ(0, chdir(Host("T").c_str()));
  EXPECT_EQ(Opened(name), ENOENT);
  EXPECT_EQ(Created(name), 0);
  EXPECT_TRUE(fs::exists(Host("T/" + name)));
  EXPECT_EQ(Opened(std::string(name.size(), 'N')), 0);
  ASSERT_EQ(0, chdir("/"));
}

TEST_F(DosPath, RelativePathsStartAtTheCurrentDirectoryOfTheCurrentDrive) {
  ASSERT_EQ(0, chdir(Host("T/A/B").c_str()));
  dos_path::Forget();  // the current directory is asked once in a process
  char into[PATH_MAX];
  std::size_t length = 0;
  EXPECT_EQ(dos_path::CurrentDrive(), 'C');
  EXPECT_EQ(dos_path::CurrentDirectory(into, sizeof into, length), 'C');
  EXPECT_EQ(std::string(into, length), "T/A/B");
  EXPECT_EQ(Where("C\\FILE.TXT"), "/T/A/B/C/FILE.TXT");
  EXPECT_EQ(Where("c\\.\\file.txt"), "/T/A/B/C/FILE.TXT");
  EXPECT_EQ(Where("C:..\\..\\FILE.TXT"), "/T/FILE.TXT");
  EXPECT_EQ(Where("..\\..\\..\\..\\FILE.TXT"), "");
  EXPECT_EQ(Where("\\T\\FILE.TXT"), "/T/FILE.TXT");
  // Another drive stands at its root.
  EXPECT_EQ(Where("D:X.TXT"), "/D/X.TXT");
  // A current directory on drive D, whose root is deeper than drive C's.
  ASSERT_EQ(0, chdir(Host("D/t").c_str()));
  dos_path::Forget();
  EXPECT_EQ(dos_path::CurrentDrive(), 'D');
  EXPECT_EQ(dos_path::CurrentDirectory(into, sizeof into, length), 'D');
  EXPECT_EQ(std::string(into, length), "t");
  EXPECT_EQ(Where("..\\X.TXT"), "/D/X.TXT");
  EXPECT_EQ(Where("..\\..\\X.TXT"), "");
  ASSERT_EQ(0, chdir("/"));
}

// A drive is there only while its variable names a folder: C: as every other letter. Unset or
// empty, it is no drive; "/" makes it the host's root.
TEST_F(DosPath, NoDriveWithoutItsVariable) {
  std::string scratchC = scratch::DriveC().string();
  const struct {
    const char* value;  // TARVIK_DRIVE_C, nullptr for unset
    const char* path;
    const char* where;  // the whole host path
    int error;
  } rows[] = {
      {nullptr, "C:\\tmp", "", kNoDrive},
      {nullptr, "\\tmp", "", kNoDrive},
      {"", "C:\\tmp", "", kNoDrive},
      {"/", "C:\\etc\\..\\tmp", "/tmp", 0},
      {"/", "C:\\", "/", 0},
  };
  unsetenv("TARVIK_DRIVE_P");
  ASSERT_EQ(0, chdir("/tmp"));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.value == nullptr ? "unset" : row.value) + " " + row.path);
    if (row.value == nullptr) {
      unsetenv("TARVIK_DRIVE_C");
    } else {
      setenv("TARVIK_DRIVE_C", row.value, 1);
    }
    dos_path::Forget();
    char into[PATH_MAX];
    EXPECT_EQ(dos_path::HostPathOf(P(row.path), into, sizeof into), row.error);
    EXPECT_STREQ(into, row.where);
    if (row.error == kNoDrive) {
      EXPECT_EQ(dos_path::CurrentDrive(), 'C');  // held by no drive: C:\ of no drive
      EXPECT_EQ(Opened("DOOR.SYS"), kNoDrive);
      EXPECT_EQ(Created("Quelnor.Err"), kNoDrive);
    }
  }
  EXPECT_FALSE(fs::exists("/Quelnor.Err"));
  ASSERT_EQ(0, chdir("/"));
  setenv("TARVIK_DRIVE_C", scratchC.c_str(), 1);
}

// Each drive variable is made absolute once, from the current directory at start, with no empty
// or "." name; a leading ".." goes up from the current directory, a later one is left for the
// kernel. A host path of a walk that stopped at a missing root has no doubled slash.
TEST_F(DosPath, DriveVariablesAreMadeAbsoluteOnceAtStart) {
  std::string scratchC = scratch::DriveC().string();
  const struct {
    const char* value;
    const char* anchored;  // "{cwd}" for the current directory, nullptr for still unset
  } rows[] = {
      {"D", "{cwd}/D"},
      {"./D/", "{cwd}/D"},
      {"D//t/./a", "{cwd}/D/t/a"},
      {"../", "{up}"},
      {"./../D", "{up}/D"},
      {"../../../..", "/"},  // no higher than the host's root
      {"D/../T", "{cwd}/D/../T"},
      {"//srv//bbs/", "/srv/bbs"},
      {"/", "/"},
      {"", ""},
      {nullptr, nullptr},
  };
  ASSERT_EQ(0, chdir(scratchC.c_str()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
    if (row.value == nullptr) {
      unsetenv("TARVIK_DRIVE_F");
    } else {
      setenv("TARVIK_DRIVE_F", row.value, 1);
    }
    dos_path::AnchorDrives();
    const char* value = getenv("TARVIK_DRIVE_F");
    if (row.anchored == nullptr) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    std::string anchored = row.anchored;
    if (anchored.rfind("{cwd}", 0) == 0) anchored = scratchC + anchored.substr(5);
    if (anchored.rfind("{up}", 0) == 0) {
      anchored = fs::path(scratchC).parent_path().string() + anchored.substr(4);
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), anchored);
  }
  // Taken from where the run started, the drive stays there.
  setenv("TARVIK_DRIVE_F", "D", 1);
  dos_path::AnchorDrives();
  ASSERT_EQ(0, chdir(Host("T").c_str()));
  dos_path::AnchorDrives();
  dos_path::Forget();
  EXPECT_EQ(Where("F:\\X.TXT"), "/D/X.TXT");
  // A root that is not there: the path still whole, with one slash between names.
  setenv("TARVIK_DRIVE_F", "NOWHERE/", 1);
  dos_path::AnchorDrives();
  dos_path::Forget();
  int error = 0;
  EXPECT_EQ(Where("F:\\BBS\\DOOR.SYS", &error), "/T/NOWHERE/BBS/DOOR.SYS");
  EXPECT_EQ(error, kMissingDirectory);
  unsetenv("TARVIK_DRIVE_F");
  ASSERT_EQ(0, chdir("/"));
}

// Nothing is kept from one path to the next but the roots: a directory that moved is not
// followed to where it went.
TEST_F(DosPath, EveryPathIsWalkedAfresh) {
  scratch::Put("T/bbs/DISP/OLD.BBS", "old");
  EXPECT_EQ(Where("C:\\T\\bbs\\Disp\\OLD.BBS"), "/T/bbs/DISP/OLD.BBS");
  fs::rename(Host("T/bbs/DISP"), Host("T/bbs/GONE"));
  fs::create_directories(Host("T/bbs/Disp"));
  EXPECT_EQ(Created("C:\\T\\bbs\\Disp\\OLD.BBS"), 0);
  EXPECT_TRUE(fs::exists(Host("T/bbs/Disp/OLD.BBS")));
  EXPECT_EQ(scratch::Get("T/bbs/GONE/OLD.BBS"), "old");
  fs::remove_all(Host("T/bbs/Disp"));
  EXPECT_EQ(Created("C:\\T\\bbs\\Disp\\OLD.BBS"), kMissingDirectory);
}

// A directory on the way swapped, again and again, for a link out of the drive while paths
// through it are made: the file is made in the directory or not at all, never outside. Each
// name is opened from the directory before it, so no name is looked up twice.
TEST_F(DosPath, ADirectorySwappedForALinkOutLeadsNowhereOutside) {
  fs::create_directories(Host("T/race/SUB"));
  Link(outside_ + "/DIR", "T/race/SWAP");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::string sub = Host("T/race/SUB"), swap = Host("T/race/SWAP");
    while (!done) renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
  });
  int made = 0;
  for (int i = 0; i < 5000; ++i) made += Created("C:\\T\\race\\SUB\\USER58.BBS") == 0;
  done = true;
  swapper.join();
  EXPECT_GT(made, 0);
  EXPECT_FALSE(fs::exists(outside_ + "/DIR/USER58.BBS"));
}

}  // namespace

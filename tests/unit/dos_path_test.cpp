#include "host/posix/dos_path.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFound = 0;
constexpr int kMissing = ENOENT;                // the directory is there, the file is not
constexpr int kNoFile = dos_path::kNoSuchPath;  // status 3

host::Path P(const std::string& s) {
  return host::Path{s.data(), static_cast<std::uint8_t>(s.size())};
}

// The host file a DOS path leads to, below drive C, or "-" when it names none.
std::string Where(const std::string& dos) {
  char into[PATH_MAX];
  if (!dos_path::HostPathOf(P(dos), into, sizeof into)) return "-";
  std::string root = scratch::DriveC().string();
  std::string path = into;
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : "outside:" + path;
}

int Opened(const std::string& dos, int flags = O_RDONLY) {
  dos_path::Found found{};
  int error = dos_path::Apply(P(dos), dos_path::Op::kOpen, flags, found);
  if (error == 0) close(found.fd);
  return error;
}

int Created(const std::string& dos) {
  dos_path::Found found{};
  int error = dos_path::Apply(P(dos), dos_path::Op::kCreate, 0, found);
  if (error == 0) close(found.fd);
  return error;
}

// What a stat of the path says: "file", "dir", or "" for nothing there.
std::string Kind(const std::string& dos) {
  dos_path::Found found{};
  if (dos_path::Apply(P(dos), dos_path::Op::kStat, 0, found) != 0 || !found.exists) return "";
  return found.directory ? "dir" : "file";
}

// A board-like tree in C:\T, links into it and out of it, and a folder beside the drive, each
// test run twice: paths followed beneath the root by the kernel, and walked name by name here
// as on a kernel without openat2.
class DosPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos_path::WalkWithoutKernel(GetParam());
    dos_path::Forget();
    scratch::Folder("T");
    outside_ = scratch::DriveC().string() + "-outside";
    fs::remove_all(outside_);
    fs::create_directories(outside_ + "/DIR");
    Put(outside_ + "/KEEP.TXT", "not the drive's");
    Put(outside_ + "/DIR/USER57.BBS", "not the drive's either");
    scratch::Put("T/A/B/C/FILE.TXT", "deep");
    scratch::Put("T/A/B/C/D/E/DEEP.TXT", "deeper than the directories kept");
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
    scratch::Put("D/X.TXT", "on drive D");
    scratch::Put("D/t/a/ON.D", "in drive D's own T\\A");
    Link("A/B", "T/INDIR");                              // a directory of the same drive
    Link("A/B/C/FILE.TXT", "T/INFILE");                  // a file of the same drive
    Link(Host("T/A"), "T/ABSDIR");                       // the same, by the absolute path
    Link("../A/B", "T/dirs/UPDIR");                      // up and down again, inside
    Link("NEW.TXT", "T/A/DANGLING");                     // a file not made yet
    Link("NOWHERE", "T/dirs/gone");                      // a directory that is not there
    Link(outside_ + "/KEEP.TXT", "T/OUTFILE");           // a file beside the drive
    Link(outside_ + "/DIR", "T/OUTDIR");                 // a directory beside the drive
    Link("../../" + Beside() + "/KEEP.TXT", "T/UPOUT");  // up and out by ".."
    Link("/dev/full", "T/FULL");
    Link("INDIR/../../../..", "T/ROUNDOUT");  // a link inside that leads on above the root
    setenv("TARVIK_DRIVE_D", Host("D").c_str(), 1);
    unsetenv("TARVIK_DRIVE_Q");
  }

  void TearDown() override {
    dos_path::Forget();
    dos_path::WalkWithoutKernel(false);
    unsetenv("TARVIK_DRIVE_D");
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
  const char* path;
  const char* where;  // below drive C; "-" when the path names no file
  int open;           // kFound, kMissing or kNoFile
};

TEST_P(DosPath, FindsTheFileThatEveryPathNames) {
  const Row rows[] = {
      {"C:\\T\\A\\B\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", kFound},
      {"c:\\t\\a\\b\\c\\file.txt", "/T/A/B/C/FILE.TXT", kFound},
      {"C:/T//A\\.\\B\\C\\\\FILE.TXT", "/T/A/B/C/FILE.TXT", kFound},
      // A name missing at each depth: below a missing directory nothing is there.
      {"C:\\T\\NONE\\B\\C\\FILE.TXT", "-", kNoFile},
      {"C:\\T\\A\\NONE\\C\\FILE.TXT", "-", kNoFile},
      {"C:\\T\\A\\B\\NONE\\FILE.TXT", "-", kNoFile},
      {"C:\\T\\A\\B\\C\\NONE.TXT", "/T/A/B/C/NONE.TXT", kMissing},
      {"C:\\NONE", "/NONE", kMissing},
      // A file where a directory is expected.
      {"C:\\T\\FILE.TXT\\X", "-", kNoFile},
      {"C:\\T\\A\\B\\C\\FILE.TXT\\X", "-", kNoFile},
      // Several spellings of one name: the exact one wins, else the first in byte order.
      {"C:\\T\\names\\Abc", "/T/names/Abc", kFound},
      {"C:\\T\\names\\abc", "/T/names/abc", kFound},
      {"C:\\T\\names\\aBC", "/T/names/ABC", kFound},
      {"C:\\T\\LOWER\\ABC", "/T/lower/aBc", kFound},
      {"C:\\T\\LOWER\\abC", "/T/lower/aBc", kFound},
      {"C:\\T\\LOWER\\abc", "/T/lower/abc", kFound},  // exact, below a name that was not
      // More directories on the way than the run keeps open.
      {"c:\\t\\a\\b\\c\\d\\e\\deep.txt", "/T/A/B/C/D/E/DEEP.TXT", kFound},
      // A file spelled exactly as the directory hides one of another case, and so does a file
      // that comes first in byte order; a directory that comes first is taken.
      {"C:\\T\\dirs\\Disp\\X.TXT", "-", kNoFile},
      {"C:\\T\\dirs\\DISP\\X.TXT", "-", kNoFile},
      {"C:\\T\\dirs\\disp\\X.TXT", "/T/dirs/disp/X.TXT", kFound},
      {"C:\\T\\dirs\\Tool\\X.TXT", "/T/dirs/TOOL/X.TXT", kFound},
      // So does a link to nothing.
      {"C:\\T\\dirs\\gone\\X.TXT", "-", kNoFile},
      {"C:\\T\\dirs\\Gone\\X.TXT", "/T/dirs/GONE/X.TXT", kFound},
      // ".." goes up one name, never above the drive's root.
      {"C:\\T\\A\\..\\A\\B\\C\\..\\C\\FILE.TXT", "/T/A/B/C/FILE.TXT", kFound},
      {"C:\\..\\T\\FILE.TXT", "-", kNoFile},
      {"C:\\T\\..\\..\\T\\FILE.TXT", "-", kNoFile},
      {"\\..", "-", kNoFile},
      {"C:\\T\\..", "", kFound},  // the root itself
      // Links that stay inside the drive are followed.
      {"C:\\T\\INDIR\\C\\FILE.TXT", "/T/INDIR/C/FILE.TXT", kFound},
      {"C:\\T\\indir\\c\\file.txt", "/T/INDIR/C/FILE.TXT", kFound},
      {"C:\\T\\INFILE", "/T/INFILE", kFound},
      {"C:\\T\\ABSDIR\\B\\C\\FILE.TXT", "/T/ABSDIR/B/C/FILE.TXT", kFound},
      {"C:\\T\\DIRS\\UPDIR\\C\\FILE.TXT", "/T/dirs/UPDIR/C/FILE.TXT", kFound},
      {"C:\\T\\A\\DANGLING", "/T/A/DANGLING", kMissing},
      // A path that a link leads out of the drive names no file.
      {"C:\\T\\OUTFILE", "-", kNoFile},
      {"C:\\T\\outfile", "-", kNoFile},
      {"C:\\T\\OUTDIR\\USER57.BBS", "-", kNoFile},
      {"C:\\T\\OutDir\\NEW.BBS", "-", kNoFile},
      {"C:\\T\\UPOUT", "-", kNoFile},
      {"C:\\T\\FULL", "-", kNoFile},
      {"C:\\T\\ROUNDOUT\\T\\FILE.TXT", "-", kNoFile},
      // Drive letters: a drive is there only when its variable names its folder.
      {"D:\\X.TXT", "/D/X.TXT", kFound},
      {"d:x.txt", "/D/X.TXT", kFound},
      // The same names on another drive lead to that drive's directories.
      {"c:\\t\\a\\b\\c\\file.txt", "/T/A/B/C/FILE.TXT", kFound},
      {"d:\\t\\a\\on.d", "/D/t/a/ON.D", kFound},
      {"D:\\..\\T\\FILE.TXT", "-", kNoFile},
      {"Q:\\X.TXT", "-", kNoFile},
      {"1:\\X.TXT", "-", kNoFile},
      // A byte below 32 anywhere names no file.
      {"C:\\T\\FILE.TXT\x01", "-", kNoFile},
      {"C:\\T\\\tFILE.TXT", "-", kNoFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(Where(row.path), row.where);
    EXPECT_EQ(Opened(row.path), row.open);
  }
  // The control byte of a Path is seen whatever follows it.
  EXPECT_EQ(Opened(std::string("C:\\T\\FILE.TXT\0", 14)), kNoFile);
  EXPECT_EQ(Where(std::string("C:\\T\\FILE.TXT\0", 14)), "-");
  EXPECT_EQ(Kind("C:\\T\\FILE.TXT"), "file");
  EXPECT_EQ(Kind("C:\\t\\a\\B"), "dir");
  EXPECT_EQ(Kind("C:\\t\\file.txt"), "file");
  EXPECT_EQ(Kind("C:\\T\\a\\b\\c"), "dir");
  EXPECT_EQ(Kind("C:\\T\\INDIR"), "dir");
  EXPECT_EQ(Kind("C:\\T\\INFILE"), "file");
  EXPECT_EQ(Kind("C:\\T\\absdir"), "dir");
  EXPECT_EQ(Kind("C:\\"), "dir");
  EXPECT_EQ(Kind("C:\\T\\OUTFILE"), "");
  EXPECT_EQ(Kind("C:\\T\\OUTDIR"), "");
  EXPECT_EQ(Kind("C:\\T\\A\\DANGLING"), "");
  EXPECT_EQ(Kind("C:\\T\\dirs\\Disp\\X.TXT"), "");
}

TEST_P(DosPath, CreatesWithThePathsSpellingAndNothingOutside) {
  // Cut in place whatever the case the path spells, never a second file beside it.
  EXPECT_EQ(Created("C:\\T\\NAMES\\aBC"), kFound);
  EXPECT_EQ(scratch::Get("T/names/ABC"), "");
  EXPECT_EQ(scratch::Get("T/names/abc"), "lower");
  // A new file keeps the path's spelling, in the directory found.
  EXPECT_EQ(Created("C:\\t\\A\\b\\New.Txt"), kFound);
  EXPECT_TRUE(fs::exists(Host("T/A/B/New.Txt")));
  scratch::Put("T/A/B/New.Txt", "made");
  EXPECT_EQ(Created("C:\\T\\A\\B\\NEW.TXT"), kFound);
  EXPECT_EQ(scratch::Get("T/A/B/New.Txt"), "");
  EXPECT_FALSE(fs::exists(Host("T/A/B/NEW.TXT")));
  // Through links inside the drive.
  EXPECT_EQ(Created("C:\\T\\INDIR\\C\\FILE.TXT"), kFound);
  EXPECT_EQ(scratch::Get("T/A/B/C/FILE.TXT"), "");
  EXPECT_EQ(Created("C:\\T\\A\\DANGLING"), kFound);
  EXPECT_TRUE(fs::exists(Host("T/A/NEW.TXT")));
  EXPECT_EQ(Created("C:\\T\\ABSDIR\\Made.Txt"), kFound);
  EXPECT_TRUE(fs::exists(Host("T/A/Made.Txt")));
  // Out of the drive: nothing made, nothing cut.
  EXPECT_EQ(Created("C:\\T\\OUTFILE"), kNoFile);
  EXPECT_EQ(Created("C:\\T\\UPOUT"), kNoFile);
  EXPECT_EQ(Created("C:\\T\\OUTDIR\\USER57.BBS"), kNoFile);
  EXPECT_EQ(Created("C:\\T\\OUTDIR\\USER58.BBS"), kNoFile);
  EXPECT_EQ(Created("C:\\T\\FULL"), kNoFile);
  EXPECT_EQ(Outside("/KEEP.TXT"), "not the drive's");
  EXPECT_EQ(Outside("/DIR/USER57.BBS"), "not the drive's either");
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside_ + "/DIR"), {}).size(), 1u);
  // A directory, a missing one, a file on the way.
  EXPECT_EQ(Created("C:\\T\\A"), EISDIR);
  EXPECT_EQ(Created("C:\\T\\NONE\\X.TXT"), kNoFile);
  EXPECT_EQ(Created("C:\\T\\FILE.TXT\\X.TXT"), kNoFile);
}

// A name as long as the host allows, which is as long as a path can be: looked up and made
// like any other.
TEST_P(DosPath, NamesAsLongAsTheHostAllows) {
  std::string name(NAME_MAX, 'n');
  ASSERT_EQ(0, chdir(Host("T").c_str()));
  dos_path::Forget();
  EXPECT_EQ(Opened(name), kMissing);
  EXPECT_EQ(Created(name), kFound);
  EXPECT_TRUE(fs::exists(Host("T/" + name)));
  EXPECT_EQ(Opened(std::string(name.size(), 'N')), kFound);
  ASSERT_EQ(0, chdir("/"));
}

TEST_P(DosPath, RelativePathsStartAtTheCurrentDirectoryOfTheCurrentDrive) {
  ASSERT_EQ(0, chdir(Host("T/A/B").c_str()));
  dos_path::Forget();
  EXPECT_EQ(dos_path::CurrentDrive(), 'C');
  EXPECT_STREQ(dos_path::CurrentDirectory(), "T/A/B");
  EXPECT_EQ(Where("C\\FILE.TXT"), "/T/A/B/C/FILE.TXT");
  EXPECT_EQ(Where("c\\.\\file.txt"), "/T/A/B/C/FILE.TXT");
  EXPECT_EQ(Where("C:..\\..\\FILE.TXT"), "/T/FILE.TXT");
  EXPECT_EQ(Where("..\\..\\..\\..\\FILE.TXT"), "-");
  EXPECT_EQ(Where("\\T\\FILE.TXT"), "/T/FILE.TXT");
  // Another drive stands at its root.
  EXPECT_EQ(Where("D:X.TXT"), "/D/X.TXT");
  // A current directory on drive D, whose root is deeper than drive C's.
  ASSERT_EQ(0, chdir(Host("D").c_str()));
  dos_path::Forget();
  EXPECT_EQ(dos_path::CurrentDrive(), 'D');
  EXPECT_STREQ(dos_path::CurrentDirectory(), "");
  EXPECT_EQ(Where("X.TXT"), "/D/X.TXT");
  EXPECT_EQ(Where("..\\X.TXT"), "-");
  ASSERT_EQ(0, chdir("/"));
}

// What the run keeps of the directories it found gives way when they no longer lead there.
TEST_P(DosPath, AKeptDirectoryThatMovedIsFollowedAfresh) {
  scratch::Put("T/bbs/DISP/OLD.BBS", "old");
  EXPECT_EQ(Where("C:\\T\\bbs\\Disp\\OLD.BBS"), "/T/bbs/DISP/OLD.BBS");
  fs::rename(Host("T/bbs/DISP"), Host("T/bbs/GONE"));
  fs::create_directories(Host("T/bbs/Disp"));
  EXPECT_EQ(Created("C:\\T\\bbs\\Disp\\OLD.BBS"), kFound);
  EXPECT_TRUE(fs::exists(Host("T/bbs/Disp/OLD.BBS")));
  EXPECT_EQ(scratch::Get("T/bbs/GONE/OLD.BBS"), "old");
  fs::remove_all(Host("T/bbs/Disp"));
  EXPECT_EQ(Created("C:\\T\\bbs\\Disp\\OLD.BBS"), kNoFile);
}

INSTANTIATE_TEST_SUITE_P(Resolution, DosPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walked" : "InTheKernel"; });

}  // namespace

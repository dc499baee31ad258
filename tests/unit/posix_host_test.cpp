#include "host/posix/posix_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/posix/dos_path.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

host::Path P(const std::string& s) {
  return host::Path{s.data(), static_cast<std::uint8_t>(s.size())};
}

// The host file a DOS path names, relative to drive C, or "" when it names none.
std::string Where(const std::string& dos) {
  char into[4096];
  if (!posix_host::HostPathOf(P(dos), into, sizeof into)) return "";
  std::string root = scratch::DriveC().string();
  std::string path = into;
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : "outside:" + path;
}

host::Status OpenStatus(const std::string& dos, host::Access access = host::Access::kRead) {
  host::Handle handle = 0;
  host::Status status = posix_host::Open(P(dos), access, handle);
  if (status == 0) posix_host::Close(handle);
  return status;
}

TEST(PosixHost, NamesAreFoundWhateverTheirLetterCase) {
  scratch::Folder("names");
  scratch::Put("names/disp/USER57.BBS", "old");
  scratch::Put("names/abc", "lower");
  scratch::Put("names/ABC", "upper");
  scratch::Put("names/Abc", "exact");
  EXPECT_EQ(Where("C:\\names\\Disp\\User57.BBS"), "/names/disp/USER57.BBS");
  // Exact spelling first, then the first equal name in byte order.
  EXPECT_EQ(Where("C:\\names\\Abc"), "/names/Abc");
  EXPECT_EQ(Where("C:\\NAMES\\aBC"), "/names/ABC");
  // A file that does not exist yet keeps the name as the path spells it, in the found folder.
  EXPECT_EQ(Where("C:\\NAMES\\DISP\\User9.BBS"), "/names/disp/User9.BBS");

  host::Handle handle = 0;
  ASSERT_EQ(posix_host::Create(P("C:\\names\\DISP\\user57.bbs"), handle), 0);
  ASSERT_EQ(posix_host::Close(handle), 0);
  EXPECT_EQ(scratch::Get("names/disp/USER57.BBS"), "");  // cut in place, not a second file
  EXPECT_FALSE(fs::exists(scratch::HostPath("names/disp/user57.bbs")));
}

TEST(PosixHost, PathsStayInsideTheirDrive) {
  scratch::Folder("inside");
  scratch::Put("inside/A/F.TXT", "f");
  EXPECT_EQ(Where("C:\\inside\\A\\..\\A\\.\\F.TXT"), "/inside/A/F.TXT");
  EXPECT_EQ(Where("C:/inside//A\\F.TXT"), "/inside/A/F.TXT");
  EXPECT_EQ(Where("C:\\inside\\..\\.."), "");
  EXPECT_EQ(Where("C:\\..\\etc\\passwd"), "");
  EXPECT_EQ(Where("\\..\\X"), "");
  EXPECT_EQ(OpenStatus("C:\\..\\etc\\passwd"), 3);
  // Drives exist only where a variable names their folder.
  unsetenv("TARVIK_DRIVE_Q");
  EXPECT_EQ(Where("Q:\\X"), "");
  EXPECT_EQ(OpenStatus("Q:\\X"), 3);
  EXPECT_EQ(OpenStatus("1:\\X"), 3);
}

TEST(PosixHost, ErrorsMapToDosCodes) {
  scratch::Folder("codes");
  scratch::Put("codes/FILE.TXT", "f");
  fs::create_directories(scratch::HostPath("codes/DIR"));
  EXPECT_EQ(OpenStatus("C:\\codes\\MISSING.TXT"), 2);
  EXPECT_EQ(OpenStatus("C:\\codes\\NODIR\\X.TXT"), 3);
  EXPECT_EQ(OpenStatus("C:\\codes\\FILE.TXT\\X.TXT"), 3);
  EXPECT_EQ(OpenStatus("C:\\codes\\DIR"), 5);
  EXPECT_EQ(OpenStatus("C:\\codes\\DIR", host::Access::kReadWrite), 5);
  EXPECT_EQ(OpenStatus("C:\\codes\\file.txt"), 0);

  host::Handle handle = 0;
  ASSERT_EQ(posix_host::Open(P("C:\\codes\\FILE.TXT"), host::Access::kRead, handle), 0);
  EXPECT_EQ(posix_host::Write(handle, "x", 1), 5);  // EBADF: not open for writing
  posix_host::Close(handle);

  EXPECT_EQ(posix_host::Attributes(P("C:\\codes\\file.TXT")), host::kExists);
  EXPECT_EQ(posix_host::Attributes(P("C:\\codes\\dir")), host::kExists | host::kDirectory);
  EXPECT_EQ(posix_host::Attributes(P("C:\\codes\\NONE")), 0);
}

TEST(PosixHost, ShortWritesToAFullDiskAre101) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // /dev as a drive of its own: a link to /dev/full would lead out of drive C.
  setenv("TARVIK_DRIVE_F", "/dev", 1);
  dos_path::Forget();
  host::Handle handle = 0;
  ASSERT_EQ(posix_host::Create(P("F:\\full"), handle), 0);
  EXPECT_EQ(posix_host::Write(handle, "x", 1), 101);
  posix_host::Close(handle);
  unsetenv("TARVIK_DRIVE_F");
  dos_path::Forget();
}

TEST(PosixHost, ALinkOutOfTheDriveIsPathNotFound) {
  scratch::Folder("link");
  fs::create_symlink("/dev/full", scratch::HostPath("link/OUT.TXT"));
  host::Handle handle = 0;
  EXPECT_EQ(posix_host::Create(P("C:\\link\\OUT.TXT"), handle), 3);
  EXPECT_EQ(posix_host::Open(P("C:\\link\\out.txt"), host::Access::kReadWrite, handle), 3);
  EXPECT_EQ(posix_host::Attributes(P("C:\\link\\OUT.TXT")), 0);
}

TEST(PosixHost, WriteOfNothingCutsTheFileAtThePosition) {
  scratch::Folder("cut");
  scratch::Put("cut/F.TXT", "0123456789");
  host::Handle handle = 0;
  ASSERT_EQ(posix_host::Open(P("C:\\cut\\F.TXT"), host::Access::kReadWrite, handle), 0);
  host::Position size = 0;
  ASSERT_EQ(posix_host::Size(handle, size), 0);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(posix_host::Seek(handle, 4), 0);
  ASSERT_EQ(posix_host::Write(handle, nullptr, 0), 0);
  ASSERT_EQ(posix_host::Write(handle, "ab", 2), 0);
  posix_host::Close(handle);
  EXPECT_EQ(scratch::Get("cut/F.TXT"), "0123ab");
}

TEST(PosixHost, ReadsAndWritesGoOnFromWhereTheLastSeekLeftThem) {
  scratch::Folder("position");
  scratch::Put("position/F.TXT", "0123456789");
  host::Handle handle = 0;
  ASSERT_EQ(posix_host::Open(P("C:\\position\\F.TXT"), host::Access::kReadWrite, handle), 0);
  host::Position size = 0;
  ASSERT_EQ(posix_host::Size(handle, size), 0);
  char got[8] = {};
  std::uint16_t count = 0;
  ASSERT_EQ(posix_host::Seek(handle, 2), 0);
  ASSERT_EQ(posix_host::Read(handle, got, 3, count), 0);
  EXPECT_EQ(std::string(got, count), "234");
  ASSERT_EQ(posix_host::Write(handle, "xy", 2), 0);  // at 5, behind what was read
  ASSERT_EQ(posix_host::Seek(handle, 8), 0);
  ASSERT_EQ(posix_host::Read(handle, got, 8, count), 0);
  EXPECT_EQ(std::string(got, count), "89");  // short only at the end
  ASSERT_EQ(posix_host::Read(handle, got, 8, count), 0);
  EXPECT_EQ(count, 0);
  posix_host::Close(handle);
  EXPECT_EQ(scratch::Get("position/F.TXT"), "01234xy789");
}

TEST(PosixHost, AFileSpelledAsTheDirectoryHidesOneOfAnotherCase) {
  scratch::Folder("hidden");
  scratch::Put("hidden/Disp", "a file");
  scratch::Put("hidden/DISP/USER1.BBS", "u");
  // The exact spelling wins, and nothing lies below a file.
  EXPECT_EQ(OpenStatus("C:\\hidden\\Disp\\USER1.BBS"), 3);
  EXPECT_EQ(posix_host::Attributes(P("C:\\hidden\\Disp\\USER1.BBS")), 0);
  EXPECT_EQ(OpenStatus("C:\\hidden\\disp\\user1.bbs"), 0);  // no exact: DISP comes first
}

// The current drive and directory are read once per process, so each of these runs in a child.
void ExpectCurrent(const std::string& cwd, const char* driveD, char drive, const std::string& dir) {
  EXPECT_EXIT(
      {
        if (driveD != nullptr) setenv("TARVIK_DRIVE_D", driveD, 1);
        if (chdir(cwd.c_str()) != 0) _exit(3);
        char into[255];
        std::uint16_t length = 0;
        bool ok = posix_host::CurrentDirectory(posix_host::CurrentDrive(), into, 255, length);
        bool same = ok && posix_host::CurrentDrive() == drive && std::string(into, length) == dir;
        if (!same) fprintf(stderr, "%c:%.*s\n", posix_host::CurrentDrive(), length, into);
        // The child ran the test from its start with a scratch drive of its own.
        std::error_code ignored;
        fs::remove_all(scratch::DriveC(), ignored);
        _exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PosixHostDeathTest, CurrentDriveIsTheDeepestRootHoldingTheDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch::Folder("current");
  fs::create_directories(scratch::HostPath("current/BBS/Node3"));
  std::string node = scratch::HostPath("current/BBS/Node3").string();
  ExpectCurrent(node, nullptr, 'C', "current\\BBS\\Node3");
  ExpectCurrent(node, scratch::HostPath("current/BBS").c_str(), 'D', "Node3");
  ExpectCurrent(scratch::HostPath("current/BBS").string(), scratch::HostPath("current/BBS").c_str(),
                'D', "");
  // Outside every drive: C:\ , the case of a refused directory query.
  ExpectCurrent("/", nullptr, 'C', "");
}

}  // namespace

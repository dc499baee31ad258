#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/posix/dos_path.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The result carries a pointer into s, so s has to outlive the call that uses it; a string made
// from a literal lasts to the end of the full expression. The length is cut to 8 bits: 255
// survives, 256 would become 0.
host::Path P(const std::string& s) {
  return host::Path{s.data(), static_cast<std::uint8_t>(s.size())};
}

host::Status OpenStatus(const std::string& dos, host::Access access = host::Access::kRead) {
  host::Handle handle = 0;
  host::Status status = host::Open(P(dos), access, handle);
  if (status == 0) host::Close(handle);
  return status;
}

host::Status CreateStatus(const std::string& dos) {
  host::Handle handle = 0;
  host::Status status = host::Create(P(dos), handle);
  if (status == 0) host::Close(handle);
  return status;
}

// A socket file at path; its name is bound in the folder itself, where it is short.
void MakeSocket(const fs::path& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  std::string here = fs::current_path();
  ASSERT_EQ(0, chdir(path.parent_path().c_str()));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = path.filename().string();
  name.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
  close(fd);
  ASSERT_EQ(0, chdir(here.c_str()));
}

// Every reason a path can fail for, and what the host makes of it. Only regular files open: a
// FIFO, a socket or a device is refused at once, for reading and for writing.
TEST(PosixHost, EachFailureHasItsDosCode) {
  scratch::Folder("codes");
  scratch::Put("codes/FILE.TXT", "f");
  fs::create_directories(scratch::HostPath("codes/DIR"));
  // The link lies inside C: but leads out of its root, so the table expects 3 for it, while the
  // same device reached as P:\dev\full gives 5.
  fs::create_symlink("/dev/full", scratch::HostPath("codes/OUT.TXT"));
  ASSERT_EQ(0, mkfifo(scratch::HostPath("codes/PIPE").c_str(), 0666));
  MakeSocket(scratch::HostPath("codes/SOCKET"));
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, mknod(scratch::HostPath("codes/ZERO").c_str(), S_IFCHR | 0666, makedev(1, 5)));
  }
  setenv("TARVIK_DRIVE_E", "", 1);
  setenv("TARVIK_DRIVE_P", "/", 1);
  unsetenv("TARVIK_DRIVE_Q");
  const struct {
    const char* path;
    host::Status read;    // Open for reading
    host::Status update;  // Open for reading and writing
    host::Status create;
  } rows[] = {
      {"C:\\codes\\file.txt", 0, 0, 0},
      {"C:\\codes\\MISSING.TXT", 2, 2, 0},
      {"C:\\codes\\NODIR\\X.TXT", 3, 3, 3},
      {"C:\\codes\\FILE.TXT\\X.TXT", 3, 3, 3},
      {"C:\\codes\\..\\..\\X.TXT", 3, 3, 3},
      {"C:\\codes\\OUT.TXT", 3, 3, 3},
      {"Q:\\X.TXT", 3, 3, 3},
      {"E:\\X.TXT", 3, 3, 3},
      {"C:\\codes\\DIR", 5, 5, 5},
      {"C:\\codes\\PIPE", 5, 5, 5},
      {"C:\\codes\\SOCKET", 5, 5, 5},
      {"C:\\codes\\ZERO", 5, 5, 5},
      // With the host's root as a drive, its devices are inside it, and files they are not.
      {"P:\\dev\\zero", 5, 5, 5},
      {"P:\\dev\\full", 5, 5, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // The match minds case, so P:\dev\zero still runs without root.
    if (!root && std::string(row.path).ends_with("ZERO")) continue;  // mknod needs root
    EXPECT_EQ(OpenStatus(row.path), row.read);
    EXPECT_EQ(OpenStatus(row.path, host::Access::kReadWrite), row.update);
    // Create comes last because it changes the answer: MISSING.TXT gives 2 to both opens, and
    // exists once it has been created.
    EXPECT_EQ(CreateStatus(row.path), row.create);
  }
  unsetenv("TARVIK_DRIVE_E");
  unsetenv("TARVIK_DRIVE_P");
  dos_path::Forget();

  host::Handle handle = 0;
  ASSERT_EQ(host::Open(P("C:\\codes\\FILE.TXT"), host::Access::kRead, handle), 0);
  EXPECT_EQ(host::Write(handle, "x", 1), 5);  // EBADF: not open for writing
  host::Close(handle);

  EXPECT_EQ(host::Attributes(P("C:\\codes\\file.TXT")), host::kExists);
  EXPECT_EQ(host::Attributes(P("C:\\codes\\dir")), host::kExists | host::kDirectory);
  EXPECT_EQ(host::Attributes(P("C:\\codes\\NONE")), 0);
  // 0 covers a missing name and a link out of the drive alike, where Open tells them apart as 2
  // and 3.
  EXPECT_EQ(host::Attributes(P("C:\\codes\\OUT.TXT")), 0);
}

// A file that may grow no further: the write that finds no room is 101.
TEST(PosixHost, AWriteThatFindsNoRoomIs101) {
  scratch::Folder("full");
  host::Handle handle = 0;
  ASSERT_EQ(host::Create(P("C:\\full\\F.TXT"), handle), 0);
  rlimit was{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &was));
  rlimit small = was;
  // Lowering the soft limit alone lets an unprivileged process raise it again afterwards.
  small.rlim_cur = 4;
  // Going over the limit raises SIGXFSZ, which by default ends the process; ignored, it leaves the
  // write to fail with an error, so this must come before the write.
  auto signal = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  host::Status status = host::Write(handle, "0123456789", 10);
  // The limit goes back before the checks, since it also binds whatever file the test output may
  // be written to.
  setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, signal);
  EXPECT_EQ(status, 101);
  host::Close(handle);
  EXPECT_EQ(scratch::Get("full/F.TXT"), "0123");
}

TEST(PosixHost, WriteOfNothingCutsTheFileAtThePosition) {
  scratch::Folder("cut");
  scratch::Put("cut/F.TXT", "0123456789");
  host::Handle handle = 0;
  ASSERT_EQ(host::Open(P("C:\\cut\\F.TXT"), host::Access::kReadWrite, handle), 0);
  host::Position size = 0;
  ASSERT_EQ(host::Size(handle, size), 0);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(host::Seek(handle, 4), 0);
  // A write of no bytes ends the file at position 4; without the cut, the ab that follows would
  // give 0123ab6789.
  ASSERT_EQ(host::Write(handle, nullptr, 0), 0);
  ASSERT_EQ(host::Write(handle, "ab", 2), 0);
  host::Close(handle);
  EXPECT_EQ(scratch::Get("cut/F.TXT"), "0123ab");
}

// Sizes and positions are the file's own, past 2 and 4 GiB too.
TEST(PosixHost, ReadsAndWritesGoOnFromWhereTheLastSeekLeftThem) {
  scratch::Folder("position");
  fs::path file = scratch::HostPath("position/F.TXT");
  // The second base is 5368709118, two bytes short of 5 GiB, so the ten digits straddle that mark.
  // A position cut to 32 bits would land at 1073741822, in the zero bytes before them.
  for (host::Position base : {host::Position{0}, (host::Position{5} << 30) - 2}) {
    SCOPED_TRACE(base);
    scratch::Put("position/F.TXT", "");
    fs::resize_file(file, base);
    // The temporary stream is flushed and closed at the end of this statement, before the host
    // opens the file.
    std::ofstream(file, std::ios::binary | std::ios::app) << "0123456789";
    host::Handle handle = 0;
    ASSERT_EQ(host::Open(P("C:\\position\\F.TXT"), host::Access::kReadWrite, handle), 0);
    host::Position size = 0;
    ASSERT_EQ(host::Size(handle, size), 0);
    EXPECT_EQ(size, base + 10);
    char got[8] = {};
    std::uint16_t count = 0;
    ASSERT_EQ(host::Seek(handle, base + 2), 0);
    ASSERT_EQ(host::Read(handle, got, 3, count), 0);
    EXPECT_EQ(std::string(got, count), "234");
    ASSERT_EQ(host::Write(handle, "xy", 2), 0);  // at 5, behind what was read
    ASSERT_EQ(host::Seek(handle, base + 8), 0);
    ASSERT_EQ(host::Read(handle, got, 8, count), 0);
    EXPECT_EQ(std::string(got, count), "89");  // short only at the end
    ASSERT_EQ(host::Read(handle, got, 8, count), 0);
    EXPECT_EQ(count, 0);
    host::Close(handle);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(base));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "01234xy789");
  }
  fs::remove(file);
}

// A file read backward block by block, as the log's last line is, is read ahead in ever wider
// windows; whatever the window holds, every read gives the file's own bytes, also a read
// forward, a read at the start, and a read after the handle wrote into what the window held.
TEST(PosixHost, ReadsBackwardGiveTheFilesBytesWhateverIsReadAhead) {
  scratch::Folder("ahead");
  std::string bytes;
  for (int i = 0; bytes.size() < 300'000; ++i) bytes += std::to_string(i) + ",";
  scratch::Put("ahead/F.TXT", bytes);
  host::Handle handle = 0;
  ASSERT_EQ(host::Open(P("C:\\ahead\\F.TXT"), host::Access::kReadWrite, handle), 0);
  char got[128];
  std::uint16_t count = 0;
  auto ReadAt = [&](host::Position at, std::uint16_t size) {
    EXPECT_EQ(host::Seek(handle, at), 0);
    EXPECT_EQ(host::Read(handle, got, size, count), 0);
    return std::string(got, count);
  };
  for (std::size_t end = bytes.size(); end > 0;) {
    std::size_t start = end > 128 ? end - 128 : 0;
    ASSERT_EQ(ReadAt(start, static_cast<std::uint16_t>(end - start)),
              bytes.substr(start, end - start))
        << "at " << start;
    end = start;
  }
  EXPECT_EQ(ReadAt(1000, 100), bytes.substr(1000, 100));  // forward, after the window
  EXPECT_EQ(host::Read(handle, got, 100, count), 0);
  EXPECT_EQ(std::string(got, count), bytes.substr(1100, 100));
  ASSERT_EQ(host::Seek(handle, 1050), 0);
  ASSERT_EQ(host::Write(handle, "WRITTEN", 7), 0);
  EXPECT_EQ(ReadAt(1000, 100), bytes.substr(1000, 50) + "WRITTEN" + bytes.substr(1057, 43));
  EXPECT_EQ(ReadAt(bytes.size() - 10, 128), bytes.substr(bytes.size() - 10));  // short at the end
  host::Close(handle);
}

TEST(PosixHost, CurrentDriveIsTheDeepestRootHoldingTheDirectory) {
  scratch::Folder("current");
  fs::create_directories(scratch::HostPath("current/BBS/Node3"));
  std::string bbs = scratch::HostPath("current/BBS").string();
  const struct {
    std::string cwd;
    const char* driveD;
    char drive;
    const char* directory;
  } rows[] = {
      {bbs + "/Node3", nullptr, 'C', "current\\BBS\\Node3"},
      {bbs + "/Node3", bbs.c_str(), 'D', "Node3"},
      {bbs, bbs.c_str(), 'D', ""},
      {"/", nullptr, 'C', ""},  // outside every drive: C:\, as when the query is refused
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cwd);
    if (row.driveD != nullptr) setenv("TARVIK_DRIVE_D", row.driveD, 1);
    ASSERT_EQ(0, chdir(row.cwd.c_str()));
    dos_path::Forget();  // the current directory is asked once in a process
    char into[255];
    std::uint16_t length = 0;
    EXPECT_TRUE(host::CurrentDirectory(host::CurrentDrive(), into, 255, length));
    EXPECT_EQ(host::CurrentDrive(), row.drive);
    EXPECT_EQ(std::string(into, length), row.directory);
    unsetenv("TARVIK_DRIVE_D");
    dos_path::Forget();
  }
  ASSERT_EQ(0, chdir("/"));
}

}  // namespace

// A scratch folder for one fuzzing process, on a memory file system where there is one: the
// targets write and read real files for every input.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_tree {

// Made at first use and removed when the process ends.
inline const std::string& Root() {
  static const std::string root = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tarvik-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::string command = "rm -rf '" + root + "'";
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", root.c_str());
    }
  } cleanup;
  return root;
}

inline void Put(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  if (!bytes.empty() &&
      write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);
}

// The file's bytes, or "\xff<missing>" when it cannot be read.
inline std::string Get(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "\xff<missing>";
  std::string bytes;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, n);
  close(fd);
  return bytes;
}

}  // namespace fuzz_tree

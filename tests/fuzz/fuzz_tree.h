// A scratch folder for one fuzzing process, on a memory file system where there is one: the
// targets write and read real files for every input (board::Put and board::Get).
#pragma once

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

}  // namespace fuzz_tree

// A scratch folder that is drive C for the whole test program, so that tests can name files by
// DOS paths and look at them through the host file system.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "text/short_text.h"

namespace scratch {

// The host folder that is drive C; made, and named in TARVIK_DRIVE_C, at first use.
inline const std::filesystem::path& DriveC() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-unit-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    setenv("TARVIK_DRIVE_C", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  // Removed when the test program ends; children of death tests leave through _exit.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    }
  } cleanup;
  return root;
}

// A fresh, empty folder C:\<name> for one test; returns its DOS path.
inline std::string Folder(const std::string& name) {
  std::filesystem::path folder = DriveC() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return "C:\\" + name;
}

inline std::filesystem::path HostPath(const std::string& relative) {
  return DriveC() / relative;
}

inline void Put(const std::string& relative, const std::string& bytes) {
  std::filesystem::create_directories(HostPath(relative).parent_path());
  std::ofstream(HostPath(relative), std::ios::binary) << bytes;
}

inline std::string Get(const std::string& relative) {
  std::ifstream in(HostPath(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ShortText Text(const std::string& s) {
  return MakeText(s.data(), static_cast<std::uint16_t>(s.size()));
}

template <std::uint16_t Room>
inline std::string String(const CountedText<Room>& t) {
  return std::string(t.chars, t.length);
}

}  // namespace scratch

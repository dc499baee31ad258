// What successive BackReadLine calls yield, worked out on the whole file at once, for tests that
// check the reader against it. Blocks are cut from the end of the file; each loses its trailing
// Ctrl-Z bytes, and one left with nothing reads as a line break. Joined in file order they give
// the text that is read backward: a line is what lies between one LF and the next, cut to its
// last 254 characters, and the byte before its LF is passed over. Before the first byte there is
// nothing left: the reader is at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace back_model {

struct Model {
  std::string text;
  std::size_t point;  // bytes of text not yet read

  Model(const std::string& bytes, std::uint16_t size) {
    std::size_t block = size < 128 ? 128 : size;
    std::vector<std::string> blocks;
    for (std::size_t end = bytes.size(); end > 0; end = end > block ? end - block : 0) {
      std::size_t start = end > block ? end - block : 0;
      std::string piece = bytes.substr(start, end - start);
      while (!piece.empty() && piece.back() == '\x1A') piece.pop_back();
      blocks.push_back(piece.empty() ? "\n" : piece);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) text += *it;
    point = text.size();
  }

  bool AtStart() const { return point == 0; }

  std::string ReadLine() {
    if (point == 0) return "";
    std::size_t lf = text.rfind('\n', point - 1);
    std::string line;
    if (lf == std::string::npos) {
      line = text.substr(0, point);
      point = 0;
    } else {
      line = text.substr(lf + 1, point - lf - 1);
      point = lf > 0 ? lf - 1 : 0;
    }
    return line.size() > 254 ? line.substr(line.size() - 254) : line;
  }
};

}  // namespace back_model

/*
 * Builds, compares, searches and slices counted texts; both functions that build one start it
 * zeroed and fill it through Append, which cuts at 255.
 */
#include "text/short_text.h"

ShortText MakeText(const char* chars, std::uint16_t count) {
  ShortText text{};
  Append(text, chars, count);
  return text;
}

bool Equal(const ShortText& a, const char* chars, std::uint16_t count) {
  if (a.length != count) return false;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (a.chars[i] != chars[i]) return false;
  }
  return true;
}

std::uint8_t Find(const char* needle, std::uint16_t count, const ShortText& haystack) {
  // Without this test an empty needle would match at once and give 1.
  if (count == 0 || count > haystack.length) return 0;
  for (std::uint16_t start = 0; start + count <= haystack.length; ++start) {
    std::uint16_t i = 0;
    while (i < count && haystack.chars[start + i] == needle[i]) ++i;
    if (i == count) return static_cast<std::uint8_t>(start + 1);
  }
  return 0;
}

ShortText Copy(const ShortText& text, int index, int count) {
  ShortText result{};
  if (index < 1) index = 1;
  if (count <= 0 || index > text.length) return result;
  // Index 4 in a text of 5 leaves 5 - 4 + 1 = 2 characters, so a count of 9 becomes 2.
  int available = text.length - index + 1;
  if (count > available) count = available;
  Append(result, text.chars + index - 1, static_cast<std::uint16_t>(count));
  return result;
}

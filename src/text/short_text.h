// Counted 8-bit text: a length and at most as many characters as the text has room for.
// Joining keeps what fits; comparison and search are exact and case-sensitive.
#pragma once

#include <cstddef>
#include <cstdint>

template <std::uint16_t Room>
struct CountedText {
  static_assert(Room <= 255, "a counted text's length is one byte");
  std::uint8_t length;
  char chars[Room];
};

// The text of the run: at most 255 characters.
using ShortText = CountedText<255>;
constexpr std::uint16_t kShortTextMax = 255;

// Paths longer than this name no file: every open of one fails with status 3.
constexpr std::uint8_t kMaxPathLength = 79;

// A file's path: the first 80 characters of the one it was given, one more than a path may
// have, so that a longer one is refused rather than cut to the name of another file.
using FilePath = CountedText<kMaxPathLength + 1>;

// Appends as many of the characters as still fit.
template <std::uint16_t Room>
void Append(CountedText<Room>& text, const char* chars, std::uint16_t count) {
  std::uint16_t room = static_cast<std::uint16_t>(Room - text.length);
  if (count > room) count = room;
  for (std::uint16_t i = 0; i < count; ++i) text.chars[text.length + i] = chars[i];
  text.length = static_cast<std::uint8_t>(text.length + count);
}
template <std::uint16_t Room, std::uint16_t PieceRoom>
void Append(CountedText<Room>& text, const CountedText<PieceRoom>& piece) {
  Append(text, piece.chars, piece.length);
}
template <std::uint16_t Room>
void Append(CountedText<Room>& text, char c) {
  Append(text, &c, 1);
}
template <std::uint16_t Room, std::size_t N>
void Append(CountedText<Room>& text, const char (&literal)[N]) {
  Append(text, literal, N - 1);
}

ShortText MakeText(const char* chars, std::uint16_t count);
template <std::size_t N>
ShortText MakeText(const char (&literal)[N]) {
  return MakeText(literal, N - 1);
}

// Sets text to the pieces (texts, literals or single characters) joined, cut where it is full:
// built in place, where the text is to stay. No piece may be text itself.
template <std::uint16_t Room, typename... Pieces>
void JoinInto(CountedText<Room>& text, const Pieces&... pieces) {
  text.length = 0;
  (Append(text, pieces), ...);
}

// The pieces joined into a text of its own, cut at 255.
template <typename... Pieces>
ShortText Join(const Pieces&... pieces) {
  ShortText text{};
  (Append(text, pieces), ...);
  return text;
}

// The text and the count characters are the same; count above 255 never is.
bool Equal(const ShortText& a, const char* chars, std::uint16_t count);
inline bool Equal(const ShortText& a, const ShortText& b) {
  return Equal(a, b.chars, b.length);
}
template <std::size_t N>
bool Equal(const ShortText& a, const char (&literal)[N]) {
  return Equal(a, literal, N - 1);
}

// 1-based start of the first occurrence of the needle (count characters) in haystack, or 0 when
// there is none.
std::uint8_t Find(const char* needle, std::uint16_t count, const ShortText& haystack);
inline std::uint8_t Find(const ShortText& needle, const ShortText& haystack) {
  return Find(needle.chars, needle.length, haystack);
}
template <std::size_t N>
std::uint8_t Find(const char (&needle)[N], const ShortText& haystack) {
  return Find(needle, N - 1, haystack);
}

// count characters from the 1-based index; an index below 1 counts as 1, a count below 0 as 0,
// and the copy stops at the end of the text.
ShortText Copy(const ShortText& text, int index, int count);

// ASCII letters a to z in upper case; every other byte as it is.
constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/*
 * Checks TextFile by passing real files through it and comparing the lines or bytes that come out,
 * then checks the ShortText functions. A file goes through Assign, one of OpenRead, Create or
 * OpenAppend, the reads or writes, and Close; the failure test checks the codes for calls out of
 * that order. A CR ends a line and takes one LF after it along, and Ctrl-Z ends the text. Reading
 * and appending run from tables, with one scratch folder for each case.
 */
#include "text/text_file.h"
#include "text/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

using scratch::String;
using scratch::Text;

// Kept out of the literals because a hex escape takes in every hex digit after it: AB\x1ACD would
// read as A, B and one oversized escape.
std::string Z(int count = 1) {
  return std::string(count, '\x1A');
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;  // what successive ReadLine calls give until AtEnd
};

class ReadLineTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadLineTest, GivesTheLinesThenEmptyTextAtTheEnd) {
  const ReadCase& c = GetParam();
  std::string folder = scratch::Folder(std::string("read_") + c.name);
  scratch::Put(std::string("read_") + c.name + "/IN.TXT", c.bytes);
  TextFile file{};
  ASSERT_EQ(Assign(file, Text(folder + "\\IN.TXT")), 0);
  ASSERT_EQ(OpenRead(file), 0);
  std::vector<std::string> got;
  bool atEnd = false;
  // The bound turns a reader that never reaches the end into a failed check instead of an endless
  // loop; a case can have 99 lines at most.
  for (int guard = 0; guard < 100; ++guard) {
    // Asked before the read, because ReadLine at the end succeeds with empty text, just as it does
    // for an empty line.
    ASSERT_EQ(AtEnd(file, atEnd), 0);
    if (atEnd) break;
    ShortText line{};
    ASSERT_EQ(ReadLine(file, line), 0);
    got.push_back(String(line));
  }
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(got, c.lines);
  ShortText beyond = Text("stale");
  EXPECT_EQ(ReadLine(file, beyond), 0);
  EXPECT_EQ(beyond.length, 0);
  EXPECT_EQ(SkipLine(file), 0);
  EXPECT_EQ(Close(file), 0);
}

const std::string k300(300, 'x');
// With 127 characters the CR is byte 128 and its LF byte 129, so the pair falls across a 128-byte
// buffer.
const std::string k127(127, 'y');

// In A CR LF LF B, the CR ends the first line, one LF is passed over and the second LF begins the
// next line. Of 300 characters the first 255 are kept and the other 45 dropped, so NEXT is still a
// line of its own. A line end that closes the file starts no further empty line.
INSTANTIATE_TEST_SUITE_P(
    TextRules, ReadLineTest,
    ::testing::Values(
        ReadCase{"crlf", "ABC\r\nDEF\r\n", {"ABC", "DEF"}},
        ReadCase{"bare_lf_is_a_character", "ABC\nDEF\r\n", {"ABC\nDEF"}},
        ReadCase{"lone_cr_ends_a_line", "ABC\rDEF", {"ABC", "DEF"}},
        ReadCase{"only_one_lf_is_passed_over", "A\r\n\nB\r\n", {"A", "\nB"}},
        ReadCase{"cr_cr_gives_an_empty_line", "A\r\rB", {"A", "", "B"}},
        ReadCase{"long_line_keeps_255", k300 + "\r\nNEXT\r\n", {k300.substr(0, 255), "NEXT"}},
        ReadCase{"long_line_cut_at_ctrl_z", k300 + Z() + "AFTER", {k300.substr(0, 255)}},
        ReadCase{"ctrl_z_ends_the_file", "X\r\n" + Z() + "Y", {"X"}},
        ReadCase{"ctrl_z_inside_a_line", "AB" + Z() + "CD\r\n", {"AB"}},
        ReadCase{"line_end_across_the_buffer", k127 + "\r\nB\r\n", {k127, "B"}},
        ReadCase{"lf_alone_in_the_next_buffer", k127 + "\r" + "\nB", {k127, "B"}},
        ReadCase{"empty_file", "", {}}, ReadCase{"no_line_end_at_all", "ABC", {"ABC"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFile, SkipLineFollowsTheSameRules) {
  std::string folder = scratch::Folder("skip");
  scratch::Put("skip/IN.TXT", "A\nB\r\n" + k300 + "\rC\r\n");
  TextFile file{};
  Assign(file, Text(folder + "\\IN.TXT"));
  ASSERT_EQ(OpenRead(file), 0);
  // The first skip runs past the bare LF to the CR LF after B; the second drops 300 characters up
  // to a lone CR.
  ASSERT_EQ(SkipLine(file), 0);
  ASSERT_EQ(SkipLine(file), 0);
  ShortText line{};
  ASSERT_EQ(ReadLine(file, line), 0);
  EXPECT_EQ(String(line), "C");
  // A second open starts again from the first byte.
  ASSERT_EQ(OpenRead(file), 0);
  // No Close came between, so the reopening must also drop what was buffered from the first
  // reading.
  ASSERT_EQ(ReadLine(file, line), 0);
  EXPECT_EQ(String(line), "A\nB");
  EXPECT_EQ(Close(file), 0);
}

TEST(TextFile, WritesExactBytesWithCrLfAcrossBufferFills) {
  std::string folder = scratch::Folder("write");
  TextFile file{};
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  ShortText big = Text(std::string(200, 'b'));
  ASSERT_EQ(Write(file, big), 0);
  ASSERT_EQ(WriteLine(file, big), 0);
  ASSERT_EQ(WriteLine(file), 0);
  ASSERT_EQ(Write(file, Text("end")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get("write/OUT.TXT"), std::string(400, 'b') + "\r\n\r\nend");
}

TEST(TextFile, CreateCutsAnEarlierFile) {
  std::string folder = scratch::Folder("create");
  scratch::Put("create/OUT.TXT", std::string(500, 'o'));
  TextFile file{};
  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(WriteLine(file, Text("new")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get("create/OUT.TXT"), "new\r\n");
}

struct AppendCase {
  const char* name;
  std::string before;
  std::string after;  // once "NEW" CR LF is appended
};

class OpenAppendTest : public ::testing::TestWithParam<AppendCase> {};

// The new line must not land behind a Ctrl-Z, where a reader would take the text as ended. For 203
// bytes with Ctrl-Z last, the window covers offsets 75 to 202 and the cut falls at 202, so the
// earlier lines stay whole.
TEST_P(OpenAppendTest, CutsAtTheFirstCtrlZAmongTheLast128Bytes) {
  const AppendCase& c = GetParam();
  std::string name = std::string("append_") + c.name;
  std::string folder = scratch::Folder(name);
  scratch::Put(name + "/LOG.TXT", c.before);
  TextFile file{};
  Assign(file, Text(folder + "\\LOG.TXT"));
  ASSERT_EQ(OpenAppend(file), 0);
  ASSERT_EQ(WriteLine(file, Text("NEW")), 0);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(scratch::Get(name + "/LOG.TXT"), c.after);
}

const std::string k200(200, 'L');

INSTANTIATE_TEST_SUITE_P(
    TextRules, OpenAppendTest,
    ::testing::Values(
        AppendCase{"plain", "A\r\n", "A\r\nNEW\r\n"},
        AppendCase{"ctrl_z_at_end", "A\r\n" + Z(), "A\r\nNEW\r\n"},
        AppendCase{"first_of_several", "A" + Z() + "B" + Z() + "C", "ANEW\r\n"},
        AppendCase{"empty", "", "NEW\r\n"}, AppendCase{"only_ctrl_z", Z(3), "NEW\r\n"},
        // Exactly 128 bytes with the Ctrl-Z first: inside the window, so all of it goes.
        AppendCase{"window_edge_inside", Z() + std::string(127, 'k'), "NEW\r\n"},
        // One byte more puts it outside the window, where it stays.
        AppendCase{"window_edge_outside", Z() + std::string(128, 'k'),
                   Z() + std::string(128, 'k') + "NEW\r\n"},
        AppendCase{"long_log_ctrl_z_at_end", k200 + "\r\n" + Z(), k200 + "\r\nNEW\r\n"},
        AppendCase{"no_line_end", "LAST", "LASTNEW\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextFile, FailuresGiveTheirCodes) {
  std::string folder = scratch::Folder("failures");
  scratch::Put("failures/THERE.TXT", "x\r\n");
  TextFile file{};
  EXPECT_EQ(OpenRead(file), host::kFileNotAssigned);

  Assign(file, Text(folder + "\\MISSING.TXT"));
  EXPECT_EQ(OpenAppend(file), host::kFileNotFound);
  EXPECT_EQ(OpenRead(file), host::kFileNotFound);
  EXPECT_EQ(Close(file), host::kFileNotOpen);  // a failed open leaves the file closed

  Assign(file, Text(folder + "\\NODIR\\X.TXT"));
  EXPECT_EQ(Create(file), host::kPathNotFound);

  ShortText line{};
  Assign(file, Text(folder + "\\THERE.TXT"));
  ASSERT_EQ(OpenRead(file), 0);
  EXPECT_EQ(Write(file, Text("no")), host::kFileNotOpenForOutput);
  ASSERT_EQ(Close(file), 0);
  EXPECT_EQ(Close(file), host::kFileNotOpen);
  EXPECT_EQ(ReadLine(file, line), host::kFileNotOpenForInput);

  Assign(file, Text(folder + "\\OUT.TXT"));
  ASSERT_EQ(Create(file), 0);
  EXPECT_EQ(ReadLine(file, line), host::kFileNotOpenForInput);
  ASSERT_EQ(Close(file), 0);
}

TEST(TextFile, PathsLongerThan79OrWithControlBytesNameNoFile) {
  std::string folder = scratch::Folder("paths");
  // 79 characters reach the file; 80 would name another file if cut, so they name none.
  std::string at79 = folder + "\\" + std::string(79 - folder.size() - 1, 'N');
  // The folder's DOS path must be shorter than 79 characters, or the unsigned count of N's above
  // wraps round.
  ASSERT_EQ(at79.size(), 79u);
  TextFile file{};
  Assign(file, Text(at79));
  ASSERT_EQ(Create(file), 0);
  ASSERT_EQ(Close(file), 0);
  Assign(file, Text(at79 + "X"));
  EXPECT_EQ(Create(file), host::kPathNotFound);
  EXPECT_EQ(OpenRead(file), host::kPathNotFound);
  EXPECT_EQ(OpenAppend(file), host::kPathNotFound);
  // Never cut to the 79 characters of another file's name: one more is kept, to refuse.
  EXPECT_EQ(std::string(file.path.chars, file.path.length), at79 + "X");
  Assign(file, Text(at79 + "XYZ"));
  EXPECT_EQ(OpenAppend(file), host::kPathNotFound);
  // The length is given because a literal alone would stop at the zero byte. Passed on as a C
  // string, the path would name the file A, which must not come into being.
  Assign(file, Text(folder + std::string("\\A\0B", 4)));
  EXPECT_EQ(Create(file), host::kPathNotFound);
  EXPECT_FALSE(std::filesystem::exists(scratch::HostPath("paths/A")));
}

// The block runs in a child process and never closes PART.TXT, so the line found there afterwards
// was written out by the fatal stop. The exit code 2 is the status of the missing file that Check
// was given.
TEST(TextFileDeathTest, FatalStopWritesOutOpenFilesAndShowsTheCode) {
  std::string folder = scratch::Folder("fatal");
  EXPECT_EXIT(
      {
        TextFile file{};
        Assign(file, Text(folder + "\\PART.TXT"));
        Check(Create(file));
        Check(WriteLine(file, Text("kept")));
        TextFile missing{};
        Assign(missing, Text(folder + "\\MISSING.TXT"));
        Check(OpenRead(missing));
      },
      ::testing::ExitedWithCode(2), "");
  EXPECT_EQ(scratch::Get("fatal/PART.TXT"), "kept\r\n");
}

TEST(ShortText, JoinsCutsFindsAndCopies) {
  ShortText long1 = Text(std::string(200, 'a'));
  // The 404 characters are cut to 255: the first 200, then 55 of the second text; the tail is
  // lost.
  ShortText joined = Join(long1, long1, "tail");
  EXPECT_EQ(joined.length, 255);
  EXPECT_EQ(String(joined), std::string(255, 'a'));

  ShortText hay = Text("C:\\ACTS\\BBS\\ACTIVITY.001");
  // Positions count from 1 and the first match wins; 0 means not found.
  EXPECT_EQ(Find("\\ACT", hay), 3);
  EXPECT_EQ(Find("\\act", hay), 0);
  EXPECT_EQ(Find("", hay), 0);
  EXPECT_EQ(Find("ACTIVITY.0011", Text("ACTIVITY.001")), 0);

  ShortText abc = Text("ABCDEFG");
  EXPECT_EQ(String(Copy(abc, 1, 5)), "ABCDE");
  EXPECT_EQ(String(Copy(abc, 0, 2)), "AB");
  // A start below 1 counts as 1 and the count stays whole, so -4 with 2 still gives AB.
  EXPECT_EQ(String(Copy(abc, -4, 2)), "AB");
  EXPECT_EQ(String(Copy(abc, 6, 5)), "FG");
  EXPECT_EQ(String(Copy(abc, 3, -1)), "");
  EXPECT_EQ(String(Copy(abc, 9, 1)), "");
  EXPECT_EQ(String(Copy(Text("XY"), 1, 5)), "XY");

  EXPECT_TRUE(Equal(Text("COM0:"), "COM0:"));
  EXPECT_FALSE(Equal(Text("COM0: "), "COM0:"));
  EXPECT_FALSE(Equal(Text("com0:"), "COM0:"));
}

}  // namespace

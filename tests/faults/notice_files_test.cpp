// Which files each notice sequence leaves open: the table of end-to-end cases sees only what
// reaches the disk, not the handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backreader/back_reader.h"
#include "notice/notice.h"
#include "support/scratch.h"
#include "support/test_host.h"

namespace {

using scratch::Text;

struct SequenceCase {
  const char* name;
  bool custom;   // the selector file and the sysop's text are there
  int leftOpen;  // handles still open when the stage returns
  int mostOpen;  // handles open at one time at most: FILES=8 with output redirected leaves 4
};

class NoticeFiles : public ::testing::TestWithParam<SequenceCase> {
 protected:
  void SetUp() override {
    test_host::Reset();
    BackResult = 0;
  }
  void TearDown() override { test_host::Reset(); }
};

TEST_P(NoticeFiles, CloseTheReaderBeforeTheEntryAndLeaveOnlyTheSelectorOpen) {
  const SequenceCase& c = GetParam();
  const std::string name = std::string("notice_") + c.name;
  const std::string bbs = scratch::Folder(name);
  scratch::Put(name + "/ACTIVITY.003", "21:47 JANE DOE DROPPING CARRIER\r\n");
  std::filesystem::create_directories(scratch::HostPath(name + "/DISP"));
  if (c.custom) {
    scratch::Put(name + "/QUELNOR.MSG", "");
    scratch::Put(name + "/TARVIK.MSG", "mine\r\n");
  }
  RunState state{};
  Take(state, Held::kBbsDir) = Text(bbs);
  state.activityPath = Text(bbs + "\\ACTIVITY.003");
  state.drop.userRecord = Text("57");

  RunNoticeStage(state);

  EXPECT_EQ(test_host::OpenFiles(), c.leftOpen);
  EXPECT_EQ(test_host::MostOpenFiles(), c.mostOpen);
  EXPECT_EQ(BackResult, 0);
  const std::string special = scratch::Get(name + "/DISP/User57.BBS");
  EXPECT_EQ(special.substr(0, c.custom ? 6 : 7), c.custom ? "mine\r\n" : "@CLS@ @");
  EXPECT_EQ(special.substr(special.size() - 9), "@PAUSE@\r\n");  // written out in full
  EXPECT_EQ(scratch::Get(name + "/ACTIVITY.003"),
            "21:47 JANE DOE DROPPING CARRIER\r\n"
            "21:47 Special Message \"User57.BBS\" created by Tarvik V1.0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Sequences, NoticeFiles,
                         ::testing::Values(SequenceCase{"built_in", false, 0, 2},
                                           SequenceCase{"custom", true, 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

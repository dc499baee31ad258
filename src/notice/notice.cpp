#include "notice/notice.h"

void RunNoticeStage(RunState&) {}

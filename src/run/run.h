// The program as a host starts it.
#pragma once

// A run, or a check: the same road with its writes held back and each step told, ending with the
// status the run would end with.
enum class Mode : unsigned char { kRun, kDryRun };

// Runs the stages in their fixed order and ends the process: exit status 0, or the code of a
// fatal stop.
[[noreturn]] void RunDropCheck(Mode mode = Mode::kRun);

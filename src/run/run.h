// The program as a host starts it.
#pragma once

// Runs the stages in their fixed order and ends the process: exit status 0, or the code of a
// fatal stop.
[[noreturn]] void RunDropCheck();

// The run as a whole: its steps in order over the command line, and what is
// said once every file of it is closed.
#pragma once

#include "front/reporter.h"
#include "front/settings.h"

/// The run's steps, in order, over the arguments `argv` (the program's
/// name first): banner, usage, the argument pass, the examination, the
/// defaults, the checks, the copies and their placement, and Done!. The
/// exit status: 0 once the copies stand and all is said, 1 otherwise.
[[nodiscard]] int run_steps(run_settings& settings, reporter& out, int argc, const char* const* argv);

/// Names on the error stream each partial file of the run that could not
/// be removed; called once every file of the run is closed.
void report_left_behind(reporter& out);

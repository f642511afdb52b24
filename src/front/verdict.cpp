// The one verdict on what a run has said.
#include "front/verdict.h"

// Judges the reporter's warnings as they stand at the call, so it must follow the steps it covers;
// the stage changes only the message, not the result.
step_result strict_verdict(const run_settings& settings, reporter& out, run_stage stage)
{
    if (!settings.strict || out.warnings == 0)
        return step_result::go_on;
    report_problem(out, "brimwell",
                   stage == run_stage::before_placing
                       ? "--strict: a warning ends the run, so no copy is made"
                       : "--strict: a warning came once the copies stood, so they stay placed and the run fails");
    return step_result::run_ends;
}

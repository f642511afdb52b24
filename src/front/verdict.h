// How a step of the run ends, and the one verdict on what the run has said:
// whether its warnings end it, decided from what it was asked (--strict)
// and what the reporter has written.
#pragma once

#include "front/reporter.h"
#include "front/settings.h"

/// How a step ended: the run goes on to the next one, or it ends here
/// (what ended it already said).
enum class step_result { go_on, run_ends };

/// Whether `result` ends the run.
[[nodiscard]] constexpr bool ends(step_result result) { return result == step_result::run_ends; }

/// Where the run stands when the verdict on its warnings is asked.
enum class run_stage {
    before_placing, ///< nothing stands under a tagged name yet
    once_placed     ///< the copies stand under their names
};

/// The one verdict on what the run has said: under --strict, a warning
/// ends it, said once, and before placing no copy is made, while once
/// placed the copies stay and the run fails. go_on otherwise.
[[nodiscard]] step_result strict_verdict(const run_settings& settings, reporter& out, run_stage stage);

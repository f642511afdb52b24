// Options: arguments that begin with '-' or '+'. Each accepted option
// changes the run settings (--strict among them) and is echoed at once;
// one that is not accepted changes nothing and is named in a warning on the
// error stream.
#pragma once

#include <string>
#include <string_view>

#include "front/reporter.h"
#include "front/settings.h"

/// Applies -axxxx, -h or -txx; `work` is a copy of the argument, which this
/// lowercases, `as_typed` the argument itself, for the warnings.
void apply_dash_option(run_settings& settings, reporter& out, std::string& work, std::string_view as_typed);

/// Applies +s, +p, +b, +n, +t or +d; `work` and `as_typed` as above.
void apply_plus_option(run_settings& settings, reporter& out, std::string& work, std::string_view as_typed);

/// The option to type for `file_type` on a headered program: the shortcut
/// that gives that type and strips the header (+b, +s, +p), else -txx.
[[nodiscard]] std::string type_option_for(std::string_view file_type);

// Options: arguments that begin with '-' or '+'. Each accepted option
// changes the run settings and is echoed at once; anything else that looks
// like an option is ignored without a word.
#pragma once

#include <cstddef>
#include <string>

#include "front/brimwell.h"

/// Turns A-Z into a-z in place, leaving every other byte alone, and returns
/// the length.
std::size_t lowercase_in_place(std::string& text);

/// Applies -axxxx, -h or -txx; `work` is a copy of the argument, which this
/// lowercases.
void apply_dash_option(run_settings& settings, std::string& work);

/// Applies +s, +p, +b, +n, +t or +d; `work` as above.
void apply_plus_option(run_settings& settings, std::string& work);

// What the tool says of itself: the banner every run begins with, and the
// usage screen.
#pragma once

#include "front/reporter.h"

/// Writes the two banner lines.
void write_banner(reporter& out);

/// Writes the usage screen.
void print_usage(reporter& out);

/// Writes, after the usage screen that --help shows, the long options and
/// where the reference is.
void print_long_options(reporter& out);

// Giving the finished copy the times of the file it was made from.
#pragma once

#include <cstdint>

#include "platform/platform.h"

/// Sets the last-access and last-write times of the open output, in whole
/// seconds, after its last write and before it takes its name, so that the
/// tagged file never shows another time. Returns 0 on success and -2 when
/// the platform refuses, which the Windows build does for a negative time
/// (-1 is its "held as zero"); neither time changes then.
[[nodiscard]] int set_file_times(platform::file& output, std::int64_t access_time, std::int64_t write_time);

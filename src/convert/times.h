// Giving the finished copy the times of the file it was made from.
#pragma once

#include <cstdint>
#include <string>

/// Sets the last-access and last-write times of the named file, in whole
/// seconds. Returns 0 on success and -2 when the platform refuses, which it
/// does for a negative time (among them -1, "held as zero") and for a file
/// it cannot reach; neither time changes then.
[[nodiscard]] int set_file_times(const std::string& name, std::int64_t access_time, std::int64_t write_time);

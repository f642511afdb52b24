// The tool's console output: fixed lines and formatted messages on standard
// output, system error reports and warnings on the error stream, and the
// check at the end that all of it arrived.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

/// Writes `text` and a newline.
void write_line(std::FILE* console, std::string_view text);

/// Writes `format` with its one "%s" replaced by `value`; the only newlines
/// written are those in the format.
void write_formatted(std::FILE* console, const char* format, const std::string& value);

/// Writes "name: problem" and a newline on the error stream, after flushing
/// the console so that the two streams keep the order the run wrote them in.
void report_problem(std::FILE* console, std::FILE* errors, std::string_view name, std::string_view problem);

/// report_problem with the system's text for the current errno, as perror.
void report_system_error(std::FILE* console, std::FILE* errors, std::string_view name);

/// Flushes the console at the end of the run. If any of its output could
/// not be written, or it was missing from the start (`missing_at_start`),
/// says so on the error stream with the first failure's reason
/// ("brimwell: write error: ...") and returns 1; otherwise 0.
[[nodiscard]] int finish_console(std::FILE* console, std::FILE* errors, bool missing_at_start);

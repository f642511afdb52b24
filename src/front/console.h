// The tool's three kinds of console output: fixed lines and formatted
// messages on standard output, system error reports on the error stream.
#pragma once

#include <cstdio>
#include <string_view>

/// Writes `text` and a newline.
void write_line(std::FILE* console, std::string_view text);

/// Writes `format` with its one "%s" replaced by `value`; the only newlines
/// written are those in the format.
void write_formatted(std::FILE* console, std::string_view format, std::string_view value);

/// Writes "name: problem" and a newline on the error stream, after flushing
/// the console so that the two streams keep the order the run wrote them in.
void report_problem(std::FILE* console, std::FILE* errors, std::string_view name, std::string_view problem);

/// report_problem with the system's text for the current errno, as perror.
void report_system_error(std::FILE* console, std::FILE* errors, std::string_view name);

/// Flushes the console at the end of the run. If any of its output could
/// not be written, says so on the error stream ("brimwell: write error: ...")
/// and returns 1; otherwise 0.
[[nodiscard]] int finish_console(std::FILE* console, std::FILE* errors);

// The reporter: where a run's messages go and what it has said. Fixed lines
// and formatted messages go to standard output, system error reports and
// warnings to the error stream; it counts the warnings it has written, for
// the run's verdict, and keeps the first failed write to the console for the
// check at the end that all of it arrived. It decides nothing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The console, the error stream, and what has been written to them.
struct reporter {
    std::FILE* console = stdout;
    std::FILE* errors = stderr;
    /// The warnings written so far.
    int warnings = 0;
    /// errno of the first failed write to the console; 0 while none failed.
    int console_error = 0;
    /// While the turn is held, what is said waits here, each piece with its
    /// stream, until release_messages: a stream that cannot take it then
    /// holds up no other run.
    bool holding = false;
    std::vector<std::pair<std::FILE*, std::string>> held;
};

/// Writes `text` and a newline.
void write_line(reporter& out, std::string_view text);

/// Writes `format` with its one "%s" replaced by `value`; the only newlines
/// written are those in the format.
void write_formatted(reporter& out, const char* format, const std::string& value);

/// Writes "name: problem" and a newline on the error stream, after flushing
/// the console so that the two streams keep the order the run wrote them in.
void report_problem(reporter& out, std::string_view name, std::string_view problem);

/// report_problem with the system's text for the current errno, as perror.
void report_system_error(reporter& out, std::string_view name);

/// Writes "name: warning: finding" on the error stream and counts it.
void report_warning(reporter& out, std::string_view name, std::string_view finding);

/// report_warning of a place in the file, "name:line:column: warning:
/// finding", as compilers write it, so that editors and make's readers go
/// there.
void report_warning_at(reporter& out, std::string_view name, std::int64_t line, std::int64_t column,
                       std::string_view finding);

/// Writes out what the console's buffer holds.
void flush_console(reporter& out);

/// From here on, what is said is kept, in order, until release_messages.
void hold_messages(reporter& out);

/// Writes what hold_messages kept, in the order it was said.
void release_messages(reporter& out);

/// Says on the error stream that the run ran out of memory ("name: Cannot
/// allocate memory"), after what was held, allocating nothing, since memory
/// may stay short from here on.
void report_out_of_memory(reporter& out, std::string_view name) noexcept;

/// Flushes the console at the end of the run. If any of its output could
/// not be written, or it was missing from the start (`missing_at_start`),
/// says so on the error stream with the first failure's reason
/// ("brimwell: write error: ...") and returns 1; otherwise 0.
[[nodiscard]] int finish_console(reporter& out, bool missing_at_start);

// Writing the run's messages, and keeping count of what was said.
#include "front/reporter.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

/// Keeps the reason of a console write that has just failed, if it is the
/// first; errno was cleared before the write.
void note_console_failure(reporter& out)
{
    // The stream's error flag stays set after a failure, so the zero test keeps later calls from
    // replacing the first reason. EIO covers a failure that left errno at 0, which here would mean
    // none.
    if (out.console_error == 0 && std::ferror(out.console) != 0)
        out.console_error = errno != 0 ? errno : EIO;
}

/// Writes `text` to `stream` as the console can show it, keeping the
/// reason of the first write to the console that failed; kept for later
/// while messages are held.
void write_text(reporter& out, std::FILE* stream, std::string_view text)
{
    if (out.holding) {
        if (out.held.empty() || out.held.back().first != stream)
            out.held.emplace_back(stream, std::string());
        out.held.back().second += text;
        return;
    }
    if (platform::write_text(stream, text) != 0 && stream == out.console && out.console_error == 0)
        out.console_error = errno;
}

} // namespace

void flush_console(reporter& out)
{
    // Buffered text may fail only when flushed, so a flush is checked like a write.
    errno = 0;
    std::fflush(out.console);
    note_console_failure(out);
}

void hold_messages(reporter& out)
{
    out.holding = true;
}

void release_messages(reporter& out)
{
    out.holding = false;
    for (const auto& [stream, text] : std::exchange(out.held, {})) {
        errno = 0;
        write_text(out, stream, text);
        if (stream == out.console)
            note_console_failure(out);
    }
}

void report_out_of_memory(reporter& out, std::string_view name) noexcept
{
    try {
        release_messages(out);
        flush_console(out);
        const std::string_view pieces[] = {name, ": ", std::strerror(ENOMEM), "\n"};
        for (std::string_view piece : pieces)
            (void)platform::write_text(out.errors, piece);
        std::fflush(out.errors);
    } catch (...) {
        // A console that needs memory to show a name (Windows' wide
        // characters) shows nothing more; the exit status says it.
    }
}

void write_line(reporter& out, std::string_view text)
{
    errno = 0;
    write_text(out, out.console, std::string(text) + "\n");
    note_console_failure(out);
}

void write_formatted(reporter& out, const char* format, const std::string& value)
{
    // Every format holds one %s and no other conversion.
    std::string text = format;
    if (std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    errno = 0;
    write_text(out, out.console, text);
    note_console_failure(out);
}

void report_problem(reporter& out, std::string_view name, std::string_view problem)
{
    flush_console(out);
    write_text(out, out.errors, std::string(name) + ": " + std::string(problem) + "\n");
    std::fflush(out.errors);
}

void report_system_error(reporter& out, std::string_view name)
{
    // Callers must come here with errno untouched since the failure; the flush in report_problem
    // resets it.
    int error = errno;
    report_problem(out, name, std::strerror(error));
}

void report_warning(reporter& out, std::string_view name, std::string_view finding)
{
    report_problem(out, name, "warning: " + std::string(finding));
    // Only warnings count towards --strict; a plain report_problem does not.
    ++out.warnings;
}

void report_warning_at(reporter& out, std::string_view name, std::int64_t line, std::int64_t column,
                       std::string_view finding)
{
    report_warning(out, std::string(name) + ":" + std::to_string(line) + ":" + std::to_string(column), finding);
}

int finish_console(reporter& out, bool missing_at_start)
{
    // Flushed before console_error is read, since the last lines may fail only now.
    flush_console(out);
    int error = missing_at_start ? EBADF : out.console_error;
    if (error == 0)
        return 0;
    report_problem(out, "brimwell", std::string("write error: ") + std::strerror(error));
    return 1;
}

// Console output, with the reason of the first write to the console that
// failed kept for the report at the end.
#include "front/console.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

/// errno of the first failed write to the console; 0 while none failed.
int first_console_error = 0;

/// Keeps the reason of a console write that has just failed, if it is the
/// first; errno was cleared before the write.
void note_console_failure(std::FILE* console)
{
    if (first_console_error == 0 && std::ferror(console) != 0)
        first_console_error = errno != 0 ? errno : EIO;
}

void flush_console(std::FILE* console)
{
    errno = 0;
    std::fflush(console);
    note_console_failure(console);
}

} // namespace

void write_line(std::FILE* console, std::string_view text)
{
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), console);
    std::fputc('\n', console);
    note_console_failure(console);
}

void write_formatted(std::FILE* console, const char* format, const std::string& value)
{
    errno = 0;
    std::fprintf(console, format, value.c_str());
    note_console_failure(console);
}

void report_problem(std::FILE* console, std::FILE* errors, std::string_view name, std::string_view problem)
{
    flush_console(console);
    std::fwrite(name.data(), 1, name.size(), errors);
    std::fputs(": ", errors);
    std::fwrite(problem.data(), 1, problem.size(), errors);
    std::fputc('\n', errors);
    std::fflush(errors);
}

void report_system_error(std::FILE* console, std::FILE* errors, std::string_view name)
{
    int error = errno;
    report_problem(console, errors, name, std::strerror(error));
}

int finish_console(std::FILE* console, std::FILE* errors, bool missing_at_start)
{
    flush_console(console);
    int error = missing_at_start ? EBADF : first_console_error;
    if (error == 0)
        return 0;
    report_problem(console, errors, "brimwell", std::string("write error: ") + std::strerror(error));
    return 1;
}

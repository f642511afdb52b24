// Console output without printf, so that names are written byte for byte
// whatever they contain.
#include "front/console.h"

#include <cerrno>
#include <cstring>
#include <string>

void write_line(std::FILE* console, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), console);
    std::fputc('\n', console);
}

void write_formatted(std::FILE* console, std::string_view format, std::string_view value)
{
    std::size_t slot = format.find("%s");
    std::string_view before = format.substr(0, slot);
    std::fwrite(before.data(), 1, before.size(), console);
    if (slot == std::string_view::npos)
        return;
    std::fwrite(value.data(), 1, value.size(), console);
    std::string_view after = format.substr(slot + 2);
    std::fwrite(after.data(), 1, after.size(), console);
}

void report_problem(std::FILE* console, std::FILE* errors, std::string_view name, std::string_view problem)
{
    std::fflush(console);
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

int finish_console(std::FILE* console, std::FILE* errors)
{
    errno = 0;
    bool flushed = std::fflush(console) == 0;
    if (flushed && std::ferror(console) == 0)
        return 0;
    // An earlier flush may have failed and left nothing to retry.
    int error = flushed || errno == 0 ? EIO : errno;
    report_problem(console, errors, "brimwell", std::string("write error: ") + std::strerror(error));
    return 1;
}

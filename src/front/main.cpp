// brimwell: writes a copy of an Apple II file whose name carries its ProDOS
// file type and auxiliary type as a "#TTAAAA" tag, stripping or keeping the
// DOS 3.3 binary header and converting PC text on request.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "front/reporter.h"
#include "front/run.h"
#include "front/settings.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    bool console_missing = platform::guard_standard_streams();
    platform::guard_against_signals();
    // Every name as the system gives it, so that none becomes another.
    const std::vector<std::string> arguments = platform::command_line(argc, argv);
    std::vector<const char*> argument_texts;
    for (const std::string& argument : arguments)
        argument_texts.push_back(argument.c_str());
    argument_texts.push_back(nullptr);
    run_settings settings;
    reporter out;
    int status = 1;
    try {
        status = run_steps(settings, out, static_cast<int>(arguments.size()), argument_texts.data());
    } catch (const std::bad_alloc&) {
        // Unwound, the run has removed its partial files and left the old
        // copies as they were, as any run that cannot go on does.
        report_problem(out, settings.input_name.empty() ? "brimwell" : settings.input_name, std::strerror(ENOMEM));
        platform::let_signals_in();
        status = 1;
    }
    report_left_behind(out);
    // Messages that never reached the console are a failure of their own.
    if (finish_console(out, console_missing) != 0)
        return 1;
    return status;
}

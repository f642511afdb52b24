// brimwell: writes a copy of an Apple II file whose name carries its ProDOS
// file type and auxiliary type as a "#TTAAAA" tag, stripping or keeping the
// DOS 3.3 binary header and converting PC text on request.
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
    run_settings settings;
    reporter out;
    int status = 1;
    try {
        // Every name as the system gives it, so that none becomes another.
        const std::vector<std::string> arguments = platform::command_line(argc, argv);
        std::vector<const char*> argument_texts;
        for (const std::string& argument : arguments)
            argument_texts.push_back(argument.c_str());
        argument_texts.push_back(nullptr);
        status = run_steps(settings, out, static_cast<int>(arguments.size()), argument_texts.data());
        report_left_behind(out);
        // Messages that never reached the console are a failure of their own.
        if (finish_console(out, console_missing) != 0)
            status = 1;
    } catch (const std::bad_alloc&) {
        // Unwound, the run has removed its partial files and given its turn
        // back, with the names as the placement left them: the old copies,
        // or, once placed, the new ones.
        report_out_of_memory(out, settings.input_name.empty() ? "brimwell" : settings.input_name);
        platform::let_signals_in();
        status = 1;
    }
    return status;
}

// brimwell: writes a copy of an Apple II file whose name carries its ProDOS
// file type and auxiliary type as a "#TTAAAA" tag, stripping or keeping the
// DOS 3.3 binary header and converting PC text on request.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "front/findings.h"
#include "front/reporter.h"
#include "front/run.h"
#include "platform/platform.h"

namespace {

/// The run's steps, in order; returns the exit status.
int run(run_settings& settings, reporter& out, int argc, const char* const* argv)
{
    write_banner(out);
    if (argc < 2) {
        print_usage(out);
        return 1;
    }
    // Alone, these two are asked of every command-line tool.
    if (argc == 2 && std::string_view(argv[1]) == "--version")
        return 0;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        print_usage(out);
        print_long_options(out);
        return 0;
    }
    platform::file input;
    input_contents contents;
    int open_error = 0;
    if (read_arguments(settings, out, argc, argv) != 0 || examine_input(settings, out, input, contents, open_error) != 0)
        return 1;
    supply_defaults(settings, out, contents);
    if (settings.input_name.empty()) {
        print_usage(out);
        write_line(out, "No Input File!");
        return 1;
    }
    if (check_type_texts(settings, out) != 0 || report_open_failure(settings, out, open_error) != 0)
        return 1;
    if (check_content(settings, out, contents) != 0 || stop_if_strict(out) != 0)
        return 1;
    choose_aux_type(settings, out, contents);
    check_copy(settings, out, input, contents);
    if (stop_if_strict(out) != 0)
        return 1;
    // The copies go with the run until they are placed: a failure, or a
    // warning under --strict, leaves no tagged name behind.
    tagged_copies copies;
    if (write_copies(settings, out, input, contents, copies) != 0 || stop_if_strict(out) != 0)
        return 1;
    // From the turn on, a signal waits until the names hold the new copies
    // or the old ones; one that came by then ends the run here, without
    // Done!. Once Done! is written the run is over, whatever comes.
    if (place_copies(settings, out, copies) != 0 || platform::held_signal_waiting()) {
        platform::let_held_signals_in();
        return 1;
    }
    report_done(settings, out, copies);
    return strict_status_once_placed(out);
}

} // namespace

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
    try {
        settings.exit_status = run(settings, out, static_cast<int>(arguments.size()), argument_texts.data());
    } catch (const std::bad_alloc&) {
        // Unwound, the run has removed its partial files and left the old
        // copies as they were, as any run that cannot go on does.
        report_problem(out, settings.input_name.empty() ? "brimwell" : settings.input_name, std::strerror(ENOMEM));
        platform::let_held_signals_in();
        settings.exit_status = 1;
    }
    report_left_behind(out);
    // Messages that never reached the console are a failure of their own.
    if (finish_console(out, console_missing) != 0)
        return 1;
    return settings.exit_status;
}

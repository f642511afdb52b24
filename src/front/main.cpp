// brimwell: writes a copy of an Apple II file whose name carries its ProDOS
// file type and auxiliary type as a "#TTAAAA" tag, stripping or keeping the
// DOS 3.3 binary header and converting PC text on request.
#include <string_view>

#include "front/checks.h"
#include "front/console.h"
#include "front/run.h"
#include "platform/platform.h"

namespace {

/// The run's steps, in order; returns the exit status.
int run(run_settings& settings, int argc, char** argv)
{
    write_banner(settings);
    if (argc < 2) {
        print_usage(settings);
        return 1;
    }
    // Alone, these two are asked of every command-line tool.
    if (argc == 2 && std::string_view(argv[1]) == "--version")
        return 0;
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        print_usage(settings);
        return 0;
    }
    platform::file input;
    input_contents contents;
    int open_error = 0;
    if (read_arguments(settings, argc, argv) != 0 || examine_input(settings, input, contents, open_error) != 0)
        return 1;
    supply_defaults(settings, contents);
    if (settings.input_name.empty()) {
        print_usage(settings);
        write_line(settings.console, "No Input File!");
        return 1;
    }
    if (check_type_texts(settings) != 0 || report_open_failure(settings, open_error) != 0)
        return 1;
    if (check_content(settings, contents) != 0 || stop_if_strict(settings) != 0)
        return 1;
    choose_aux_type(settings, contents);
    check_copy(settings, contents);
    if (stop_if_strict(settings) != 0)
        return 1;
    // The copies go with the run until they are placed: a failure, or a
    // warning under --strict, leaves no tagged name behind.
    tagged_copies copies;
    if (write_copies(settings, input, contents, copies) != 0 || stop_if_strict(settings) != 0 ||
        place_copies(settings, copies) != 0)
        return 1;
    report_done(settings, copies);
    return strict_status_once_placed(settings);
}

} // namespace

int main(int argc, char** argv)
{
    bool console_missing = platform::guard_standard_streams();
    platform::guard_against_signals();
    run_settings settings;
    int status = run(settings, argc, argv);
    report_left_behind(settings);
    // Messages that never reached the console are a failure of their own.
    if (finish_console(settings.console, settings.errors, console_missing) != 0)
        return 1;
    return status;
}

// The run's steps in the order a run takes them, from the banner to the
// word that the copy is done: the one list of them, which main calls (the
// unit tests and the fuzzers take the steps one at a time, to look between
// them).
#include <string_view>

#include "front/findings.h"
#include "front/reporter.h"
#include "front/run.h"
#include "platform/platform.h"

int run_steps(run_settings& settings, reporter& out, int argc, const char* const* argv)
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
    if (place_copies(settings, out, copies) != 0 || platform::signal_waiting()) {
        platform::let_signals_in();
        return 1;
    }
    report_done(settings, out, copies);
    return strict_status_once_placed(out);
}

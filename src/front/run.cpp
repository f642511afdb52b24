// The run's steps in the order a run takes them, from the banner to the
// word that the copy is done: the one list of them, which main calls (the
// unit tests and the fuzzers take the steps one at a time, to look between
// them).
#include <cstring>
#include <string>
#include <string_view>

#include "front/findings.h"
#include "front/reporter.h"
#include "front/run.h"
#include "front/steps.h"
#include "front/usage.h"
#include "front/verdict.h"
#include "place/place.h"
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
    if (ends(read_arguments(settings, out, argc, argv)))
        return 1;
    read_file_information(settings);
    if (ends(examine_input(settings, out, input, contents, open_error)))
        return 1;
    take_file_information(settings, out, contents);
    supply_defaults(settings, out, contents);
    if (settings.input_name.empty()) {
        print_usage(out);
        write_line(out, "No Input File!");
        return 1;
    }
    if (ends(check_type_texts(settings, out)) || ends(report_open_failure(settings, out, open_error)))
        return 1;
    if (ends(check_content(settings, out, contents)) || ends(strict_verdict(settings, out, run_stage::before_placing)))
        return 1;
    choose_aux_type(settings, out, contents);
    check_copy(settings, out, facts_of_copy(settings, input, contents));
    if (ends(strict_verdict(settings, out, run_stage::before_placing)))
        return 1;
    // The copies go with the run until they are placed: a failure, or a
    // warning under --strict, leaves no tagged name behind.
    tagged_copies copies;
    if (ends(write_copies(settings, out, input, contents, copies)) ||
        ends(strict_verdict(settings, out, run_stage::before_placing)))
        return 1;
    // From the turn on, a signal waits until the names hold the new copies
    // or the old ones; one that came by then ends the run here, without
    // Done!. Once Done! is written the run is over, whatever comes.
    if (ends(place_copies(settings, out, copies)) || platform::signal_waiting()) {
        platform::let_signals_in();
        return 1;
    }
    report_done(settings, out, copies);
    return ends(strict_verdict(settings, out, run_stage::once_placed)) ? 1 : 0;
}

void report_left_behind(reporter& out)
{
    for (const place::left_file& left : place::take_left_behind())
        report_problem(out, left.name,
                       "a partial file of this run that could not be removed (" + std::string(std::strerror(left.error)) +
                           "); remove it by hand");
}

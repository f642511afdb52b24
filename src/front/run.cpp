// The steps of a run, from the argument pass to the finished, time-stamped
// copy. main (main.cpp) calls them in order.
#include <cerrno>
#include <string>

#include "convert/content.h"
#include "convert/tag.h"
#include "convert/times.h"
#include "front/brimwell.h"
#include "front/console.h"
#include "front/options.h"
#include "platform/platform.h"

namespace {

/// Handles one argument that names the input file, in the argument pass:
/// refuses a tagged name, records a name that exists. Returns 1 when the
/// name already carries a tag.
int take_input_argument(run_settings& settings, const char* argument)
{
    // The tag belongs to the file name; a directory may have a '#' of its own.
    if (has_attribute_tag(platform::file_name_part(argument))) {
        write_formatted(settings.console, "Skipping %s. Attribute Flags already exist!\n", argument);
        return 1;
    }
    platform::found_file found;
    platform::lookup_result looked_up = platform::look_up(argument, found);
    if (looked_up == platform::lookup_result::unreachable)
        report_system_error(settings.console, settings.errors, argument);
    if (looked_up != platform::lookup_result::found)
        return 0;
    settings.access_time = found.access_time;
    settings.write_time = found.write_time;
    settings.output_name = std::move(found.stored_name);
    settings.input_name = argument;
    write_formatted(settings.console, "Infile  : %s\n", settings.input_name);
    return 0;
}

/// Reports a failed header read or transfer, naming the file at fault.
void report_transfer_failure(run_settings& settings, transfer_status status)
{
    switch (status) {
    case transfer_status::write_failed:
        report_system_error(settings.console, settings.errors, settings.output_name);
        break;
    case transfer_status::input_ended_early:
        report_problem(settings.console, settings.errors, settings.input_name,
                       "File ended before its measured length; it changed while it was read");
        break;
    case transfer_status::input_grew:
        report_problem(settings.console, settings.errors, settings.input_name, "File grew while it was read");
        break;
    case transfer_status::read_failed:
    case transfer_status::ok:
        report_system_error(settings.console, settings.errors, settings.input_name);
        break;
    }
}

/// Opens and measures the input and takes its header and aux type.
/// Returns 0 with the input open at its first content byte, or 1.
int open_input(run_settings& settings, platform::file& input, std::int64_t& content_length)
{
    if (platform::open_for_reading(settings.input_name, input) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    if (measure_content(input, settings.strip_header, content_length) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    if (content_length < 1) {
        write_line(settings.console, "Input File is too small!");
        return 1;
    }
    if (settings.strip_header) {
        binary_header header;
        transfer_status status = read_binary_header(input, header);
        if (status != transfer_status::ok) {
            report_transfer_failure(settings, status);
            return 1;
        }
        settings.load_address = header.load_address;
    }
    if (default_aux_type(settings.aux_type, settings.load_address))
        write_formatted(settings.console, "+a Aux Type %s\n", settings.aux_type);
    return 0;
}

/// Makes sure the tagged name can be written without harming the
/// input, then creates the temporary file the copy goes to first.
int create_output(run_settings& settings, platform::file& input, platform::partial_output& output)
{
    platform::output_check check = platform::check_output_name(settings.output_name, input);
    if (check == platform::output_check::is_the_input) {
        (void)input.close();
        report_problem(settings.console, settings.errors, settings.output_name,
                       "Output would replace the input file itself; nothing written");
        return 1;
    }
    if (check == platform::output_check::refused || platform::create_partial(output) != 0) {
        int error = errno;
        (void)input.close();
        errno = error;
        report_system_error(settings.console, settings.errors, settings.output_name);
        return 1;
    }
    return 0;
}

} // namespace

int read_arguments(run_settings& settings, int argc, const char* const* argv)
{
    settings.input_name.clear();
    settings.file_type.clear();
    settings.aux_type.clear();
    std::string work;
    for (int index = 1; index < argc; ++index) {
        work = argv[index];
        if (work.starts_with('-'))
            apply_dash_option(settings, work);
        else if (work.starts_with('+'))
            apply_plus_option(settings, work);
        else if (take_input_argument(settings, argv[index]) != 0)
            return 1;
    }
    return 0;
}

void supply_defaults(run_settings& settings)
{
    if (settings.file_type.empty()) {
        if (settings.strip_header) {
            settings.file_type = "06";
            write_formatted(settings.console, "+b FileType %s\n", settings.file_type);
        } else {
            settings.file_type = "f2";
            write_formatted(settings.console, "+n FileType %s (NON)\n", settings.file_type);
        }
    }
    if (settings.strip_header)
        write_line(settings.console, "+h  Strip Header!");
}

int check_type_texts(run_settings& settings)
{
    std::string_view forbidden = platform::forbidden_name_characters();
    if (settings.file_type.find_first_of(forbidden) != std::string::npos) {
        write_formatted(settings.console, "FileType %s can not be part of a file name!\n", settings.file_type);
        return 1;
    }
    if (settings.aux_type.find_first_of(forbidden) != std::string::npos) {
        write_formatted(settings.console, "Aux Type %s can not be part of a file name!\n", settings.aux_type);
        return 1;
    }
    return 0;
}

int convert_input(run_settings& settings)
{
    platform::file input;
    std::int64_t content_length = 0;
    if (open_input(settings, input, content_length) != 0)
        return 1;

    append_attribute_tag(settings.output_name, settings.file_type, settings.aux_type);
    platform::partial_output output;
    if (create_output(settings, input, output) != 0)
        return 1;
    write_formatted(settings.console, "Outfile : %s\n", settings.output_name);

    transfer_status status =
        transfer_content(input, output.content(), content_length, settings.text_mode, settings.high_bit);
    if (status == transfer_status::ok)
        status = expect_input_end(input);
    if (status != transfer_status::ok) {
        report_transfer_failure(settings, status);
        return 1;
    }
    (void)input.close();
    // Set on the open copy after its last write, so the tagged name never
    // shows another time; a failure is reported once the copy stands.
    int times = set_file_times(output.content(), settings.access_time, settings.write_time);
    if (platform::place_partial(output, settings.output_name) != 0) {
        report_system_error(settings.console, settings.errors, settings.output_name);
        return 1;
    }
    write_line(settings.console, "Done!");
    settings.exit_status = 0;
    if (times != 0)
        write_formatted(settings.console, "TimeStamping of %s failed!\n.", settings.output_name);
    return settings.exit_status;
}

// The steps of a run, from the argument pass to the finished, time-stamped
// copy. main (main.cpp) calls them in order.
#include <cerrno>
#include <string>

#include "convert/apple_single.h"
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

/// Reports a failed header read or transfer, naming the file at fault:
/// the input, or `output_name` for a failed write.
void report_transfer_failure(run_settings& settings, transfer_status status, const std::string& output_name)
{
    switch (status) {
    case transfer_status::write_failed:
        report_system_error(settings.console, settings.errors, output_name);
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

/// Says on the error stream that a stripped header's length field differs
/// from what follows it: most likely the file has no header at all, and its
/// first four bytes of code were taken for one.
void warn_of_disagreeing_header(run_settings& settings, const binary_header& header, std::int64_t content_length)
{
    if (header.length == content_length)
        return;
    report_problem(settings.console, settings.errors, settings.input_name,
                   "warning: the header gives a length of " + std::to_string(header.length) + " but " +
                       std::to_string(content_length) + (content_length == 1 ? " byte follows" : " bytes follow") +
                       "; if the file has no header, give -h");
}

/// Opens and measures the input and takes its header (or its wrapper's
/// ProDOS file info) and aux type. Returns 0 with the input open at its
/// first content byte, or 1.
int open_input(run_settings& settings, platform::file& input, std::int64_t& content_length)
{
    if (!input.is_open() && platform::open_for_reading(settings.input_name, input) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    const std::optional<apple_single>& wrapper = settings.wrapper;
    if (wrapper) {
        content_length = wrapper->data_fork.length;
    } else if (measure_content(input, settings.strip_header, content_length) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    if (content_length < 1) {
        write_line(settings.console, "Input File is too small!");
        return 1;
    }
    // examine_input may have read some of it already.
    if (platform::seek_to(input, wrapper ? wrapper->data_fork.offset : 0) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    if (wrapper) {
        if (settings.strip_header && wrapper->has_prodos_info)
            settings.load_address = wrapper->aux_type;
    } else if (settings.strip_header) {
        binary_header header;
        transfer_status status = read_binary_header(input, header);
        if (status != transfer_status::ok) {
            report_transfer_failure(settings, status, settings.output_name);
            return 1;
        }
        settings.load_address = header.load_address;
        warn_of_disagreeing_header(settings, header, content_length);
    }
    if (default_aux_type(settings.aux_type, settings.load_address))
        write_formatted(settings.console, "+a Aux Type %s\n", settings.aux_type);
    return 0;
}

/// Makes sure `name` can be written without harming the input, then
/// creates the partial output the copy goes to first.
int create_output(run_settings& settings, const std::string& name, platform::file& input,
                  platform::partial_output& output)
{
    platform::output_check check = platform::check_output_name(name, input);
    if (check == platform::output_check::is_the_input) {
        (void)input.close();
        report_problem(settings.console, settings.errors, name,
                       "Output would replace the input file itself; nothing written");
        return 1;
    }
    if (check == platform::output_check::refused || platform::create_partial(output) != 0) {
        int error = errno;
        (void)input.close();
        errno = error;
        report_system_error(settings.console, settings.errors, name);
        return 1;
    }
    return 0;
}

/// Moves `length` bytes from the input's position into `output`, which
/// will be called `output_name`. Returns 0, or 1 with the failure reported.
int move_content(run_settings& settings, platform::file& input, platform::partial_output& output,
                 const std::string& output_name, std::int64_t length, bool text_mode)
{
    transfer_status status = transfer_content(input, output.content(), length, text_mode, settings.high_bit);
    // A wrapped fork has more of the file after it; a plain content ends it.
    if (status == transfer_status::ok && !settings.wrapper)
        status = expect_input_end(input);
    if (status == transfer_status::ok)
        return 0;
    report_transfer_failure(settings, status, output_name);
    return 1;
}

/// A wrapped input's resource fork, if it has a non-empty one, goes beside
/// the data fork, as archivers that read tags take it: NAME#TTAAAAr, copied
/// unchanged. Fills `resource_name` (left empty when there is no fork).
/// Returns 0, or 1 with the failure reported.
int copy_resource_fork(run_settings& settings, platform::file& input, platform::partial_output& resource,
                       std::string& resource_name)
{
    if (!settings.wrapper || settings.wrapper->resource_fork.length == 0)
        return 0;
    const apple_single_entry& fork = settings.wrapper->resource_fork;
    resource_name = settings.output_name + "r";
    if (create_output(settings, resource_name, input, resource) != 0)
        return 1;
    write_formatted(settings.console, "Outfile : %s\n", resource_name);
    if (platform::seek_to(input, fork.offset) != 0) {
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    }
    return move_content(settings, input, resource, resource_name, fork.length, false);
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

int examine_input(run_settings& settings, platform::file& input)
{
    // What cannot be opened or measured here is reported by the open step.
    if (settings.input_name.empty() || platform::open_for_reading(settings.input_name, input) != 0)
        return 0;
    std::int64_t length = 0;
    if (settings.keep_whole_file || platform::file_length(input, length) != 0)
        return 0;
    apple_single found;
    std::string problem;
    switch (read_apple_single(input, length, found, problem)) {
    case apple_single_status::not_apple_single:
        return 0;
    case apple_single_status::read_failed:
        report_system_error(settings.console, settings.errors, settings.input_name);
        return 1;
    case apple_single_status::damaged:
        report_problem(settings.console, settings.errors, settings.input_name, problem);
        return 1;
    case apple_single_status::found:
        break;
    }
    settings.wrapper = found;
    if (found.has_prodos_info)
        write_line(settings.console, "AppleSingle: FileType " + type_text(found.file_type, 2) + ", Aux Type " +
                                         type_text(found.aux_type, 4));
    else
        write_line(settings.console, "AppleSingle: no ProDOS file type");
    return 0;
}

void supply_defaults(run_settings& settings)
{
    if (settings.file_type.empty() && settings.wrapper && settings.wrapper->has_prodos_info) {
        // The file says what it is; there is no default to announce.
        settings.file_type = type_text(settings.wrapper->file_type, 2);
    } else if (settings.file_type.empty()) {
        if (settings.strip_header && !settings.wrapper) {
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

int convert_input(run_settings& settings, platform::file& input)
{
    std::int64_t content_length = 0;
    if (open_input(settings, input, content_length) != 0)
        return 1;

    append_attribute_tag(settings.output_name, settings.file_type, settings.aux_type);
    platform::partial_output output;
    if (create_output(settings, settings.output_name, input, output) != 0)
        return 1;
    write_formatted(settings.console, "Outfile : %s\n", settings.output_name);
    if (move_content(settings, input, output, settings.output_name, content_length, settings.text_mode) != 0)
        return 1;

    std::string resource_name;
    platform::partial_output resource;
    if (copy_resource_fork(settings, input, resource, resource_name) != 0)
        return 1;
    (void)input.close();

    // Set on the open copies after their last write, so the tagged names
    // never show another time; a failure is reported once the copies stand.
    int times = set_file_times(output.content(), settings.access_time, settings.write_time);
    if (!resource_name.empty()) {
        if (set_file_times(resource.content(), settings.access_time, settings.write_time) != 0)
            times = -2;
        if (platform::place_partial(resource, resource_name) != 0) {
            report_system_error(settings.console, settings.errors, resource_name);
            return 1;
        }
    }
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

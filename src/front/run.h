// The command-line front end: the one record of a run's state and the steps
// that main takes, in order, to turn one input file into its tagged copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apple/apple_ii.h"
#include "convert/input_contents.h"
#include "convert/text.h"
#include "front/reporter.h"
#include "place/place.h"
#include "platform/platform.h"

using apple::aux_origin;

/// The one record of a run's state; created by main, kept until the process
/// ends. What the run says, and how much, is the reporter's.
struct run_settings {
    /// Two characters once chosen, four for the aux type; empty until then.
    std::string file_type;
    std::string aux_type;
    aux_origin aux_from = aux_origin::none;
    /// The input as typed, and the output name: the input's stored name,
    /// which gains its tag just before the output is created.
    std::string input_name;
    std::string output_name;
    /// The name the input is opened by, as its lookup gave it, so that the
    /// file opened is the file whose stored name the output takes; empty,
    /// the input's name as given.
    std::string open_name;
    /// What the options ask: how the input is framed, what text it becomes,
    /// or whether it is an Applesoft listing to tokenize; and the
    /// conversion option last given, as typed, for a later one to name.
    framing read_as = framing::dos_header;
    text_conversion text = text_conversion::none;
    bool applesoft = false;
    std::string conversion_option;
    /// The load address a header gives, once the input is examined.
    std::optional<std::uint16_t> load_address;
    /// The input's times as the lookup found them.
    platform::file_time access_time;
    platform::file_time write_time;
    /// 0 once the copies stand and all is said, 1 until then.
    int exit_status = 1;
};

/// Writes the two banner lines.
void write_banner(reporter& out);

/// Writes the usage screen.
void print_usage(reporter& out);

/// Writes, after the usage screen that --help shows, the long options and
/// where the reference is.
void print_long_options(reporter& out);

/// The argument pass: options applied in order, each input name checked for
/// a tag and looked up, the last one found recorded. Returns 0, or 1 when a
/// tagged name ended the run (its message already written).
[[nodiscard]] int read_arguments(run_settings& settings, reporter& out, int argc, const char* const* argv);

/// Opens and measures the recorded input, leaving it open in `input`, and
/// fills `contents` through the reader that the options and the file call
/// for; writes the notice on what the file is. Returns 0, or 1 when the
/// file cannot be read as what it is (the reason written). With no input
/// recorded, or one that cannot be opened, an empty file is examined, so
/// that the defaults read as they would for any file; the open's error is
/// left in `open_error` for report_open_failure, errno 0 when there is none.
[[nodiscard]] int examine_input(const run_settings& settings, reporter& out, platform::file& input,
                                input_contents& contents, int& open_error);

/// The file type, when no option chose one: the file's own, else BIN for a
/// content behind a header, else NON; and the strip-header notice.
void supply_defaults(run_settings& settings, reporter& out, const input_contents& contents);

/// 0 when the type texts can stand in a file name; otherwise writes why not
/// and returns 1.
[[nodiscard]] int check_type_texts(const run_settings& settings, reporter& out);

/// 0 when examine_input opened the input (or there is none); otherwise
/// reports `open_error` for the input and returns 1.
[[nodiscard]] int report_open_failure(const run_settings& settings, reporter& out, int open_error);

/// Refuses a content too small to copy ("Input File is too small!", 1), and
/// warns of a header that does not fit the file, with what to do; 0.
[[nodiscard]] int check_content(const run_settings& settings, reporter& out, const input_contents& contents);

/// The aux type, when no option gave one: a text's is 0000 (its record
/// length), otherwise the file's own, else the header's load address, else
/// 0000; notes where it came from, and writes it.
void choose_aux_type(run_settings& settings, reporter& out, const input_contents& contents);

/// The copies of a run while they are written and placed.
struct tagged_copies {
    place::partial_output data;
    /// The resource fork, and its name; empty when the input has none.
    place::partial_output resource;
    std::string resource_name;
    /// The copies whose times could not be set, and why (an errno value).
    std::vector<std::pair<std::string, int>> times_failed;
};

/// Writes the tagged copy of the examined input (and its resource fork
/// beside it, if there is one) as partial files, checking a text on the
/// way. Closes the input. Returns 0, or 1 with the failure reported.
[[nodiscard]] int write_copies(run_settings& settings, reporter& out, platform::file& input,
                               const input_contents& contents, tagged_copies& copies);

/// Gives the written copies the input's times and their tagged names, a
/// pair as one. Returns 0, or 1 with the failure reported.
[[nodiscard]] int place_copies(const run_settings& settings, reporter& out, tagged_copies& copies);

/// Writes "Done!", and what could not be done with the times: on standard
/// output as the copy's message, on the error stream for each file with
/// the system's reason.
void report_done(const run_settings& settings, reporter& out, const tagged_copies& copies);


/// The run's steps, in order, over the arguments `argv` (the program's
/// name first): banner, usage, the argument pass, the examination, the
/// defaults, the checks, the copies and their placement, and Done!. The
/// exit status: 0 once the copies stand and all is said, 1 otherwise.
[[nodiscard]] int run_steps(run_settings& settings, reporter& out, int argc, const char* const* argv);

/// Names on the error stream each partial file of the run that could not
/// be removed; called once every file of the run is closed.
void report_left_behind(reporter& out);

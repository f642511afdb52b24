// The command-line front end: the one record of a run's state and the steps
// that main takes, in order, to turn one input file into its tagged copy.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "convert/input_contents.h"
#include "convert/text.h"
#include "platform/platform.h"

/// Where the aux type came from: the user's word (-a, or the ProDOS info of
/// an AppleSingle file), a header's load address, or nothing at all (0000).
enum class aux_origin { option, file, header, none };

/// Everything one run knows; created by main, kept until the process ends.
struct run_settings {
    /// Two characters once chosen, four for the aux type; empty until then.
    std::string file_type;
    std::string aux_type;
    aux_origin aux_from = aux_origin::none;
    /// The input as typed, and the output name: the input's stored name,
    /// which gains its tag just before the output is created.
    std::string input_name;
    std::string output_name;
    /// What the options ask: how the input is framed, and what text it becomes.
    framing read_as = framing::dos_header;
    text_conversion text = text_conversion::none;
    /// The input's times as the lookup found them.
    platform::file_time access_time;
    platform::file_time write_time;
    /// Where messages and system error reports go.
    std::FILE* console = stdout;
    std::FILE* errors = stderr;
    /// --strict: the first warning ends the run. The warnings written so far.
    bool strict = false;
    int warnings = 0;
};

/// Writes the two banner lines.
void write_banner(run_settings& settings);

/// Writes the usage screen.
void print_usage(run_settings& settings);

/// The argument pass: options applied in order, each input name checked for
/// a tag and looked up, the last one found recorded. Returns 0, or 1 when a
/// tagged name ended the run (its message already written).
[[nodiscard]] int read_arguments(run_settings& settings, int argc, const char* const* argv);

/// Opens and measures the recorded input, leaving it open in `input`, and
/// fills `contents` through the reader that the options and the file call
/// for; writes the notice on what the file is. Returns 0, or 1 when the
/// file cannot be read as what it is (the reason written). With no input
/// recorded, or one that cannot be opened, an empty file is examined, so
/// that the defaults read as they would for any file; the open's error is
/// left in `open_error` for report_open_failure, errno 0 when there is none.
[[nodiscard]] int examine_input(run_settings& settings, platform::file& input, input_contents& contents,
                                int& open_error);

/// The file type, when no option chose one: the file's own, else BIN for a
/// content behind a header, else NON; and the strip-header notice.
void supply_defaults(run_settings& settings, const input_contents& contents);

/// 0 when the type texts can stand in a file name; otherwise writes why not
/// and returns 1.
[[nodiscard]] int check_type_texts(run_settings& settings);

/// 0 when examine_input opened the input (or there is none); otherwise
/// reports `open_error` for the input and returns 1.
[[nodiscard]] int report_open_failure(run_settings& settings, int open_error);

/// Refuses a content too small to copy ("Input File is too small!", 1), and
/// warns of a header that does not fit the file, with what to do; 0.
[[nodiscard]] int check_content(run_settings& settings, const input_contents& contents);

/// The aux type, when no option gave one: a text's is 0000 (its record
/// length), otherwise the file's own, else the header's load address, else
/// 0000; notes where it came from, and writes it.
void choose_aux_type(run_settings& settings, const input_contents& contents);

/// The copies of a run while they are written and placed.
struct tagged_copies {
    platform::partial_output data;
    /// The resource fork, and its name; empty when the input has none.
    platform::partial_output resource;
    std::string resource_name;
    /// The copies whose times could not be set, and why (an errno value).
    std::vector<std::pair<std::string, int>> times_failed;
};

/// Writes the tagged copy of the examined input (and its resource fork
/// beside it, if there is one) as partial files, checking a text on the
/// way. Closes the input. Returns 0, or 1 with the failure reported.
[[nodiscard]] int write_copies(run_settings& settings, platform::file& input, const input_contents& contents,
                               tagged_copies& copies);

/// Gives the written copies the input's times and their tagged names, a
/// pair as one. Returns 0, or 1 with the failure reported.
[[nodiscard]] int place_copies(run_settings& settings, tagged_copies& copies);

/// Writes "Done!", and what could not be done with the times: on standard
/// output as the copy's message, on the error stream for each file with
/// the system's reason.
void report_done(run_settings& settings, const tagged_copies& copies);

/// After the copies are placed: 1 when --strict is on and a warning came
/// (one said once they stood, say), with a word that they stay placed; 0
/// otherwise.
[[nodiscard]] int strict_status_once_placed(run_settings& settings);

/// Names on the error stream each partial file of the run that could not
/// be removed; called once every file of the run is closed.
void report_left_behind(run_settings& settings);

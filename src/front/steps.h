// The steps a run takes, in order, to turn one input file into its tagged
// copy, each over the run's record: what a step found goes into the
// record, or into the value it fills, for the steps after it.
#pragma once

#include "convert/contents.h"
#include "front/reporter.h"
#include "front/settings.h"
#include "front/verdict.h"
#include "place/copies.h"
#include "platform/platform.h"

/// The argument pass: options applied in order, each input name checked for
/// a tag and looked up, the last one found recorded. The run ends at a
/// tagged name, or at a warning under --strict.
[[nodiscard]] step_result read_arguments(run_settings& settings, reporter& out, int argc, const char* const* argv);

/// Looks for the input's line in the _FileInformation.txt in its folder,
/// which cadius reads for the file's types: found, the file is read whole
/// (no header), as cadius adds it, unless an option says otherwise.
void read_file_information(run_settings& settings);

/// Takes the types the input's _FileInformation.txt line gives, where no
/// option and no AppleSingle information did, says so, and warns where the
/// line and the file disagree or cadius would take the line otherwise.
void take_file_information(const run_settings& settings, reporter& out, input_contents& contents);

/// Opens and measures the recorded input, leaving it open in `input`, and
/// fills `contents` through the reader that the options and the file call
/// for; writes the notice on what the file is. The run ends when the file
/// cannot be read as what it is (the reason written). With no input
/// recorded, or one that cannot be opened, an empty file is examined, so
/// that the defaults read as they would for any file; the open's error is
/// left in `open_error` for report_open_failure, errno 0 when there is none.
[[nodiscard]] step_result examine_input(const run_settings& settings, reporter& out, platform::file& input,
                                        input_contents& contents, int& open_error);

/// The file type, when no option chose one: the file's own, else BIN for a
/// content behind a header, else NON; and the strip-header notice.
void supply_defaults(run_settings& settings, reporter& out, const input_contents& contents);

/// The run goes on when the type texts can stand in a file name; otherwise
/// it ends, saying why not.
[[nodiscard]] step_result check_type_texts(const run_settings& settings, reporter& out);

/// The run goes on when examine_input opened the input (or there is none);
/// otherwise it ends, reporting `open_error` for the input.
[[nodiscard]] step_result report_open_failure(const run_settings& settings, reporter& out, int open_error);

/// Refuses a content too small to copy ("Input File is too small!": the
/// run ends), and warns of a header that does not fit the file, with what
/// to do.
[[nodiscard]] step_result check_content(const run_settings& settings, reporter& out, const input_contents& contents);

/// The aux type, when no option gave one: a text's is 0000 (its record
/// length), otherwise the file's own, else the header's load address, else
/// 0000; notes where it came from, and writes it.
void choose_aux_type(run_settings& settings, reporter& out, const input_contents& contents);

/// What the Apple II's rules look at of the copy about to be made, named
/// settings.output_name (still without its tag) with the settings' type and
/// aux type; of a copy typed as an Applesoft program, whether `input` holds
/// one as stored, read there.
[[nodiscard]] apple::copy_facts facts_of_copy(const run_settings& settings, platform::file& input,
                                              const input_contents& contents);

using place::tagged_copies;

/// Writes the tagged copy of the examined input (and its resource fork
/// beside it, if there is one) as partial files, checking a text on the
/// way. Closes the input. The run ends at a failure, reported.
[[nodiscard]] step_result write_copies(run_settings& settings, reporter& out, platform::file& input,
                                       const input_contents& contents, tagged_copies& copies);

/// Gives the written copies the input's times and their tagged names, a
/// pair as one. The run ends at a failure, reported.
[[nodiscard]] step_result place_copies(const run_settings& settings, reporter& out, tagged_copies& copies);

/// Writes "Done!", and what could not be done with the times: on standard
/// output as the copy's message, on the error stream for each file with
/// the system's reason.
void report_done(const run_settings& settings, reporter& out, const tagged_copies& copies);

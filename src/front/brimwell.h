// The command-line front end: the one record of a run's state and the steps
// that main takes, in order, to turn one input file into its tagged copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "convert/apple_single.h"
#include "platform/platform.h"

/// Everything one run knows; created by main, kept until the process ends.
struct run_settings {
    /// Two characters once chosen, four for the aux type; empty until then.
    std::string file_type;
    std::string aux_type;
    /// The input as typed, and the output name: the input's stored name,
    /// which gains its tag just before the output is created.
    std::string input_name;
    std::string output_name;
    bool strip_header = true;
    /// Set by -h and +n: the file is copied whole, any wrapper included.
    bool keep_whole_file = false;
    /// What the AppleSingle wrapper the input came in holds, if it came in one.
    std::optional<apple_single> wrapper;
    bool text_mode = false;
    std::uint8_t high_bit = 0x00;
    std::uint16_t load_address = 0;
    /// The input's times as the lookup found them (-1: held as zero).
    std::int64_t access_time = -1;
    std::int64_t write_time = -1;
    int exit_status = 1;
    /// Where messages and system error reports go.
    std::FILE* console = stdout;
    std::FILE* errors = stderr;
};

/// Writes the two banner lines.
void write_banner(run_settings& settings);

/// Writes the usage screen.
void print_usage(run_settings& settings);

/// The argument pass: options applied in order, each input name checked for
/// a tag and looked up, the last one found recorded. Returns 0, or 1 when a
/// tagged name ended the run (its message already written).
[[nodiscard]] int read_arguments(run_settings& settings, int argc, const char* const* argv);

/// Opens the recorded input, leaving it open in `input` for convert_input,
/// and looks inside it for an AppleSingle wrapper, unless the file is to be
/// copied whole; says what a wrapper carries. Returns 0, or 1 when the
/// wrapper is damaged or cannot be read (the reason written). An input that
/// cannot be opened is left to convert_input to report, in its place.
[[nodiscard]] int examine_input(run_settings& settings, platform::file& input);

/// The file type by header setting or from the wrapper, when no option
/// chose one, and the strip-header notice.
void supply_defaults(run_settings& settings);

/// 0 when the type texts can stand in a file name; otherwise writes why not
/// and returns 1.
[[nodiscard]] int check_type_texts(run_settings& settings);

/// Opens (unless examine_input did), measures and converts the recorded
/// input into its tagged copy, with the input's times. Returns the exit
/// status.
[[nodiscard]] int convert_input(run_settings& settings, platform::file& input);

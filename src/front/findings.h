// The findings of a run put into words: the doubts the examination left
// about the input, why a file was refused, the rules of the Apple II that
// the copy or its text breaks, each as the warning it is owed, with what to
// do about it.
#pragma once

#include <string>

#include <cstdint>
#include <vector>

#include "apple/apple_ii.h"
#include "apple/program_loads.h"
#include "convert/applesoft.h"
#include "convert/contents.h"
#include "convert/file_information.h"
#include "convert/text.h"
#include "front/reporter.h"
#include "front/settings.h"

/// The line for standard output on what the examination found the file to
/// be (AppleSingle, and the types it gives); empty for any other file.
[[nodiscard]] std::string examined_notice(const input_contents& contents);

/// Why the examination refused the file.
[[nodiscard]] std::string refusal_words(const refused_input& refused);

/// Warns of a header whose length field disagrees with what follows it,
/// saying what the file most likely is and the options that tag it as it
/// is, keeping the type the run has (and an aux type given).
void warn_of_header_doubt(const run_settings& settings, reporter& out, const input_contents& contents);

/// Warns once for each rule that the copy about to be made, as `facts`
/// describe it, breaks.
void check_copy(const run_settings& settings, reporter& out, const apple::copy_facts& facts);

/// Says what the Apple II would do with the listing that differs from what
/// it seems to say, and the rules `broken` that the program made of it,
/// stored from `start`, breaks: warnings, and for a program that cannot be
/// written, why (the rules after that one are not told).
void check_listing(const run_settings& settings, reporter& out, const input_contents& contents, std::uint16_t start,
                   const applesoft_program& program, const std::vector<apple::program_rule>& broken);

/// Warns for what the transfer found in a text, or in a copy typed as text
/// (04) without a conversion, that the Apple II will not show as the PC did.
void check_text(const run_settings& settings, reporter& out, const input_contents& contents,
                const text_findings& found);

/// The warning for `finding`: `program`'s `load` of the copy `copy_name`,
/// as `copy` gives it.
[[nodiscard]] std::string load_words(const apple::load_finding& finding, const std::string& program,
                                     const apple::dos_load& load, const std::string& copy_name,
                                     const apple::loaded_copy& copy);

/// Warns where the input's _FileInformation.txt `line` and the file
/// disagree, or cadius would take the line otherwise than it reads, and of
/// a BIN it leaves at $0000 (`address_from_listing`: Merlin 32's listing
/// gave the address instead).
void check_file_information(const run_settings& settings, reporter& out, const input_contents& contents,
                            const file_information& line, bool address_from_listing);

// Warnings: the one way each is written (and counted, so that --strict can
// end the run), and the checks of the copy against what the Apple II and
// the disk-image tools take, as a table of rules run once the copy's type
// and aux type are known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/input_contents.h"
#include "convert/text.h"
#include "front/run.h"

/// Writes "name: warning: finding" on the error stream and counts it.
void report_warning(run_settings& settings, std::string_view name, std::string_view finding);

/// 1 when --strict is on and a warning has been written: the run ends
/// there, with nothing placed, and says why once; 0 otherwise.
[[nodiscard]] int stop_if_strict(run_settings& settings);

/// What to do about the header doubt in contents.warning, to follow it:
/// the options that tag the file as it is, keeping the type the run has
/// (and an aux type given), with a load address as an example otherwise.
[[nodiscard]] std::string header_advice(const run_settings& settings, const input_contents& contents);

/// Checks the copy about to be made of the examined input, named
/// settings.output_name (still without its tag) with the settings' type
/// and aux type, and warns once for each rule it breaks.
void check_copy(run_settings& settings, const input_contents& contents);

/// Warns for what the transfer found in a text, or in a copy typed as text
/// (04) without a conversion, that the Apple II will not show as the PC did.
void check_text(run_settings& settings, const input_contents& contents, const text_findings& found);

/// True when `name` (a name without a tag) is a ProDOS name: 1 to 15
/// characters, a letter first, then letters, digits and dots.
[[nodiscard]] bool is_prodos_name(std::string_view name);

/// True when `name` is a DOS 3.3 name: 1 to 30 characters, the first at
/// '@' or above, no comma.
[[nodiscard]] bool is_dos_3_3_name(std::string_view name);

/// A ProDOS name made from `name` as CiderPress II makes one: every
/// character that may not stand there becomes '.', an 'X' goes in front of
/// a first character that is not a letter, and a name past 15 characters
/// keeps its first 7 and last 6 around "..".
[[nodiscard]] std::string prodos_name_from(std::string_view name);

/// `text` as a hex number, when it holds 1 to 8 hex digits (of either
/// case) and nothing else.
[[nodiscard]] std::optional<std::uint32_t> hex_value(std::string_view text);

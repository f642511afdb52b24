// Applesoft BASIC from a PC listing: every line as an enhanced Apple IIe
// stores it when the listing is EXECed under BASIC.SYSTEM (its number
// read, its body tokenized, lowercase folded outside quotes, REM and DATA),
// kept as the Apple II keeps them (sorted, a later line of a number
// replacing the earlier, a bare number deleting its line), and laid out as
// BASIC.SYSTEM's SAVE writes the BAS file: from the first line's link to
// the 00 00 end link, every link the absolute address of the next line.
// What the Apple II would do differently from what the listing seems to
// say comes back as findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apple/apple_ii.h"
#include "convert/bytes.h"
#include "convert/text.h"
#include "convert/transfer.h"

using apple::applesoft_line_limit;

/// Where a program is stored unless another start is given: where
/// BASIC.SYSTEM keeps one.
inline constexpr std::uint16_t applesoft_start = apple::basic_start;

/// What the Apple II would do with a line of the listing that differs from
/// what the listing seems to say.
enum class listing_doubt {
    number_too_high,   ///< a number above 63999: SYNTAX ERROR, the line left out
    no_number,         ///< in an EXEC it would run at once: left out
    too_long,          ///< longer than 239 characters (`value`): cut there
    number_again,      ///< a number given again: the earlier line of it is lost
    out_of_order,      ///< a number lower than the one before it: sorted
    deletes,           ///< a bare number: it deletes the line of that number
    keyword_in_name,   ///< a keyword inside a name: `word` read as `reading`
    control_character, ///< the byte `value` outside quotes, REM and DATA
    nul_ends_line,     ///< a $00 byte, where Applesoft ends the line
};

/// One such finding.
struct listing_finding {
    listing_doubt doubt = listing_doubt::no_number;
    /// The line in the text, 1 for the first.
    std::int64_t text_line = 0;
    /// The line number as typed (its digits, blanks left out); empty for a
    /// line without one.
    std::string number;
    /// keyword_in_name: the name as written, and the pieces Applesoft
    /// reads in it, keywords and letters, between blanks ("S C OR E").
    std::string word;
    std::string reading;
    std::int64_t value = 0;
};

/// Where a stored line came from in the listing, for the place of what is
/// said of it.
struct line_source {
    /// The line in the text, 1 for the first.
    std::int64_t text_line = 0;
    /// The line as read (bit 7 cleared, up to a $00), and where its body
    /// starts, past its number.
    std::string text;
    std::size_t body_start = 0;
    /// Where its body starts in the stored program.
    std::size_t stored_body = 0;
};

/// The column (1 for the first) of the text's line that the stored body's
/// byte `offset` comes from; past the end, the column after the line.
[[nodiscard]] std::int64_t source_column(const line_source& source, std::size_t offset);

/// The program a listing gives, and what the Apple II would do with it.
struct applesoft_program {
    /// The stored program, from the first link through the 00 00 end link;
    /// empty when it would reach past $FFFF (`size` says how far).
    std::vector<std::uint8_t> stored;
    /// Where each stored line came from, in their order.
    std::vector<line_source> sources;
    std::int64_t size = 0;
    /// The program lines kept.
    std::int64_t lines = 0;
    /// The findings, in the order of the text; past `most_findings` only
    /// counted in `findings_left_out`.
    std::vector<listing_finding> findings;
    std::int64_t findings_left_out = 0;
    /// What the text scan saw: bytes that are not 7-bit ASCII, whose bit 7
    /// Applesoft clears.
    text_findings text;
};

/// How many findings a program keeps; a listing of any size has no more.
inline constexpr std::size_t most_findings = 100;

/// Reads the listing, `length` bytes of `input` from its position, and
/// makes the program stored from `start`. Lines end with LF, CR, $8D (an
/// Apple II text's return) or either return with LF,
/// the last one with none as well. Memory stays bounded whatever the
/// length: the Apple II holds 64000 lines at most, each shorter than 256
/// bytes. ok, read_failed, or input_ended_early.
[[nodiscard]] transfer_status read_applesoft_listing(byte_source& input, std::int64_t length, std::uint16_t start,
                                                     applesoft_program& program);

/// The keyword a token stands for, as LIST shows it ("PRINT" for $BA);
/// empty for a byte below $80 or past the last token, $EA.
[[nodiscard]] std::string_view applesoft_keyword(std::uint8_t token);

/// Whether `bytes` are an Applesoft program in its stored form for
/// `start`: links that chain, each to a line of the bytes after the one
/// before and ended by a $00, from `start` to a 00 00 end link inside them.
[[nodiscard]] bool is_stored_applesoft(std::span<const std::uint8_t> bytes, std::uint16_t start);

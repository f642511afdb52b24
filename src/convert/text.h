// PC text made Apple II text: ProDOS text (7-bit, CR line ends) or DOS 3.3
// text (bit 7 set, CR line ends), a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/// Which text the content becomes. The order matters: a later option can
/// only move the run further down the list.
enum class text_conversion {
    none,   ///< the content is copied unchanged
    prodos, ///< ProDOS text
    dos_3_3 ///< DOS 3.3 text
};

/// What the conversion saw of the input that the Apple II will not show as
/// the PC did, gathered in the same pass.
struct text_findings {
    /// Input bytes with bit 7 set (not 7-bit ASCII), and the offset of the
    /// first in the text; -1 when there is none.
    std::int64_t high_bytes = 0;
    std::int64_t first_high = -1;
    /// The character the first of them starts, as the file holds it: that
    /// byte alone, or with the continuation bytes UTF-8 gives it (up to
    /// four in all), and how many are still to come.
    std::uint8_t first_character[4] = {};
    int first_character_length = 0;
    int first_character_wanted = 0;
    /// The offset of the first byte that is $00 in the copy (a $00 or $80
    /// in the input); -1 when there is none.
    std::int64_t first_nul = -1;
    /// Whether the text starts with a UTF-8 byte-order mark (EF BB BF),
    /// whose bytes are not counted among the high bytes.
    bool byte_order_mark = false;
    /// Whether the text holds a printable 7-bit byte ($20-$7E): a text
    /// saved on an Apple II has none, every byte of it having bit 7 set.
    bool seven_bit_printable = false;
    /// Whether the high bytes so far form UTF-8 characters, and how many
    /// continuation bytes the last one still needs.
    bool utf_8 = true;
    int utf_8_pending = 0;
    /// Of a content copied unchanged: whether it holds a line feed.
    bool line_feed = false;
    /// How many bytes the copy took, once converted.
    std::int64_t written = 0;
};

/// State of the text conversion that must survive from one block to the
/// next: whether the last byte seen was a carriage return (bit 7 ignored).
struct text_state {
    bool after_carriage_return = false;
};

/// The bit that every byte but NUL gets: 0x00 for ProDOS text, 0x80 for
/// DOS 3.3 text.
[[nodiscard]] constexpr std::uint8_t high_bit_of(text_conversion text)
{
    return text == text_conversion::dos_3_3 ? 0x80 : 0x00;
}

/// Converts one block of PC text into `out`, which must hold at least
/// in.size() bytes and may be in.data() itself, and returns the number of
/// bytes written. With bit 7 of each byte cleared: NUL stays NUL; a line
/// feed right after a carriage return is dropped, any other becomes a
/// carriage return; every other byte, the new carriage returns included, is
/// ORed with `high_bit` (see high_bit_of).
[[nodiscard]] std::size_t convert_text_block(std::span<const std::uint8_t> in, std::uint8_t* out,
                                             std::uint8_t high_bit, text_state& state);

/// Adds to `found` the bytes of `block`, which starts `offset` bytes into
/// the text, that are not 7-bit ASCII (and whether they are UTF-8), the
/// first that becomes $00 in the copy (a $00 or $80), whether a printable
/// 7-bit byte is among them, and a byte-order mark at offset 0. One quick
/// pass over a block with neither high bytes nor $00, the usual case; a
/// second, byte by byte, over one that has some.
void scan_text_block(std::span<const std::uint8_t> block, std::int64_t offset, text_findings& found);

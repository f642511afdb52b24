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

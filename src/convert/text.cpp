// The text conversion. The rules map sixteen bytes at a time in vector
// registers (or plain ones, where the processor has none) and squeeze the
// dropped line feeds out of each 64-bit half with word arithmetic.
#include "convert/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

/// Sixteen bytes handled as one; the compiler maps the operations on it to
/// the machine's vector instructions, or to plain ones where it has none.
using byte_vector = std::uint8_t __attribute__((vector_size(16)));

/// The same sixteen bytes as two 64-bit words, byte 0 lowest in word 0.
using word_vector = std::uint64_t __attribute__((vector_size(16)));

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;

/// Follows `byte` through the UTF-8 structure: a lead byte ($C2-$F4)
/// followed by as many continuation bytes ($80-$BF) as it says; any other
/// high byte, or a character cut short, means the text is not UTF-8.
void track_utf_8(std::uint8_t byte, text_findings& found)
{
    bool continuation = byte >= 0x80 && byte <= 0xBF;
    if (found.utf_8_pending > 0) {
        if (continuation) {
            --found.utf_8_pending;
            return;
        }
        found.utf_8 = false;
        found.utf_8_pending = 0;
    }
    if (byte < 0x80)
        return;
    if (byte >= 0xC2 && byte <= 0xDF)
        found.utf_8_pending = 1;
    else if (byte >= 0xE0 && byte <= 0xEF)
        found.utf_8_pending = 2;
    else if (byte >= 0xF0 && byte <= 0xF4)
        found.utf_8_pending = 3;
    else
        found.utf_8 = false;
}

/// Stores the sixteen converted bytes `value` at `out` without those whose
/// bit is set in `dropped` (all eight bits of a byte, in either word);
/// returns how many are kept. All 8 bytes of each word are stored, only the
/// kept ones count: there is room, because no more is ever written than
/// has been read.
[[gnu::always_inline]] inline std::size_t store_without_dropped(word_vector value, word_vector dropped,
                                                                std::uint8_t* out)
{
    // Close the gap of each word's lowest dropped byte by moving the bytes
    // above it down one. A word holds at most one in all but short lines,
    // so the loop nearly always runs once; without any, that once changes
    // nothing.
    word_vector kept = word_vector{} + 8;
    for (;;) {
        // All bytes below the lowest dropped one; all eight when none.
        word_vector below = (dropped - 1) & ~dropped;
        value = (value & below) | (value >> 8 & ~below);
        kept -= 1 - (below >> 63);
        // The dropped bytes above that one, now one byte lower.
        dropped = (dropped & ~(below << 8 | 0xFF)) >> 8;
        if ((dropped[0] | dropped[1]) == 0)
            break;
    }
    std::uint64_t words[2];
    std::memcpy(words, &value, sizeof words);
    std::memcpy(out, &words[0], 8);
    std::memcpy(out + kept[0], &words[1], 8);
    return static_cast<std::size_t>(kept[0] + kept[1]);
}

/// Converts `size` bytes a byte at a time, as the vector loop does sixteen:
/// what is left of a block after it, or all of it on a big-endian machine.
/// Returns how many bytes are written.
std::size_t convert_bytes(const std::uint8_t* source, std::size_t size, std::uint8_t* out, std::uint8_t high_bit,
                          bool& after_carriage_return)
{
    std::size_t written = 0;
    for (std::size_t read = 0; read < size; ++read) {
        std::uint8_t m = source[read] & 0x7F;
        bool is_line_feed = m == line_feed;
        bool dropped = is_line_feed && after_carriage_return;
        std::uint8_t value = is_line_feed ? carriage_return : m;
        out[written] = value == 0 ? 0 : static_cast<std::uint8_t>(value | high_bit);
        written += dropped ? 0 : 1;
        after_carriage_return = m == carriage_return;
    }
    return written;
}

} // namespace

std::size_t convert_text_block(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t high_bit,
                               text_state& state)
{
    const std::uint8_t* source = in.data();
    const std::size_t size = in.size();
    std::size_t read = 0;
    std::size_t written = 0;
    bool after_carriage_return = state.after_carriage_return;

    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::size_t step = sizeof(byte_vector);
        const byte_vector high_bits = byte_vector{} + high_bit;
        // The carriage returns of the vector before; only its top byte is used.
        word_vector carriage_return_before{0, after_carriage_return ? ~std::uint64_t{0} : 0};
        for (; read + step <= size; read += step) {
            byte_vector bytes;
            std::memcpy(&bytes, source + read, step);
            byte_vector m = bytes & 0x7F;
            byte_vector line_feeds = reinterpret_cast<byte_vector>(m == line_feed);
            word_vector carriage_returns = reinterpret_cast<word_vector>(m == carriage_return);
            // Every line feed becomes a carriage return (0x0A ^ 0x07 = 0x0D);
            // then every byte but NUL gets the high bit.
            byte_vector mapped = m ^ (line_feeds & 0x07);
            mapped |= reinterpret_cast<byte_vector>(mapped != 0) & high_bits;
            // A line feed is dropped when the byte below it is a carriage
            // return: the carriage returns moved up one byte, across the
            // words and from the vector before.
            word_vector lower_words = __builtin_shufflevector(carriage_return_before, carriage_returns, 1, 2);
            word_vector dropped = reinterpret_cast<word_vector>(line_feeds) &
                                  (carriage_returns << 8 | lower_words >> 56);
            carriage_return_before = carriage_returns;
            written += store_without_dropped(reinterpret_cast<word_vector>(mapped), dropped, out + written);
        }
        after_carriage_return = carriage_return_before[1] >> 63 != 0;
    }
    written += convert_bytes(source + read, size - read, out + written, high_bit, after_carriage_return);
    state.after_carriage_return = after_carriage_return;
    return written;
}

void scan_text_block(std::span<const std::uint8_t> block, std::int64_t offset, text_findings& found)
{
    // One less than a byte that is $00 or not ASCII is $7F or more (as an
    // unsigned byte), and one less than any other is below: the largest of
    // those values tells, four vectors at a time.
    constexpr std::size_t step = sizeof(byte_vector);
    byte_vector largest[4] = {};
    std::size_t at = 0;
    for (; at + 4 * step <= block.size(); at += 4 * step)
        for (int lane = 0; lane < 4; ++lane) {
            byte_vector bytes;
            std::memcpy(&bytes, block.data() + at + static_cast<std::size_t>(lane) * step, step);
            bytes -= 1;
            largest[lane] = bytes > largest[lane] ? bytes : largest[lane];
        }
    std::uint8_t most = 0;
    for (const byte_vector& each : largest)
        for (std::size_t lane = 0; lane < step; ++lane)
            most = std::max<std::uint8_t>(most, each[lane]);
    for (; at < block.size(); ++at)
        most = std::max<std::uint8_t>(most, static_cast<std::uint8_t>(block[at] - 1));
    if (most < 0x7F) {
        // All 7-bit: a character still waiting for its continuation bytes
        // is no UTF-8, and the first printable byte is found once.
        if (!block.empty() && found.utf_8_pending > 0)
            found.utf_8 = false;
        found.utf_8_pending = 0;
        if (!block.empty())
            found.first_character_wanted = 0;
        if (!found.seven_bit_printable)
            found.seven_bit_printable =
                std::any_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
        return;
    }
    std::size_t index = 0;
    if (offset == 0 && block.size() >= 3 && block[0] == 0xEF && block[1] == 0xBB && block[2] == 0xBF) {
        found.byte_order_mark = true;
        index = 3;
    }
    for (; index < block.size(); ++index) {
        std::uint8_t byte = block[index];
        auto where = offset + static_cast<std::int64_t>(index);
        track_utf_8(byte, found);
        if (found.first_character_wanted > 0) {
            // Only continuation bytes belong to the first character.
            if ((byte & 0xC0) == 0x80)
                found.first_character[found.first_character_length++] = byte;
            found.first_character_wanted = (byte & 0xC0) == 0x80 ? found.first_character_wanted - 1 : 0;
        }
        if ((byte & 0x80) != 0) {
            ++found.high_bytes;
            if (found.first_high < 0) {
                found.first_high = where;
                found.first_character[0] = byte;
                found.first_character_length = 1;
                found.first_character_wanted = byte >= 0xF0 && byte < 0xF8 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
            }
        } else if (byte >= 0x20 && byte < 0x7F) {
            found.seven_bit_printable = true;
        }
        if ((byte & 0x7F) == 0 && found.first_nul < 0)
            found.first_nul = where;
    }
}

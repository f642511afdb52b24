// Header, content length and content transfer. The transfer is one plain
// loop: read a block into a page-aligned buffer, convert it in place when it
// is text, write it out. The text rules map sixteen bytes at a time in
// vector registers (or plain ones, where the processor has none) and squeeze
// the dropped line feeds out of each 64-bit half with word arithmetic.
#include "convert/content.h"

#include "convert/tag.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

/// Large enough to make system calls a small part of the cost, small enough
/// to keep the tool's memory flat (see bench/).
constexpr std::size_t block_size = 512 * 1024;

/// Page alignment lets the kernel copy whole pages to and from the buffer.
constexpr std::align_val_t block_alignment{4096};

struct aligned_delete {
    void operator()(std::uint8_t* block) const { ::operator delete[](block, block_alignment); }
};
using block_buffer = std::unique_ptr<std::uint8_t[], aligned_delete>;

/// A buffer for blocks of up to `size` bytes.
block_buffer allocate_block(std::size_t size)
{
    return block_buffer(static_cast<std::uint8_t*>(::operator new[](size, block_alignment)));
}

/// Sixteen bytes handled as one; the compiler maps the operations on it to
/// the machine's vector instructions, or to plain ones where it has none.
using byte_vector = std::uint8_t __attribute__((vector_size(16)));

/// The same sixteen bytes as two 64-bit words, byte 0 lowest in word 0.
using word_vector = std::uint64_t __attribute__((vector_size(16)));

constexpr std::uint8_t carriage_return = 0x0D;
constexpr std::uint8_t line_feed = 0x0A;

} // namespace

int measure_content(const platform::file& input, bool strip_header, std::int64_t& content_length)
{
    std::int64_t length = 0;
    if (platform::file_length(input, length) != 0)
        return -1;
    content_length = strip_header ? length - binary_header_length : length;
    return 0;
}

transfer_status read_exactly(platform::file& input, std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        std::int64_t count = platform::read_some(input, bytes.subspan(filled));
        if (count < 0)
            return transfer_status::read_failed;
        if (count == 0)
            return transfer_status::input_ended_early;
        filled += static_cast<std::size_t>(count);
    }
    return transfer_status::ok;
}

transfer_status read_binary_header(platform::file& input, binary_header& header)
{
    std::uint8_t bytes[binary_header_length] = {};
    transfer_status status = read_exactly(input, bytes);
    if (status != transfer_status::ok)
        return status;
    header.load_address = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    header.length = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8);
    return transfer_status::ok;
}

bool default_aux_type(std::string& aux_type, std::uint16_t load_address)
{
    if (!aux_type.empty())
        return false;
    aux_type = type_text(load_address, 4);
    return true;
}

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
            // Close the gap of each word's lowest dropped byte by moving the
            // bytes above it down one. A word holds at most one in all but
            // short lines, so the loop nearly always runs once; without any,
            // that once changes nothing.
            word_vector value = reinterpret_cast<word_vector>(mapped);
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
            // All 8 bytes of each word are stored; only `kept` count. There
            // is room, because no more is ever written than has been read.
            std::uint64_t words[2];
            std::memcpy(words, &value, sizeof words);
            std::memcpy(out + written, &words[0], 8);
            written += static_cast<std::size_t>(kept[0]);
            std::memcpy(out + written, &words[1], 8);
            written += static_cast<std::size_t>(kept[1]);
        }
        after_carriage_return = carriage_return_before[1] >> 63 != 0;
    }

    for (; read < size; ++read) {
        std::uint8_t m = source[read] & 0x7F;
        bool is_line_feed = m == line_feed;
        bool dropped = is_line_feed && after_carriage_return;
        std::uint8_t value = is_line_feed ? carriage_return : m;
        out[written] = value == 0 ? 0 : static_cast<std::uint8_t>(value | high_bit);
        written += dropped ? 0 : 1;
        after_carriage_return = m == carriage_return;
    }
    state.after_carriage_return = after_carriage_return;
    return written;
}

transfer_status transfer_content(platform::file& input, platform::file& output, std::int64_t content_length,
                                 bool text_mode, std::uint8_t high_bit)
{
    if (content_length <= 0)
        return transfer_status::ok;
    const std::int64_t buffer_size = std::min<std::int64_t>(content_length, block_size);
    block_buffer buffer = allocate_block(static_cast<std::size_t>(buffer_size));
    text_state state;
    std::int64_t remaining = content_length;
    while (remaining > 0) {
        auto wanted = static_cast<std::size_t>(std::min(remaining, buffer_size));
        std::int64_t count = platform::read_some(input, std::span(buffer.get(), wanted));
        if (count < 0)
            return transfer_status::read_failed;
        if (count == 0)
            return transfer_status::input_ended_early;
        remaining -= count;
        std::span<const std::uint8_t> block(buffer.get(), static_cast<std::size_t>(count));
        if (text_mode)
            block = block.first(convert_text_block(block, buffer.get(), high_bit, state));
        if (platform::write_all(output, block) != 0)
            return transfer_status::write_failed;
    }
    return transfer_status::ok;
}

transfer_status expect_input_end(platform::file& input)
{
    std::uint8_t extra = 0;
    std::int64_t count = platform::read_some(input, std::span(&extra, 1));
    if (count < 0)
        return transfer_status::read_failed;
    return count == 0 ? transfer_status::ok : transfer_status::input_grew;
}

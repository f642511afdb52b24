// Header, content length and content transfer. The transfer is one plain
// loop: read a block into a page-aligned buffer, convert it in place when it
// is text, write it out. The text rules map sixteen bytes at a time in
// vector registers (or plain ones, where the processor has none) and squeeze
// the dropped line feeds out of each 64-bit half without a branch per byte.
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

/// Removes from `value` the byte that holds the lowest bit of `dropped`
/// (whose bits stand only at bit 7 of a byte), moving the bytes above it
/// down one place; with no bit, changes nothing. Pure arithmetic, so that
/// the compiler cannot turn the usual case, no bit, into a branch that
/// ordinary text would keep mispredicting.
inline std::uint64_t close_lowest_gap(std::uint64_t value, std::uint64_t dropped)
{
    // All bits below the lowest set bit; all 64 when there is none.
    std::uint64_t under = (dropped - 1) & ~dropped;
    std::uint64_t below = (under >> 7) | (std::uint64_t{0} - (under >> 63));
    return (value & below) | ((value >> 8) & ~below);
}

/// A 64-bit word with `byte` in each of its eight bytes.
constexpr std::uint64_t every_byte(std::uint8_t byte)
{
    return std::uint64_t{0x0101010101010101} * byte;
}

/// Sixteen bytes handled as one; the compiler maps the operations on it to
/// the machine's vector instructions, or to plain ones where it has none.
using byte_vector = std::uint8_t __attribute__((vector_size(16)));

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
        constexpr std::size_t vectors = 4;
        const byte_vector high_bits = byte_vector{} + high_bit;
        for (; read + vectors * step <= size; read += vectors * step) {
            // Four vectors at a time: their bytes mapped, and for each 64-bit
            // word the line feeds to drop.
            std::uint64_t values[2 * vectors], dropped[2 * vectors];
            std::uint64_t any_dropped = 0;
            for (std::size_t v = 0; v < vectors; ++v) {
                byte_vector bytes;
                std::memcpy(&bytes, source + read + v * step, step);
                byte_vector m = bytes & 0x7F;
                byte_vector line_feeds = reinterpret_cast<byte_vector>(m == line_feed);
                byte_vector carriage_returns = reinterpret_cast<byte_vector>(m == carriage_return);
                // Every line feed becomes a carriage return (0x0A ^ 0x07 =
                // 0x0D); then every byte but NUL gets the high bit.
                byte_vector mapped = m ^ (line_feeds & 0x07);
                mapped |= reinterpret_cast<byte_vector>(mapped != 0) & high_bits;
                std::memcpy(values + 2 * v, &mapped, step);
                std::uint64_t line_feed_words[2], carriage_return_words[2];
                std::memcpy(line_feed_words, &line_feeds, step);
                std::memcpy(carriage_return_words, &carriage_returns, step);
                for (std::size_t half = 0; half < 2; ++half) {
                    std::uint64_t follows_carriage_return =
                        carriage_return_words[half] << 8 | (after_carriage_return ? std::uint64_t{0xFF} : 0);
                    dropped[2 * v + half] = line_feed_words[half] & follows_carriage_return & every_byte(0x80);
                    any_dropped |= dropped[2 * v + half];
                    after_carriage_return = (carriage_return_words[half] >> 63) != 0;
                }
            }
            // A text without CR LF line ends never takes the other path, one
            // with them nearly always, so the branch is well predicted.
            if (any_dropped == 0) {
                std::memcpy(out + written, values, sizeof values);
                written += sizeof values;
                continue;
            }
            for (std::size_t w = 0; w < 2 * vectors; ++w) {
                // Close the gap of each dropped byte, lowest first. A word
                // holds at most one in all but the rarest texts, so the first
                // step takes no branch: without one it changes nothing.
                std::uint64_t drops = dropped[w];
                std::uint64_t value = close_lowest_gap(values[w], drops);
                std::size_t kept = 7 + static_cast<std::size_t>(((drops - 1) & ~drops) >> 63);
                for (drops = (drops & (drops - 1)) >> 8; drops != 0; drops = (drops & (drops - 1)) >> 8) {
                    value = close_lowest_gap(value, drops);
                    --kept;
                }
                // All 8 bytes are stored; only `kept` count. There is room,
                // because no more is ever written than has been read.
                std::memcpy(out + written, &value, 8);
                written += kept;
            }
        }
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

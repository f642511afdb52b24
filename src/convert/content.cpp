// Header, content length and content transfer. The transfer works a block
// at a time, from a mapping of the input where the platform has one. The
// text rules are applied by the fastest kernel the processor runs; the
// portable one, here, maps sixteen bytes at a time in vector registers and
// squeezes the dropped line feeds out of each 64-bit half without a branch
// per byte.
#include "convert/content.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

/// Large enough to make system calls a small part of the cost, small enough
/// to keep the tool's memory flat.
constexpr std::size_t block_size = 1024 * 1024;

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

/// Reads exactly buffer.size() bytes unless the input ends first; returns
/// the count read or -1.
std::int64_t read_full(platform::file& input, std::span<std::uint8_t> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        std::int64_t count = platform::read_some(input, buffer.subspan(filled));
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(filled);
}

/// After the measured content: transfer_ok when the input is at its end.
int expect_end(platform::file& input)
{
    std::uint8_t extra = 0;
    std::int64_t count = platform::read_some(input, std::span(&extra, 1));
    if (count < 0)
        return transfer_read_failed;
    return count == 0 ? transfer_ok : transfer_input_grew;
}

/// The binary copy inside the kernel. Returns a status result, or 1 when
/// the kernel cannot copy between these files and nothing was copied, so
/// the caller copies through its own buffer instead.
int copy_through_kernel(platform::file& input, platform::file& output, std::int64_t& remaining)
{
    bool copied_any = false;
    while (remaining > 0) {
        std::int64_t copied = platform::copy_in_kernel(input, output, remaining);
        if (copied == -2 && !copied_any)
            return 1;
        if (copied < 0)
            return transfer_write_failed;
        if (copied == 0)
            return transfer_input_ended_early;
        copied_any = true;
        remaining -= copied;
    }
    return transfer_ok;
}

} // namespace

std::int64_t measure_content(const platform::file& input, bool strip_header)
{
    std::int64_t length = platform::file_length(input);
    if (length < 0)
        return -1;
    return strip_header ? length - binary_header_length : length;
}

int read_binary_header(platform::file& input, std::uint16_t& load_address)
{
    std::uint8_t header[binary_header_length] = {};
    std::int64_t count = read_full(input, header);
    if (count < 0)
        return transfer_read_failed;
    if (count < binary_header_length)
        return transfer_input_ended_early;
    load_address = static_cast<std::uint16_t>(header[0] | header[1] << 8);
    return transfer_ok;
}

bool default_aux_type(std::string& aux_type, std::uint16_t load_address)
{
    if (!aux_type.empty())
        return false;
    static constexpr char digits[] = "0123456789abcdef";
    aux_type = {digits[load_address >> 12 & 0xF], digits[load_address >> 8 & 0xF], digits[load_address >> 4 & 0xF],
                digits[load_address & 0xF]};
    return true;
}

std::size_t convert_text_block(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t high_bit,
                               text_state& state)
{
    static const text_kernel kernel = fastest_text_kernel();
    return kernel(in, out, high_bit, state);
}

std::size_t convert_text_portable(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t high_bit,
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

namespace {

/// What convert_view needs: where the converted bytes go, and the settings.
struct conversion {
    std::uint8_t* out;
    std::uint8_t high_bit;
    text_state* state;
    std::size_t converted;
};

/// Reader for platform::read_view: converts a view into the buffer.
void convert_view(std::span<const std::uint8_t> bytes, void* context)
{
    conversion& job = *static_cast<conversion*>(context);
    job.converted = convert_text_block(bytes, job.out, job.high_bit, *job.state);
}

/// Text straight from a mapping of the input, a window at a time, which
/// saves the copy that reading it would make. Returns a status result, or 1
/// when the input cannot be mapped and nothing was converted.
int convert_mapped(platform::file& input, platform::file& output, std::int64_t& remaining, std::uint8_t high_bit)
{
    std::size_t window = static_cast<std::size_t>(std::min<std::int64_t>(remaining, block_size));
    std::unique_ptr<std::uint8_t[]> out_buffer;
    text_state state;
    bool converted_any = false;
    while (remaining > 0) {
        platform::input_view view;
        int mapped = platform::map_input(input, std::min<std::int64_t>(remaining, block_size), view);
        if (mapped == -2 && !converted_any)
            return 1;
        if (mapped != 0)
            return transfer_read_failed;
        if (view.bytes().empty())
            return transfer_input_ended_early;
        if (!out_buffer)
            out_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(window);
        conversion job{out_buffer.get(), high_bit, &state, 0};
        int status = platform::read_view(view, convert_view, &job);
        if (status == -3)
            return transfer_input_ended_early;
        if (status != 0)
            return transfer_read_failed;
        if (platform::write_all(output, std::span<const std::uint8_t>(out_buffer.get(), job.converted)) != 0)
            return transfer_write_failed;
        converted_any = true;
        remaining -= static_cast<std::int64_t>(view.bytes().size());
    }
    return transfer_ok;
}

} // namespace

int transfer_content(platform::file& input, platform::file& output, std::int64_t content_length, bool text_mode,
                     std::uint8_t high_bit)
{
    std::int64_t remaining = content_length;
    int status = text_mode ? convert_mapped(input, output, remaining, high_bit)
                           : copy_through_kernel(input, output, remaining);
    if (status != 1)
        return status == transfer_ok ? expect_end(input) : status;

    // The system offers no faster way for these files: through a buffer.
    std::size_t buffer_size = static_cast<std::size_t>(std::min<std::int64_t>(remaining, block_size));
    auto in_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size);
    auto out_buffer = text_mode ? std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size) : nullptr;
    text_state state;
    while (remaining > 0) {
        std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, block_size));
        std::int64_t count = platform::read_some(input, std::span(in_buffer.get(), wanted));
        if (count < 0)
            return transfer_read_failed;
        if (count == 0)
            return transfer_input_ended_early;
        remaining -= count;
        std::span<const std::uint8_t> block(in_buffer.get(), static_cast<std::size_t>(count));
        if (text_mode) {
            std::size_t converted = convert_text_block(block, out_buffer.get(), high_bit, state);
            block = std::span<const std::uint8_t>(out_buffer.get(), converted);
        }
        if (platform::write_all(output, block) != 0)
            return transfer_write_failed;
    }
    return expect_end(input);
}

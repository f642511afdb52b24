// Header, content length and content transfer. The transfer works a block
// at a time; the text rules are applied to a whole block in a loop without
// data-dependent branches, with a vector-friendly path for runs of bytes
// that hold no line feed.
#include "convert/content.h"

#include <algorithm>
#include <memory>

namespace {

/// Large enough to make system calls a small part of the cost, small enough
/// to keep the tool's memory flat.
constexpr std::size_t block_size = 256 * 1024;

/// Bytes of a run checked at once for line feeds on the fast text path.
constexpr std::size_t chunk_size = 32;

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
    constexpr std::int64_t most_per_call = std::int64_t{1} << 30;
    bool copied_any = false;
    while (remaining > 0) {
        std::int64_t copied = platform::copy_in_kernel(input, output, std::min(remaining, most_per_call));
        if (copied == -2 && !copied_any)
            return 1;
        if (copied < 0)
            // Either side may have failed; the kernel cannot say which, and
            // reading is the one that rarely does.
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
    const std::uint8_t* source = in.data();
    const std::size_t size = in.size();
    std::size_t read = 0;
    std::size_t written = 0;
    std::uint8_t previous = state.after_carriage_return ? carriage_return : 0;
    while (read < size) {
        std::size_t run = std::min(chunk_size, size - read);
        bool any_line_feed = false;
        for (std::size_t i = 0; i < run; ++i)
            any_line_feed |= (source[read + i] & 0x7F) == line_feed;
        if (!any_line_feed) {
            // Nothing is dropped in this run, so every byte maps on its own.
            for (std::size_t i = 0; i < run; ++i) {
                std::uint8_t m = source[read + i] & 0x7F;
                out[written + i] = m == 0 ? 0 : static_cast<std::uint8_t>(m | high_bit);
            }
            previous = source[read + run - 1] & 0x7F;
            read += run;
            written += run;
            continue;
        }
        for (std::size_t i = 0; i < run; ++i) {
            std::uint8_t m = source[read + i] & 0x7F;
            bool is_line_feed = m == line_feed;
            bool dropped = is_line_feed && previous == carriage_return;
            std::uint8_t value = is_line_feed ? carriage_return : m;
            out[written] = value == 0 ? 0 : static_cast<std::uint8_t>(value | high_bit);
            written += dropped ? 0 : 1;
            previous = m;
        }
        read += run;
    }
    state.after_carriage_return = previous == carriage_return;
    return written;
}

int transfer_content(platform::file& input, platform::file& output, std::int64_t content_length, bool text_mode,
                     std::uint8_t high_bit)
{
    std::int64_t remaining = content_length;
    if (!text_mode) {
        int status = copy_through_kernel(input, output, remaining);
        if (status != 1)
            return status == transfer_ok ? expect_end(input) : status;
    }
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

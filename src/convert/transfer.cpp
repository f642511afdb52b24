// The transfer is one plain loop: read a block into a page-aligned buffer,
// convert it in place when it is text, write it out.
#include "convert/transfer.h"

#include <algorithm>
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

} // namespace

std::int64_t read_up_to(byte_source& input, std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        std::int64_t count = input.read_some(bytes.subspan(filled));
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(filled);
}

transfer_status read_exactly(byte_source& input, std::span<std::uint8_t> bytes)
{
    std::int64_t filled = read_up_to(input, bytes);
    if (filled < 0)
        return transfer_status::read_failed;
    return filled < static_cast<std::int64_t>(bytes.size()) ? transfer_status::input_ended_early : transfer_status::ok;
}

transfer_status read_at(byte_source& input, std::int64_t offset, std::span<std::uint8_t> bytes)
{
    if (input.seek_to(offset) != 0)
        return transfer_status::read_failed;
    return read_exactly(input, bytes);
}

transfer_status transfer_content(byte_source& input, byte_sink& output, std::int64_t length,
                                 text_conversion text, text_findings* findings)
{
    if (length <= 0)
        return transfer_status::ok;
    const std::int64_t buffer_size = std::min<std::int64_t>(length, block_size);
    block_buffer buffer = allocate_block(static_cast<std::size_t>(buffer_size));
    const std::uint8_t high_bit = high_bit_of(text);
    text_state state;
    text_findings found;
    auto move = [&](std::span<std::uint8_t> read, std::int64_t offset) {
        std::span<const std::uint8_t> block = read;
        if (findings != nullptr && text != text_conversion::none)
            scan_text_block(block, offset, found);
        else if (findings != nullptr && !found.line_feed)
            found.line_feed = std::memchr(block.data(), '\n', block.size()) != nullptr;
        if (text != text_conversion::none)
            block = block.first(convert_text_block(block, read.data(), high_bit, state));
        found.written += static_cast<std::int64_t>(block.size());
        return output.write_all(block) != 0 ? transfer_status::write_failed : transfer_status::ok;
    };
    const transfer_status status =
        read_blocks(input, length, std::span(buffer.get(), static_cast<std::size_t>(buffer_size)), move);
    if (status == transfer_status::ok && findings != nullptr)
        *findings = found;
    return status;
}

transfer_status expect_input_end(byte_source& input)
{
    std::uint8_t extra = 0;
    std::int64_t count = input.read_some(std::span(&extra, 1));
    if (count < 0)
        return transfer_status::read_failed;
    return count == 0 ? transfer_status::ok : transfer_status::input_grew;
}

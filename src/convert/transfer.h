// Moving bytes from the input to the copy: exact reads for the readers, and
// the transfer of a content, unchanged or converted to text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "convert/bytes.h"
#include "convert/text.h"

/// How a read or a transfer ended.
enum class transfer_status {
    ok,
    read_failed,       ///< reading the input failed; errno says why
    write_failed,      ///< writing the output failed; errno says why
    input_ended_early, ///< the input ended before its measured length
    input_grew         ///< the input holds more than its measured length
};

/// Reads exactly bytes.size() bytes from the input's position: ok,
/// input_ended_early when the file ends first, or read_failed.
[[nodiscard]] transfer_status read_exactly(byte_source& input, std::span<std::uint8_t> bytes);

/// Reads up to bytes.size() bytes from the input's position, stopping
/// early only where the file ends: the count read, or -1.
[[nodiscard]] std::int64_t read_up_to(byte_source& input, std::span<std::uint8_t> bytes);

/// read_exactly from `offset` bytes into the input; a failed seek is
/// read_failed.
[[nodiscard]] transfer_status read_at(byte_source& input, std::int64_t offset, std::span<std::uint8_t> bytes);

/// Reads exactly `length` bytes from the input's position, as many at a
/// time as `buffer` holds (the system may give fewer), and hands each block
/// to `each(block, offset)`, its offset counted from that position, which
/// returns ok to go on. input_ended_early when the input ends first.
template <class block_function>
[[nodiscard]] transfer_status read_blocks(byte_source& input, std::int64_t length, std::span<std::uint8_t> buffer,
                                          block_function each)
{
    std::int64_t offset = 0;
    while (offset < length) {
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(length - offset, static_cast<std::int64_t>(buffer.size())));
        const std::int64_t count = input.read_some(buffer.first(wanted));
        if (count < 0)
            return transfer_status::read_failed;
        if (count == 0)
            return transfer_status::input_ended_early;
        const transfer_status status = each(buffer.first(static_cast<std::size_t>(count)), offset);
        if (status != transfer_status::ok)
            return status;
        offset += count;
    }
    return transfer_status::ok;
}

/// Moves exactly `length` bytes from the input's current position to the
/// output, a block at a time, unchanged or converted as `text` says.
/// input_ended_early when the input ends first. With `findings`, says there
/// what the same pass saw: for a text, what the conversion found; for a
/// content copied unchanged, whether it holds a line feed.
[[nodiscard]] transfer_status transfer_content(byte_source& input, byte_sink& output, std::int64_t length,
                                               text_conversion text, text_findings* findings = nullptr);

/// After the whole content: ok when the input has nothing more, input_grew
/// when it does.
[[nodiscard]] transfer_status expect_input_end(byte_source& input);

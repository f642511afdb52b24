// Moving bytes from the input to the copy: exact reads for the readers, and
// the transfer of a content, unchanged or converted to text.
#pragma once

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

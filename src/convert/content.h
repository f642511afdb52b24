// The bytes of the input: the content length, the 4-byte DOS 3.3 binary
// header (load address, length) in front of the content, the auxiliary type
// the header supplies, and the transfer of the content to the output, copied
// unchanged or converted to ProDOS or DOS 3.3 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

/// How reading the header or transferring the content ended.
enum class transfer_status {
    ok,
    read_failed,       ///< reading the input failed; errno says why
    write_failed,      ///< writing the output failed; errno says why
    input_ended_early, ///< the input ended before its measured length
    input_grew         ///< the input holds more than its measured length
};

/// Size of the DOS 3.3 binary header.
inline constexpr std::int64_t binary_header_length = 4;

/// The DOS 3.3 binary header's two fields.
struct binary_header {
    std::uint16_t load_address = 0;
    std::uint16_t length = 0;
};

/// Reads exactly bytes.size() bytes from the input's position: ok,
/// input_ended_early when the file ends first, or read_failed.
[[nodiscard]] transfer_status read_exactly(platform::file& input, std::span<std::uint8_t> bytes);

/// Sets `content_length` to the number of content bytes: the input's size,
/// less the header when it is to be stripped (so possibly below 1). 0, or
/// -1 with errno set when the size cannot be told.
[[nodiscard]] int measure_content(const platform::file& input, bool strip_header, std::int64_t& content_length);

/// Reads the header from the start of the input, both fields little-endian,
/// and leaves the input at the first content byte.
[[nodiscard]] transfer_status read_binary_header(platform::file& input, binary_header& header);

/// If no option set `aux_type`, sets it to `load_address` as four lowercase
/// hex digits and returns true, so that the caller announces it; otherwise
/// leaves it alone and returns false.
[[nodiscard]] bool default_aux_type(std::string& aux_type, std::uint16_t load_address);

/// State of the text conversion that must survive from one block to the
/// next: whether the last byte seen was a carriage return (bit 7 ignored).
struct text_state {
    bool after_carriage_return = false;
};

/// Converts one block of PC text into `out`, which must hold at least
/// in.size() bytes and may be in.data() itself, and returns the number of
/// bytes written. With bit 7 of each byte cleared: NUL stays NUL; a line
/// feed right after a carriage return is dropped, any other becomes a
/// carriage return; every other byte, the new carriage returns included, is
/// ORed with `high_bit` (0x00 for ProDOS text, 0x80 for DOS 3.3 text).
[[nodiscard]] std::size_t convert_text_block(std::span<const std::uint8_t> in, std::uint8_t* out,
                                             std::uint8_t high_bit, text_state& state);

/// Moves exactly `content_length` bytes from the input's current position to
/// the output, a block at a time, unchanged or (with `text_mode`) through
/// convert_text_block. input_ended_early when the input ends first.
[[nodiscard]] transfer_status transfer_content(platform::file& input, platform::file& output,
                                               std::int64_t content_length, bool text_mode, std::uint8_t high_bit);

/// After the whole content: ok when the input has nothing more, input_grew
/// when it does.
[[nodiscard]] transfer_status expect_input_end(platform::file& input);

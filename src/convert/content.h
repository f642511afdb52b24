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

/// Status results of the header read and the transfer. Every failure but
/// the last two leaves errno set for a system error report.
inline constexpr int transfer_ok = 0;
inline constexpr int transfer_read_failed = -1;
inline constexpr int transfer_write_failed = -2;
inline constexpr int transfer_input_ended_early = -3;
inline constexpr int transfer_input_grew = -4;

/// Size of the DOS 3.3 binary header.
inline constexpr std::int64_t binary_header_length = 4;

/// The number of content bytes: the input's size, less the header when it is
/// to be stripped. A size the platform cannot tell counts as -1.
[[nodiscard]] std::int64_t measure_content(const platform::file& input, bool strip_header);

/// Reads the header from the start of the input and sets `load_address` to
/// its first two bytes, little-endian; the length field is dropped. Leaves
/// the input at the first content byte. A status result as above.
[[nodiscard]] int read_binary_header(platform::file& input, std::uint16_t& load_address);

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
/// in.size() bytes, and returns the number of bytes written. With bit 7 of
/// each byte cleared: NUL stays NUL; a line feed right after a carriage
/// return is dropped, any other becomes a carriage return; every other
/// byte, the new carriage returns included, is ORed with `high_bit` (0x00
/// for ProDOS text, 0x80 for DOS 3.3 text).
[[nodiscard]] std::size_t convert_text_block(std::span<const std::uint8_t> in, std::uint8_t* out,
                                             std::uint8_t high_bit, text_state& state);

/// A routine that converts one block as convert_text_block describes.
using text_kernel = std::size_t (*)(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t high_bit,
                                    text_state& state);

/// The conversion in portable code, for any processor.
[[nodiscard]] std::size_t convert_text_portable(std::span<const std::uint8_t> in, std::uint8_t* out,
                                                std::uint8_t high_bit, text_state& state);

/// The fastest conversion this processor runs: one with its own vector
/// instructions where the build has one for it and the processor has them,
/// else convert_text_portable. Which kernels exist is the build's choice of
/// source file (text_kernel_x86.cpp or text_kernel_portable.cpp).
[[nodiscard]] text_kernel fastest_text_kernel();

/// Every kernel this build has, the portable one first, each paired with a
/// name, so that the tests hold all of them to the same rules.
struct named_text_kernel {
    const char* name;
    text_kernel kernel;
};
[[nodiscard]] std::span<const named_text_kernel> text_kernels();

/// Moves exactly `content_length` bytes from the input's current position to
/// the output, unchanged or (with `text_mode`) through convert_text_block,
/// then makes sure the input has nothing more. A status result as above:
/// transfer_input_ended_early when the input ends before `content_length`
/// bytes, transfer_input_grew when it holds more.
[[nodiscard]] int transfer_content(platform::file& input, platform::file& output, std::int64_t content_length,
                                   bool text_mode, std::uint8_t high_bit);

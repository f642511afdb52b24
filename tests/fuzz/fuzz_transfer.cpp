// Fuzzes the content transfer: arbitrary bytes and settings. The first byte
// picks text or binary mode and the high bit, the second how the text is cut
// into blocks; the rest is the content. Text must follow the byte-at-a-time
// rules however it is cut, converted in place or not, and binary mode must
// copy exactly, read from memory a few bytes at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "common/convert_in_pieces.h"
#include "common/reference_text.h"
#include "common/memory_bytes.h"
#include "convert/bytes.h"
#include "convert/transfer.h"
#include "fuzz/fuzz_support.h"

namespace {

using bytes = std::vector<std::uint8_t>;

/// The whole transfer, read `piece` bytes at most at a time; returns what
/// the output received.
bytes transfer_whole(const std::uint8_t* content, std::size_t size, std::size_t piece, text_conversion text)
{
    memory_source input({content, size}, piece);
    memory_sink output;
    transfer_status status = transfer_content(input, output, static_cast<std::int64_t>(size), text);
    require(status == transfer_status::ok, "the transfer succeeds");
    require(expect_input_end(input) == transfer_status::ok, "the input ends where measured");
    return output.written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    bool text_mode = (data[0] & 1) != 0;
    bool in_place = (data[0] & 2) != 0;
    text_conversion text =
        !text_mode ? text_conversion::none : (data[0] & 0x80) != 0 ? text_conversion::dos_3_3 : text_conversion::prodos;
    std::uint8_t high_bit = high_bit_of(text);
    std::size_t piece = data[1] == 0 ? 1 : data[1];
    const std::uint8_t* content = data + 2;
    std::size_t length = size - 2;

    bytes expected = text_mode ? reference_text(content, length, high_bit) : bytes(content, content + length);
    if (text_mode)
        require(convert_in_pieces(content, length, high_bit, piece, in_place) == expected,
                "the block conversion follows the byte rules");
    if (length > 0)
        require(transfer_whole(content, length, piece, text) == expected,
                "the transfer writes exactly the expected bytes");
    return 0;
}

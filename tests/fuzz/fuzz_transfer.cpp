// Fuzzes the content transfer: arbitrary bytes and settings. The first byte
// picks text or binary mode and the high bit, the second how the text is cut
// into blocks; the rest is the content. Text must follow the byte-at-a-time
// rules however it is cut, and binary mode must copy exactly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/reference_text.h"
#include "convert/content.h"
#include "platform/platform.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

/// The whole transfer through real files; returns what the output holds.
bytes transfer_through_files(const std::uint8_t* content, std::size_t size, bool text_mode, std::uint8_t high_bit)
{
    platform::file staged;
    std::string input_name;
    require(platform::create_temporary(staged, input_name) == 0, "input created");
    require(platform::write_all(staged, {content, size}) == 0, "input written");
    require(staged.close() == 0, "input closed");

    platform::file input;
    require(platform::open_for_reading(input_name, input) == 0, "input opened");
    platform::file output;
    std::string output_name;
    require(platform::create_temporary(output, output_name) == 0, "output created");
    int status = transfer_content(input, output, static_cast<std::int64_t>(size), text_mode, high_bit);
    require(status == transfer_ok, "the transfer succeeds");
    require(output.close() == 0, "output closed");

    bytes written;
    platform::file result;
    require(platform::open_for_reading(output_name, result) == 0, "output reopened");
    std::uint8_t buffer[4096];
    for (std::int64_t count; (count = platform::read_some(result, buffer)) > 0;)
        written.insert(written.end(), buffer, buffer + count);
    (void)platform::remove_file(input_name);
    (void)platform::remove_file(output_name);
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    bool text_mode = (data[0] & 1) != 0;
    std::uint8_t high_bit = static_cast<std::uint8_t>(data[0] & 0x80);
    std::size_t piece = data[1] == 0 ? 1 : data[1];
    const std::uint8_t* content = data + 2;
    std::size_t length = size - 2;

    bytes expected = text_mode ? reference_text(content, length, high_bit) : bytes(content, content + length);
    if (text_mode) {
        for (const named_text_kernel& k : text_kernels()) {
            bytes out(length);
            text_state state;
            std::size_t written = 0;
            for (std::size_t at = 0; at < length; at += piece) {
                std::size_t count = piece < length - at ? piece : length - at;
                written += k.kernel({content + at, count}, out.data() + written, high_bit, state);
            }
            out.resize(written);
            require(out == expected, "every kernel converts as the byte rules do");
        }
    }
    if (length > 0)
        require(transfer_through_files(content, length, text_mode, high_bit) == expected,
                "the transfer writes exactly the expected bytes");
    return 0;
}

#include "convert/transfer.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "common/reference_text.h"
#include "test_files.h"

namespace {

/// Runs transfer_content from a file holding `content` and returns the
/// status and what the output received.
struct transfer_result {
    transfer_status status;
    bytes written;
};

transfer_result transfer(const scratch_directory& scratch, const bytes& content, std::int64_t length,
                         text_conversion text)
{
    platform::file input;
    EXPECT_EQ(platform::open_for_reading(scratch.write("input", content), input), 0);
    platform::partial_output output;
    EXPECT_EQ(platform::create_partial(output, input), 0);
    transfer_status status = transfer_content(input, output.content(), length, text);
    if (status == transfer_status::ok)
        status = expect_input_end(input);
    EXPECT_EQ(platform::place_partial(output, scratch.path("output")), 0);
    return {status, scratch.read("output")};
}

TEST(transfer_content, binary_copies_exactly_across_block_boundaries)
{
    scratch_directory scratch;
    constexpr std::size_t block = 512 * 1024; // the transfer's block size
    for (std::size_t size : {std::size_t{1}, std::size_t{256}, block - 1, block, block + 1, 3 * block + 7}) {
        bytes content(size);
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        transfer_result result = transfer(scratch, content, static_cast<std::int64_t>(size), text_conversion::none);
        EXPECT_EQ(result.status, transfer_status::ok) << size;
        EXPECT_TRUE(result.written == content) << size;
    }
}

TEST(transfer_content, text_matches_the_byte_rules_across_block_boundaries)
{
    scratch_directory scratch;
    constexpr std::size_t block = 512 * 1024; // the transfer's block size
    for (std::size_t size : {std::size_t{5}, block, block + 1, 2 * block + 3}) {
        bytes content = sample_text(size, static_cast<unsigned>(size));
        if (size > block) {
            // A line end split by the block boundary.
            content[block - 1] = 0x0D;
            content[block] = 0x0A;
        }
        for (text_conversion text : {text_conversion::prodos, text_conversion::dos_3_3}) {
            transfer_result result = transfer(scratch, content, static_cast<std::int64_t>(size), text);
            EXPECT_EQ(result.status, transfer_status::ok) << size;
            EXPECT_TRUE(result.written == reference_text(content.data(), content.size(), high_bit_of(text))) << size;
        }
    }
}

// A measured length that no longer fits the file stands for an input that
// shrank or grew between measuring and reading.
TEST(transfer_content, input_shorter_than_measured_is_reported)
{
    scratch_directory scratch;
    bytes content(1000, 0x41);
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        transfer_result result = transfer(scratch, content, 1010, text);
        EXPECT_EQ(result.status, transfer_status::input_ended_early);
        EXPECT_TRUE(result.written == content) << "what was written is what was read";
    }
}

TEST(transfer_content, input_longer_than_measured_is_reported)
{
    scratch_directory scratch;
    bytes content(1000, 0x41);
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        transfer_result result = transfer(scratch, content, 997, text);
        EXPECT_EQ(result.status, transfer_status::input_grew);
        EXPECT_EQ(result.written.size(), 997u);
    }
}

// A failing read is the input's own fault, reported with the system's
// reason, never taken for a file that changed.
TEST(transfer_content, failing_read_is_a_read_failure)
{
    scratch_directory scratch;
    platform::file no_input;
    platform::partial_output write_only;
    ASSERT_EQ(platform::create_partial(write_only, no_input), 0);
    platform::partial_output output;
    ASSERT_EQ(platform::create_partial(output, no_input), 0);
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        errno = 0;
        EXPECT_EQ(transfer_content(write_only.content(), output.content(), 10, text), transfer_status::read_failed);
        EXPECT_NE(errno, 0);
    }
}

} // namespace

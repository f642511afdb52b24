/*
 * Checks text conversion, whole transfers, measuring and header reading for content bound for an
 * Apple II. Text results are compared with a small table and, for larger input, with a plain
 * byte-by-byte reference; the block conversion is run at many alignments and splits, in a separate
 * buffer and in place. The transfer tests use real scratch files: the helper opens an input, fills
 * a partial output, checks that the input ends where expected, and places the output before
 * reading it back.
 */
#include "convert/content.h"

#include <cerrno>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "common/convert_in_pieces.h"
#include "common/reference_text.h"
#include "test_files.h"

namespace {

bytes reference_text(const bytes& in, std::uint8_t high_bit)
{
    // The leading :: is needed: this overload hides the shared function of the same name, which
    // takes a pointer and a size.
    return ::reference_text(in.data(), in.size(), high_bit);
}

/// The conversion over `in` cut into pieces of `piece` bytes, into a
/// buffer of its own or, as the transfer does it, in place.
bytes convert_in_pieces(const bytes& in, std::uint8_t high_bit, std::size_t piece, bool in_place = false)
{
    return ::convert_in_pieces(in.data(), in.size(), high_bit, piece, in_place);
}

/// Text-like bytes with many line ends of every kind, and some high bytes.
bytes sample_text(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    // Four of the twelve values are line ends, two of them with bit 7 set, so about a third of the
    // text is CR or LF and CR LF pairs are common. The seed is given, so a failure comes back on
    // the next run.
    static constexpr std::uint8_t alphabet[] = {'A', 'b', ' ', 0x0D, 0x0A, 0x8D, 0x8A, 0x00, 0x80, 0xE1, 'z', '.'};
    bytes text(size);
    for (auto& b : text)
        b = alphabet[random() % sizeof alphabet];
    return text;
}

// The dos result has bit 7 set on everything but NUL, which is the only difference between the two
// results.
struct text_case {
    const char* what;
    bytes in;
    bytes prodos;
    bytes dos;
};

class text_rules : public testing::TestWithParam<text_case> {};

TEST_P(text_rules, convert_as_prodos_and_dos_text)
{
    const text_case& c = GetParam();
    EXPECT_EQ(convert_in_pieces(c.in, 0x00, c.in.size() + 1), c.prodos) << c.what;
    EXPECT_EQ(convert_in_pieces(c.in, 0x80, c.in.size() + 1), c.dos) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    cases, text_rules,
    testing::Values(
        text_case{"CR LF keeps the CR", {0x41, 0x42, 0x0D, 0x0A, 0x43}, {0x41, 0x42, 0x0D, 0x43}, {0xC1, 0xC2, 0x8D, 0xC3}},
        text_case{"LF alone becomes CR", {'A', 0x0A, 'B', 0x0A}, {'A', 0x0D, 'B', 0x0D}, {0xC1, 0x8D, 0xC2, 0x8D}},
        text_case{"CR alone stays", {'A', 0x0D, 'B'}, {'A', 0x0D, 'B'}, {0xC1, 0x8D, 0xC2}},
        text_case{"blank LF lines", {0x0A, 0x0A}, {0x0D, 0x0D}, {0x8D, 0x8D}},
        text_case{"CR CR LF", {0x0D, 0x0D, 0x0A}, {0x0D, 0x0D}, {0x8D, 0x8D}},
        text_case{"CR LF LF", {0x0D, 0x0A, 0x0A}, {0x0D, 0x0D}, {0x8D, 0x8D}},
        text_case{"bit 7 is ignored on both sides", {0x8D, 0x8A, 0x8A}, {0x0D, 0x0D}, {0x8D, 0x8D}},
        text_case{"NUL stays NUL, 0x80 becomes NUL", {0x00, 0x80}, {0x00, 0x00}, {0x00, 0x00}},
        text_case{"high letters lose bit 7 first", {0xE1, 0x7F}, {0x61, 0x7F}, {0xE1, 0xFF}},
        text_case{"LF after NUL", {0x00, 0x0A}, {0x00, 0x0D}, {0x00, 0x8D}}));

TEST(convert_text_block, every_byte_value_follows_the_rules)
{
    bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // Counting up puts no line feed right after a CR, so each LF here becomes a CR; dropping one
    // is left to the tests of pairs and runs.
    for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}})
        EXPECT_EQ(convert_in_pieces(all, high_bit, all.size()), reference_text(all, high_bit));
}

TEST(convert_text_block, every_pair_of_bytes_at_every_alignment)
{
    // Each pair of byte values side by side, shifted through every position
    // of the 16-byte step and its two words, and on into the next ones.
    bytes pairs;
    for (unsigned first = 0; first < 256; ++first)
        for (unsigned second = 0; second < 256; ++second) {
            pairs.push_back(static_cast<std::uint8_t>(first));
            pairs.push_back(static_cast<std::uint8_t>(second));
        }
    for (std::size_t shift = 0; shift < 64; ++shift) {
        // The letter x is no line end, so it only moves the pairs along; 64 shifts cover four
        // steps of 16 bytes.
        bytes text(shift, 'x');
        text.insert(text.end(), pairs.begin(), pairs.end());
        for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}})
            for (bool in_place : {false, true})
                ASSERT_EQ(convert_in_pieces(text, high_bit, text.size(), in_place), reference_text(text, high_bit))
                    << shift << (in_place ? ", in place" : "");
    }
}

TEST(convert_text_block, runs_of_cr_lf_drop_every_line_feed_of_a_word)
{
    // Up to eight line feeds to drop in one 16-byte step, four in a word,
    // starting at every position of the step; also with bit 7 set.
    for (const bytes& line_end : {bytes{0x0D, 0x0A}, bytes{0x8D, 0x8A}})
        for (std::size_t count = 1; count <= 20; ++count)
            for (std::size_t shift = 0; shift < 16; ++shift) {
                // Twenty line ends take 40 bytes, so the longest run fills a whole step wherever
                // it starts.
                bytes text(shift, 'x');
                for (std::size_t i = 0; i < count; ++i)
                    text.insert(text.end(), line_end.begin(), line_end.end());
                // The text after the run must move up by one byte for each LF dropped, and 20
                // bytes of it reach past one step.
                text.resize(text.size() + 20, 'y');
                for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}})
                    ASSERT_EQ(convert_in_pieces(text, high_bit, text.size(), true), reference_text(text, high_bit))
                        << count << " line ends after " << shift << " bytes";
            }
}

TEST(convert_text_block, state_carries_across_every_split)
{
    // A CR LF that straddles the end of a block must still lose its LF.
    for (std::size_t piece : {1u, 2u, 3u, 31u, 32u, 33u, 64u, 100u, 1000u}) {
        // A piece of 1 splits every CR LF, and 31, 32 and 33 lie around two steps of 16. The 3001
        // bytes are no multiple of any piece above 1, so those runs end in a short block.
        for (unsigned seed = 1; seed <= 4; ++seed) {
            bytes text = sample_text(3001, seed);
            for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}})
                ASSERT_EQ(convert_in_pieces(text, high_bit, piece, true), reference_text(text, high_bit))
                    << "piece " << piece << " seed " << seed;
        }
    }
}

/// Runs transfer_content from a file holding `content` and returns the
/// status and what the output received.
struct transfer_result {
    transfer_status status;
    bytes written;
};

transfer_result transfer(const scratch_directory& scratch, const bytes& content, std::int64_t length,
                         bool text_mode, std::uint8_t high_bit = 0)
{
    platform::file input;
    EXPECT_EQ(platform::open_for_reading(scratch.write("input", content), input), 0);
    platform::partial_output output;
    EXPECT_EQ(platform::create_partial(output), 0);
    transfer_status status = transfer_content(input, output.content(), length, text_mode, high_bit);
    // Only after success: when 1010 bytes are asked of a 1000-byte file, the end check would find
    // the end and turn input_ended_early into ok.
    if (status == transfer_status::ok)
        status = expect_input_end(input);
    // Placed whatever the transfer's status, so that a test can also see what was written before a
    // failure.
    EXPECT_EQ(platform::place_partial(output, scratch.path("output")), 0);
    return {status, scratch.read("output")};
}

TEST(transfer_content, binary_copies_exactly_across_block_boundaries)
{
    scratch_directory scratch;
    constexpr std::size_t block = 512 * 1024; // the transfer's block size
    for (std::size_t size : {std::size_t{1}, std::size_t{256}, block - 1, block, block + 1, 3 * block + 7}) {
        bytes content(size);
        // Neighbours differ by 7 or 8, and the i / 256 term keeps one run of 256 from matching the
        // next, so a byte lost or doubled shows up.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        transfer_result result = transfer(scratch, content, static_cast<std::int64_t>(size), false);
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
        // With size equal to block, index block would lie past the end, so the split pair is set
        // only in longer content.
        if (size > block) {
            // A line end split by the block boundary.
            content[block - 1] = 0x0D;
            // For a size of block + 1 this LF is the whole second block, which then converts to
            // nothing.
            content[block] = 0x0A;
        }
        for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
            transfer_result result = transfer(scratch, content, static_cast<std::int64_t>(size), true, high_bit);
            EXPECT_EQ(result.status, transfer_status::ok) << size;
            EXPECT_TRUE(result.written == reference_text(content, high_bit)) << size;
        }
    }
}

// A measured length that no longer fits the file stands for an input that
// shrank or grew between measuring and reading.
TEST(transfer_content, input_shorter_than_measured_is_reported)
{
    scratch_directory scratch;
    bytes content(1000, 0x41);
    for (bool text_mode : {false, true}) {
        // Ten bytes are missing. The letter A is the same in both modes with high bit 0, so one
        // comparison serves both.
        transfer_result result = transfer(scratch, content, 1010, text_mode);
        EXPECT_EQ(result.status, transfer_status::input_ended_early) << text_mode;
        EXPECT_TRUE(result.written == content) << "what was written is what was read";
    }
}

TEST(transfer_content, input_longer_than_measured_is_reported)
{
    scratch_directory scratch;
    bytes content(1000, 0x41);
    for (bool text_mode : {false, true}) {
        // The output stops at 997 bytes; the three left over are what makes it input_grew.
        transfer_result result = transfer(scratch, content, 997, text_mode);
        EXPECT_EQ(result.status, transfer_status::input_grew) << text_mode;
        EXPECT_EQ(result.written.size(), 997u);
    }
}

// A failing read is the input's own fault, reported with the system's
// reason, never taken for a file that changed.
TEST(transfer_content, failing_read_is_a_read_failure)
{
    scratch_directory scratch;
    // A partial output stands in as the input, since it is open for writing only and reading it
    // fails.
    platform::partial_output write_only;
    ASSERT_EQ(platform::create_partial(write_only), 0);
    platform::partial_output output;
    ASSERT_EQ(platform::create_partial(output), 0);
    for (bool text_mode : {false, true}) {
        // Cleared for each mode, or a reason left from the first round would satisfy the check in
        // the second.
        errno = 0;
        EXPECT_EQ(transfer_content(write_only.content(), output.content(), 10, text_mode, 0),
                  transfer_status::read_failed);
        EXPECT_NE(errno, 0);
    }
}

TEST(measure_content, header_is_counted_off_when_stripped)
{
    scratch_directory scratch;
    platform::file input;
    ASSERT_EQ(platform::open_for_reading(scratch.write("five", {3, 8, 1, 0, 0x60}), input), 0);
    std::int64_t length = 0;
    ASSERT_EQ(measure_content(input, true, length), 0);
    EXPECT_EQ(length, 1);
    ASSERT_EQ(measure_content(input, false, length), 0);
    EXPECT_EQ(length, 5);
}

TEST(measure_content, sizes_past_4_gib_are_counted_whole)
{
    scratch_directory scratch;
    std::string path = scratch.write("big", {0, 0x20, 0, 0});
    // Less the header this is 4294967297, where a 32-bit count would wrap and give 1. The header's
    // own length field is 0 and has no say.
    constexpr std::uintmax_t size = (std::uintmax_t{1} << 32) + 5;
    std::filesystem::resize_file(path, size);
    platform::file input;
    ASSERT_EQ(platform::open_for_reading(path, input), 0);
    std::int64_t length = 0;
    ASSERT_EQ(measure_content(input, true, length), 0);
    EXPECT_EQ(length, static_cast<std::int64_t>(size) - 4);
}

TEST(read_binary_header, takes_both_little_endian_fields_and_stops_at_the_content)
{
    scratch_directory scratch;
    platform::file input;
    // The four header bytes all differ, so swapped halves or fields would show: $03 $08 is $0803,
    // not $0308.
    ASSERT_EQ(platform::open_for_reading(scratch.write("h", {0x03, 0x08, 0x05, 0x01, 0x99}), input), 0);
    binary_header header;
    ASSERT_EQ(read_binary_header(input, header), transfer_status::ok);
    EXPECT_EQ(header.load_address, 0x0803);
    EXPECT_EQ(header.length, 0x0105);
    // Starts as 0, so $99 can only come from the read below, which must begin right after the four
    // header bytes.
    std::uint8_t next = 0;
    EXPECT_EQ(platform::read_some(input, std::span(&next, 1)), 1);
    EXPECT_EQ(next, 0x99);
}

TEST(read_binary_header, short_header_is_reported)
{
    scratch_directory scratch;
    platform::file input;
    ASSERT_EQ(platform::open_for_reading(scratch.write("h", {0x03, 0x08, 0x05}), input), 0);
    binary_header header;
    EXPECT_EQ(read_binary_header(input, header), transfer_status::input_ended_early);
}

TEST(default_aux_type, fills_an_empty_aux_type_in_lowercase_hex)
{
    struct {
        std::uint16_t address;
        const char* aux;
    } cases[] = {{0x0803, "0803"}, {0x2000, "2000"}, {0xFFFF, "ffff"}, {0x0000, "0000"}, {0xABCD, "abcd"}};
    for (const auto& c : cases) {
        std::string aux;
        // True means that the text was filled in. It gets four digits even for address 0, which
        // gives 0000 rather than staying empty.
        EXPECT_TRUE(default_aux_type(aux, c.address));
        EXPECT_EQ(aux, c.aux);
    }
}

TEST(default_aux_type, leaves_an_option_s_aux_type_alone)
{
    // Not a hex number, yet kept: text that is already there is neither checked nor rewritten
    // here.
    std::string aux = "zz12";
    EXPECT_FALSE(default_aux_type(aux, 0x0803));
    EXPECT_EQ(aux, "zz12");
}

} // namespace

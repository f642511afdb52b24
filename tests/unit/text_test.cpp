#include "convert/text.h"

#include <gtest/gtest.h>

#include "common/convert_in_pieces.h"
#include "common/reference_text.h"
#include "test_files.h"

namespace {

bytes reference_text(const bytes& in, std::uint8_t high_bit)
{
    return ::reference_text(in.data(), in.size(), high_bit);
}

/// The conversion over `in` cut into pieces of `piece` bytes, into a
/// buffer of its own or, as the transfer does it, in place.
bytes convert_in_pieces(const bytes& in, std::uint8_t high_bit, std::size_t piece, bool in_place = false)
{
    return ::convert_in_pieces(in.data(), in.size(), high_bit, piece, in_place);
}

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
                bytes text(shift, 'x');
                for (std::size_t i = 0; i < count; ++i)
                    text.insert(text.end(), line_end.begin(), line_end.end());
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
        for (unsigned seed = 1; seed <= 4; ++seed) {
            bytes text = sample_text(3001, seed);
            for (std::uint8_t high_bit : {std::uint8_t{0x00}, std::uint8_t{0x80}})
                ASSERT_EQ(convert_in_pieces(text, high_bit, piece, true), reference_text(text, high_bit))
                    << "piece " << piece << " seed " << seed;
        }
    }
}

} // namespace

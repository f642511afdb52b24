/*
 * Runs in-memory inputs through transfer_content and checks four outcomes: the status, the bytes
 * written, the findings about the text, and errno after a failed read. Two small helpers build a
 * source and a sink for each call, so no state passes from one check to the next. The findings are
 * checked by tables of rows, each giving an input and its expected values, while copying and
 * errors have tests of their own. Many inputs are built around the 512 KiB block, because what is
 * known at the end of one block has to carry over into the next.
 */
#include "common/memory_bytes.h"
#include "convert/transfer.h"

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "common/reference_text.h"
#include "test_files.h"

namespace {

/// Runs transfer_content over `content`, read a block or less at a time,
/// and returns the status and what the output received.
struct transfer_result {
    transfer_status status;
    bytes written;
};

// `length` is the size the caller claims to have measured. It may differ from content.size(),
// which is how the shrinking and growing tests below get their mismatch.
transfer_result transfer(const bytes& content, std::int64_t length, text_conversion text)
{
    // 100,000 does not divide the 524,288-byte block, so reads of that size do not line up with
    // block ends: five of them leave 24,288 bytes to go.
    memory_source input(content, 100'000);
    memory_sink output;
    transfer_status status = transfer_content(input, output, length, text);
    // The end check runs only after a successful copy, so an earlier result such as
    // input_ended_early is kept and not replaced by a second status.
    if (status == transfer_status::ok)
        status = expect_input_end(input);
    return {status, output.written};
}

/// What transfer_content found in `content`, converted as `text`.
text_findings findings_of(const bytes& content, text_conversion text)
{
    memory_source input(content);
    memory_sink output;
    text_findings found;
    // The length is the content's real size, so a status other than ok is a failure in itself.
    // EXPECT_EQ, unlike ASSERT_EQ, may be used in a function that returns a value; after a failure
    // the findings are still returned.
    EXPECT_EQ(transfer_content(input, output, static_cast<std::int64_t>(content.size()), text, &found),
              transfer_status::ok);
    return found;
}

// One row of expected findings. Offsets count from 0, and -1 means that no such byte was found.
// The two flags come last and default to false, so rows that expect neither can leave them out.
struct findings_case {
    const char* what;
    bytes content;
    text_conversion text;
    std::int64_t high_bytes;
    // The offset counts from the start of the content, a byte-order mark included: in EF BB BF 'H'
    // C3 A9 the mark adds nothing to high_bytes, which is 2, yet the first high byte is at 4, not
    // 1.
    std::int64_t first_high;
    // In the dos rows 0x80 counts here as well as 0x00, since its low seven bits are zero. The
    // café row therefore expects 7, the place of the 0x80 inside its opening quote, and the $80
    // row expects 69 both here and in first_high.
    std::int64_t first_nul;
    bool byte_order_mark = false;
    bool line_feed = false;
};

// Holds nothing of its own; it ties the one test body below to both tables, the converted texts
// and the unconverted copies.
class findings_test : public testing::TestWithParam<findings_case> {};

TEST_P(findings_test, say_what_the_apple_ii_will_not_show)
{
    const findings_case& c = GetParam();
    text_findings found = findings_of(c.content, c.text);
    // Each check prints the row's description, because by default the test framework tells rows
    // apart only by their index.
    EXPECT_EQ(found.high_bytes, c.high_bytes) << c.what;
    EXPECT_EQ(found.first_high, c.first_high) << c.what;
    EXPECT_EQ(found.first_nul, c.first_nul) << c.what;
    EXPECT_EQ(found.byte_order_mark, c.byte_order_mark) << c.what;
    EXPECT_EQ(found.line_feed, c.line_feed) << c.what;
}

// Must stay equal to the block size transfer_content really uses. If the two drift apart, the rows
// placed at a block's edge can still pass but no longer test that edge.
constexpr std::size_t transfer_block = 512 * 1024;

/// `size` bytes of ASCII text with `value` at each of `places`.
bytes ascii_with(std::size_t size, std::uint8_t value, std::initializer_list<std::size_t> places)
{
    // Every place must be below `size`, since the indexing below does not check it. An empty list
    // of places gives plain filler.
    bytes text(size, 'a');
    for (std::size_t place : places)
        text[place] = value;
    return text;
}

constexpr text_conversion prodos = text_conversion::prodos;
constexpr text_conversion dos = text_conversion::dos_3_3;

// Each finding at the edges of the quick pass (its 64-byte steps, the
// bytes after the last, the transfer's blocks), and none in plain ASCII.
INSTANTIATE_TEST_SUITE_P(
    texts, findings_test,
    testing::Values(
        findings_case{"plain ASCII, every byte from 01 to 7F", [] {
                          bytes all;
                          // Starts at 1 because a zero byte would be a finding. The 127 bytes fill
                          // one 64-byte step and leave 63 for the loop after it. They include
                          // 0x0A, and the row still expects line_feed to be false, as this text is
                          // converted.
                          for (int value = 1; value < 0x80; ++value)
                              all.push_back(static_cast<std::uint8_t>(value));
                          return all;
                      }(), dos, 0, -1, -1},
        findings_case{"UTF-8 café “ok”", {'c', 'a', 'f', 0xC3, 0xA9, ' ', 0xE2, 0x80, 0x9C, 'o', 'k', 0xE2, 0x80, 0x9D},
                      dos, 8, 3, 7},
        findings_case{"a byte-order mark is not counted as high bytes", {0xEF, 0xBB, 0xBF, 'H', 0xC3, 0xA9}, prodos, 2, 4,
                      -1, true},
        findings_case{"a byte-order mark alone", {0xEF, 0xBB, 0xBF}, prodos, 0, -1, -1, true},
        findings_case{"EF BB BF later is no mark", {'H', 0xEF, 0xBB, 0xBF}, prodos, 3, 1, -1},
        findings_case{"BB BF without its EF is no mark", {'A', 0xBB, 0xBF, '\n'}, prodos, 2, 1, -1},
        findings_case{"a NUL at the last of 64", ascii_with(64, 0x00, {63}), dos, 0, -1, 63},
        findings_case{"an $80 after the quick steps", ascii_with(70, 0x80, {69}), dos, 1, 69, 69},
        findings_case{"a high byte in the second block", ascii_with(transfer_block + 100, 0xFF, {transfer_block + 5}),
                      prodos, 1, static_cast<std::int64_t>(transfer_block) + 5, -1},
        findings_case{"the very first byte", {0xC9, 'T', '\n'}, prodos, 1, 0, -1},
        findings_case{"the first byte of the second block", ascii_with(transfer_block + 10, 0xC9, {transfer_block}),
                      prodos, 1, static_cast<std::int64_t>(transfer_block), -1},
        findings_case{"in both blocks, the first counts",
                      ascii_with(transfer_block + 100, 0xC0, {transfer_block - 1, transfer_block + 1}), prodos, 2,
                      static_cast<std::int64_t>(transfer_block) - 1, -1}));

// A copy that is not converted is only looked at for line feeds.
INSTANTIATE_TEST_SUITE_P(
    unconverted, findings_test,
    testing::Values(findings_case{"a line feed", {'a', '\r', 'b', '\n'}, text_conversion::none, 0, -1, -1, false, true},
                    findings_case{"CR alone, and high bytes", {'a', '\r', 0xC3, 0x00}, text_conversion::none, 0, -1, -1},
                    findings_case{"a line feed in the second block", ascii_with(transfer_block + 9, '\n', {transfer_block + 3}),
                                  text_conversion::none, 0, -1, -1, false, true}));

struct kind_case {
    const char* what;
    bytes content;
    // True once a printable 7-bit byte has been seen. Carriage returns, other control bytes and
    // DEL do not count, so C3 A9 0D expects false.
    bool seven_bit_printable;
    bool utf_8;
};

class text_kind_test : public testing::TestWithParam<kind_case> {};

/// Tells a text saved on an Apple II (bit 7 set on every byte, no 7-bit
/// printable byte) from a PC text, and UTF-8 from other 8-bit texts.
TEST_P(text_kind_test, tells_apple_ii_text_and_utf_8)
{
    const kind_case& c = GetParam();
    // A conversion has to be chosen here, since an unconverted copy is only searched for line
    // feeds.
    text_findings found = findings_of(c.content, text_conversion::prodos);
    EXPECT_EQ(found.seven_bit_printable, c.seven_bit_printable) << c.what;
    // Both parts are needed: a text that stops inside a character, such as 61 E2 80, has not yet
    // met a wrong byte but still waits for one, so it counts as UTF-8 only when nothing is
    // pending.
    EXPECT_EQ(found.utf_8 && found.utf_8_pending == 0, c.utf_8) << c.what;
}

/// `text` with bit 7 set on every byte, as an Apple II saves it.
bytes high(std::string_view text)
{
    bytes made;
    // The OR is done in int, and the cast keeps the low eight bits whether char is signed or not:
    // 'H' (0x48) becomes 0xC8 and a carriage return becomes 0x8D.
    for (char c : text)
        made.push_back(static_cast<std::uint8_t>(c | 0x80));
    return made;
}

// Makes inputs longer than a block from a short line: the 14-byte PRINT line taken 50,000 times is
// 700,000 bytes, which ends 175,712 bytes into the second block.
bytes repeated(const bytes& part, std::size_t times)
{
    bytes made;
    for (std::size_t i = 0; i < times; ++i)
        made.insert(made.end(), part.begin(), part.end());
    return made;
}

INSTANTIATE_TEST_SUITE_P(
    kinds, text_kind_test,
    testing::Values(kind_case{"Apple II text", high("HELLO WORLD\r"), false, false},
                    kind_case{"Apple II text over two blocks", repeated(high("10 PRINT \"HI\"\r"), 50000), false, false},
                    kind_case{"UTF-8", {'c', 'a', 'f', 0xC3, 0xA9, '\n'}, true, true},
                    kind_case{"UTF-8 with no ASCII letter", {0xC3, 0xA9, 0x0D}, false, true},
                    kind_case{"Latin-1", {'c', 'a', 'f', 0xE9, '\n'}, true, false},
                    kind_case{"a stray continuation byte", {'a', 0xA9}, true, false},
                    kind_case{"a character cut at the end", {'a', 0xE2, 0x80}, true, false},
                    kind_case{"a character cut by the next block, which is plain",
                              [] {
                                  bytes text = ascii_with(transfer_block + 10, 'a', {});
                                  // The lead byte is the last of the first block and an 'a'
                                  // follows it. The second block is all 7-bit, so a quick pass
                                  // over it must still notice that a continuation byte was due.
                                  text[transfer_block - 1] = 0xC3;
                                  return text;
                              }(),
                              true, false},
                    kind_case{"Latin-1 bytes that look like continuations", {'X', ' ', 0xB0, 0xB1, 0xB2, 0xB3}, true,
                              false},
                    kind_case{"a lead byte UTF-8 never has, F5", {'X', 0xF5, 0x80, 0x80, 0x80}, true, false},
                    kind_case{"a lead byte UTF-8 never has, FF", {'X', 0xFF, 0xBF}, true, false},
                    kind_case{"an overlong lead, C0", {'X', 0xC0, 0x80}, true, false},
                    kind_case{"an overlong lead, C1", {'X', 0xC1, 0xBF}, true, false},
                    kind_case{"Apple II text with blanks and digits", {0xC1, 0xA0, 0xB1, 0xB2}, false, false},
                    kind_case{"Apple II text with a DEL", {0xC8, 0xC9, 0x7F}, false, false},
                    // A block of 7-bit bytes alone is looked at in one quick
                    // pass, which must not take DEL or a control byte for text.
                    kind_case{"Apple II text after a block of DEL and control bytes only",
                              [] {
                                  bytes text(transfer_block, 0x7F);
                                  // Every third byte becomes a control byte from 0x01 to 0x1F and
                                  // the rest stay DEL: offset 0 gives 1, offset 30 gives 31,
                                  // offset 33 gives 3.
                                  for (std::size_t at = 0; at < text.size(); at += 3)
                                      text[at] = static_cast<std::uint8_t>(1 + at % 0x1F);
                                  const bytes apple = high("HELLO\r");
                                  text.insert(text.end(), apple.begin(), apple.end());
                                  return text;
                              }(),
                              false, false},
                    kind_case{"Latin-1 whose last block holds control bytes only",
                              [] {
                                  bytes text = ascii_with(transfer_block + 10, '\r', {});
                                  // Letters and the lone 0xE9 are in the first block, and the
                                  // second holds ten carriage returns. Both findings must outlast
                                  // a block that adds nothing to them.
                                  std::fill(text.begin(), text.begin() + 100, 'a');
                                  text[50] = 0xE9;
                                  return text;
                              }(),
                              true, false},
                    kind_case{"Latin-1 whose high bytes stand in a later block with no ASCII letter",
                              [] {
                                  bytes text = ascii_with(transfer_block + 10, 'a', {});
                                  // The reverse split: the letters are all in the first block and
                                  // the 0xE9 is in the second, followed by a carriage return and
                                  // so not valid UTF-8.
                                  std::fill(text.begin() + transfer_block, text.end(), 0x0D);
                                  text[transfer_block + 3] = 0xE9;
                                  return text;
                              }(),
                              true, false},
                    kind_case{"a character across two blocks",
                              [] {
                                  bytes text = ascii_with(transfer_block + 10, 'a', {});
                                  // C3 A9 is one character with a byte on each side of the
                                  // boundary, so the pending count must pass into the second block
                                  // and drop to zero there.
                                  text[transfer_block - 1] = 0xC3;
                                  text[transfer_block] = 0xA9;
                                  return text;
                              }(),
                              true, true}));

TEST(transfer_content, binary_copies_exactly_across_block_boundaries)
{
    constexpr std::size_t block = 512 * 1024; // the transfer's block size
    for (std::size_t size : {std::size_t{1}, std::size_t{256}, block - 1, block, block + 1, 3 * block + 7}) {
        bytes content(size);
        // As 7 and 256 share no factor, each full row of 256 bytes holds every byte value once,
        // and i / 256 shifts the next row by one. A binary copy that changed any value would show.
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        transfer_result result = transfer(content, static_cast<std::int64_t>(size), text_conversion::none);
        EXPECT_EQ(result.status, transfer_status::ok) << size;
        EXPECT_TRUE(result.written == content) << size;
    }
}

TEST(transfer_content, text_matches_the_byte_rules_across_block_boundaries)
{
    constexpr std::size_t block = 512 * 1024; // the transfer's block size
    for (std::size_t size : {std::size_t{5}, block, block + 1, 2 * block + 3}) {
        bytes content = sample_text(size, static_cast<unsigned>(size));
        // The guard keeps content[block] in range. At block + 1 the 0x0A is the very last byte, so
        // the second block holds nothing but the second half of the line end.
        if (size > block) {
            // A line end split by the block boundary.
            content[block - 1] = 0x0D;
            content[block] = 0x0A;
        }
        for (text_conversion text : {text_conversion::prodos, text_conversion::dos_3_3}) {
            transfer_result result = transfer(content, static_cast<std::int64_t>(size), text);
            EXPECT_EQ(result.status, transfer_status::ok) << size;
            // The expected bytes come from one call over the whole text, which knows nothing of
            // blocks, so a difference at a boundary shows up here.
            EXPECT_TRUE(result.written == reference_text(content.data(), content.size(), high_bit_of(text))) << size;
        }
    }
}

// A measured length that no longer fits the file stands for an input that
// shrank or grew between measuring and reading.
TEST(transfer_content, input_shorter_than_measured_is_reported)
{
    bytes content(1000, 0x41);
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        // Asks for ten bytes more than there are. The letter 0x41 passes through the prodos
        // conversion unchanged, so one comparison serves both rounds.
        transfer_result result = transfer(content, 1010, text);
        EXPECT_EQ(result.status, transfer_status::input_ended_early);
        EXPECT_TRUE(result.written == content) << "what was written is what was read";
    }
}

TEST(transfer_content, input_longer_than_measured_is_reported)
{
    bytes content(1000, 0x41);
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        // Three bytes are left over after 997. The output must stop at the measured length even
        // though more could be read.
        transfer_result result = transfer(content, 997, text);
        EXPECT_EQ(result.status, transfer_status::input_grew);
        EXPECT_EQ(result.written.size(), 997u);
    }
}

// A failing read is the input's own fault, reported with the system's
// reason, never taken for a file that changed.
TEST(transfer_content, failing_read_is_a_read_failure)
{
    class failing_source final : public byte_source {
    public:
        std::int64_t read_some(std::span<std::uint8_t>) override
        {
            // Follows the manner of a POSIX read: errno holds the reason and -1 reports the
            // failure.
            errno = EIO;
            return -1;
        }
        int seek_to(std::int64_t) override { return 0; }
    };
    for (text_conversion text : {text_conversion::none, text_conversion::prodos}) {
        failing_source input;
        memory_sink output;
        // Cleared in each round, so the EIO seen afterwards must come from this round's read and
        // not from the one before. It also shows that transfer_content leaves errno intact on its
        // way out.
        errno = 0;
        // The length must be above zero, so that there is something to read and the failing source
        // is called.
        EXPECT_EQ(transfer_content(input, output, 10, text), transfer_status::read_failed);
        EXPECT_EQ(errno, EIO);
    }
}

} // namespace

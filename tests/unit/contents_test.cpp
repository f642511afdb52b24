/*
 * Tests how an input file is split into content, resource fork, load address and ProDOS types, and
 * how an AppleSingle file is written. Small builders lay out files byte by byte, so the expected
 * offsets can be worked out from the header and table sizes. Tables of cases then run through
 * examine, which calls read_input_contents: one fixture compares the filled record, the other the
 * reason for a refusal. The measured length is passed apart from the bytes, which lets a case pose
 * as a file that shrank. The last test writes an AppleSingle file in pieces and reads it back
 * through the same path.
 */
#include "common/memory_bytes.h"
#include "convert/apple_single.h"
#include "convert/input_contents.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "convert/transfer.h"
#include "test_files.h"

namespace {

/// An AppleSingle file: `entries` as (id, bytes), laid out in that order
/// after the table; `count` overrides the entry count.
bytes apple_single(const std::vector<std::pair<std::uint32_t, bytes>>& entries, int count = -1)
{
    // AppleSingle stores its numbers high byte first, so the shifts run 24, 16, 8, 0: an offset of
    // 58 becomes 00 00 00 3A.
    auto put_32 = [](bytes& to, std::size_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    // The magic number $00051600, then version 2 as $00020000.
    bytes file = {0x00, 0x05, 0x16, 0x00, 0x00, 0x02, 0x00, 0x00};
    // Sixteen zero bytes of filler bring the header to 24 bytes; the two count bytes that follow
    // make it 26.
    file.resize(24);
    // An overriding count goes into the count field alone. The table and its offsets still follow
    // `entries`, so a file can claim two entries and hold one.
    std::size_t counted = count < 0 ? entries.size() : static_cast<std::size_t>(count);
    file.push_back(static_cast<std::uint8_t>(counted >> 8));
    file.push_back(static_cast<std::uint8_t>(counted));
    // The first entry's bytes start right after the table, at 12 bytes an entry. With an 8-byte
    // file info and the 4-byte program, the table ends at 26 + 24 = 50, the info lies at 50, the
    // program at 58, and the file is 62 bytes long.
    std::size_t offset = 26 + 12 * entries.size();
    for (const auto& [id, data] : entries) {
        put_32(file, id);
        put_32(file, offset);
        put_32(file, data.size());
        offset += data.size();
    }
    for (const auto& entry : entries)
        file.insert(file.end(), entry.second.begin(), entry.second.end());
    return file;
}

/// `file` with the last byte of its magic number set to `last`.
bytes cut_magic(bytes file, std::uint8_t last)
{
    // Indexes without a check, so `file` must hold at least four bytes. With 07 here the magic
    // becomes AppleDouble's.
    file[3] = last;
    return file;
}

const bytes program = {0xA2, 0xFF, 0x9A, 0x60};
// ProDOS file info: access in two bytes, file type in two, aux type in four, high byte first. This
// one reads as access $C3, type $FF and aux type $2000.
const bytes sys_info = {0x00, 0xC3, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x00};
const bytes bin_info = {0x00, 0xC3, 0x00, 0x06, 0x00, 0x00, 0x08, 0x03};

/// What a header's length field left in doubt: the length it gives, and
/// the segments of a file that is a run of them.
struct doubt {
    // Expected only where the header's length disagrees with the bytes that follow it; a header
    // that fits, or a run of segments, leaves it empty.
    std::optional<std::uint16_t> stated_length;
    int segments = 0;
};

// Rows fill these members by position. For the optional ones {} expects no value at all, while a
// plain 0 expects a value that is zero, as the load address of a file with nothing behind its DOS
// header.
struct contents_case {
    const char* what;
    bytes file;
    framing asked;
    // Where the content lies in the file. The length is the measured size less the offset, so an
    // empty file under a DOS header expects 0 - 4 = -4.
    extent content;
    std::optional<std::uint16_t> load_address;
    std::optional<std::uint8_t> file_type;
    std::optional<std::uint16_t> aux_type;
    doubt left = {};
    extent resource_fork = {};
};

/// read_input_contents over `file`, read a few bytes at a time, and
/// measured at `measured` bytes (-1: its own length; more: a file that
/// shrank once measured).
examine_status examine(const bytes& file, framing asked, input_contents& contents, refused_input& refused,
                       std::int64_t measured = -1)
{
    // At 7 bytes a read, neither the 26-byte AppleSingle header nor one 12-byte table entry can
    // arrive in a single read, so the reader has to gather them.
    memory_source input(file, 7);
    return read_input_contents(input, measured < 0 ? static_cast<std::int64_t>(file.size()) : measured, asked,
                               contents, refused);
}

class read_input_contents_test : public testing::TestWithParam<contents_case> {};

TEST_P(read_input_contents_test, fills_the_record_for_each_framing)
{
    const contents_case& c = GetParam();
    input_contents contents;
    refused_input refused;
    // Stops the case here on any other status, since the fields below are worth comparing only for
    // a file that was accepted.
    ASSERT_EQ(examine(c.file, c.asked, contents, refused), examine_status::ok) << c.what;
    EXPECT_EQ(contents.content.offset, c.content.offset) << c.what;
    EXPECT_EQ(contents.content.length, c.content.length) << c.what;
    EXPECT_EQ(contents.resource_fork.offset, c.resource_fork.offset) << c.what;
    EXPECT_EQ(contents.resource_fork.length, c.resource_fork.length) << c.what;
    EXPECT_EQ(contents.load_address, c.load_address) << c.what;
    EXPECT_EQ(contents.file_type, c.file_type) << c.what;
    EXPECT_EQ(contents.aux_type, c.aux_type) << c.what;
    EXPECT_EQ(contents.stated_length, c.left.stated_length) << c.what;
    EXPECT_EQ(contents.segments, c.left.segments) << c.what;
}

bytes joined(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A DOS header is a load address and a length, two bytes each, low byte first: 3, 8, 1, 0 is $0803
// and 1. In the raw binary, ED FD is read as a length of $FDED, or 65005, against 2 bytes present.
// In the padded file, 248 zeros would pass for 62 empty segments if a header of zeros counted as
// one.
INSTANTIATE_TEST_SUITE_P(
    dos_header, read_input_contents_test,
    testing::Values(
        contents_case{"a header and one byte", {3, 8, 1, 0, 0x60}, framing::dos_header, {4, 1}, 0x0803, {}, {}},
        contents_case{"the header alone: nothing to copy", {3, 8, 0, 0}, framing::dos_header, {4, 0}, 0, {}, {}},
        contents_case{"an empty file is not read", {}, framing::dos_header, {4, -4}, 0, {}, {}},
        contents_case{"a longer content than the header says is kept whole",
                      joined({{3, 8, 5, 0}, bytes(10, 0xEA)}), framing::dos_header, {4, 10}, 0x0803, {}, {}, {5}},
        contents_case{"a raw binary's code taken for a header", {0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00},
                      framing::dos_header, {4, 2}, 0xC1A9, {}, {}, {65005}},
        contents_case{"one byte where the header says more", {0x00, 0x20, 0x02, 0x00, 0x60}, framing::dos_header,
                      {4, 1}, 0x2000, {}, {}, {2}},
        contents_case{"two segments, each behind its own header",
                      {0x00, 0x08, 0x02, 0x00, 0xAA, 0xBB, 0x00, 0x09, 0x01, 0x00, 0xCC}, framing::dos_header,
                      {4, 7}, 0x0800, {}, {}, {{}, 2}},
        contents_case{"zeros padding a file to a sector are no segments", joined({{0, 0x08, 4, 0}, bytes(4, 0xEA),
                      bytes(248, 0)}), framing::dos_header, {4, 252}, 0x0800, {}, {}, {4}},
        contents_case{"a segment that runs past the end is no run of segments",
                      {0x00, 0x08, 0x01, 0x00, 0xAA, 0x00, 0x09, 0x05, 0x00, 0xCC}, framing::dos_header, {4, 6},
                      0x0800, {}, {}, {1}},
        contents_case{"no header asked for", {3, 8, 1, 0, 0x60}, framing::headerless, {0, 5}, {}, {}, {}},
        contents_case{"the whole file asked for", {3, 8, 1, 0, 0x60}, framing::whole_file, {0, 5}, {}, {}, {}}));

// Where the file is taken as a DOS binary, the magic itself serves as the header: 00 05 gives
// $0500. With no entries, 16 00 gives a length of 22, just what follows in a 26-byte file, so no
// length is left in doubt. AppleDouble's 16 07 gives $0716, or 1814, against 38 bytes present, so
// that length is reported.
INSTANTIATE_TEST_SUITE_P(
    apple_single, read_input_contents_test,
    testing::Values(
        contents_case{"the data fork and the ProDOS type", apple_single({{11, sys_info}, {1, program}}),
                      framing::dos_header, {58, 4}, {}, 0xFF, 0x2000},
        contents_case{"taken off for a text too", apple_single({{11, sys_info}, {1, program}}), framing::headerless,
                      {58, 4}, {}, 0xFF, 0x2000},
        contents_case{"kept whole when asked", apple_single({{11, sys_info}, {1, program}}), framing::whole_file,
                      {0, 62}, {}, {}, {}},
        contents_case{"a resource fork beside", apple_single({{1, program}, {2, {1, 2, 3}}}), framing::dos_header,
                      {50, 4}, {}, {}, {}, {}, {54, 3}},
        contents_case{"of a repeated entry the first counts",
                      apple_single({{11, bin_info}, {1, program}, {11, sys_info}, {1, {0x60}}}), framing::dos_header,
                      {82, 4}, {}, 0x06, 0x0803},
        contents_case{"the header alone, no entries: a whole DOS binary at $0500", apple_single({}, 0),
                      framing::dos_header, {4, 22}, 0x0500, {}, {}},
        contents_case{"AppleDouble's magic", cut_magic(apple_single({{1, program}}), 0x07), framing::dos_header,
                      {4, 38}, 0x0500, {}, {}, {1814}}));

struct refused_case {
    const char* what;
    bytes file;
    refusal why;
    /// The count of entries, or the entry, that the refusal names.
    std::int64_t number = 0;
    /// The length the file was measured at; -1: its own.
    std::int64_t measured = -1;
};

class refused_test : public testing::TestWithParam<refused_case> {};

// Each case asks for a DOS header, so a damaged AppleSingle file must be refused and not fall back
// to being a DOS binary.
TEST_P(refused_test, a_damaged_apple_single_file_says_why)
{
    const refused_case& c = GetParam();
    input_contents contents;
    refused_input refused;
    EXPECT_EQ(examine(c.file, framing::dos_header, contents, refused, c.measured), examine_status::refused) << c.what;
    EXPECT_EQ(refused.why, c.why) << c.what;
    EXPECT_EQ(refused.number, c.number) << c.what;
}

// Used with sizes below the file's own; a larger one would pad the file with zeros.
bytes cut(bytes file, std::size_t size)
{
    file.resize(size);
    return file;
}

// The file with only the program in it is 26 + 12 + 4 = 42 bytes. A count of 2 needs a table up to
// byte 50 and is refused with that count; a cut at 41 leaves the table whole but takes the fork's
// last byte, so the entry is refused. The file info needs 8 bytes, and 4 are too few.
INSTANTIATE_TEST_SUITE_P(
    damaged, refused_test,
    testing::Values(
        refused_case{"two entries counted, one there", apple_single({{1, program}}, 2), refusal::apple_single_table, 2},
        refused_case{"the largest count", apple_single({{1, program}}, 0xFFFF), refusal::apple_single_table, 65535},
        refused_case{"a header with its count and nothing after it", cut(apple_single({{1, program}}), 26),
                     refusal::apple_single_table, 1},
        refused_case{"a fork cut off", cut(apple_single({{1, program}}), 41), refusal::apple_single_entry, 1},
        refused_case{"a short file info", apple_single({{11, {0, 0xC3, 0, 0xFF}}, {1, program}}),
                     refusal::apple_single_info},
        refused_case{"no entries", apple_single({{1, program}}, 0), refusal::apple_single_empty},
        refused_case{"cut off before its count", cut(apple_single({{1, program}}), 20), refusal::apple_single_cut},
        refused_case{"cut off after its version", cut(apple_single({{1, program}}), 8), refusal::apple_single_cut},
        refused_case{"cut off inside version 2", cut(apple_single({{1, program}}), 6), refusal::apple_single_cut},
        refused_case{"cut off inside version 1", bytes{0x00, 0x05, 0x16, 0x00, 0x00, 0x01, 0x00},
                     refusal::apple_single_cut},
        refused_case{"cut off after its magic", cut(apple_single({{1, program}}), 5), refusal::apple_single_cut}));

// Seven bytes that start like AppleSingle but leave its version: a DOS
// binary, as any other file of that length.
TEST(read_input_contents, a_short_file_with_the_magic_but_another_version_is_a_dos_binary)
{
    input_contents contents;
    refused_input refused;
    ASSERT_EQ(examine({0x00, 0x05, 0x16, 0x00, 0x00, 0x03, 0x00}, framing::dos_header, contents, refused),
              examine_status::ok);
    EXPECT_EQ(contents.load_address, 0x0500);
}

// A file that ends before the length it was measured at has changed while
// it was read: whatever part of it was being read, the run says so.
const bytes wrapped = apple_single({{1, program}, {11, bin_info}});
// 26 bytes of header, 24 of table, 4 of program and 8 of file info: 62. It must stay below
// `wrapped`, as variables at this level are initialised in the order they are defined.
const std::int64_t wrapped_length = static_cast<std::int64_t>(wrapped.size());

// The cut at 20 bytes is also among the damaged files, where the measured length is the file's own
// and the answer is apple_single_cut. Measured at 62, the same bytes mean that the file changed.
// The table ends at byte 50, so 30 falls inside it, and 60 falls inside the file info at 54 to 61.
INSTANTIATE_TEST_SUITE_P(
    shrunk, refused_test,
    testing::Values(refused_case{"in the AppleSingle header", cut(wrapped, 20), refusal::input_changed, 0,
                                 wrapped_length},
                    refused_case{"in a DOS header", {0x00, 0x20}, refusal::input_changed, 0, 20},
                    refused_case{"in the AppleSingle table", cut(wrapped, 30), refusal::apple_single_shrunk, 0,
                                 wrapped_length},
                    refused_case{"in the ProDOS file info", cut(wrapped, wrapped.size() - 2),
                                 refusal::apple_single_shrunk, 0, wrapped_length}));

TEST(read_input_contents, sizes_past_4_gib_are_counted_whole)
{
    // Only its start is read; its measured length is the point.
    bytes head = {0, 0x20, 0, 0};
    head.resize(64);
    // Held in 32 bits this size would wrap to 5 and the content to 1 byte, in place of
    // 4,294,967,297.
    constexpr std::int64_t size = (std::int64_t{1} << 32) + 5;
    memory_source input(head);
    input_contents contents;
    refused_input refused;
    ASSERT_EQ(read_input_contents(input, size, framing::dos_header, contents, refused), examine_status::ok);
    EXPECT_EQ(contents.content.length, size - 4);
    EXPECT_EQ(contents.load_address, 0x2000);
}

} // namespace

// The AppleSingle file written for a disk tool that reads no tag: laid out
// entry by entry as AppleSingle says (real name, dates, ProDOS info, the
// resource fork, the data fork last, whose length is mended once known),
// and read back as the same forks and types.
TEST(apple_single_prefix, lays_out_every_field_and_reads_back)
{
    const bytes data = {0xA9, 0xC1, 0x20, 0xED, 0xFD, 0x60};
    const bytes resource = {1, 2, 3};
    apple_single_file file;
    file.name = "HELLO";
    file.access = 0xC3;
    file.file_type = 0x06;
    file.aux_type = 0x0803;
    file.created = 0x01020304;
    file.modified = 0x05060708;
    file.accessed = 0x090A0B0C;
    file.resource_length = static_cast<std::uint32_t>(resource.size());
    // `file` is reused for both passes, so the resource length has to be set again in each before
    // the prefix is built.
    for (bool with_fork : {true, false}) {
        file.resource_length = with_fork ? 3 : 0;
        // The 0 stands in for the data length, which is written over the prefix once the data has
        // been appended.
        bytes written = apple_single_prefix(file, 0);
        if (with_fork)
            written.insert(written.end(), resource.begin(), resource.end());
        written.insert(written.end(), data.begin(), data.end());
        const bytes length = apple_single_length_field(static_cast<std::uint32_t>(data.size()));
        // The data fork is the last entry, so its length field moves with the number of entries:
        // at 26 + 4 * 12 + 8 = 82 with a resource fork, and at 70 without one.
        std::copy(length.begin(), length.end(),
                  written.begin() + static_cast<std::ptrdiff_t>(apple_single_data_length_at(file)));

        // Created, modified, backup and accessed, in that order. `file` is given no backup date,
        // so that field holds $80000000, AppleSingle's mark for an unknown date.
        const bytes dates = {1, 2, 3, 4, 5, 6, 7, 8, 0x80, 0, 0, 0, 9, 10, 11, 12};
        const bytes info = {0x00, 0xC3, 0x00, 0x06, 0x00, 0x00, 0x08, 0x03};
        std::vector<std::pair<std::uint32_t, bytes>> entries = {{3, {'H', 'E', 'L', 'L', 'O'}}, {8, dates}, {11, info}};
        if (with_fork)
            entries.emplace_back(2, resource);
        entries.emplace_back(1, data);
        EXPECT_EQ(written, apple_single(entries)) << (with_fork ? "with a resource fork" : "without");

        input_contents contents;
        refused_input refused;
        ASSERT_EQ(examine(written, framing::dos_header, contents, refused), examine_status::ok);
        EXPECT_TRUE(contents.apple_single);
        EXPECT_EQ(contents.file_type, 0x06);
        EXPECT_EQ(contents.aux_type, 0x0803);
        // With the fork, the table ends at 86, and name, dates, info and fork take 5 + 16 + 8 + 3
        // bytes, so the data starts at 118; without it, at 103.
        EXPECT_EQ(bytes(written.begin() + contents.content.offset,
                        written.begin() + contents.content.offset + contents.content.length),
                  data);
        EXPECT_EQ(contents.resource_fork.length, with_fork ? 3 : 0);
    }
    // AppleSingle counts seconds from the start of 2000, which is 946,684,800 in Unix time.
    // Earlier dates are negative, and one that does not fit in 32 signed bits becomes the unknown
    // date.
    EXPECT_EQ(apple_single_date(946'684'800), 0);
    EXPECT_EQ(apple_single_date(946'684'800 - 1), -1);
    EXPECT_EQ(apple_single_date(-1'000'000'000'000), apple_single_unknown_date);
}
